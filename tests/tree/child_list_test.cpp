// The child list: reading, inserting, moving, refusing cycles, detaching,
// deleting.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "tree_util.h"

namespace {

using kivtest::CheckParents;
using kivtest::Child;
using kivtest::Describe;
using kivtest::Find;
using kivtest::Make;
using kivtest::Tree;

TEST(SubTagCountTest, CountsDirectChildrenOnly) {
  struct Case {
    const char* tree;
    int count;
  };
  for (const Case& k : std::vector<Case>{
           {"e", 0}, {"e(a)", 1}, {"e(a(b,c))", 1}, {"e(a,b,c)", 3}}) {
    SCOPED_TRACE(k.tree);
    Tree t = Make(k.tree);
    EXPECT_EQ(kivGetXMLTagSubTagCount(t.get()), k.count);
  }
}

TEST(GetSubTagTest, ReadsByPositionWithoutChange) {
  Tree t = Make("p(a,b(c),d)");
  EXPECT_STREQ(kivGetXMLTagName(Child(t.get(), 0)), "a");
  EXPECT_STREQ(kivGetXMLTagName(Child(t.get(), 1)), "b");
  EXPECT_STREQ(kivGetXMLTagName(Child(t.get(), 2)), "d");
  EXPECT_EQ(Child(t.get(), 3), nullptr);
  EXPECT_EQ(Describe(t.get()), "p(a,b(c),d)");
}

TEST(AddSubTagTest, InsertsANewRootAtThePosition) {
  struct Case {
    const char* start;
    int index;
    const char* after;
  };
  const std::vector<Case> cases = {
      {"p(A,B,E)", 0, "p(N,A,B,E)"},
      {"p(A,B,E)", 1, "p(A,N,B,E)"},
      {"p(A,B,E)", 2, "p(A,B,N,E)"},
      {"p(A,B,E)", 3, "p(A,B,E,N)"},
      {"p(A,B)", 2, "p(A,B,N)"},
      {"p(A,B)", 1000, "p(A,B,N)"},
      {"p(A,B)", -1, "p(A,B,N)"},
      {"p(A,B)", INT_MIN, "p(A,B,N)"},
      {"p(A,B)", INT_MAX, "p(A,B,N)"},
      {"p", 0, "p(N)"},
      {"p", 5, "p(N)"},
      {"p", -1, "p(N)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.start) + " at " + std::to_string(k.index));
    Tree p = Make(k.start);
    XMLTag* n = kivCreateXMLTag("N");
    EXPECT_EQ(kivAddXMLTagSubTag(p.get(), k.index, n), n);
    EXPECT_EQ(kivGetXMLTagParentTag(n), p.get());
    EXPECT_EQ(Describe(p.get()), k.after);
    EXPECT_EQ(CheckParents(p.get()), "");
  }
}

TEST(AddSubTagTest, NewChildBringsItsSubtree) {
  Tree p = Make("p(a)");
  XMLTag* n = kivtest::Build("n[x=1]\"v\"(m(k))");
  EXPECT_EQ(kivAddXMLTagSubTag(p.get(), 0, n), n);
  EXPECT_EQ(Describe(p.get()), "p(n[x=1]\"v\"(m(k)),a)");
  EXPECT_EQ(CheckParents(p.get()), "");
}

// A child that is already in the list stays where it is, whatever the index.
TEST(AddSubTagTest, PresentChildKeepsItsPosition) {
  for (int which : {0, 1, 2}) {
    for (int index : {0, 1, 2, 3, -1}) {
      SCOPED_TRACE(std::to_string(which) + " at " + std::to_string(index));
      Tree p = Make("p(A,B,E(x))");
      XMLTag* child = Child(p.get(), which);
      EXPECT_EQ(kivAddXMLTagSubTag(p.get(), index, child), child);
      EXPECT_EQ(Describe(p.get()), "p(A,B,E(x))");
      EXPECT_EQ(kivGetXMLTagParentTag(child), p.get());
    }
  }
}

TEST(AddSubTagTest, RefusesNullChild) {
  Tree p = Make("p(A)");
  EXPECT_EQ(kivAddXMLTagSubTag(p.get(), 0, nullptr), nullptr);
  EXPECT_EQ(kivAddXMLTagSubTag(p.get(), -1, nullptr), nullptr);
  EXPECT_EQ(Describe(p.get()), "p(A)");
}

// Adding an element into itself or into one of its descendants would make a
// cycle; every list and parent stays as it was.
TEST(AddSubTagTest, RefusesCycles) {
  struct Case {
    const char* into;
    const char* added;
  };
  const std::vector<Case> cases = {
      {"q", "q"}, {"q", "p"}, {"q", "r"}, {"x", "r"}, {"x", "p"},
      {"x", "x"}, {"r", "r"}, {"p", "r"}, {"s", "r"}, {"p", "p"},
  };
  for (const Case& k : cases) {
    for (int index : {0, -1}) {
      SCOPED_TRACE(std::string(k.added) + " into " + k.into + " at " +
                   std::to_string(index));
      Tree t = Make("r(p(q(x),s),y)");
      XMLTag* into = Find(t.get(), k.into);
      XMLTag* added = Find(t.get(), k.added);
      XMLTag* parent = kivGetXMLTagParentTag(added);
      EXPECT_EQ(kivAddXMLTagSubTag(into, index, added), nullptr);
      EXPECT_EQ(Describe(t.get()), "r(p(q(x),s),y)");
      EXPECT_EQ(kivGetXMLTagParentTag(added), parent);
      EXPECT_EQ(CheckParents(t.get()), "");
    }
  }
}

// Random moves within one forest of wide and deep trees: a move is refused
// exactly when the element to move is the new parent or one of its
// ancestors, whichever of the two walks (up from the parent, down through
// the moved subtree) would end first, and the parent links stay whole.
TEST(AddSubTagTest, RefusesExactlyTheCyclesInRandomMoves) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Tree top(kivCreateXMLTag("top"));
    std::vector<XMLTag*> all{top.get()};
    // A few chains and a few wide elements, then random moves.
    for (int i = 0; i < 300; ++i) {
      XMLTag* parent =
          all[random() % 3 == 0 ? all.size() - 1 : random() % all.size()];
      XMLTag* e = kivCreateXMLTag(("e" + std::to_string(i)).c_str());
      ASSERT_EQ(kivAddXMLTagSubTag(parent, -1, e), e);
      all.push_back(e);
    }
    auto isAncestorOrSelf = [](XMLTag* a, XMLTag* of) {
      for (XMLTag* up = of; up != nullptr; up = kivGetXMLTagParentTag(up))
        if (up == a) return true;
      return false;
    };
    for (int move = 0; move < 400; ++move) {
      XMLTag* parent = all[random() % all.size()];
      XMLTag* moved = all[1 + random() % (all.size() - 1)];
      const bool cycle = isAncestorOrSelf(moved, parent);
      const bool already = kivGetXMLTagParentTag(moved) == parent;
      XMLTag* r =
          kivAddXMLTagSubTag(parent, static_cast<int>(random() % 4) - 1, moved);
      if (already) {
        EXPECT_EQ(r, moved);
      } else if (cycle) {
        EXPECT_EQ(r, nullptr);
      } else {
        EXPECT_EQ(r, moved);
        EXPECT_EQ(kivGetXMLTagParentTag(moved), parent);
      }
    }
    EXPECT_EQ(CheckParents(top.get()), "");
  }
}

