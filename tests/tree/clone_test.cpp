// Deep copy: same content, new records, no link back to the source.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tree_util.h"

namespace {

using kivtest::At;
using kivtest::CheckParents;
using kivtest::Child;
using kivtest::Describe;
using kivtest::Find;
using kivtest::Make;
using kivtest::Text;
using kivtest::Tree;

// Collects the elements of a subtree in document order.
std::vector<XMLTag*> Elements(XMLTag* tag) {
  // An explicit stack replaces recursion. An element goes into the result when it is popped,
  // before its children are, so each parent precedes its subtree.
  std::vector<XMLTag*> out;
  std::vector<XMLTag*> stack{tag};
  while (!stack.empty()) {
    XMLTag* t = stack.back();
    stack.pop_back();
    out.push_back(t);
    // Children are pushed from last to first, which leaves the first one on top: a(b(d),c) comes
    // out as a, b, d, c. An element without children skips the loop.
    for (int i = kivGetXMLTagSubTagCount(t); i-- > 0;)
      stack.push_back(Child(t, i));
  }
  return out;
}

TEST(CloneTest, NullGivesNull) {
  EXPECT_EQ(kivCloneXMLTag(nullptr), nullptr);
}

TEST(CloneTest, CopiesContentIntoNewRecords) {
  for (const char* notation :
       {"a", "a[x=1,y=2]\"v\"(b,c)", "a[x=1,x=2]\"v\"(b[k=1](d\"t\",e),c\"w\")",
        "a(b(c(d(e))))",
        // More siblings than the copy reads ahead, leaves among parents,
        // the last ones parents too.
        "a(b(c),d,e(f,g),h,i,j(k(l)),m,n,o(p),q,r(s),t(u,v))"}) {
    SCOPED_TRACE(notation);
    Tree source = Make(notation);
    Tree copy(kivCloneXMLTag(source.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Describe(copy.get()), notation);
    EXPECT_EQ(kivGetXMLTagParentTag(copy.get()), nullptr);
    EXPECT_EQ(CheckParents(copy.get()), "");
    EXPECT_EQ(Describe(source.get()), notation);

    // No record and no string is shared with the source.
    const std::vector<XMLTag*> from = Elements(source.get());
    const std::vector<XMLTag*> to = Elements(copy.get());
    ASSERT_EQ(from.size(), to.size());
    for (size_t i = 0; i < from.size(); ++i) {
      for (XMLTag* s : from) EXPECT_NE(to[i], s);
      EXPECT_NE(kivGetXMLTagName(to[i]), kivGetXMLTagName(from[i]));
      if (kivGetXMLTagValue(from[i])[0] != '\0') {
        EXPECT_NE(kivGetXMLTagValue(to[i]), kivGetXMLTagValue(from[i]));
      }
      for (int a = 0; a < kivGetXMLTagAttrCount(from[i]); ++a) {
        EXPECT_NE(kivGetXMLTagAttrName(to[i], a),
                  kivGetXMLTagAttrName(from[i], a));
        EXPECT_NE(kivGetXMLTagAttrValue(to[i], a),
                  kivGetXMLTagAttrValue(from[i], a));
      }
    }
  }
}

TEST(CloneTest, ChildsParentsAreTheCopy) {
  Tree source = Make("a[x=1,y=2]\"v\"(b,c)");
  Tree copy(kivCloneXMLTag(source.get()));
  EXPECT_EQ(kivGetXMLTagParentTag(Child(copy.get(), 0)), copy.get());
  EXPECT_EQ(kivGetXMLTagParentTag(Child(copy.get(), 1)), copy.get());
}

// The copied element sits between two siblings. Its copy becomes a root without a parent, while m
// keeps both its parent and its position 1.
TEST(CloneTest, CopyOfAChildLeavesItInItsTree) {
  Tree source = Make("r(a,m(k),z)");
  XMLTag* m = Find(source.get(), "m");
  Tree copy(kivCloneXMLTag(m));
  EXPECT_EQ(Describe(copy.get()), "m(k)");
  EXPECT_EQ(kivGetXMLTagParentTag(copy.get()), nullptr);
  EXPECT_EQ(kivGetXMLTagParentTag(m), source.get());
  EXPECT_EQ(Child(source.get(), 1), m);
  EXPECT_EQ(Describe(source.get()), "r(a,m(k),z)");
}

// A change to either side leaves the other exactly as it was.
TEST(CloneTest, CopyAndSourceAreIndependent) {
  // The tree offers something for each change to act on: two attributes on the top, one on b, and
  // d as a grandchild. A change without effect would fail the inequality check below.
  const char* notation = "a[x=1,y=2]\"v\"(b[k=1]\"t\"(d),c)";
  const std::vector<std::pair<const char*, std::function<void(XMLTag*)>>>
      changes = {
          {"value", [](XMLTag* t) { kivSetXMLTagValue(t, "changed"); }},
          {"child value",
           [](XMLTag* t) { kivSetXMLTagValue(Child(t, 0), "changed"); }},
          {"add attr", [](XMLTag* t) { kivAddXMLTagAttr(t, "z", "9"); }},
          {"set attr", [](XMLTag* t) { kivSetXMLTagAttr(t, "x", "9"); }},
          {"remove attr", [](XMLTag* t) { kivRemoveXMLTagAttr(t, 0); }},
          {"rename attr",
           [](XMLTag* t) {
             // Entry 0 of b is k=1 and becomes q=8, so both strings of an attribute below the top
             // are replaced.
             kivSetXMLTagAttrNameValue(Child(t, 0), 0, "q", "8");
           }},
          {"clear attrs", [](XMLTag* t) { kivClearXMLTagAttr(t); }},
          {"add child",
           [](XMLTag* t) { kivAddXMLTagSubTag(t, 0, kivCreateXMLTag("n")); }},
          {"delete child",
           [](XMLTag* t) { kivDelXMLTagSubTag(t, Child(t, 0)); }},
          {"clear children", [](XMLTag* t) { kivClearXMLTagSubTag(t); }},
          {"grandchild gone",
           [](XMLTag* t) { kivClearXMLTagSubTag(Child(t, 0)); }},
      };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.first);
    {
      // The copy is changed first. Each direction starts from fresh trees, so the changes do not
      // add up.
      Tree source = Make(notation);
      Tree copy(kivCloneXMLTag(source.get()));
      change.second(copy.get());
      EXPECT_EQ(Describe(source.get()), notation);
      EXPECT_NE(Describe(copy.get()), notation);
    }
    {
      Tree source = Make(notation);
      Tree copy(kivCloneXMLTag(source.get()));
      // Now the source is changed. That the change takes effect on a tree of this shape was shown
      // in the block above, so only the copy is checked.
      change.second(source.get());
      EXPECT_EQ(Describe(copy.get()), notation);
      EXPECT_EQ(CheckParents(copy.get()), "");
    }
  }
}

