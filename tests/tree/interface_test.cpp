// Rules every element export shares: null handles, exact booleans, flags and
// indexes compared as unsigned.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tree_util.h"

namespace {

using kivtest::Describe;
using kivtest::Find;
using kivtest::Make;
using kivtest::Tree;

// A tree whose root cache is built and then made stale by a change below it,
// so that any call that empties the root's cache shows up in its text.
class NullHandleTest : public ::testing::Test {
 protected:
  // The order matters. The root's text is built while c still holds x, then c changes to y, and
  // only then is the text of c built. The root's cache is now stale and that of c is current.
  void SetUp() override {
    tree_ = Make("r[k=1]\"v\"(c[a=1]\"x\",d)");
    ASSERT_NE(tree_, nullptr);
    c_ = Find(tree_.get(), "c");
    rootText_ = kivXMLToString(tree_.get());
    ASSERT_EQ(kivSetXMLTagValue(c_, "y"), 1);
    childText_ = kivXMLToString(c_);
    ASSERT_NE(rootText_, nullptr);
    ASSERT_NE(childText_, nullptr);
  }

  // Checks the fields first, then the parent links, then both caches. It runs after every call in
  // the tables, so the trace names the call that did the damage.
  void ExpectUntouched() {
    EXPECT_EQ(Describe(tree_.get()), "r[k=1]\"v\"(c[a=1]\"y\",d)");
    EXPECT_EQ(kivtest::CheckParents(tree_.get()), "");
    EXPECT_EQ(kivGetXMLTagParentTag(c_), tree_.get());
    // The root's text still shows the child's old value: its cache was kept.
    EXPECT_EQ(kivXMLToString(tree_.get()), rootText_);
    // A rebuilt text might land at the old address, so the characters are checked as well: a fresh
    // build would show y where the kept one shows x.
    EXPECT_STREQ(rootText_, "<r k=\"1\">v<c a=\"1\">x</c><d/></r>");
    // The cache of c was built after the change, so a rebuild would give the same characters. Here
    // it is the address that tells a kept text from a new one.
    EXPECT_EQ(kivXMLToString(c_), childText_);
    EXPECT_STREQ(childText_, "<c a=\"1\">y</c>");
  }