// A deep chain built by adding small subtrees at its bottom, and a deep
// subtree added under a shallow element, and cycles refused at both depths.
TEST(AddSubTagTest, CyclesRefusedInDeepChains) {
  Tree top(kivCreateXMLTag("top"));
  XMLTag* bottom = top.get();
  for (int i = 0; i < 20000; ++i) {
    XMLTag* pair = kivCreateXMLTag("p");
    XMLTag* below = kivAddXMLTagSubTag(pair, 0, kivCreateXMLTag("q"));
    ASSERT_EQ(kivAddXMLTagSubTag(bottom, -1, pair), pair);
    bottom = below;
  }
  XMLTag* first = Child(top.get(), 0);
  EXPECT_EQ(kivAddXMLTagSubTag(bottom, 0, first), nullptr);
  EXPECT_EQ(kivAddXMLTagSubTag(bottom, 0, top.get()), nullptr);
  EXPECT_EQ(kivAddXMLTagSubTag(Child(first, 0), 0, first), nullptr);
  // The whole chain moves under a fresh shallow element, and back.
  Tree shallow(kivCreateXMLTag("shallow"));
  ASSERT_EQ(kivAddXMLTagSubTag(shallow.get(), 0, first), first);
  EXPECT_EQ(kivAddXMLTagSubTag(bottom, 0, shallow.get()), nullptr);
  ASSERT_EQ(kivAddXMLTagSubTag(top.get(), 0, first), first);
  EXPECT_EQ(kivGetXMLTagSubTagCount(shallow.get()), 0);
}

