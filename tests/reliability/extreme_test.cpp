// Extreme input: very deep, very wide, very long strings, and a document fed
// one byte at a time. Each must parse, write, copy and delete correctly. The
// suite is named Extreme so that slow runners (valgrind) can leave it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kivxml.h"
#include "tree_notation.h"

namespace {

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Depth of the chain of first children, checking each link back.
size_t ChainDepth(XMLTag* t) {
  size_t depth = 1;
  while (kivGetXMLTagSubTagCount(t) > 0) {
    EXPECT_EQ(kivGetXMLTagSubTagCount(t), 1);
    XMLTag* c = kivGetXMLTagSubTag(t, 0, 0);
    if (kivGetXMLTagParentTag(c) != t) {
      ADD_FAILURE() << "broken parent link at depth " << depth;
      return 0;
    }
    t = c;
    ++depth;
  }
  return depth;
}

// Writes a copy afresh: an attribute change on the copy's top empties the
// cache that the copy took over.
std::string WriteFresh(XMLTag* copy) {
  kivDelXMLTagAttr(copy, "absent");
  const char* t = kivXMLToString(copy);
  return t == nullptr ? "null" : t;
}

// tree must write as expected; then it is copied and deleted, check(copy)
// runs, and the copy, which outlived its original, must write the same
// afresh. Texts are compared with EXPECT_TRUE so that a failure does not
// print megabytes.
template <typename Check>
void WriteAndCopy(XMLTag* tree, const std::string& expected, Check check) {
  const char* text = kivXMLToString(tree);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(expected == text);

  XMLTag* copy = kivCloneXMLTag(tree);
  ASSERT_NE(copy, nullptr);
  kivDeleteXMLTag(tree);
  check(copy);
  EXPECT_TRUE(WriteFresh(copy) == expected);
  kivDeleteXMLTag(copy);
}

void WriteAndCopy(XMLTag* tree, const std::string& expected) {
  WriteAndCopy(tree, expected, [](XMLTag*) {});
}

TEST(Extreme, MillionLevelsDeep) {
  const size_t depth = 1000000;
  const std::string doc = Repeat("<a>", depth) + Repeat("</a>", depth);
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(ChainDepth(tree), depth);

  const std::string expected =
      Repeat("<a>", depth - 1) + "<a/>" + Repeat("</a>", depth - 1);
  WriteAndCopy(tree, expected,
               [&](XMLTag* copy) { EXPECT_EQ(ChainDepth(copy), depth); });
}

TEST(Extreme, MillionLevelsFedInPieces) {
  const size_t depth = 1000000;
  const std::string doc = Repeat("<b>", depth) + Repeat("</b>", depth);
  XMLParser* p = kivCreateXMLParser();
  ASSERT_NE(p, nullptr);
  const size_t piece = 65536;
  for (size_t at = 0; at < doc.size(); at += piece) {
    size_t n = std::min(piece, doc.size() - at);
    ASSERT_EQ(kivParserXMLBuffer(p, doc.data() + at, static_cast<int>(n), 0),
              1);
  }
  ASSERT_EQ(kivParserXMLBuffer(p, "", 0, 1), 1);
  XMLTag* tree = kivGetParserXML(p, 1);
  kivDeleteXMLParser(p);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(ChainDepth(tree), depth);
  kivDeleteXMLTag(tree);
}

TEST(Extreme, UnclosedMillionLevelsFailsAndFrees) {
  const size_t depth = 1000000;
  const std::string doc = Repeat("<a>", depth);
  EXPECT_EQ(kivXMLFromString(doc.c_str()), nullptr);
  // Deleting the handle in the middle frees every open element.
  XMLParser* p = kivCreateXMLParser();
  ASSERT_EQ(kivParserXMLBuffer(p, doc.data(), static_cast<int>(doc.size()), 0),
            1);
  kivDeleteXMLParser(p);
}

TEST(Extreme, MillionLevelsBuiltByHand) {
  const int depth = 1000000;
  // Built from the bottom up: each new top is a root, so the cycle test of
  // the insertion has nothing to walk.
  XMLTag* root = kivCreateXMLTag("n");
  for (int i = 1; i < depth; ++i) {
    XMLTag* top = kivCreateXMLTag("n");
    ASSERT_EQ(kivAddXMLTagSubTag(top, 0, root), root);
    root = top;
  }
  XMLTag* copy = kivCloneXMLTag(root);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ChainDepth(copy), static_cast<size_t>(depth));
  const char* text = kivXMLToString(root);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(WriteFresh(copy) == text);
  // Clearing the top's children tears the whole chain down as well.
  EXPECT_EQ(kivClearXMLTagSubTag(copy), 1);
  kivDeleteXMLTag(copy);
  kivDeleteXMLTag(root);
}

