// Attacks on libexpat itself, seen through the library: documents on which a
// libexpat without the current fixes takes minutes (quadratic attribute
// handling) or builds a wrong tree (a broken surrogate pair). Each case runs
// as a ctest test of its own with a timeout only a quadratic run misses
// (tests.cmake); nothing here measures time. The documents are made here.
//
// A failure here almost always means the libexpat under the test is older
// than its security fixes, so each case names the fix it needs. A timeout
// kills the test before it can say anything, so the cases that can only time
// out say it up front; ctest shows that line only when the test fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kivxml.h"

namespace {

// What to do about a libexpat that lacks a fix: the distribution's package
// revision, not the version (2.5.0 for every Debian 12 revision), says
// whether it is in. `revision` is the first Debian 12 revision with the fix.
std::string MissingFix(const char* fix, const char* revision) {
  return std::string("libexpat lacks the fix for ") + fix +
         ". Upgrade libexpat1 and libexpat1-dev (scripts/install-deps does, "
         "or apt-get install libexpat1 libexpat1-dev; Debian 12 has it from " +
         revision +
         " on) or build with the pinned libexpat "
         "(-DKIVXML_EXPAT_SOURCE=..., see SECURITY.md).";
}

constexpr char kDeb12u4[] = "2.5.0-1+deb12u4";
constexpr char kDeb12u6[] = "2.5.0-1+deb12u6";

// For the cases whose only symptom is a timeout.
void SayIfTimeout(const char* fix, const char* revision) {
  std::fprintf(stderr, "If this test timed out: %s\n",
               MissingFix(fix, revision).c_str());
}

// Feeds the bytes in pieces of `piece` (all at once when 0); the detached
// tree, or null when refused.
XMLTag* Parse(const std::string& doc, size_t piece = 0) {
  if (piece == 0) piece = doc.size();
  XMLParser* p = kivCreateXMLParser();
  int ok = 1;
  for (size_t at = 0; at < doc.size() && ok; at += piece) {
    const size_t n = std::min(piece, doc.size() - at);
    ok = kivParserXMLBuffer(p, doc.data() + at, static_cast<int>(n), 0);
  }
  if (ok) ok = kivParserXMLBuffer(p, "", 0, 1);
  XMLTag* t = ok ? kivGetParserXML(p, 1) : nullptr;
  kivDeleteXMLParser(p);
  return t;
}

// Checks that root has exactly `count` attributes a0, a1, ... in that order,
// with the values value(i); stops at the first wrong one.
template <typename Value>
void ExpectAttributes(XMLTag* root, int count, Value value) {
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(kivGetXMLTagAttrCount(root), count);
  std::string name;
  for (int i = 0; i < count; ++i) {
    name = "a" + std::to_string(i);
    const char* n = kivGetXMLTagAttrName(root, i);
    const char* v = kivGetXMLTagAttrValue(root, i);
    ASSERT_TRUE(n && v) << "attribute " << i;
    ASSERT_EQ(n, name) << "attribute " << i;
    ASSERT_EQ(v, value(i)) << "attribute " << i;
  }
}

// 1,000,000 attributes with defaults declared in the internal subset, none
// of them in the start tag: every default lands in the tree, in declared
// order, each with its own value.
TEST(ExpatAttack, MillionDefaultAttributes) {
  SayIfTimeout(
      "CVE-2026-45186 (quadratic attribute default handling) or "
      "CVE-2026-66046 (linear-scan attribute lookup)",
      kDeb12u4);
  constexpr int kCount = 1000000;
  std::string doc = "<!DOCTYPE r [<!ATTLIST r";
  doc.reserve(24u * kCount);
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    doc += " a" + n + " CDATA \"v" + n + "\"";
  }
  doc += ">]><r/>";
  XMLTag* root = Parse(doc);
  ExpectAttributes(root, kCount, [](int i) { return "v" + std::to_string(i); });
  kivDeleteXMLTag(root);
}

// 400,000 declared NMTOKEN attributes, all given in the start tag with a
// leading and a trailing space that libexpat must strip.
TEST(ExpatAttack, FourHundredThousandNormalisedNmtokens) {
  SayIfTimeout(
      "CVE-2026-66046 (linear-scan attribute lookup) or CVE-2026-45186 "
      "(quadratic attribute default handling)",
      kDeb12u4);
  constexpr int kCount = 400000;
  std::string dtd = "<!DOCTYPE r [<!ATTLIST r";
  std::string tag = "<r";
  dtd.reserve(24u * kCount);
  tag.reserve(16u * kCount);
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    dtd += " a" + n + " NMTOKEN #IMPLIED";
    tag += " a" + n + "=\" x \"";
  }
  const std::string doc = dtd + ">]>" + tag + "/>";
  XMLTag* root = Parse(doc);
  ExpectAttributes(root, kCount, [](int) { return std::string("x"); });
  kivDeleteXMLTag(root);
}