TEST(AddSubTagTest, MovesChildOfAnotherTree) {
  Tree q = Make("Q(X,M(k),Y)");
  Tree p = Make("P(A,B)");
  XMLTag* m = Find(q.get(), "M");
  EXPECT_EQ(kivAddXMLTagSubTag(p.get(), 0, m), m);
  EXPECT_EQ(Describe(q.get()), "Q(X,Y)");
  EXPECT_EQ(Describe(p.get()), "P(M(k),A,B)");
  EXPECT_EQ(kivGetXMLTagParentTag(m), p.get());
  EXPECT_EQ(CheckParents(q.get()), "");
  EXPECT_EQ(CheckParents(p.get()), "");
}

// Moves inside one tree: from a sibling, from deeper down (a grandchild to
// its grandparent), and from higher up (an uncle under its nephew).
TEST(AddSubTagTest, MovesWithinATree) {
  struct Case {
    const char* into;
    int index;
    const char* moved;
    const char* after;
  };
  const std::vector<Case> cases = {
      {"P", 0, "M", "r(P(M(k),A),Q(X,Y))"},
      {"P", -1, "M", "r(P(A,M(k)),Q(X,Y))"},
      {"r", -1, "M", "r(P(A),Q(X,Y),M(k))"},
      {"r", 0, "k", "r(k,P(A),Q(X,M,Y))"},
      {"Q", 0, "k", "r(P(A),Q(k,X,M,Y))"},
      {"Q", 3, "k", "r(P(A),Q(X,M,Y,k))"},
      {"Q", 1, "A", "r(P,Q(X,A,M(k),Y))"},
      {"k", 0, "P", "r(Q(X,M(k(P(A))),Y))"},
      {"A", 0, "Y", "r(P(A(Y)),Q(X,M(k)))"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.moved) + " into " + k.into + " at " +
                 std::to_string(k.index));
    Tree t = Make("r(P(A),Q(X,M(k),Y))");
    XMLTag* into = Find(t.get(), k.into);
    XMLTag* moved = Find(t.get(), k.moved);
    EXPECT_EQ(kivAddXMLTagSubTag(into, k.index, moved), moved);
    EXPECT_EQ(kivGetXMLTagParentTag(moved), into);
    EXPECT_EQ(Describe(t.get()), k.after);
    EXPECT_EQ(CheckParents(t.get()), "");
  }
}

TEST(AddSubTagTest, DetachedChildCanBeAddedBack) {
  Tree p = Make("p(a,b,c)");
  XMLTag* b = kivGetXMLTagSubTag(p.get(), 1, 1);
  EXPECT_EQ(kivAddXMLTagSubTag(p.get(), 0, b), b);
  EXPECT_EQ(Describe(p.get()), "p(b,a,c)");
}