TEST(CloneTest, CopyOutlivesTheSource) {
  Tree source = Make("a[x=1]\"v\"(b(c),d)");
  Tree copy(kivCloneXMLTag(source.get()));
  // The source goes before the copy is read, so a pointer left into the source's memory would now
  // dangle.
  source.reset();
  EXPECT_EQ(Describe(copy.get()), "a[x=1]\"v\"(b(c),d)");
  EXPECT_EQ(CheckParents(copy.get()), "");
  // Edits at three depths show that the copy's records and lists still work by themselves: c gains
  // a value, x is replaced and d is removed.
  EXPECT_EQ(kivSetXMLTagValue(Find(copy.get(), "c"), "w"), 1);
  EXPECT_EQ(kivSetXMLTagAttr(copy.get(), "x", "2"), 1);
  EXPECT_EQ(kivDelXMLTagSubTag(copy.get(), Find(copy.get(), "d")), 1);
  EXPECT_EQ(Describe(copy.get()), "a[x=2]\"v\"(b(c\"w\"))");
  EXPECT_EQ(Text(copy.get()), "<a x=\"2\">v<b><c>w</c></b></a>");
}

TEST(CloneTest, ChildMovedOutOfTheCopyLeavesTheSourceAlone) {
  Tree source = Make("a(b,c)");
  Tree copy(kivCloneXMLTag(source.get()));
  Tree other(kivCreateXMLTag("o"));
  XMLTag* b = Child(copy.get(), 0);
  // Adding a child that still has a parent moves it: the copy drops from two children to one, and
  // the call returns the moved element itself.
  EXPECT_EQ(kivAddXMLTagSubTag(other.get(), 0, b), b);
  EXPECT_EQ(kivGetXMLTagSubTagCount(copy.get()), 1);
  EXPECT_EQ(Describe(copy.get()), "a(c)");
  EXPECT_EQ(Describe(other.get()), "o(b)");
  EXPECT_EQ(Describe(source.get()), "a(b,c)");
}

