// Which calls empty which element's cached XML text. A cache is made stale by
// a change below the element; a call that empties it makes the next text show
// that change, a call that keeps it gives the old text at the old pointer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tree_util.h"

namespace {

using kivtest::Child;
using kivtest::Find;
using kivtest::Make;
using kivtest::Text;
using kivtest::Tree;

// Pointer equality is the evidence here. Comparing characters alone could not tell a kept text
// from one rebuilt with the same content, so each later request must return the buffer of the
// first one, also after an attribute and a child have been read in between.
TEST(CacheTest, RepeatedCallsReturnTheSamePointer) {
  Tree t = Make("r[k=1]\"t\"(c\"v\",d)");
  const char* text = kivXMLToString(t.get());
  ASSERT_STREQ(text, "<r k=\"1\">t<c>v</c><d/></r>");
  EXPECT_EQ(kivXMLToString(t.get()), text);
  kivGetXMLTagAttr(t.get(), "k");
  kivGetXMLTagSubTag(t.get(), 0, 0);
  EXPECT_EQ(kivXMLToString(t.get()), text);
  EXPECT_EQ(kivXMLToString(t.get()), text);
}

// The elements one case works on. r, c and d are borrowed from the tree that RunCacheCases holds.
// An operation may delete c or d or move them away, so after it has run only r may still be used.
struct Ctx {
  XMLTag* r;
  XMLTag* c;
  XMLTag* d;
  // Also takes ownership of clones and detached children that an operation produces, so that they
  // are freed once the case is over.
  std::vector<Tree> keep;  // other trees that must outlive the check
};

struct CacheCase {
  const char* what;
  std::function<void(Ctx&)> op;
  // False demands the old pointer as well as the old text. True is checked by the text alone,
  // since a rebuilt text may happen to land at the old address.
  bool emptied;
  // The root's text after the call; a built text shows c's value "new".
  const char* expected;
};

const char* const kOld = "<r k=\"1\">t<c>old</c><d/></r>";
// Differs from kOld in c's value only. A refused call changes nothing in the tree, so getting this
// text after one shows that the call still emptied r's cache.
const char* const kFresh = "<r k=\"1\">t<c>new</c><d/></r>";

// The root r[k=1]"t"(c"old",d), its text built, then c set to "new".
void RunCacheCases(const std::vector<CacheCase>& cases) {
  // Every case gets its own tree, so no change or cached text carries over from one row to the
  // next.
  for (const CacheCase& k : cases) {
    SCOPED_TRACE(k.what);
    Tree t = Make("r[k=1]\"t\"(c\"old\",d)");
    Ctx ctx{t.get(), Find(t.get(), "c"), Find(t.get(), "d"), {}};
    // The text has to be built before c changes; otherwise r would hold no stale text, and kept
    // and emptied caches would look alike.
    const char* before = kivXMLToString(ctx.r);
    ASSERT_STREQ(before, kOld);
    ASSERT_EQ(kivSetXMLTagValue(ctx.c, "new"), 1);
    // Proves that r is really stale before the operation runs. Without this check, a setter on c
    // that emptied r's cache by itself would let the rows marked as emptied pass for the wrong
    // reason. A failed ASSERT leaves the function, so the remaining rows are skipped too.
    ASSERT_EQ(kivXMLToString(ctx.r), before);
    k.op(ctx);
    const char* after = kivXMLToString(ctx.r);
    EXPECT_STREQ(after, k.expected);
    if (!k.emptied) {
      EXPECT_EQ(after, before);
    }
  }
}

// Setting r's own value "t" again leaves the tree as it was, yet the text moves from kOld to
// kFresh: the call empties the cache without regard to whether the value differs.
TEST(CacheTest, ValueChangesEmptyTheElementsCache) {
  RunCacheCases({
      {"SetValue", [](Ctx& x) { kivSetXMLTagValue(x.r, "v"); }, true,
       "<r k=\"1\">v<c>new</c><d/></r>"},
      {"SetValue null", [](Ctx& x) { kivSetXMLTagValue(x.r, nullptr); }, true,
       "<r k=\"1\"><c>new</c><d/></r>"},
      {"SetValue own value",
       [](Ctx& x) { kivSetXMLTagValue(x.r, kivGetXMLTagValue(x.r)); }, true,
       kFresh},
  });
}

// The refused rows expect kFresh: the child list is as before, but c's "new" has become visible.
// Index -1 appends, so n comes after d, while index 0 puts m before c. The present child d stays
// last although index 0 is asked for.
TEST(CacheTest, ChildListChangesEmptyTheElementsCacheEvenWhenRefused) {
  RunCacheCases({
      {"AddSubTag new",
       [](Ctx& x) { kivAddXMLTagSubTag(x.r, -1, kivCreateXMLTag("n")); }, true,
       "<r k=\"1\">t<c>new</c><d/><n/></r>"},
      {"AddSubTag null", [](Ctx& x) { kivAddXMLTagSubTag(x.r, 0, nullptr); },
       true, kFresh},
      {"AddSubTag itself", [](Ctx& x) { kivAddXMLTagSubTag(x.r, 0, x.r); },
       true, kFresh},
      {"AddSubTag present child",
       [](Ctx& x) { kivAddXMLTagSubTag(x.r, 0, x.d); }, true, kFresh},
      {"AddSubTag from another tree",
       [](Ctx& x) {
         // The donor tree goes into keep before its child is taken, so it outlives the lambda. The
         // move hands m over to r, and o is later freed without it.
         x.keep.push_back(Make("o(m)"));
         kivAddXMLTagSubTag(x.r, 0, Child(x.keep.back().get(), 0));
       },
       true, "<r k=\"1\">t<m/><c>new</c><d/></r>"},
      {"DelSubTag child", [](Ctx& x) { kivDelXMLTagSubTag(x.r, x.d); }, true,
       "<r k=\"1\">t<c>new</c></r>"},
      {"DelSubTag null", [](Ctx& x) { kivDelXMLTagSubTag(x.r, nullptr); }, true,
       kFresh},
      {"DelSubTag itself", [](Ctx& x) { kivDelXMLTagSubTag(x.r, x.r); }, true,
       kFresh},
      {"DelSubTag stranger",
       [](Ctx& x) {
         // The stranger is a root without a parent. The refused delete leaves it alive, so keep
         // stays its owner and frees it.
         x.keep.emplace_back(kivCreateXMLTag("s"));
         kivDelXMLTagSubTag(x.r, x.keep.back().get());
       },
       true, kFresh},
      {"ClearSubTag", [](Ctx& x) { kivClearXMLTagSubTag(x.r); }, true,
       "<r k=\"1\">t</r>"},
      {"DeleteXMLTag on a child", [](Ctx& x) { kivDeleteXMLTag(x.d); }, true,
       "<r k=\"1\">t<c>new</c></r>"},
  });
}

// r has the single attribute k, so index 0 is valid and index 1 is the first one out of range. An
// empty or null value is refused and leaves k at 1; it does not remove the attribute.
TEST(CacheTest, AttributeChangesEmptyTheElementsCacheEvenWhenRefused) {
  RunCacheCases({
      {"SetAttr", [](Ctx& x) { kivSetXMLTagAttr(x.r, "k", "2"); }, true,
       "<r k=\"2\">t<c>new</c><d/></r>"},
      {"SetAttr empty name", [](Ctx& x) { kivSetXMLTagAttr(x.r, "", "2"); },
       true, kFresh},
      {"SetAttr null name", [](Ctx& x) { kivSetXMLTagAttr(x.r, nullptr, "2"); },
       true, kFresh},
      {"SetAttr empty value", [](Ctx& x) { kivSetXMLTagAttr(x.r, "k", ""); },
       true, kFresh},
      {"SetAttr null value",
       [](Ctx& x) { kivSetXMLTagAttr(x.r, "k", nullptr); }, true, kFresh},
      {"AddAttr", [](Ctx& x) { kivAddXMLTagAttr(x.r, "m", "2"); }, true,
       "<r k=\"1\" m=\"2\">t<c>new</c><d/></r>"},
      {"AddAttr empty name", [](Ctx& x) { kivAddXMLTagAttr(x.r, "", "2"); },
       true, kFresh},
      {"AddAttr null value",
       [](Ctx& x) { kivAddXMLTagAttr(x.r, "m", nullptr); }, true, kFresh},
      {"SetAttrNameValue",
       [](Ctx& x) { kivSetXMLTagAttrNameValue(x.r, 0, "m", "2"); }, true,
       "<r m=\"2\">t<c>new</c><d/></r>"},
      {"SetAttrNameValue index out of range",
       [](Ctx& x) { kivSetXMLTagAttrNameValue(x.r, 1, "m", "2"); }, true,
       kFresh},
      {"SetAttrNameValue index -1",
       [](Ctx& x) { kivSetXMLTagAttrNameValue(x.r, -1, "m", "2"); }, true,
       kFresh},
      {"SetAttrNameValue empty name",
       [](Ctx& x) { kivSetXMLTagAttrNameValue(x.r, 0, "", "2"); }, true,
       kFresh},
      {"DelAttr", [](Ctx& x) { kivDelXMLTagAttr(x.r, "k"); }, true,
       "<r>t<c>new</c><d/></r>"},
      {"DelAttr absent", [](Ctx& x) { kivDelXMLTagAttr(x.r, "zz"); }, true,
       kFresh},
      {"DelAttr null", [](Ctx& x) { kivDelXMLTagAttr(x.r, nullptr); }, true,
       kFresh},
      {"DelAttr empty", [](Ctx& x) { kivDelXMLTagAttr(x.r, ""); }, true,
       kFresh},
      {"RemoveAttr", [](Ctx& x) { kivRemoveXMLTagAttr(x.r, 0); }, true,
       "<r>t<c>new</c><d/></r>"},
      {"RemoveAttr out of range", [](Ctx& x) { kivRemoveXMLTagAttr(x.r, 1); },
       true, kFresh},
      {"RemoveAttr -1", [](Ctx& x) { kivRemoveXMLTagAttr(x.r, -1); }, true,
       kFresh},
      {"ClearAttr", [](Ctx& x) { kivClearXMLTagAttr(x.r); }, true,
       "<r>t<c>new</c><d/></r>"},
      {"ClearAttr on an empty list",
       [](Ctx& x) {
         // Removes k, so that the second clear below meets an empty list.
         kivClearXMLTagAttr(x.r);
         // Builds a text again, since the first clear has left nothing cached for the second one
         // to empty.
         kivXMLToString(x.r);
         // Makes that text stale: it holds "new" while the tree holds "newer". Only if the second
         // clear empties the cache can "newer" show up.
         kivSetXMLTagValue(x.c, "newer");
         kivClearXMLTagAttr(x.r);
       },
       true, "<r>t<c>newer</c><d/></r>"},
  });
}

// The out-of-range read asks for index 2 of two children with the detach flag set; nothing is
// taken out. Cloning counts as a read of the source element, and the copy is a separate tree that
// keep has to own.
TEST(CacheTest, ReadingCallsKeepTheCache) {
  RunCacheCases({
      {"GetName", [](Ctx& x) { kivGetXMLTagName(x.r); }, false, kOld},
      {"GetValue", [](Ctx& x) { kivGetXMLTagValue(x.r); }, false, kOld},
      {"GetParentTag", [](Ctx& x) { kivGetXMLTagParentTag(x.r); }, false, kOld},
      {"GetSubTagCount", [](Ctx& x) { kivGetXMLTagSubTagCount(x.r); }, false,
       kOld},
      {"GetSubTag", [](Ctx& x) { kivGetXMLTagSubTag(x.r, 0, 0); }, false, kOld},
      {"GetSubTag out of range", [](Ctx& x) { kivGetXMLTagSubTag(x.r, 2, 1); },
       false, kOld},
      {"GetAttr", [](Ctx& x) { kivGetXMLTagAttr(x.r, "k"); }, false, kOld},
      {"GetAttr absent", [](Ctx& x) { kivGetXMLTagAttr(x.r, "zz"); }, false,
       kOld},
      {"GetAttrCount", [](Ctx& x) { kivGetXMLTagAttrCount(x.r); }, false, kOld},
      {"GetAttrName", [](Ctx& x) { kivGetXMLTagAttrName(x.r, 0); }, false,
       kOld},
      {"GetAttrValue out of range",
       [](Ctx& x) { kivGetXMLTagAttrValue(x.r, 1); }, false, kOld},
      {"Clone", [](Ctx& x) { x.keep.emplace_back(kivCloneXMLTag(x.r)); }, false,
       kOld},
      {"ToString on a child", [](Ctx& x) { kivXMLToString(x.c); }, false, kOld},
  });
}

// Taking a child out keeps both caches: the parent's text still shows it.
TEST(CacheTest, DetachingEmptiesNoCache) {
  // Index 1 is d. In the second row d has no parent any more when it is deleted, so r is not
  // affected, whereas deleting d while it is still attached empties r's cache.
  RunCacheCases({
      {"GetSubTag detach",
       [](Ctx& x) { x.keep.emplace_back(kivGetXMLTagSubTag(x.r, 1, 1)); },
       false, kOld},
      {"GetSubTag detach, then delete the child",
       [](Ctx& x) { kivDeleteXMLTag(kivGetXMLTagSubTag(x.r, 1, 1)); }, false,
       kOld},
  });
  Tree t = Make("r(c\"v\",d)");
  XMLTag* c = Child(t.get(), 0);
  // The child's side of the same rule: its text is built while it still has a parent and must
  // survive the detaching.
  const char* childText = kivXMLToString(c);
  // The flag 1 detaches c, which makes it a root that needs an owner of its own; t will free only
  // what it has left.
  Tree taken(kivGetXMLTagSubTag(t.get(), 0, 1));
  EXPECT_EQ(kivXMLToString(taken.get()), childText);
}

// A change below an element, or to a sibling, never reaches its cache.
TEST(CacheTest, ChangesElsewhereKeepTheCache) {
  // In the row where d refuses r, r is merely the argument and keeps its text. A refused call
  // empties the cache of the element it is made on, not that of the element passed in.
  RunCacheCases({
      {"child value", [](Ctx& x) { kivSetXMLTagValue(x.c, "x"); }, false, kOld},
      {"child attr", [](Ctx& x) { kivSetXMLTagAttr(x.c, "a", "1"); }, false,
       kOld},
      {"child refused attr", [](Ctx& x) { kivSetXMLTagAttr(x.c, "", "1"); },
       false, kOld},
      {"child gets a child",
       [](Ctx& x) { kivAddXMLTagSubTag(x.c, 0, kivCreateXMLTag("n")); }, false,
       kOld},
      {"child refuses its parent",
       [](Ctx& x) { kivAddXMLTagSubTag(x.d, 0, x.r); }, false, kOld},
      {"child refuses to delete its sibling",
       [](Ctx& x) { kivDelXMLTagSubTag(x.d, x.c); }, false, kOld},
      {"child cleared", [](Ctx& x) { kivClearXMLTagSubTag(x.c); }, false, kOld},
      {"child attrs cleared", [](Ctx& x) { kivClearXMLTagAttr(x.c); }, false,
       kOld},
  });
}

// Moving a child out of an element empties that element's cache, also when
// the move is asked of another element.
TEST(CacheTest, MovingAChildOutEmptiesTheOldParentsCache) {
  // The calls are made on d or o, never on r, yet r loses c from its list. In the first row c
  // stays below r, so the new text shows it nested inside d.
  RunCacheCases({
      {"into a sibling", [](Ctx& x) { kivAddXMLTagSubTag(x.d, 0, x.c); }, true,
       "<r k=\"1\">t<d><c>new</c></d></r>"},
      {"into another tree",
       [](Ctx& x) {
         x.keep.push_back(Make("o"));
         kivAddXMLTagSubTag(x.keep.back().get(), 0, x.c);
       },
       true, "<r k=\"1\">t<d/></r>"},
  });
}

// Q(R(M)) and P: moving M to P empties P and R; Q, an ancestor of the old
// parent, and M itself keep their texts.
TEST(CacheTest, MoveEmptiesExactlyTheTwoParents) {
  Tree q = Make("Q(R(M\"m\"),S)");
  Tree p = Make("P(A)");
  XMLTag* r = Find(q.get(), "R");
  XMLTag* m = Find(q.get(), "M");
  const char* qText = kivXMLToString(q.get());
  // Fills R's cache with a text that contains M. Without it the later check for an empty R would
  // pass with no cache to empty.
  kivXMLToString(r);
  const char* mText = kivXMLToString(m);
  const char* pText = kivXMLToString(p.get());
  ASSERT_STREQ(pText, "<P><A/></P>");
  ASSERT_EQ(kivAddXMLTagSubTag(p.get(), 0, m), m);
  EXPECT_EQ(Text(p.get()), "<P><M>m</M><A/></P>");
  EXPECT_EQ(Text(r), "<R/>");
  EXPECT_EQ(kivXMLToString(q.get()), qText);
  // The kept text still shows M under R although M now belongs to P, which confirms that Q really
  // was left stale.
  EXPECT_STREQ(qText, "<Q><R><M>m</M></R><S/></Q>");
  EXPECT_EQ(kivXMLToString(m), mText);
}

// A refused move leaves the would-be child's parent alone.
TEST(CacheTest, RefusedMoveKeepsTheOtherParentsCache) {
  Tree t = Make("r(p(q))");
  XMLTag* p = Find(t.get(), "p");
  XMLTag* q = Find(t.get(), "q");
  const char* rText = kivXMLToString(t.get());
  const char* pText = kivXMLToString(p);
  kivSetXMLTagValue(q, "x");  // stale from now on in r and p
  // p is q's parent, so this would close a cycle. If the refusal had emptied p's cache, its next
  // text would be <p><q>x</q></p>.
  EXPECT_EQ(kivAddXMLTagSubTag(q, 0, p), nullptr);
  EXPECT_EQ(kivXMLToString(t.get()), rText);
  EXPECT_EQ(kivXMLToString(p), pText);
  EXPECT_STREQ(pText, "<p><q/></p>");
}

// Building reads the fields of the descendants, never their caches.
TEST(CacheTest, BuildingIgnoresDescendantsCaches) {
  Tree a = Make("a(b(c\"old\"))");
  XMLTag* b = Find(a.get(), "b");
  XMLTag* c = Find(a.get(), "c");
  // Leaves b with a cached text that the next line makes stale, so that building a has an outdated
  // text below it to pass over.
  ASSERT_EQ(Text(b), "<b><c>old</c></b>");
  kivSetXMLTagValue(c, "new");
  EXPECT_EQ(Text(a.get()), "<a><b><c>new</c></b></a>");
  // Building a's text did not refresh b's either: each element's cache is filled only by a request
  // for that element.
  EXPECT_EQ(Text(b), "<b><c>old</c></b>");
  EXPECT_EQ(Text(c), "<c>new</c>");
}

// Deep below: no level's cache is emptied by a change further down.
TEST(CacheTest, AncestorsKeepTheirTexts) {
  Tree a = Make("a(b(c(d\"old\")))");
  XMLTag* b = Find(a.get(), "b");
  XMLTag* c = Find(a.get(), "c");
  XMLTag* d = Find(a.get(), "d");
  const char* texts[] = {kivXMLToString(a.get()), kivXMLToString(b),
                         kivXMLToString(c)};
  // Value, attribute and child list are all changed on d, the direct child of c, so that each kind
  // of change gets its chance to reach an ancestor.
  kivSetXMLTagValue(d, "new");
  kivAddXMLTagAttr(d, "x", "1");
  kivAddXMLTagSubTag(d, 0, kivCreateXMLTag("e"));
  EXPECT_EQ(kivXMLToString(a.get()), texts[0]);
  EXPECT_EQ(kivXMLToString(b), texts[1]);
  EXPECT_EQ(kivXMLToString(c), texts[2]);
  EXPECT_STREQ(texts[2], "<c><d>old</d></c>");
  // c has no value, so this alters none of its content; it only empties c's cache. The next text
  // then shows all three changes to d at once, while b above still gives its old one.
  kivSetXMLTagValue(c, nullptr);
  EXPECT_EQ(Text(c), "<c><d x=\"1\">new<e/></d></c>");
  EXPECT_EQ(kivXMLToString(b), texts[1]);
}

// The element's own text, passed back to one of its changing calls: the cache
// is emptied first, so the argument reads as an empty string (never as freed
// memory, which the sanitizer build would catch). Short texts are kept inline,
// long ones on the heap.
TEST(CacheTest, OwnTextAsArgumentReadsEmpty) {
  const std::string longValue(40, 'v');
  struct Case {
    const char* what;
    std::function<int(XMLTag*, const char*)> change;
    // An empty string is a valid value, so SetValue succeeds with 1 and the element loses its
    // value. As an attribute name or value it is refused with 0, and the element stays as it was.
    int result;
    const char* after;
  };
  const std::vector<Case> cases = {
      {"SetValue",
       [](XMLTag* t, const char* s) { return kivSetXMLTagValue(t, s); }, 1,
       "t[k=VALUE]"},
      {"SetAttr value",
       [](XMLTag* t, const char* s) { return kivSetXMLTagAttr(t, "x", s); }, 0,
       "t[k=VALUE]\"VALUE\""},
      {"AddAttr name",
       [](XMLTag* t, const char* s) { return kivAddXMLTagAttr(t, s, "v"); }, 0,
       "t[k=VALUE]\"VALUE\""},
      {"SetAttrNameValue",
       [](XMLTag* t, const char* s) {
         return kivSetXMLTagAttrNameValue(t, 0, "k", s);
       },
       0, "t[k=VALUE]\"VALUE\""},
  };
  for (const std::string& value : {std::string("v"), longValue}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " with a value of " +
                   std::to_string(value.size()) + " bytes");
      Tree t = Make("t");
      kivSetXMLTagAttr(t.get(), "k", value.c_str());
      kivSetXMLTagValue(t.get(), value.c_str());
      // This points into the element's cache, so it must not be read again after the change below.
      const char* own = kivXMLToString(t.get());
      EXPECT_EQ(c.change(t.get(), own), c.result);
      std::string expected = c.after;
      // Fills in the real value: with "v", t[k=VALUE]"VALUE" becomes t[k=v]"v". The search
      // restarts from the beginning each time, so the loop ends only because the values themselves
      // do not contain the word VALUE.
      for (size_t at; (at = expected.find("VALUE")) != std::string::npos;) {
        expected.replace(at, 5, value);
      }
      EXPECT_EQ(kivtest::Describe(t.get()), expected);
    }
  }
}

}  // namespace
