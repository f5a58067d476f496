// Walks over a long child list by the sibling steps and by IndexOf: each
// checks the view's position in O(1), so the whole walk is linear. A search
// per step would make it quadratic, some 10^10 calls here, which the
// generous ctest timeout of this program catches.
#include "kivxml.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using kivxml::Element;
using kivxml::Tree;

constexpr int kChildren = 200000;

TEST(CxxLayerSiblings, LongWalksAreLinear) {
  std::string text = "<r>";
  for (int i = 0; i < kChildren; ++i) text += i % 2 ? "<a/>" : "<b/>";
  text += "</r>";
  Tree doc = Tree::Parse(text);
  ASSERT_TRUE(doc);
  Element r = doc.Root();

  int forward = 0;
  for (Element c = r.FirstChild(); c; c = c.NextSibling()) ++forward;
  int back = 0;
  for (Element c = r.LastChild(); c; c = c.PreviousSibling()) ++back;
  int named = 0;
  for (Element c = r.FirstChild("a"); c; c = c.NextSibling("a")) ++named;
  int positions = 0;  // IndexOf of a view from a range
  for (Element c : r.Children()) positions += *r.IndexOf(c) == positions;
  EXPECT_EQ(forward, kChildren);
  EXPECT_EQ(back, kChildren);
  EXPECT_EQ(named, kChildren / 2);
  EXPECT_EQ(positions, kChildren);
}

}  // namespace
