// Element lifetime, name, value and parent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree_util.h"

namespace {

using kivtest::Child;
using kivtest::Describe;
using kivtest::Find;
using kivtest::Make;
using kivtest::Tree;

TEST(CreateTest, NewElementIsAnEmptyRoot) {
  // The Tree handle deletes the element when the test body ends, also when a failed ASSERT returns
  // early.
  Tree t(kivCreateXMLTag("a"));
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(kivGetXMLTagName(t.get()), "a");
  // A missing value reads as an empty string, not as null, whereas a missing parent below is null.
  const char* value = kivGetXMLTagValue(t.get());
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(kivGetXMLTagAttrCount(t.get()), 0);
  EXPECT_EQ(kivGetXMLTagSubTagCount(t.get()), 0);
  EXPECT_EQ(kivGetXMLTagParentTag(t.get()), nullptr);
}

// The name is not checked against XML's naming rules: a leading digit, spaces and markup
// characters are all accepted and come back unescaped.
TEST(CreateTest, AnyNonEmptyNameIsKeptByteForByte) {
  const std::vector<std::string> names = {
      "a",           "1x",
      "not a name!", " ",
      "x:y",         "\xc3\xa9l\xc3\xa9ment",
      "<&>\"'",      std::string(300, 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Tree t(kivCreateXMLTag(name.c_str()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(kivGetXMLTagName(t.get()), name);
  }
}

TEST(CreateTest, RefusesNullAndEmptyName) {
  EXPECT_EQ(kivCreateXMLTag(nullptr), nullptr);
  EXPECT_EQ(kivCreateXMLTag(""), nullptr);
}

TEST(CreateTest, NameIsCopied) {
  char name[] = "abc";
  Tree t(kivCreateXMLTag(name));
  name[0] = 'z';
  EXPECT_STREQ(kivGetXMLTagName(t.get()), "abc");
  // Compares addresses, not text: the element must hand out its own storage rather than the
  // caller's array.
  EXPECT_NE(kivGetXMLTagName(t.get()), name);
}

TEST(NameTest, PointerStaysThroughChanges) {
  Tree t(kivCreateXMLTag("stable"));
  const char* name = kivGetXMLTagName(t.get());
  kivSetXMLTagValue(t.get(), std::string(200, 'v').c_str());
  kivSetXMLTagAttr(t.get(), "a", "1");
  kivAddXMLTagAttr(t.get(), "a", "2");
  kivRemoveXMLTagAttr(t.get(), 0);
  kivClearXMLTagAttr(t.get());
  kivAddXMLTagSubTag(t.get(), 0, kivCreateXMLTag("c"));
  kivClearXMLTagSubTag(t.get());
  kivXMLToString(t.get());
  // Both sides are char pointers, so this compares addresses: a caller may hold the name pointer
  // across value, attribute, child and serializing calls. The next line checks that the bytes
  // there are unchanged too.
  EXPECT_EQ(kivGetXMLTagName(t.get()), name);
  EXPECT_STREQ(name, "stable");
}

TEST(ValueTest, SetValueCases) {
  // Must outlive the table below, because one row keeps only its c_str() pointer.
  const std::string longText(200, 'L');
  struct Case {
    const char* start;
    const char* value;
    // A std::string, so that the comparison with the returned pointer is by content, not by
    // address.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"e", "hi", "hi"},
      {"e\"old\"", "new", "new"},
      {"e\"old\"", nullptr, ""},
      {"e\"old\"", "", ""},
      {"e", nullptr, ""},
      {"e\"old\"", " ", " "},
      {"e\"short\"", longText.c_str(), longText},
      {"e", "1 < 2 & \"q\" 'a' >", "1 < 2 & \"q\" 'a' >"},
      {"e", "\t\n\r\xc3\xa9\xff", "\t\n\r\xc3\xa9\xff"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.start);
    SCOPED_TRACE(k.value == nullptr ? "null" : k.value);
    Tree t = Make(k.start);
    ASSERT_NE(t, nullptr);
    // Null is a valid value, not an error: it also returns 1 and clears the old text, just as ""
    // does.
    EXPECT_EQ(kivSetXMLTagValue(t.get(), k.value), 1);
    const char* value = kivGetXMLTagValue(t.get());
    // Stops here on null, since comparing a null char pointer with a std::string is undefined.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value, k.expected);
  }
}

TEST(ValueTest, ValueIsCopied) {
  char text[] = "abc";
  Tree t(kivCreateXMLTag("e"));
  kivSetXMLTagValue(t.get(), text);
  text[0] = 'z';
  EXPECT_STREQ(kivGetXMLTagValue(t.get()), "abc");
}

// The argument may point into the element's own value; long texts make a
// read after release visible to the sanitizers.
TEST(ValueTest, OwnValuePointerIsAValidArgument) {
  for (const std::string& text :
       {std::string("hello"), std::string(100, 'x') + "tail"}) {
    SCOPED_TRACE(text);
    Tree t(kivCreateXMLTag("e"));
    kivSetXMLTagValue(t.get(), text.c_str());

    EXPECT_EQ(kivSetXMLTagValue(t.get(), kivGetXMLTagValue(t.get())), 1);
    EXPECT_EQ(kivGetXMLTagValue(t.get()), text);

    // The source now starts inside the buffer being replaced: "hello" must become "llo", and the
    // 104-character text must keep its last 102.
    EXPECT_EQ(kivSetXMLTagValue(t.get(), kivGetXMLTagValue(t.get()) + 2), 1);
    EXPECT_EQ(kivGetXMLTagValue(t.get()), text.substr(2));
  }
}

TEST(ParentTest, ParentFollowsTheTree) {
  Tree t = Make("r(a(b),c)");
  XMLTag* a = Find(t.get(), "a");
  XMLTag* b = Find(t.get(), "b");
  XMLTag* c = Find(t.get(), "c");
  EXPECT_EQ(kivGetXMLTagParentTag(t.get()), nullptr);
  EXPECT_EQ(kivGetXMLTagParentTag(a), t.get());
  // The direct parent is reported, not the root: b sits under a, which sits under r.
  EXPECT_EQ(kivGetXMLTagParentTag(b), a);
  EXPECT_EQ(kivGetXMLTagParentTag(c), t.get());
}

TEST(DeleteTest, NullDoesNothing) {
  kivDeleteXMLTag(nullptr);
}

// The sanitizer build reports every element of the subtree that is not freed.
TEST(DeleteTest, RootTakesItsWholeSubtree) {
  // A raw pointer instead of a Tree, because the explicit delete below must be the only one.
  XMLTag* root =
      kivtest::Build("r[a=1](x\"1\"(y(z[b=2](w))),v(u,t(s\"deep\")),q)");
  ASSERT_NE(root, nullptr);
  kivDeleteXMLTag(root);
}

TEST(DeleteTest, MovedChildEndsWithItsNewParent) {
  Tree from = Make("f(m(k),n)");
  Tree to = Make("t");
  XMLTag* m = Find(from.get(), "m");
  // Adding m while it still hangs under f moves it, with its child k, and returns m itself.
  ASSERT_EQ(kivAddXMLTagSubTag(to.get(), 0, m), m);
  // Frees f and n first. Had m stayed in f's list, it would be freed here too, and the next line
  // would read released memory.
  from.reset();
  EXPECT_EQ(Describe(to.get()), "t(m(k))");
}

// An element that still has a parent leaves its parent's list first, so the
// parent keeps no dangling pointer.
TEST(DeleteTest, ElementWithParentIsTakenOutFirst) {
  struct Case {
    const char* name;
    const char* after;
  };
  // Deleting a also drops b beneath it, while deleting b leaves a in place without children.
  const std::vector<Case> cases = {
      {"a", "r(c,e(f))"},   {"c", "r(a(b),e(f))"}, {"e", "r(a(b),c)"},
      {"b", "r(a,c,e(f))"}, {"f", "r(a(b),c,e)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Tree t = Make("r(a(b),c,e(f))");
    XMLTag* victim = Find(t.get(), k.name);
    // The parent has to be fetched before the delete, as victim is no longer valid afterwards.
    XMLTag* parent = kivGetXMLTagParentTag(victim);
    const int count = kivGetXMLTagSubTagCount(parent);
    kivDeleteXMLTag(victim);
    // For "a" the count of r goes from 3 to 2; for "b" the count of a goes from 1 to 0.
    EXPECT_EQ(kivGetXMLTagSubTagCount(parent), count - 1);
    EXPECT_EQ(Describe(t.get()), k.after);
    EXPECT_EQ(kivtest::CheckParents(t.get()), "");
  }
}

TEST(DeleteTest, ElementWithParentEmptiesTheParentsCache) {
  Tree t = Make("r(a,b)");
  // This first call matters beyond its check: it produces the text before the delete, so a stale
  // copy would still show <b/> in the second call.
  EXPECT_EQ(kivtest::Text(t.get()), "<r><a/><b/></r>");
  kivDeleteXMLTag(Child(t.get(), 1));
  EXPECT_EQ(kivtest::Text(t.get()), "<r><a/></r>");
}

}  // namespace