  Tree tree_;
  // Borrowed from tree_, as are the two texts below, which live in the caches of the elements.
  // None of them is released here.
  XMLTag* c_ = nullptr;
  const char* rootText_ = nullptr;
  const char* childText_ = nullptr;
};

TEST_F(NullHandleTest, PointerResultsAreNullAndChangeNothing) {
  XMLTag* c = c_;
  struct Case {
    const char* what;
    // Element pointers and strings both convert to const void*, so one table can hold calls of
    // either result type.
    std::function<const void*()> call;
  };
  // Some calls pass the real c along with a null parent. An insert that detached the child before
  // looking at the parent would show up as c missing from r.
  const std::vector<Case> cases = {
      {"AddSubTag", [&] { return kivAddXMLTagSubTag(nullptr, 0, c); }},
      {"AddSubTag -1", [&] { return kivAddXMLTagSubTag(nullptr, -1, c); }},
      {"AddSubTag null child",
       [&] { return kivAddXMLTagSubTag(nullptr, 0, nullptr); }},
      {"Clone", [&] { return kivCloneXMLTag(nullptr); }},
      {"Create null name", [&] { return kivCreateXMLTag(nullptr); }},
      {"Create empty name", [&] { return kivCreateXMLTag(""); }},
      {"GetAttr", [&] { return kivGetXMLTagAttr(nullptr, "a"); }},
      {"GetAttrName", [&] { return kivGetXMLTagAttrName(nullptr, 0); }},
      {"GetAttrValue", [&] { return kivGetXMLTagAttrValue(nullptr, 0); }},
      {"GetName", [&] { return kivGetXMLTagName(nullptr); }},
      {"GetParentTag", [&] { return kivGetXMLTagParentTag(nullptr); }},
      {"GetSubTag", [&] { return kivGetXMLTagSubTag(nullptr, 0, 0); }},
      {"GetSubTag detach", [&] { return kivGetXMLTagSubTag(nullptr, 0, 1); }},
      {"GetValue", [&] { return kivGetXMLTagValue(nullptr); }},
      {"ToString", [&] { return kivXMLToString(nullptr); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.call(), nullptr);
    ExpectUntouched();
  }
}

TEST_F(NullHandleTest, IntegerResultsAreZeroAndChangeNothing) {
  XMLTag* c = c_;
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  // As above, c is passed to DelSubTag with a null parent and must survive it.
  const std::vector<Case> cases = {
      {"AddAttr", [&] { return kivAddXMLTagAttr(nullptr, "n", "v"); }},
      {"ClearAttr", [&] { return kivClearXMLTagAttr(nullptr); }},
      {"ClearSubTag", [&] { return kivClearXMLTagSubTag(nullptr); }},
      {"DelAttr", [&] { return kivDelXMLTagAttr(nullptr, "a"); }},
      {"DelSubTag", [&] { return kivDelXMLTagSubTag(nullptr, c); }},
      {"DelSubTag null child",
       [&] { return kivDelXMLTagSubTag(nullptr, nullptr); }},
      {"GetAttrCount", [&] { return kivGetXMLTagAttrCount(nullptr); }},
      {"GetSubTagCount", [&] { return kivGetXMLTagSubTagCount(nullptr); }},
      {"RemoveAttr", [&] { return kivRemoveXMLTagAttr(nullptr, 0); }},
      {"SetAttr", [&] { return kivSetXMLTagAttr(nullptr, "a", "2"); }},
      {"SetAttrNameValue",
       [&] { return kivSetXMLTagAttrNameValue(nullptr, 0, "n", "v"); }},
      {"SetValue", [&] { return kivSetXMLTagValue(nullptr, "w"); }},
      {"SetValue null value",
       [&] { return kivSetXMLTagValue(nullptr, nullptr); }},
      {"DeleteXMLTag",
       [&] {
         // This function returns nothing, so the 0 only makes it fit the table. What counts is
         // that the call returns and the tree stays as it was.
         kivDeleteXMLTag(nullptr);
         return 0;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.call(), 0);
    ExpectUntouched();
  }
}

// Every boolean success is exactly 1, never some other nonzero value.
TEST(BooleanResultTest, SuccessIsExactlyOne) {
  struct Case {
    const char* what;
    const char* start;
    std::function<int(XMLTag*)> call;
    // The expected notation after the call, so that a function returning 1 without doing its work
    // fails too.
    const char* after;
  };
  // Calls with nothing to do are included: clearing an already empty list also counts as success.
  // A null value is accepted and removes the text, turning e"v" into e.
  const std::vector<Case> cases = {
      {"AddAttr", "e", [](XMLTag* t) { return kivAddXMLTagAttr(t, "a", "1"); },
       "e[a=1]"},
      {"SetAttr new", "e",
       [](XMLTag* t) { return kivSetXMLTagAttr(t, "a", "1"); }, "e[a=1]"},
      {"SetAttr existing", "e[a=1]",
       [](XMLTag* t) { return kivSetXMLTagAttr(t, "a", "2"); }, "e[a=2]"},
      {"SetAttrNameValue", "e[a=1]",
       [](XMLTag* t) { return kivSetXMLTagAttrNameValue(t, 0, "b", "2"); },
       "e[b=2]"},
      {"DelAttr", "e[a=1]", [](XMLTag* t) { return kivDelXMLTagAttr(t, "a"); },
       "e"},
      {"RemoveAttr", "e[a=1]",
       [](XMLTag* t) { return kivRemoveXMLTagAttr(t, 0); }, "e"},
      {"ClearAttr", "e[a=1,b=2]",
       [](XMLTag* t) { return kivClearXMLTagAttr(t); }, "e"},
      {"ClearAttr empty", "e", [](XMLTag* t) { return kivClearXMLTagAttr(t); },
       "e"},
      {"SetValue", "e", [](XMLTag* t) { return kivSetXMLTagValue(t, "v"); },
       "e\"v\""},
      {"SetValue null", "e\"v\"",
       [](XMLTag* t) { return kivSetXMLTagValue(t, nullptr); }, "e"},
      {"DelSubTag", "e(a,b)",
       [](XMLTag* t) { return kivDelXMLTagSubTag(t, kivtest::Child(t, 0)); },
       "e(b)"},
      {"ClearSubTag", "e(a,b)",
       [](XMLTag* t) { return kivClearXMLTagSubTag(t); }, "e"},
      {"ClearSubTag empty", "e",
       [](XMLTag* t) { return kivClearXMLTagSubTag(t); }, "e"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Tree t = Make(k.start);
    ASSERT_NE(t, nullptr);
    // Compared with 1 and not merely tested for truth, so returning the number of removed entries,
    // 2 for e[a=1,b=2], would fail.
    EXPECT_EQ(k.call(t.get()), 1);
    EXPECT_EQ(Describe(t.get()), k.after);
  }
}

// Any nonzero detach flag detaches, whatever bits it has.
TEST(FlagTest, AnyNonzeroDetachFlagDetaches) {
  // The values defeat shortcuts: 2 fails a comparison with 1, the negative ones fail a test for
  // greater than zero, and 256 and 0x10000 become zero when cut to 8 or 16 bits.
  for (int flag : {1, 2, -1, 256, 0x10000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(flag);
    Tree p = Make("p(a,b)");
    XMLTag* a = kivtest::Child(p.get(), 0);
    // Once detached, the element has no parent to release it, so the caller must hold it. It is
    // the same record as before, not a copy.
    Tree taken(kivGetXMLTagSubTag(p.get(), 0, flag));
    EXPECT_EQ(taken.get(), a);
    EXPECT_EQ(kivGetXMLTagParentTag(a), nullptr);
    EXPECT_EQ(Describe(p.get()), "p(b)");
    EXPECT_EQ(Describe(taken.get()), "a");
  }
}

TEST(FlagTest, ZeroDetachFlagLends) {
  Tree p = Make("p(a,b)");
  // Kept as a plain pointer because the element still belongs to p.
  XMLTag* a = kivGetXMLTagSubTag(p.get(), 0, 0);
  EXPECT_EQ(kivGetXMLTagParentTag(a), p.get());
  EXPECT_EQ(Describe(p.get()), "p(a,b)");
}

// Each index-taking export on a list of three entries: every index from the
// count upwards, negative ones included, lies beyond the end.
TEST(IndexTest, OutOfRangeAndNegativeIndexesLieBeyondTheEnd) {
  // 3 is the first index past the end. Read as a 32-bit unsigned number, -1 is 4294967295. Counted
  // from the end, -1 to -3 would instead hit real entries, as 3 - 3 = 0.
  for (int index : {3, 4, 1000, INT_MAX, -1, -2, -3, INT_MIN}) {
    SCOPED_TRACE(index);
    // A fresh tree for each index, since the last step adds a child.
    Tree t = Make("e[a=1,b=2,c=3](x,y,z)");
    const std::string before = Describe(t.get());
    // A refused detach must not remove anything either, which the comparison with the earlier
    // notation confirms.
    for (int detach : {0, 1}) {
      EXPECT_EQ(kivGetXMLTagSubTag(t.get(), index, detach), nullptr);
    }
    EXPECT_EQ(kivGetXMLTagAttrName(t.get(), index), nullptr);
    EXPECT_EQ(kivGetXMLTagAttrValue(t.get(), index), nullptr);
    EXPECT_EQ(kivRemoveXMLTagAttr(t.get(), index), 0);
    EXPECT_EQ(kivSetXMLTagAttrNameValue(t.get(), index, "n", "v"), 0);
    EXPECT_EQ(Describe(t.get()), before);
    // Inserting at such an index appends.
    XMLTag* n = kivCreateXMLTag("n");
    // For 3 this is the ordinary append position. The larger and negative indexes end up there
    // too, so n always follows z and then belongs to the tree.
    EXPECT_EQ(kivAddXMLTagSubTag(t.get(), index, n), n);
    EXPECT_EQ(Describe(t.get()), "e[a=1,b=2,c=3](x,y,z,n)");
  }
}

}  // namespace
