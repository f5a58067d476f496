// Numbers through the C++ layer: written by SetAttr(name, number) and
// SetValue(number) in the shortest form that reads back as the same value,
// and read by AttrAs and ValueAs. A long double wider than double is read
// by strtold, so it must agree with strtold bit for bit and accept its
// whole range (where std::from_chars is not exact, as on MinGW); and nan is
// spelt only as the header says.
#include "kivxml.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

using kivxml::Element;
using kivxml::Tree;

// Valgrind computes x87's long double at double precision; the checks that
// need the wider type's digits are left out there.
bool LongDoubleHasItsDigits() {
  volatile long double one = 1.0L;
  volatile long double sum = one + std::numeric_limits<long double>::epsilon();
  return sum != one;
}

// Written as an attribute and as a value, each must give `text` and read
// back as the same value.
template <typename T>
void ExpectWrites(T value, const char* text) {
  SCOPED_TRACE(text);
  Tree t = Tree::Create("v");
  ASSERT_TRUE(t);
  Element e = t.Root();
  ASSERT_TRUE(e.SetAttr("a", value));
  ASSERT_TRUE(e.SetValue(value));
  EXPECT_EQ(e.Attr("a"), text);
  EXPECT_EQ(e.Value(), text);
  std::optional<T> back = e.AttrAs<T>("a");
  ASSERT_TRUE(back);
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(value)) {
      EXPECT_TRUE(std::isnan(*back));
      return;
    }
    EXPECT_EQ(std::signbit(*back), std::signbit(value));
  }
  EXPECT_EQ(*back, value);
  EXPECT_EQ(e.ValueAs<T>(), back);
}

TEST(CxxLayerNumbers, IntegersAndBoolsWrittenAndReadBack) {
  ExpectWrites(0, "0");  // 0 is a number here, not a null pointer
  ExpectWrites(-42, "-42");
  ExpectWrites(std::numeric_limits<int>::min(), "-2147483648");
  ExpectWrites(4294967295u, "4294967295");
  ExpectWrites(std::numeric_limits<long long>::min(), "-9223372036854775808");
  ExpectWrites(std::numeric_limits<std::uint64_t>::max(),
               "18446744073709551615");
  ExpectWrites(std::int8_t{-128}, "-128");  // a number, not a character
  ExpectWrites(std::uint8_t{255}, "255");
  ExpectWrites(short{-7}, "-7");
  ExpectWrites(true, "true");
  ExpectWrites(false, "false");
}

TEST(CxxLayerNumbers, FloatingPointInItsShortestForm) {
  ExpectWrites(0.1, "0.1");
  ExpectWrites(0.1f, "0.1");
  if (LongDoubleHasItsDigits()) ExpectWrites(0.1L, "0.1");
  ExpectWrites(1.0 / 3, "0.3333333333333333");
  ExpectWrites(-2.5e-300, "-2.5e-300");
  ExpectWrites(1e21, "1e+21");
  ExpectWrites(123456.0, "123456");
  ExpectWrites(-0.0, "-0");
  ExpectWrites(std::numeric_limits<double>::max(), "1.7976931348623157e+308");
  ExpectWrites(std::numeric_limits<double>::denorm_min(), "5e-324");
  ExpectWrites(std::numeric_limits<float>::max(), "3.4028235e+38");
  ExpectWrites(std::numeric_limits<double>::infinity(), "inf");
  ExpectWrites(-std::numeric_limits<double>::infinity(), "-inf");
  ExpectWrites(std::numeric_limits<double>::quiet_NaN(), "nan");
}

TEST(CxxLayerNumbers, EveryFloatingPointValueRoundTrips) {
  // The shortest form is still enough to give back every bit, for the
  // extremes and for values with every digit in use.
  auto round_trips = [](auto value) {
    using T = decltype(value);
    Tree t = Tree::Create("v");
    ASSERT_TRUE(t && t.Root().SetValue(value));
    SCOPED_TRACE(std::string(t.Root().Value()));
    EXPECT_EQ(t.Root().ValueAs<T>(), value);
  };
  auto extremes = [&round_trips](auto zero) {
    using T = decltype(zero);
    using limits = std::numeric_limits<T>;
    for (T value :
         {limits::max(), limits::min(), limits::denorm_min(), limits::lowest(),
          limits::epsilon(), T(1) / T(3), T(2) / T(3), T(0.1), T(1e-5)}) {
      round_trips(value);
      round_trips(-value);
    }
  };
  extremes(0.0f);
  extremes(0.0);
  extremes(0.0L);
  round_trips(0.1L + 0.2L);
}

TEST(CxxLayerNumbers, SettersKeepTheirOtherForms) {
  Tree t = Tree::Create("v");
  ASSERT_TRUE(t);
  Element e = t.Root();
  // A null pointer is still the C call's NULL: an empty value.
  ASSERT_TRUE(e.SetValue(1));
  EXPECT_TRUE(e.SetValue(nullptr));
  EXPECT_EQ(e.Value(), "");
  EXPECT_TRUE(e.SetAttr("a", "1.50"));  // text stays as given
  EXPECT_EQ(e.Attr("a"), "1.50");
  EXPECT_TRUE(e.SetAttr(std::string("b"), 1.5));
  EXPECT_FALSE(e.SetAttr("", 1));  // names are never empty
  EXPECT_EQ(e.Xml(), "<v a=\"1.50\" b=\"1.5\"/>");
}

// A long double read by strtold itself: out of range is what strtold
// reports as ERANGE with a zero or an overflowing result (a subnormal one is
// reported too, and stands).
std::optional<long double> ByStrtold(const char* text) {
  errno = 0;
  char* end = nullptr;
  long double value = std::strtold(text, &end);
  bool out = errno == ERANGE && (value == 0 || std::fabs(value) > 1);
  if (out || *end != '\0') return std::nullopt;
  return value;
}