// 400,000 declarations of the same attribute without a default, and as many
// start tags of that element. The first declaration is binding and the rest
// are ignored; a libexpat that keeps each repeat walks all of them for every
// start tag, n * n steps.
TEST(ExpatAttack, FourHundredThousandRepeatedDeclarations) {
  SayIfTimeout(
      "CVE-2026-137992 (a duplicate attribute declaration with no default "
      "value); the pinned build carries it as cmake/expat-patches/0004",
      kDeb12u6);
  constexpr int kCount = 400000;
  std::string doc = "<!DOCTYPE r [<!ATTLIST e";
  doc.reserve(22u * kCount);
  for (int i = 0; i < kCount; ++i) doc += " a CDATA #IMPLIED";
  doc += ">]><r>";
  for (int i = 0; i < kCount; ++i) doc += "<e/>";
  doc += "</r>";
  XMLTag* root = Parse(doc);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(kivGetXMLTagSubTagCount(root), kCount);
  for (int i : {0, kCount - 1}) {
    EXPECT_EQ(kivGetXMLTagAttrCount(kivGetXMLTagSubTag(root, i, 0)), 0) << i;
  }
  kivDeleteXMLTag(root);
}

// A declaration without a default value gives no attribute, whether it comes
// before, after or between declarations of the same name with one; the
// first declaration of a name is binding. In one piece and byte by byte.
TEST(ExpatAttack, ValuelessDefaultsAddNothing) {
  const struct {
    const char* doc;
    const char* tree;
  } cases[] = {
      {"<!DOCTYPE r [<!ATTLIST r a CDATA #IMPLIED b CDATA 'x'>]><r/>",
       "<r b=\"x\"/>"},
      {"<!DOCTYPE r [<!ATTLIST r a CDATA #IMPLIED a CDATA 'x'>]><r/>", "<r/>"},
      {"<!DOCTYPE r [<!ATTLIST r a CDATA 'x' a CDATA #IMPLIED>]><r/>",
       "<r a=\"x\"/>"},
      {"<!DOCTYPE r [<!ATTLIST r a CDATA #IMPLIED b NMTOKEN #IMPLIED "
       "c CDATA 'z'><!ATTLIST r a CDATA 'y' b CDATA 'w'>]><r b=' t '/>",
       "<r b=\"t\" c=\"z\"/>"},
      {"<!DOCTYPE r [<!ATTLIST r a ID #IMPLIED a CDATA 'x'>]><r a='i'/>",
       "<r a=\"i\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const std::string doc = c.doc;
    for (size_t piece : {size_t{0}, size_t{1}}) {
      XMLTag* root = Parse(doc, piece);
      ASSERT_NE(root, nullptr);
      EXPECT_EQ(kivXMLToString(root), std::string(c.tree)) << MissingFix(
          "CVE-2026-141595 (valueless default attributes)", kDeb12u6);
      kivDeleteXMLTag(root);
    }
  }
}

// UTF-16LE with a byte order mark; `units` are the code units after it.
std::string Utf16Le(const std::vector<unsigned>& units) {
  std::string out = "\xFF\xFE";
  for (unsigned u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// A high surrogate must be followed by a low one. Taking the next unit as
// its partner regardless gives a wrong character and swallows what follows.
TEST(ExpatAttack, LoneHighSurrogateIsRefused) {
  const struct {
    const char* what;
    std::vector<unsigned> units;
  } cases[] = {
      {"before a letter in text",
       {'<', 'r', '>', 0xD800, 'x', '<', '/', 'r', '>'}},
      {"before markup", {'<', 'r', '>', 0xDBFF, '<', '/', 'r', '>'}},
      {"before another high one",
       {'<', 'r', '>', 0xD800, 0xD800, 0xDC00, '<', '/', 'r', '>'}},
      {"in an attribute value",
       {'<', 'r', ' ', 'a', '=', '"', 0xD800, 'x', '"', '/', '>'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string doc = Utf16Le(c.units);
    for (size_t piece : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE(piece == 0 ? "in one piece" : "byte by byte");
      XMLTag* root = Parse(doc, piece);
      EXPECT_EQ(root, nullptr)
          << (root ? kivXMLToString(root) : "") << "\n"
          << MissingFix(
                 "CVE-2026-93990 (a UTF-16 lead surrogate without "
                 "its trail surrogate); the pinned build carries it "
                 "as cmake/expat-patches/0001",
                 kDeb12u4);
      kivDeleteXMLTag(root);
    }
  }
}

// The counterpart: a proper pair is one character, in text and in a value,
// also where libexpat's conversion buffer ends in the middle of a run of
// pairs (a one-byte offset, then 4-byte characters past several KiB).
TEST(ExpatAttack, SurrogatePairIsOneCharacter) {
  std::vector<unsigned> units = {'<',    'r',    ' ', 'a', '=', '"',
                                 0xD83D, 0xDE00, '"', '>', 'x'};
  std::string text = "x";
  for (int i = 0; i < 3000; ++i) {
    units.insert(units.end(), {0xD83D, 0xDE00});
    text += "\xF0\x9F\x98\x80";
  }
  units.insert(units.end(), {'<', '/', 'r', '>'});
  const std::string doc = Utf16Le(units);
  const std::string expected = "<r a=\"\xF0\x9F\x98\x80\">" + text + "</r>";
  for (size_t piece : {size_t{0}, size_t{1}, size_t{4093}}) {
    SCOPED_TRACE(piece);
    XMLTag* root = Parse(doc, piece);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(kivXMLToString(root), expected);
    kivDeleteXMLTag(root);
  }
}

}  // namespace
