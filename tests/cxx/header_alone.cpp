// kivxml.hpp on its own, included first and nothing else before it, built
// under C++17 and C++20 with strict warnings. Every template of the layer is
// instantiated here, so a warning inside one shows up too.
#include "kivxml.hpp"

#if __cplusplus >= 202002L
#include <iterator>
#include <ranges>

// The ranges work with the standard's range algorithms, not only range-for.
static_assert(std::input_iterator<kivxml::ChildRange::iterator>);
static_assert(std::input_iterator<kivxml::NamedChildRange::iterator>);
static_assert(std::input_iterator<kivxml::AttributeRange::iterator>);
static_assert(std::ranges::input_range<kivxml::ChildRange>);
static_assert(std::ranges::input_range<kivxml::NamedChildRange>);
static_assert(std::ranges::input_range<kivxml::AttributeRange>);
#endif

namespace {

template <typename T>
bool Reads(kivxml::Element e, const char* name, T expected) {
  return e.AttrAs<T>(name) == expected &&
         e.AttrAs<T>(name, expected) == expected;
}

}  // namespace

int main() {
  kivxml::Tree doc = kivxml::Tree::Parse(
      "<r i=\"-3\" u=\"3\" b=\"true\" f=\"0.5\"><n>7</n><n>8</n></r>");
  if (!doc) return 1;
  kivxml::Element r = doc.Root();
  int names = 0;
  for (kivxml::Element n : r.Children("n")) names += n.ValueAs(0);
  bool ok = names == 15 && Reads(r, "i", -3) && Reads(r, "i", -3L) &&
            Reads(r, "i", -3LL) && Reads(r, "u", 3u) && Reads(r, "u", 3UL) &&
            Reads(r, "u", 3ULL) && Reads(r, "u", short{3}) &&
            Reads(r, "u", static_cast<unsigned short>(3)) &&
            Reads(r, "u", static_cast<signed char>(3)) &&
            Reads(r, "u", static_cast<unsigned char>(3)) &&
            Reads(r, "b", true) && Reads(r, "f", 0.5f) && Reads(r, "f", 0.5) &&
            Reads(r, "f", 0.5L) && r.Find("n")->ValueAs<int>() == 7;
  return ok ? 0 : 1;
}