TEST(CxxLayerNumbers, LongDoubleReadsAsStrtoldDoes) {
  const std::string many_digits =
      "0." + std::string(30, '0') + std::string(900, '7') + "e-100";
  const std::string long_zeros =
      std::string(600, '0') + "1." + std::string(600, '0') + "1e-600";
  const char* const cases[] = {
      "0.1", "1.1", "0.3", "2.2250738585072014e-308",
      "3.141592653589793238462643383279502884197",
      "123456789012345678901234567890", "12.5e3", ".5", "5.", "1e+5", "1E-5",
      "-0.1", "9007199254740993",  // 2^53 + 1: more than a double holds
      // Beyond double's range, within that of an 80-bit or 128-bit one.
      "1e4000", "-1e4000", "1e-4000", "1.18973149535723176502e+4932",
      "3.36210314311209350626e-4932",              // x87's LDBL_MIN
      "3.64519953188247460253e-4951",              // x87's smallest subnormal
      "1.7e4932", "1e5000", "1e-5000", "1e-4952",  // beyond every one
      "1e99999999999999999999", "1e-99999999999999999999", many_digits.c_str(),
      long_zeros.c_str()};
  for (const char* text : cases) {
    SCOPED_TRACE(std::string(text).substr(0, 60));
    Tree t = Tree::Create("v");
    ASSERT_TRUE(t && t.Root().SetValue(text) && t.Root().SetAttr("a", text));
    std::optional<long double> expected = ByStrtold(text);
    EXPECT_EQ(t.Root().ValueAs<long double>(), expected);
    EXPECT_EQ(t.Root().AttrAs<long double>("a"), expected);
  }
  Tree t = Tree::Create("v");
  ASSERT_TRUE(t);
  if (LDBL_MANT_DIG > DBL_MANT_DIG && LongDoubleHasItsDigits()) {
    // Wider than a double: more digits, and the range of its own type.
    ASSERT_TRUE(t.Root().SetValue("0.1"));
    EXPECT_NE(t.Root().ValueAs<long double>(), static_cast<long double>(0.1));
    for (const char* text : {"1e4000", "1e-4000"}) {
      ASSERT_TRUE(t.Root().SetValue(text));
      EXPECT_TRUE(t.Root().ValueAs<long double>()) << text;
    }
  }
  if (LDBL_MANT_DIG == 64) {
    ASSERT_TRUE(t.Root().SetValue("3.36210314311209350626e-4932"));
    EXPECT_EQ(t.Root().ValueAs<long double>(), LDBL_MIN);
    ASSERT_TRUE(t.Root().SetValue("1.18973149535723176502e+4932"));
    EXPECT_EQ(t.Root().ValueAs<long double>(), LDBL_MAX);
  }
  // The caller's errno is left alone, also when strtold reports a range.
  for (const char* text : {"1e-99999", "1e99999", "1e-4940", "0.5"}) {
    ASSERT_TRUE(t.Root().SetValue(text));
    errno = 1234;
    (void)t.Root().ValueAs<long double>();
    EXPECT_EQ(errno, 1234) << text;
  }
}

// Each floating type accepts exactly the same spellings.
template <typename T>
bool Reads(const char* text) {
  Tree t = Tree::Create("v");
  return t && t.Root().SetValue(text) && t.Root().ValueAs<T>().has_value();
}

TEST(CxxLayerNumbers, EveryFloatingTypeTakesTheSameSpellings) {
  const struct {
    const char* text;
    bool read;
  } cases[] = {
      {"1", true},
      {"-1", true},
      {"1.", true},
      {".1", true},
      {"1e5", true},
      {"1E+5", true},
      {"1e-5", true},
      {"007.5", true},
      {"0", true},
      {"-0", true},
      {"", false},
      {"-", false},
      {".", false},
      {"-.", false},
      {"+1", false},
      {" 1", false},
      {"1 ", false},
      {"1e", false},
      {"1e+", false},
      {"1e-", false},
      {"e5", false},
      {".e5", false},
      {"1.2.3", false},
      {"1e5.5", false},
      {"0x1p3", false},
      {"1,5", false},
      {"1_000", false},
      {"--1", false},
      {"1e+-5", false},
      {"\xd9\xa1", false},
      // inf, infinity and nan in any case, with '-' or not.
      {"inf", true},
      {"INF", true},
      {"-Inf", true},
      {"infinity", true},
      {"-INFINITY", true},
      {"nan", true},
      {"NaN", true},
      {"-nan", true},
      {"NAN", true},
      // Nothing else of letters: no payload, no '+', nothing after.
      {"nan(123)", false},
      {"nan()", false},
      {"-nan(1)", false},
      {"nan(", false},
      {"nanx", false},
      {"na", false},
      {"+nan", false},
      {"+inf", false},
      {"infin", false},
      {"infinityx", false},
      {"inf ", false},
      {" nan", false},
      {"in", false},
      {"-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Reads<float>(c.text), c.read);
    EXPECT_EQ(Reads<double>(c.text), c.read);
    EXPECT_EQ(Reads<long double>(c.text), c.read);
  }
  Tree t = Tree::Parse("<v a=\"-nan\" b=\"-Infinity\" c=\"-0\"/>");
  ASSERT_TRUE(t);
  EXPECT_TRUE(std::isnan(*t.Root().AttrAs<long double>("a")));
  EXPECT_EQ(t.Root().AttrAs<long double>("b"),
            -std::numeric_limits<long double>::infinity());
  EXPECT_TRUE(std::signbit(*t.Root().AttrAs<long double>("c")));
}

}  // namespace