TEST(Extreme, MillionChildren) {
  const size_t count = 1000000;
  const std::string doc = "<r>" + Repeat("<c/>", count) + "</r>";
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(kivGetXMLTagSubTagCount(tree), static_cast<int>(count));
  for (size_t i : {size_t{0}, count / 2, count - 1}) {
    XMLTag* c = kivGetXMLTagSubTag(tree, static_cast<int>(i), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(kivGetXMLTagParentTag(c), tree);
  }
  WriteAndCopy(tree, doc, [&](XMLTag* copy) {
    EXPECT_EQ(kivGetXMLTagSubTagCount(copy), static_cast<int>(count));
    EXPECT_EQ(kivtest::CheckParents(copy), "");
  });
}

const size_t k64MiB = size_t{64} << 20;

TEST(Extreme, AttributeValueOf64MiB) {
  // Sixteen stored bytes per unit, one of them needing escaping.
  const std::string unit = "0123456789abcde&";
  const std::string written = "0123456789abcde&amp;";
  const size_t units = k64MiB / unit.size();
  const std::string doc = "<a x=\"" + Repeat(written, units) + "\"/>";
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  const char* value = kivGetXMLTagAttr(tree, "x");
  ASSERT_NE(value, nullptr);
  EXPECT_TRUE(Repeat(unit, units) == value);
  WriteAndCopy(tree, doc);
}

TEST(Extreme, TextRunOf64MiB) {
  const std::string unit = "0123456789abcd<";
  const std::string written = "0123456789abcd&lt;";
  const size_t units = k64MiB / unit.size();
  const std::string doc = "<a>" + Repeat(written, units) + "</a>";
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(Repeat(unit, units) == kivGetXMLTagValue(tree));
  WriteAndCopy(tree, doc);
}

// A document of a few thousand bytes with every kind of content.
std::string MixedDocument() {
  std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!DOCTYPE root [\r\n"
      "  <!ENTITY e \"entity <b>text</b>\">\r\n"
      "  <!ATTLIST item kind CDATA \"default\">\r\n"
      "]>\r\n"
      "<!-- a comment -->\r\n"
      "<root xmlns:p=\"urn:p\" p:attr=\"1\">\r\n";
  for (int i = 0; i < 40; ++i) {
    std::string n = std::to_string(i);
    doc += "  <item id=\"" + n + "\" q='\"&amp;&#9;&#10;x'>caf\xC3\xA9 " + n +
           " &lt;&e; <![CDATA[ cdata ]]> <?pi data?> tail" + n +
           "<p:sub/>\r\n  </item>\r\n";
  }
  doc += "</root>\r\n<!-- after -->\r\n";
  return doc;
}

TEST(Extreme, FedOneByteAtATime) {
  const std::string doc = MixedDocument();
  ASSERT_GT(doc.size(), 3000u);
  XMLTag* whole = kivXMLFromString(doc.c_str());
  ASSERT_NE(whole, nullptr);

  XMLParser* p = kivCreateXMLParser();
  for (size_t i = 0; i < doc.size(); ++i)
    ASSERT_EQ(kivParserXMLBuffer(p, doc.data() + i, 1, 0), 1) << "byte " << i;
  ASSERT_EQ(kivParserXMLBuffer(p, "", 0, 1), 1);
  XMLTag* bytewise = kivGetParserXML(p, 1);
  kivDeleteXMLParser(p);
  ASSERT_NE(bytewise, nullptr);

  EXPECT_EQ(kivtest::Describe(bytewise), kivtest::Describe(whole));
  EXPECT_STREQ(kivXMLToString(bytewise), kivXMLToString(whole));
  XMLTag* copy = kivCloneXMLTag(bytewise);
  kivDeleteXMLTag(bytewise);
  EXPECT_EQ(kivtest::Describe(copy), kivtest::Describe(whole));
  EXPECT_STREQ(WriteFresh(copy).c_str(), kivXMLToString(whole));
  kivDeleteXMLTag(copy);
  kivDeleteXMLTag(whole);
}

}  // namespace