TEST(GetSubTagTest, OutOfRangeGivesNullWhateverTheFlag) {
  for (int index : {2, 3, -1, INT_MIN, INT_MAX}) {
    for (int detach : {0, 1}) {
      SCOPED_TRACE(std::to_string(index) + " detach " + std::to_string(detach));
      Tree p = Make("p(A,B)");
      EXPECT_EQ(kivGetXMLTagSubTag(p.get(), index, detach), nullptr);
      EXPECT_EQ(Describe(p.get()), "p(A,B)");
    }
  }
  Tree empty = Make("p");
  EXPECT_EQ(kivGetXMLTagSubTag(empty.get(), 0, 1), nullptr);
}

TEST(GetSubTagTest, DetachTakesTheChildOut) {
  struct Case {
    int index;
    const char* taken;
    const char* left;
  };
  for (const Case& k : std::vector<Case>{{0, "A(x)", "p(B,C)"},
                                         {1, "B", "p(A(x),C)"},
                                         {2, "C", "p(A(x),B)"}}) {
    SCOPED_TRACE(k.index);
    Tree p = Make("p(A(x),B,C)");
    XMLTag* expected = Child(p.get(), k.index);
    Tree taken(kivGetXMLTagSubTag(p.get(), k.index, 1));
    EXPECT_EQ(taken.get(), expected);
    EXPECT_EQ(kivGetXMLTagParentTag(taken.get()), nullptr);
    EXPECT_EQ(Describe(taken.get()), k.taken);
    EXPECT_EQ(CheckParents(taken.get()), "");
    EXPECT_EQ(Describe(p.get()), k.left);
    EXPECT_EQ(CheckParents(p.get()), "");
  }
}

// A detached child is a root of its own: it can be changed and given a new
// parent, and the old parent no longer ends it.
TEST(GetSubTagTest, DetachedChildLivesOn) {
  Tree p = Make("p(A,B)");
  Tree a(kivGetXMLTagSubTag(p.get(), 0, 1));
  p.reset();
  EXPECT_EQ(kivSetXMLTagValue(a.get(), "alive"), 1);
  EXPECT_NE(kivAddXMLTagSubTag(a.get(), 0, kivCreateXMLTag("c")), nullptr);
  EXPECT_EQ(Describe(a.get()), "A\"alive\"(c)");
}

TEST(DelSubTagTest, DeletesTheChildWithItsSubtree) {
  struct Case {
    const char* name;
    const char* after;
  };
  for (const Case& k : std::vector<Case>{
           {"A", "p(B(c(d)),E)"}, {"B", "p(A,E)"}, {"E", "p(A,B(c(d)))"}}) {
    SCOPED_TRACE(k.name);
    Tree p = Make("p(A,B(c(d)),E)");
    EXPECT_EQ(kivDelXMLTagSubTag(p.get(), Find(p.get(), k.name)), 1);
    EXPECT_EQ(Describe(p.get()), k.after);
    EXPECT_EQ(CheckParents(p.get()), "");
  }
}

// Taking a child out by pointer finds it from both ends of the list at once:
// every position of odd and even lists, the middle ones included, by deleting
// it and by moving it to another parent.
TEST(DelSubTagTest, FindsEveryPositionFromEitherEnd) {
  for (int n = 1; n <= 7; ++n) {
    std::string names;
    for (int i = 0; i < n; ++i)
      names += std::string(i ? "," : "") + "c" + std::to_string(i);
    for (int at = 0; at < n; ++at) {
      SCOPED_TRACE(std::to_string(n) + " children, position " +
                   std::to_string(at));
      std::string left;
      for (int i = 0; i < n; ++i) {
        if (i != at)
          left +=
              std::string(left.empty() ? "" : ",") + "c" + std::to_string(i);
      }
      const std::string after = left.empty() ? "p" : "p(" + left + ")";
      const std::string name = "c" + std::to_string(at);

      Tree p = Make("p(" + names + ")");
      EXPECT_EQ(kivDelXMLTagSubTag(p.get(), Find(p.get(), name.c_str())), 1);
      EXPECT_EQ(Describe(p.get()), after);

      Tree from = Make("p(" + names + ")");
      Tree to = Make("q");
      XMLTag* moved = Find(from.get(), name.c_str());
      EXPECT_EQ(kivAddXMLTagSubTag(to.get(), -1, moved), moved);
      EXPECT_EQ(Describe(from.get()), after);
      EXPECT_EQ(Describe(to.get()), "q(" + name + ")");
      EXPECT_EQ(CheckParents(from.get()), "");
    }
  }
}