TEST(CloneTest, CopyOfACopy) {
  Tree source = Make("a[x=1]\"v\"(b[y=2](c\"w\"))");
  Tree copy(kivCloneXMLTag(source.get()));
  Tree again(kivCloneXMLTag(copy.get()));
  EXPECT_EQ(Describe(again.get()), "a[x=1]\"v\"(b[y=2](c\"w\"))");
  EXPECT_EQ(CheckParents(again.get()), "");
}

// A parsed tree lies in memory in the order a copy walks it, one built by
// hand anywhere; the copy reads the same from a tree that mixes both, with
// records far apart (long values between them) and close together.
TEST(CloneTest, CopyOfATreeInAndOutOfMemoryOrder) {
  std::string doc = "<book>";
  for (int c = 0; c < 40; ++c) {
    doc += "<chapter n=\"" + std::to_string(c) + "\"><title>t</title>";
    for (int p = 0; p < 8; ++p) {
      const size_t length = 40 + static_cast<size_t>(c * 37 + p * 191) % 1460;
      doc += "<para>" + std::string(length, static_cast<char>('a' + p)) +
             "<em>e</em></para>";
    }
    for (int i = 0; i < 30; ++i) doc += "<i/>";
    doc += "</chapter>";
  }
  doc += "</book>";
  Tree source(kivXMLFromString(doc.c_str()));
  ASSERT_NE(source, nullptr);
  // Elements made one by one, linked in an order unrelated to the one they
  // were made in, hung into the middle; and a parsed element moved back.
  std::vector<XMLTag*> made;
  for (int i = 0; i < 64; ++i) {
    made.push_back(kivCreateXMLTag(("h" + std::to_string(i)).c_str()));
    ASSERT_NE(made.back(), nullptr);
    const std::string value(static_cast<size_t>(20 + i * 13), 'h');
    ASSERT_EQ(kivSetXMLTagValue(made.back(), value.c_str()), 1);
  }
  for (int i = 63; i > 0; --i) {
    ASSERT_NE(kivAddXMLTagSubTag(made[(i * 29 + 11) % i], 0, made[i]), nullptr);
  }
  ASSERT_NE(kivAddXMLTagSubTag(Child(source.get(), 20), 3, made[0]), nullptr);
  ASSERT_NE(
      kivAddXMLTagSubTag(Child(source.get(), 2), 1, At(source.get(), {30, 4})),
      nullptr);

  Tree copy(kivCloneXMLTag(source.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(CheckParents(copy.get()), "");
  const std::string expected = Text(source.get());
  EXPECT_TRUE(Text(copy.get()) == expected);  // no 300 KB in the log
}

// The copy takes each cache over as it stands, also when it is stale.
TEST(CloneCacheTest, CopyAnswersWithTheSourcesText) {
  Tree source = Make("a[x=1](b\"old\")");
  const char* text = kivXMLToString(source.get());
  ASSERT_STREQ(text, "<a x=\"1\"><b>old</b></a>");
  Tree copy(kivCloneXMLTag(source.get()));
  const char* copied = kivXMLToString(copy.get());
  EXPECT_STREQ(copied, text);
  // Equal text at another address means that the copy holds a buffer of its own.
  EXPECT_NE(copied, text);
  // Copying only read the source: its cache is where it was.
  EXPECT_EQ(kivXMLToString(source.get()), text);
}

TEST(CloneCacheTest, StaleTextIsCopiedUntilTheCopyChanges) {
  Tree source = Make("a(b\"old\")");
  ASSERT_EQ(Text(source.get()), "<a><b>old</b></a>");
  // Setting the value of b does not empty the cache of a, which was filled just above. From here
  // the fields say "new" while the text of a says "old".
  kivSetXMLTagValue(Child(source.get(), 0), "new");
  Tree copy(kivCloneXMLTag(source.get()));
  EXPECT_EQ(Text(copy.get()), "<a><b>old</b></a>");
  // Even a refused change on the copy's top element empties its cache.
  EXPECT_EQ(kivSetXMLTagAttr(copy.get(), "x", ""), 0);
  // The rebuilt text shows that the fields were copied in their current state, although the cache
  // beside them was stale.
  EXPECT_EQ(Text(copy.get()), "<a><b>new</b></a>");
  EXPECT_EQ(Text(source.get()), "<a><b>old</b></a>");
}

TEST(CloneCacheTest, ChildrensCachesAreCopied) {
  Tree source = Make("a(b(c\"old\"),d)");
  XMLTag* b = Find(source.get(), "b");
  // This fills the cache of b alone. The top element is not asked for its text before the copy is
  // made.
  ASSERT_EQ(Text(b), "<b><c>old</c></b>");
  // Stale in b from now on: only a copied cache can still say "old".
  kivSetXMLTagValue(Find(source.get(), "c"), "new");
  Tree copy(kivCloneXMLTag(source.get()));
  XMLTag* copiedB = Find(copy.get(), "b");
  EXPECT_EQ(Text(copiedB), "<b><c>old</c></b>");
  EXPECT_NE(kivXMLToString(copiedB), kivXMLToString(b));
  // The top of the copy had no cache and builds from the fields.
  EXPECT_EQ(Text(copy.get()), "<a><b><c>new</c></b><d/></a>");
}

TEST(CloneCacheTest, EmptyCacheIsBuiltOnRequest) {
  Tree source = Make("a[x=1]\"v\"(b)");
  Tree copy(kivCloneXMLTag(source.get()));
  EXPECT_EQ(Text(copy.get()), "<a x=\"1\">v<b/></a>");
}

}  // namespace

namespace {

// A built cache is shared by the copy until either lets go of it; whatever
// the two trees do, in whatever order, each answers with its own pointer
// and the text its cache rule says.
TEST(CloneCacheTest, ASharedCacheStaysEachTreesOwn) {
  struct Step {
    const char* what;
    std::function<void(Tree& source, Tree& copy)> run;
    // The texts each tree must answer afterwards (null: not looked at).
    const char* sourceText;
    const char* copyText;
  };
  const char* built = "<a><b>old</b></a>";
  const char* rebuilt = "<a><b>new</b></a>";
  auto editRoot = [](XMLTag* t) { kivSetXMLTagAttr(t, "x", ""); };
  const std::vector<Step> steps = {
      {"nothing", [](Tree&, Tree&) {}, built, built},
      {"the source's cache emptied", [&](Tree& s, Tree&) { editRoot(s.get()); },
       rebuilt, built},
      {"the copy's cache emptied before it was asked",
       [&](Tree&, Tree& c) { editRoot(c.get()); }, built, rebuilt},
      {"both emptied",
       [&](Tree& s, Tree& c) {
         editRoot(c.get());
         editRoot(s.get());
       },
       rebuilt, rebuilt},
      {"the source freed", [](Tree& s, Tree&) { s.reset(); }, nullptr, built},
      {"the source freed, then the copy emptied",
       [&](Tree& s, Tree& c) {
         s.reset();
         editRoot(c.get());
       },
       nullptr, rebuilt},
      {"the copy freed", [](Tree&, Tree& c) { c.reset(); }, built, nullptr},
      {"a copy of the copy made and the copy freed",
       [](Tree&, Tree& c) {
         c.reset(kivCloneXMLTag(Tree(std::move(c)).get()));
       },
       built, built},
      {"the value passed is the cache's own text",
       [&](Tree& s, Tree& c) {
         // Each reads its own text before letting go of it, never freed
         // bytes.
         kivSetXMLTagValue(s.get(), kivXMLToString(s.get()));
         kivSetXMLTagValue(c.get(), kivXMLToString(c.get()));
         // The copy's text is its own by now: emptied first, as any cache.
         EXPECT_EQ(std::string(kivGetXMLTagValue(c.get())), "");
       },
       nullptr, nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Tree source = Make("a(b\"old\")");
    const char* sourcePointer = kivXMLToString(source.get());
    ASSERT_EQ(std::string(sourcePointer), built);
    // Stale from now on: only the cache can still say "old".
    kivSetXMLTagValue(Child(source.get(), 0), "new");
    Tree copy(kivCloneXMLTag(source.get()));
    step.run(source, copy);
    if (source != nullptr && step.sourceText != nullptr) {
      EXPECT_EQ(Text(source.get()), step.sourceText);
    }
    if (copy != nullptr && step.copyText != nullptr) {
      EXPECT_EQ(Text(copy.get()), step.copyText);
    }
    if (source != nullptr && copy != nullptr) {
      EXPECT_NE(kivXMLToString(source.get()), kivXMLToString(copy.get()));
      if (step.sourceText == built) {
        EXPECT_EQ(kivXMLToString(source.get()), sourcePointer);
      }
    }
    if (copy != nullptr) {
      EXPECT_EQ(kivXMLToString(copy.get()), kivXMLToString(copy.get()));
    }
  }
}

}  // namespace
