// Very deep and very wide trees built by hand: copying and deleting must not
// use the call stack once per level, and must stay linear.
#include <gtest/gtest.h>

#include <string>

#include "tree_util.h"

namespace {

using kivtest::Child;
using kivtest::Tree;

constexpr int kMillion = 1000000;

// A chain of `depth` elements, built from the bottom up so that each insert
// adds a child to a fresh root (no long parent walk).
XMLTag* Chain(int depth) {
  XMLTag* top = kivCreateXMLTag("leaf");
  kivSetXMLTagValue(top, "bottom");
  for (int i = 1; i < depth; ++i) {
    XMLTag* parent = kivCreateXMLTag("n");
    if (kivAddXMLTagSubTag(parent, 0, top) != top) {
      kivDeleteXMLTag(parent);
      kivDeleteXMLTag(top);
      return nullptr;
    }
    top = parent;
  }
  return top;
}

// Walks down the first children; the number of levels and the last element.
int Depth(XMLTag* tag, XMLTag** last) {
  int depth = 1;
  while (kivGetXMLTagSubTagCount(tag) > 0) {
    XMLTag* child = Child(tag, 0);
    if (kivGetXMLTagParentTag(child) != tag) return -1;
    tag = child;
    ++depth;
  }
  *last = tag;
  return depth;
}

TEST(DeepTreeTest, MillionLevelsCopyAndDelete) {
  Tree source(Chain(kMillion));
  ASSERT_NE(source, nullptr);
  Tree copy(kivCloneXMLTag(source.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(kivGetXMLTagParentTag(copy.get()), nullptr);
  XMLTag* leaf = nullptr;
  EXPECT_EQ(Depth(copy.get(), &leaf), kMillion);
  ASSERT_NE(leaf, nullptr);
  EXPECT_STREQ(kivGetXMLTagName(leaf), "leaf");
  EXPECT_STREQ(kivGetXMLTagValue(leaf), "bottom");
  source.reset();
  EXPECT_EQ(Depth(copy.get(), &leaf), kMillion);
}

TEST(DeepTreeTest, MillionLevelsGoWithTheirParent) {
  // Through DelSubTag, ClearSubTag and the deletion of a child that still
  // has its parent.
  Tree a(kivCreateXMLTag("a"));
  XMLTag* first = kivAddXMLTagSubTag(a.get(), 0, Chain(kMillion));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(kivDelXMLTagSubTag(a.get(), first), 1);
  EXPECT_EQ(kivGetXMLTagSubTagCount(a.get()), 0);

  ASSERT_NE(kivAddXMLTagSubTag(a.get(), 0, Chain(kMillion)), nullptr);
  EXPECT_EQ(kivClearXMLTagSubTag(a.get()), 1);

  XMLTag* middle = kivAddXMLTagSubTag(a.get(), 0, Chain(kMillion));
  ASSERT_NE(middle, nullptr);
  for (int i = 0; i < kMillion / 2; ++i) middle = Child(middle, 0);
  XMLTag* above = kivGetXMLTagParentTag(middle);
  kivDeleteXMLTag(middle);
  EXPECT_EQ(kivGetXMLTagSubTagCount(above), 0);
  XMLTag* last = nullptr;
  EXPECT_EQ(Depth(a.get(), &last), kMillion / 2 + 1);
  EXPECT_EQ(last, above);
}

TEST(WideTreeTest, MillionChildrenCopyAndDelete) {
  Tree root(kivCreateXMLTag("r"));
  for (int i = 0; i < kMillion; ++i) {
    XMLTag* child = kivCreateXMLTag("c");
    ASSERT_EQ(kivAddXMLTagSubTag(root.get(), -1, child), child);
  }
  kivSetXMLTagValue(Child(root.get(), kMillion - 1), "last");
  ASSERT_EQ(kivGetXMLTagSubTagCount(root.get()), kMillion);

  Tree copy(kivCloneXMLTag(root.get()));
  ASSERT_EQ(kivGetXMLTagSubTagCount(copy.get()), kMillion);
  XMLTag* last = Child(copy.get(), kMillion - 1);
  EXPECT_STREQ(kivGetXMLTagValue(last), "last");
  EXPECT_EQ(kivGetXMLTagParentTag(last), copy.get());
  EXPECT_EQ(Child(copy.get(), kMillion), nullptr);

  EXPECT_EQ(kivDelXMLTagSubTag(root.get(), Child(root.get(), kMillion - 1)), 1);
  Tree middle(kivGetXMLTagSubTag(root.get(), kMillion / 2, 1));
  EXPECT_EQ(kivGetXMLTagParentTag(middle.get()), nullptr);
  EXPECT_EQ(kivGetXMLTagSubTagCount(root.get()), kMillion - 2);
  root.reset();
  EXPECT_EQ(kivGetXMLTagSubTagCount(copy.get()), kMillion);
}

}  // namespace
