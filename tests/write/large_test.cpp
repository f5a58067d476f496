// Parsed documents far deeper and wider than any call stack allows: they
// parse, write, copy and delete, and the text reads back as the input.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kivxml.h"

namespace {

constexpr int kMillion = 1000000;

std::string Repeat(const std::string& piece, int count) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Parse, check, write (the compact input comes back byte for byte), copy,
// write the copy, delete both.
void ParseWriteCopyDelete(const std::string& doc,
                          const std::function<void(XMLTag*)>& check) {
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  check(tree);
  const char* text = kivXMLToString(tree);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(doc == text);  // not EXPECT_EQ: no megabytes in the log
  XMLTag* copy = kivCloneXMLTag(tree);
  ASSERT_NE(copy, nullptr);
  kivDeleteXMLTag(tree);
  ASSERT_EQ(kivSetXMLTagValue(copy, nullptr), 1);  // write it afresh
  text = kivXMLToString(copy);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(doc == text);
  kivDeleteXMLTag(copy);
}

TEST(WriteLarge, MillionLevelsDeep) {
  const std::string doc = Repeat("<d>", kMillion - 1) + "<d k=\"&lt;\">t</d>" +
                          Repeat("</d>", kMillion - 1);
  ParseWriteCopyDelete(doc, [](XMLTag* tree) {
    int depth = 1;
    XMLTag* tag = tree;
    while (kivGetXMLTagSubTagCount(tag) == 1) {
      tag = kivGetXMLTagSubTag(tag, 0, 0);
      ++depth;
    }
    EXPECT_EQ(depth, kMillion);
    EXPECT_STREQ(kivGetXMLTagAttr(tag, "k"), "<");
  });
}

TEST(WriteLarge, MillionChildren) {
  const std::string doc = "<r>" + Repeat("<c/>", kMillion - 1) + "<c>z</c></r>";
  ParseWriteCopyDelete(doc, [](XMLTag* tree) {
    ASSERT_EQ(kivGetXMLTagSubTagCount(tree), kMillion);
    XMLTag* last = kivGetXMLTagSubTag(tree, kMillion - 1, 0);
    EXPECT_STREQ(kivGetXMLTagValue(last), "z");
    EXPECT_EQ(kivGetXMLTagParentTag(last), tree);
  });
}

// One start tag with 100,000 attributes keeps them all, in order.
TEST(WriteLarge, HundredThousandAttributes) {
  constexpr int kCount = 100000;
  std::string doc = "<a";
  for (int i = 0; i < kCount; ++i)
    doc += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  doc += "/>";
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(kivGetXMLTagAttrCount(tree), kCount);
  for (int i : {0, 1, kCount / 2, kCount - 1}) {
    EXPECT_EQ(kivGetXMLTagAttrName(tree, i), "n" + std::to_string(i));
    EXPECT_EQ(kivGetXMLTagAttrValue(tree, i), std::to_string(i));
  }
  EXPECT_TRUE(doc == kivXMLToString(tree));
  kivDeleteXMLTag(tree);
}

}  // namespace
