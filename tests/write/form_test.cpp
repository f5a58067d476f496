// The shape of written text: short and long forms, attribute order, text
// before children, and parsed documents written back on one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivxml.h"
#include "tree_notation.h"

namespace {

struct Case {
  std::string tree;  // compact notation
  std::string text;
};

std::string Written(XMLTag* tag) {
  const char* text = kivXMLToString(tag);
  return text != nullptr ? text : "null";
}

TEST(WriteForm, Trees) {
  const std::vector<Case> cases = {
      {"a", "<a/>"},
      {"a\"hi\"", "<a>hi</a>"},
      {"a\" \"", "<a> </a>"},
      {"a[x=1,y=2]", "<a x=\"1\" y=\"2\"/>"},
      {"a[y=2,x=1]", "<a y=\"2\" x=\"1\"/>"},
      {"a[x=1,y=2]\"t\"", "<a x=\"1\" y=\"2\">t</a>"},
      {"a\"v\"(b,c\"w\")", "<a>v<b/><c>w</c></a>"},
      {"a(b)", "<a><b/></a>"},
      {"a[k=v](b[x=1],c[y=2]\"t\")",
       "<a k=\"v\"><b x=\"1\"/><c y=\"2\">t</c></a>"},
      {"a(b(c(d\"x\")),e)", "<a><b><c><d>x</d></c></b><e/></a>"},
      // Both entries of a repeated name are written, in list order.
      {"a[x=1,x=2,y=3,x=4]", "<a x=\"1\" x=\"2\" y=\"3\" x=\"4\"/>"},
      // Names are written as stored, prefixes included.
      {"p:a[xmlns:p=u](p:b)", "<p:a xmlns:p=\"u\"><p:b/></p:a>"},
  };
  for (const Case& c : cases) {
    XMLTag* tag = kivtest::Build(c.tree);
    ASSERT_NE(tag, nullptr) << c.tree;
    EXPECT_EQ(Written(tag), c.text) << c.tree;
    kivDeleteXMLTag(tag);
  }
}

// Element and attribute names are neither escaped nor checked.
TEST(WriteForm, NamesWrittenAsStored) {
  XMLTag* a = kivCreateXMLTag("a&<b");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(kivAddXMLTagAttr(a, "x\"y", "1"), 1);
  EXPECT_EQ(Written(a), "<a&<b x\"y=\"1\"/>");
  kivDeleteXMLTag(a);
}

TEST(WriteForm, ParsedDocuments) {
  const std::vector<Case> cases = {
      {"<a>x<b/>y</a>", "<a>xy<b/></a>"},
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<a k = 'v' >\n  <b>\n    t\n"
       "  </b>\n  <c/>\n</a>\n",
       "<a k=\"v\"><b>t</b><c/></a>"},
      {"<a></a>", "<a/>"},
      {"<a> </a>", "<a/>"},
      {"<a x=\"\" y=\"1\"/>", "<a y=\"1\"/>"},
      {"<a><![CDATA[<x/>]]></a>", "<a>&lt;x/&gt;</a>"},
      {"<a>1 &lt; 2</a>", "<a>1 &lt; 2</a>"},
      {"<a x=\"a&#10;b\">c&#13;d</a>", "<a x=\"a&#10;b\">c&#13;d</a>"},
  };
  for (const Case& c : cases) {
    XMLTag* tag = kivXMLFromString(c.tree.c_str());
    ASSERT_NE(tag, nullptr) << c.tree;
    EXPECT_EQ(Written(tag), c.text) << c.tree;
    kivDeleteXMLTag(tag);
  }
}

// A child's text is its own subtree only.
TEST(WriteForm, ChildWritesItsSubtree) {
  XMLTag* a = kivtest::Build("a[k=v]\"t\"(b(c\"w\"),d)");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Written(kivGetXMLTagSubTag(a, 0, 0)), "<b><c>w</c></b>");
  EXPECT_EQ(Written(kivGetXMLTagSubTag(a, 1, 0)), "<d/>");
  kivDeleteXMLTag(a);
}

TEST(WriteForm, NullTag) {
  EXPECT_EQ(kivXMLToString(nullptr), nullptr);
}

}  // namespace
