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

// Each number type written as an attribute and a value, and read back.
template <typename T>
bool Writes(kivxml::Element e, T value) {
  return e.SetAttr("w", value) && e.SetValue(value) &&
         e.AttrAs<T>(std::string_view("w")) == value && e.ValueAs<T>() == value;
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
  kivxml::Element n = *r.Child(1);
  ok = ok && Writes(n, -3) && Writes(n, -3L) && Writes(n, -3LL) &&
       Writes(n, 3u) && Writes(n, 3UL) && Writes(n, 3ULL) &&
       Writes(n, short{3}) && Writes(n, static_cast<unsigned short>(3)) &&
       Writes(n, static_cast<signed char>(3)) &&
       Writes(n, static_cast<unsigned char>(3)) && Writes(n, true) &&
       Writes(n, 0.5f) && Writes(n, 0.1) && Writes(n, 0.1L);
  // Names and values as views, and the range of a temporary name.
  const std::string base = "n";
  int found = 0;
  for (kivxml::Element e : r.Children(base + "")) found += e.Name() == "n";
  std::string_view view = "kw";
  ok = ok && found == 2 && r.SetAttr(view.substr(0, 1), view.substr(1)) &&
       r.Attr(view.substr(0, 1)) == "w" && r.IndexOf(n) == 1 &&
       r.InsertAfter(n, kivxml::Tree::Create(view)) &&
       r.InsertBefore(n, kivxml::Tree::Create("m")) && r.IndexOf(n) == 2;
  return ok ? 0 : 1;
}
