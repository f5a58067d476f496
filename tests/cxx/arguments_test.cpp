// Strings going into the C++ layer: every name and value may be a C string,
// a std::string or a std::string_view, including a view that does not end in
// a NUL and strings read from the tree itself; a string the C functions
// would cut short at a NUL byte is refused; and the range of children by
// name keeps its own copy of a temporary name (the sanitizer build turns a
// dangling view into a failure).
#include "kivxml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using kivxml::Element;
using kivxml::Tree;

using namespace std::string_view_literals;

// Views into one buffer, none of them followed by a NUL: "idx" and "value"
// stand in the middle of it.
constexpr std::string_view kBuffer = "[idx=value]tail";
constexpr std::string_view kName = kBuffer.substr(1, 2);    // "id"
constexpr std::string_view kValue = kBuffer.substr(5, 5);   // "value"
constexpr std::string_view kOther = kBuffer.substr(11, 3);  // "tai"

// A name or value longer than the layer copies on the stack.
std::string Long(char c) {
  return std::string(1000, c);
}

TEST(CxxLayerArguments, ViewsWorkWhereverANameOrValueGoesIn) {
  Tree doc = Tree::Create(kOther);
  ASSERT_TRUE(doc);
  Element e = doc.Root();
  EXPECT_EQ(e.Name(), "tai");

  EXPECT_TRUE(e.SetValue(kValue));
  EXPECT_EQ(e.Value(), "value");
  EXPECT_TRUE(e.SetAttr(kName, kValue));
  EXPECT_EQ(e.Attr(kName), "value");
  EXPECT_EQ(e.Attr(std::string("id")), "value");
  EXPECT_FALSE(e.Attr(kBuffer.substr(1, 1)));  // "i", not "idx"
  EXPECT_TRUE(e.AddAttr(kOther, kName));
  EXPECT_EQ(e.Attr("tai"), "id");
  EXPECT_TRUE(e.SetAttrAt(1, kValue, kOther));
  EXPECT_EQ(e.Attr("value"), "tai");
  EXPECT_TRUE(e.SetAttrs({{kName, "1"}, {"n", kValue}}));
  EXPECT_EQ(e.AttrAs<int>(kName), 1);
  EXPECT_EQ(e.AttrAs(kName, 0), 1);
  EXPECT_TRUE(e.RemoveAttr(kValue));
  EXPECT_FALSE(e.RemoveAttr(kValue));
  Element child = e.AppendChild(kName);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->Name(), "id");
  EXPECT_EQ(e.Xml(), "<tai id=\"1\" n=\"value\">value<id/></tai>");

  // Long ones go through memory of their own.
  const std::string name = Long('n'), value = Long('v');
  EXPECT_TRUE(e.SetAttr(std::string_view(name), std::string_view(value)));
  EXPECT_EQ(e.Attr(std::string_view(name)), value);
  EXPECT_TRUE(e.SetValue(std::string_view(value)));
  EXPECT_EQ(e.Value(), value);
  EXPECT_EQ(Tree::Create(std::string_view(name)).Root().Name(), name);

  // An empty view is an empty string: refused as a name, fine as a value.
  EXPECT_FALSE(e.SetAttr(std::string_view(), "x"));
  EXPECT_FALSE(Tree::Create(std::string_view()));
  EXPECT_TRUE(e.SetValue(std::string_view()));
  EXPECT_EQ(e.Value(), "");
}