// Anything but a child of the element is left alive where it was.
TEST(DelSubTagTest, RefusesWhatIsNotAChild) {
  const std::vector<const char*> names = {"p", "r", "c", "d", "s"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Tree t = Make("r(p(B(c(d))),s)");
    Tree other = Make("o(x)");
    XMLTag* p = Find(t.get(), "p");
    XMLTag* victim = Find(t.get(), name);
    XMLTag* parent = kivGetXMLTagParentTag(victim);
    EXPECT_EQ(kivDelXMLTagSubTag(p, victim), 0);
    EXPECT_EQ(kivGetXMLTagParentTag(victim), parent);
    EXPECT_EQ(Describe(t.get()), "r(p(B(c(d))),s)");
    EXPECT_EQ(kivDelXMLTagSubTag(p, Child(other.get(), 0)), 0);
    EXPECT_EQ(Describe(other.get()), "o(x)");
  }
  Tree p = Make("p(a)");
  Tree root(kivCreateXMLTag("loose"));
  EXPECT_EQ(kivDelXMLTagSubTag(p.get(), root.get()), 0);
  EXPECT_STREQ(kivGetXMLTagName(root.get()), "loose");
  EXPECT_EQ(kivDelXMLTagSubTag(p.get(), nullptr), 0);
  EXPECT_EQ(Describe(p.get()), "p(a)");
}

TEST(ClearSubTagTest, DeletesEveryChild) {
  for (const char* start : {"p", "p(a)", "p(a(b(c)),d,e(f))"}) {
    SCOPED_TRACE(start);
    Tree p = Make(std::string(start));
    EXPECT_EQ(kivClearXMLTagSubTag(p.get()), 1);
    EXPECT_EQ(kivGetXMLTagSubTagCount(p.get()), 0);
    EXPECT_EQ(Child(p.get(), 0), nullptr);
    // The element itself is still whole and usable.
    EXPECT_STREQ(kivGetXMLTagName(p.get()), "p");
    EXPECT_NE(kivAddXMLTagSubTag(p.get(), 0, kivCreateXMLTag("n")), nullptr);
    EXPECT_EQ(Describe(p.get()), "p(n)");
  }
}

TEST(ClearSubTagTest, KeepsValueAndAttributes) {
  Tree p = Make("p[a=1]\"v\"(x,y)");
  EXPECT_EQ(kivClearXMLTagSubTag(p.get()), 1);
  EXPECT_EQ(Describe(p.get()), "p[a=1]\"v\"");
}

// Everything added at any depth ends with the root (checked by the leak
// sanitizer), including elements moved in from another tree.
TEST(OwnershipTest, RootEndsEverythingAddedToIt) {
  XMLTag* root = kivCreateXMLTag("r");
  XMLTag* a = kivAddXMLTagSubTag(root, 0, kivCreateXMLTag("a"));
  XMLTag* b = kivAddXMLTagSubTag(a, 0, kivCreateXMLTag("b"));
  kivAddXMLTagSubTag(b, 0, kivtest::Build("c(d,e(f))"));
  Tree other = Make("o(m(n))");
  kivAddXMLTagSubTag(a, -1, Find(other.get(), "m"));
  EXPECT_EQ(Describe(root), "r(a(b(c(d,e(f))),m(n)))");
  kivDeleteXMLTag(root);
  EXPECT_EQ(Describe(other.get()), "o");
}

}  // namespace
