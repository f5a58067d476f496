// The text cache across a parent and its child on a parsed tree whose text
// needs escaping: only the element asked about is filled, a descendant's
// cache is never read, a change below an element leaves its text as built.
#include <gtest/gtest.h>

#include <string>

#include "kivxml.h"

namespace {

TEST(WriteCache, ParentAndChildOnParsedTree) {
  XMLTag* a = kivXMLFromString("<a k=\"&amp;\"><b>1 &lt; 2<c>x</c></b></a>");
  ASSERT_NE(a, nullptr);
  XMLTag* b = kivGetXMLTagSubTag(a, 0, 0);
  XMLTag* c = kivGetXMLTagSubTag(b, 0, 0);
  ASSERT_NE(c, nullptr);

  const char* aText = kivXMLToString(a);
  ASSERT_STREQ(aText, "<a k=\"&amp;\"><b>1 &lt; 2<c>x</c></b></a>");
  EXPECT_EQ(kivXMLToString(a), aText);

  // Writing the child fills the child's cache only.
  const char* bText = kivXMLToString(b);
  EXPECT_STREQ(bText, "<b>1 &lt; 2<c>x</c></b>");
  EXPECT_EQ(kivXMLToString(a), aText);

  // A change further down leaves both texts as they were built.
  ASSERT_EQ(kivSetXMLTagValue(c, "y & z"), 1);
  EXPECT_EQ(kivXMLToString(a), aText);
  EXPECT_EQ(kivXMLToString(b), bText);
  EXPECT_STREQ(kivXMLToString(c), "<c>y &amp; z</c>");

  // A change to the parent rebuilds it from the fields: the child's stale
  // cache is not used, and stays as it was.
  ASSERT_EQ(kivSetXMLTagAttr(a, "k", "<"), 1);
  EXPECT_STREQ(kivXMLToString(a),
               "<a k=\"&lt;\"><b>1 &lt; 2<c>y &amp; z</c></b></a>");
  EXPECT_EQ(kivXMLToString(b), bText);
  EXPECT_STREQ(bText, "<b>1 &lt; 2<c>x</c></b>");

  // Taking the child out leaves the parent's text showing it until the
  // parent itself changes.
  aText = kivXMLToString(a);
  XMLTag* taken = kivGetXMLTagSubTag(a, 0, 1);
  ASSERT_EQ(taken, b);
  EXPECT_EQ(kivXMLToString(a), aText);
  ASSERT_EQ(kivSetXMLTagValue(a, "'"), 1);
  EXPECT_STREQ(kivXMLToString(a), "<a k=\"&lt;\">'</a>");
  EXPECT_EQ(kivXMLToString(taken), bText);

  kivDeleteXMLTag(taken);
  kivDeleteXMLTag(a);
}

// A refused change on the element still empties its cache, so the next text
// shows the change below it.
TEST(WriteCache, RefusedChangeRebuilds) {
  XMLTag* a = kivXMLFromString("<a><b>old</b></a>");
  ASSERT_NE(a, nullptr);
  ASSERT_STREQ(kivXMLToString(a), "<a><b>old</b></a>");
  ASSERT_EQ(kivSetXMLTagValue(kivGetXMLTagSubTag(a, 0, 0), "n\r"), 1);
  EXPECT_EQ(kivSetXMLTagAttr(a, "", "v"), 0);
  EXPECT_STREQ(kivXMLToString(a), "<a><b>n&#13;</b></a>");
  kivDeleteXMLTag(a);
}

}  // namespace