TEST(CxxLayerArguments, StringsReadFromTheTreeGoBackIn) {
  Tree doc = Tree::Parse("<a k=\"v\" w=\"long value\"><b>text</b></a>");
  ASSERT_TRUE(doc);
  Element a = doc.Root();
  Element b = *a.Child(0);
  // Its own value, as the C call allows; and so the cache is renewed.
  EXPECT_TRUE(b.SetValue(b.Value()));
  EXPECT_EQ(b.Value(), "text");
  // A part of its own value: a view into the string being replaced.
  EXPECT_TRUE(b.SetValue(b.Value().substr(1, 2)));
  EXPECT_EQ(b.Value(), "ex");
  // Attribute strings, which move when the list changes.
  EXPECT_TRUE(a.SetAttr(*a.Attr("k"), *a.Attr("w")));
  EXPECT_EQ(a.Attr("v"), "long value");
  EXPECT_TRUE(a.SetAttr((*a.Attributes().begin()).Name(), b.Name()));
  EXPECT_EQ(a.Attr("k"), "b");
  EXPECT_TRUE(a.SetAttrAt(0, (*a.Attributes().begin()).Value(),
                          a.Attr("w")->substr(0, 4)));
  EXPECT_EQ(a.Attr("b"), "long");
  EXPECT_TRUE(a.AppendChild(b.Value()));
  EXPECT_TRUE(a.RemoveAttr(*a.Attr("b") == "long" ? "w"sv : "x"sv));
  EXPECT_EQ(a.Xml(), "<a b=\"long\" v=\"long value\"><b>ex</b><ex/></a>");
  // The text of a view parses again, without a NUL after it.
  std::string twice = std::string(a.Xml()) + std::string(a.Xml());
  Tree again = Tree::Parse(std::string_view(twice).substr(0, twice.size() / 2));
  ASSERT_TRUE(again);
  EXPECT_EQ(again.Root().Xml(), a.Xml());
}

TEST(CxxLayerArguments, ANulInsideIsRefusedNotCut) {
  // The C functions would read each of these only up to the NUL: "id", "v".
  const std::string_view name = "id\0x"sv;
  const std::string value("v\0w", 3);
  Tree doc = Tree::Parse("<a id=\"1\"/>");
  ASSERT_TRUE(doc);
  Element a = doc.Root();
  EXPECT_FALSE(a.Attr(name));
  EXPECT_FALSE(a.AttrAs<int>(name));
  EXPECT_FALSE(a.SetAttr(name, "2"));
  EXPECT_FALSE(a.SetAttr("id", value));
  EXPECT_FALSE(a.AddAttr("x", value));
  EXPECT_FALSE(a.SetAttrAt(0, name, "2"));
  EXPECT_FALSE(a.RemoveAttr(name));
  EXPECT_FALSE(a.SetAttrs({{"k", "1"}, {"id", value}}));
  EXPECT_FALSE(a.Attr("k"));  // nothing of it was set
  EXPECT_FALSE(a.SetValue(value));
  EXPECT_FALSE(a.AppendChild(name));
  EXPECT_FALSE(Tree::Create(name));
  EXPECT_EQ(a.Xml(), "<a id=\"1\"/>");
  // A document with a NUL after its end is not a document either.
  EXPECT_FALSE(Tree::Parse(std::string("<a/>\0<b/>", 9)));
  EXPECT_FALSE(Tree::Parse("<a/>\0"sv));
  EXPECT_FALSE(Tree::ParseFile(std::string("x\0y", 3)));
  EXPECT_FALSE(a.WriteFile("x\0y"sv));
  // A NUL at the very end of a C string is its end: still fine.
  EXPECT_TRUE(Tree::Parse("<a/>"));
}

TEST(CxxLayerArguments, ChildrenByATemporaryNameKeepTheirOwnCopy) {
  Tree doc = Tree::Parse(
      "<r><item_x n=\"1\"/><other/><item_x n=\"2\"/>"
      "<nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
      "nn"
      "nnnnnnn/></r>");
  ASSERT_TRUE(doc);
  const std::string base = "item";
  std::vector<std::string> seen;
  // The name is a temporary that ends before the loop body runs.
  for (Element e : doc.Root().Children(base + "_x")) {
    seen.emplace_back(*e.Attr("n"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));

  // A name too long for the range's own room; and copies of ranges.
  int found = 0;
  for (Element e : doc.Root().Children(std::string(80, 'n'))) {
    EXPECT_EQ(e.Name().size(), 80u);
    ++found;
  }
  EXPECT_EQ(found, 1);
  kivxml::NamedChildRange copy = doc.Root().Children(std::string(80, 'x'));
  {
    kivxml::NamedChildRange first = doc.Root().Children(std::string(80, 'n'));
    kivxml::NamedChildRange second = doc.Root().Children(base + "_x");
    copy = first;
    kivxml::NamedChildRange moved = std::move(second);
    EXPECT_EQ((*moved.begin()).Attr("n"), "1");
  }
  EXPECT_FALSE(copy.empty());
  EXPECT_EQ((*copy.begin()).Name(), std::string(80, 'n'));
}

}  // namespace
