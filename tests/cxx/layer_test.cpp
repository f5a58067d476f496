// The C++ layer as an application uses it: parse, walk, edit, write, and move
// subtrees between documents, with the owner types keeping every tree ended
// exactly once (the sanitizer build turns a leak or a double free into a
// failure).
#include "kivxml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using kivxml::Attribute;
using kivxml::Element;
using kivxml::Parser;
using kivxml::Tree;

// Owners must not be copyable, or one tree would end twice.
static_assert(!std::is_copy_constructible_v<Tree>);
static_assert(!std::is_copy_assignable_v<Tree>);
static_assert(std::is_nothrow_move_constructible_v<Tree>);
static_assert(!std::is_copy_constructible_v<Parser>);
static_assert(!std::is_copy_assignable_v<Parser>);
static_assert(std::is_nothrow_move_constructible_v<Parser>);
static_assert(std::is_trivially_copyable_v<Element>);

std::vector<std::string> ChildNames(Element e) {
  std::vector<std::string> names;
  for (Element child : e.Children()) names.emplace_back(child.Name());
  return names;
}

std::vector<std::string> AttrPairs(Element e) {
  std::vector<std::string> pairs;
  for (Attribute a : e.Attributes()) {
    pairs.push_back(std::string(a.Name()) + "=" + std::string(a.Value()));
  }
  return pairs;
}

constexpr const char* kCatalog =
    "<catalog version=\"2\" lang=\"en\">\n"
    "  <book id=\"b1\"><title>Dune</title></book>\n"
    "  <book id=\"b2\"><title>Emma</title></book>\n"
    "  <note>two books</note>\n"
    "</catalog>";

TEST(CxxLayerRead, WalksAParsedDocument) {
  Tree doc = Tree::Parse(kCatalog);
  ASSERT_TRUE(doc);
  Element root = doc.Root();
  EXPECT_EQ(root.Name(), "catalog");
  EXPECT_EQ(root.Value(), "");
  EXPECT_FALSE(root.Parent());
  EXPECT_EQ(ChildNames(root),
            (std::vector<std::string>{"book", "book", "note"}));
  EXPECT_EQ(AttrPairs(root),
            (std::vector<std::string>{"version=2", "lang=en"}));
  EXPECT_EQ(root.Children().size(), 3);
  EXPECT_EQ(root.Attributes().size(), 2);

  std::vector<std::string> titles;
  for (Element book : root.Children()) {
    if (book.Name() != "book") continue;
    Element title = book.Child(0);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->Parent(), book);
    titles.push_back(std::string(*book.Attr("id")) + ":" +
                     std::string(title->Value()));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"b1:Dune", "b2:Emma"}));
  EXPECT_EQ(root.Child(2)->Value(), "two books");
}

TEST(CxxLayerRead, AbsentThingsAreEmptyNotNull) {
  Tree doc = Tree::Parse("<a x=\"1\"><b/></a>");
  ASSERT_TRUE(doc);
  Element a = doc.Root();
  EXPECT_FALSE(a.Attr("y"));
  EXPECT_FALSE(a.Attr(""));
  EXPECT_FALSE(a.Child(1));
  EXPECT_FALSE(a.Child(-1));
  EXPECT_FALSE(a.Child(0)->Child(0));
  EXPECT_TRUE(a.Child(0)->Children().empty());
  EXPECT_TRUE(a.Child(0)->Attributes().empty());
  // Views of the same element compare equal, whichever way they were reached.
  EXPECT_EQ(*a.Child(0)->Parent(), a);
  EXPECT_NE(*a.Child(0), a);
}

TEST(CxxLayerRead, FailuresGiveEmptyOwners) {
  for (const char* bad : {"", "<a>", "<a></b>", "<a/><b/>"}) {
    SCOPED_TRACE(bad);
    Tree t = Tree::Parse(bad);
    EXPECT_FALSE(t);
    EXPECT_TRUE(t.Empty());
    EXPECT_EQ(t.Get(), nullptr);
  }
  EXPECT_FALSE(Tree::Create(""));
  EXPECT_FALSE(Tree::Create(nullptr));
  Tree none;
  EXPECT_FALSE(none);
}

TEST(CxxLayerEdit, BuildsAndWritesADocument) {
  Tree doc = Tree::Create("order");
  ASSERT_TRUE(doc);
  Element order = doc.Root();
  EXPECT_TRUE(order.SetAttr("id", "42"));
  std::string customer = "Ada & Co";
  EXPECT_TRUE(order.SetAttr(std::string("customer"), customer));

  Element item = order.AddChild(Tree::Create("item"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Parent(), order);
  EXPECT_TRUE(item->SetValue("tea"));
  EXPECT_TRUE(item->SetAttr("qty", "2"));
  // Index 0 puts it before the item.
  Element date = order.AddChild(Tree::Create("date"), 0);
  ASSERT_TRUE(date);
  EXPECT_TRUE(date->SetValue("2026-01-31"));

  EXPECT_EQ(order.Xml(),
            "<order id=\"42\" customer=\"Ada &amp; Co\">"
            "<date>2026-01-31</date><item qty=\"2\">tea</item></order>");
  // The text round-trips into an equal document.
  Tree again = Tree::Parse(std::string(order.Xml()));
  ASSERT_TRUE(again);
  EXPECT_EQ(again.Root().Xml(), order.Xml());
}

TEST(CxxLayerEdit, AttributeEditsByNameAndPosition) {
  Tree doc = Tree::Create("a");
  Element a = doc.Root();
  EXPECT_TRUE(a.SetAttr("x", "1"));
  EXPECT_TRUE(a.AddAttr("x", "2"));  // a second x, without a search
  EXPECT_TRUE(a.SetAttr("y", "3"));
  EXPECT_EQ(AttrPairs(a), (std::vector<std::string>{"x=1", "x=2", "y=3"}));
  EXPECT_EQ(*a.Attr("x"), "1");

  EXPECT_FALSE(a.SetAttr("z", ""));        // empty values are never stored
  EXPECT_FALSE(a.SetAttrAt(3, "z", "4"));  // never appends
  EXPECT_TRUE(a.SetAttrAt(1, "w", "5"));
  EXPECT_TRUE(a.RemoveAttr("x"));
  EXPECT_FALSE(a.RemoveAttr("x"));
  EXPECT_EQ(AttrPairs(a), (std::vector<std::string>{"w=5", "y=3"}));
  EXPECT_TRUE(a.RemoveAttrAt(1));
  EXPECT_FALSE(a.RemoveAttrAt(1));
  EXPECT_EQ(a.AttrCount(), 1);
  EXPECT_TRUE(a.ClearAttrs());
  EXPECT_EQ(a.AttrCount(), 0);
  EXPECT_EQ(a.Xml(), "<a/>");
}

TEST(CxxLayerEdit, RemovesAndClearsChildren) {
  Tree doc = Tree::Parse("<a><b><c/></b><d/><e/></a>");
  ASSERT_TRUE(doc);
  Element a = doc.Root();
  Tree stranger = Tree::Create("d");
  EXPECT_FALSE(a.RemoveChild(stranger.Root()));
  EXPECT_TRUE(a.RemoveChild(*a.Child(0)));
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"d", "e"}));
  EXPECT_TRUE(a.ClearChildren());
  EXPECT_EQ(a.ChildCount(), 0);
  EXPECT_EQ(a.Xml(), "<a/>");
}

TEST(CxxLayerEdit, IndexOfAndInsertNextToAChild) {
  Tree doc = Tree::Parse("<a><b/><c/><d/></a>");
  Tree other = Tree::Parse("<o><x/><y/></o>");
  ASSERT_TRUE(doc && other);
  Element a = doc.Root();
  Element b = *a.Child(0), c = *a.Child(1), d = *a.Child(2);
  EXPECT_EQ(a.IndexOf(b), 0);
  EXPECT_EQ(a.IndexOf(d), 2);
  EXPECT_FALSE(a.IndexOf(a));                       // itself
  EXPECT_FALSE(b.IndexOf(a));                       // its parent
  EXPECT_FALSE(a.IndexOf(other.Root()));            // a root elsewhere
  EXPECT_FALSE(a.IndexOf(*other.Root().Child(0)));  // a child elsewhere

  // New trees, before the first and after the last child.
  Element first = a.InsertBefore(b, Tree::Create("first"));
  ASSERT_TRUE(first);
  EXPECT_EQ(a.IndexOf(*first), 0);
  EXPECT_TRUE(a.InsertAfter(d, Tree::Create("last")));
  EXPECT_TRUE(a.InsertAfter(b, Tree::Create("b2")));
  EXPECT_EQ(ChildNames(a),
            (std::vector<std::string>{"first", "b", "b2", "c", "d", "last"}));
  // A child of another tree moves in next to c.
  Element x = *other.Root().Child(0);
  EXPECT_EQ(a.InsertBefore(c, x), x);
  EXPECT_EQ(ChildNames(other.Root()), (std::vector<std::string>{"y"}));
  EXPECT_EQ(a.IndexOf(x), 3);
  EXPECT_EQ(a.IndexOf(c), 4);

  // Refused, with the Tree still owning its root and no list changed: an
  // anchor that is not a child, a child of this element already (AddChild
  // would leave it in place), and what AddChild itself refuses.
  Tree kept = Tree::Create("kept");
  EXPECT_FALSE(a.InsertBefore(*other.Root().Child(0), std::move(kept)));
  EXPECT_FALSE(a.InsertAfter(a, std::move(kept)));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(a.InsertBefore(b, d));
  EXPECT_FALSE(a.InsertAfter(d, d));
  EXPECT_FALSE(b.InsertBefore(b, a));
  EXPECT_FALSE(a.InsertBefore(b, other.Root()));  // a root: has an owner
  Tree empty;
  EXPECT_FALSE(a.InsertAfter(b, std::move(empty)));
  EXPECT_EQ(ChildNames(a), (std::vector<std::string>{"first", "b", "b2", "x",
                                                     "c", "d", "last"}));
  // To reorder, detach and insert the Tree.
  Element last = *a.Child(6);
  EXPECT_TRUE(a.InsertAfter(last, a.DetachChild(0)));
  EXPECT_EQ(a.Xml(), "<a><b/><b2/><x/><c/><d/><last/><first/></a>");
}

TEST(CxxLayerMove, DetachedSubtreeMovesToAnotherDocument) {
  Tree from = Tree::Parse(
      "<inbox><mail id=\"1\"><to>x</to></mail><mail id=\"2\"/></inbox>");
  Tree to = Tree::Parse("<archive/>");
  ASSERT_TRUE(from);
  ASSERT_TRUE(to);

  Tree mail = from.Root().DetachChild(0);
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail.Root().Parent());
  EXPECT_EQ(from.Root().ChildCount(), 1);
  EXPECT_FALSE(from.Root().DetachChild(5));

  Element moved = to.Root().AddChild(std::move(mail));
  ASSERT_TRUE(moved);
  EXPECT_FALSE(mail);  // the archive owns it now
  EXPECT_EQ(moved->Parent(), to.Root());
  EXPECT_EQ(to.Root().Xml(),
            "<archive><mail id=\"1\"><to>x</to></mail></archive>");

  // The source document lives on on its own; deleting it leaves the moved
  // subtree alone.
  from.Reset();
  EXPECT_FALSE(from);
  EXPECT_EQ(moved->Child(0)->Value(), "x");
}

TEST(CxxLayerMove, ChildMovesDirectlyBetweenTrees) {
  Tree left = Tree::Parse("<l><x/><m><k/></m><y/></l>");
  Tree right = Tree::Parse("<r><z/></r>");
  ASSERT_TRUE(left);
  ASSERT_TRUE(right);
  Element m = *left.Root().Child(1);

  Element moved = right.Root().AddChild(m, 0);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, m);
  EXPECT_EQ(ChildNames(left.Root()), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(ChildNames(right.Root()), (std::vector<std::string>{"m", "z"}));
  EXPECT_EQ(m.Parent(), right.Root());
  EXPECT_EQ(left.Root().Xml(), "<l><x/><y/></l>");
  EXPECT_EQ(right.Root().Xml(), "<r><m><k/></m><z/></r>");
}

TEST(CxxLayerOwnership, RefusedAddLeavesTheOwnerHoldingItsTree) {
  Tree doc = Tree::Parse("<a><b><c/></b></a>");
  ASSERT_TRUE(doc);
  Element c = *doc.Root().Child(0)->Child(0);
  XMLTag* root = doc.Get();
  // The root would become its own descendant's child: refused, and the Tree
  // still ends it.
  EXPECT_FALSE(c.AddChild(std::move(doc)));
  EXPECT_FALSE(doc.Root().AddChild(std::move(doc)));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc.Get(), root);
  Tree empty;
  EXPECT_FALSE(doc.Root().AddChild(std::move(empty)));
  EXPECT_EQ(doc.Root().ChildCount(), 1);
}

TEST(CxxLayerOwnership, RootViewCannotBeAdoptedByAnotherTree) {
  Tree owner = Tree::Parse("<own><kid/></own>");
  Tree other = Tree::Create("other");
  ASSERT_TRUE(owner);
  ASSERT_TRUE(other);
  // A root belongs to its Tree; passing its view would give it two owners.
  EXPECT_FALSE(other.Root().AddChild(owner.Root()));
  EXPECT_EQ(other.Root().ChildCount(), 0);
  EXPECT_FALSE(owner.Root().Parent());
  // Its child may move, being owned through the tree.
  EXPECT_TRUE(other.Root().AddChild(*owner.Root().Child(0)));
  EXPECT_EQ(owner.Root().ChildCount(), 0);
}

TEST(CxxLayerOwnership, MovesHandOverExactlyOnce) {
  Tree a = Tree::Create("a");
  Tree b = Tree::Create("b");
  XMLTag* raw_a = a.Get();
  Tree c(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(c.Get(), raw_a);
  c = std::move(b);  // ends a's old root
  EXPECT_FALSE(b);
  EXPECT_EQ(c.Root().Name(), "b");
  Tree& alias = c;
  c = std::move(alias);  // self-move keeps the tree
  ASSERT_TRUE(c);
  EXPECT_EQ(c.Root().Name(), "b");

  // Release and Adopt pass a root through C code and back.
  XMLTag* raw = c.Release();
  EXPECT_FALSE(c);
  Tree back = Tree::Adopt(raw);
  EXPECT_EQ(back.Root().Name(), "b");
  EXPECT_EQ((*back).Get(), raw);
}

TEST(CxxLayerOwnership, CloneIsIndependent) {
  Tree doc = Tree::Parse("<a v=\"1\"><b>t</b></a>");
  ASSERT_TRUE(doc);
  Tree copy = doc.Root().Child(0)->Clone();
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy.Root().Parent());
  EXPECT_NE(copy.Root(), *doc.Root().Child(0));
  EXPECT_TRUE(copy.Root().SetValue("u"));
  EXPECT_EQ(doc.Root().Child(0)->Value(), "t");
  doc.Reset();
  EXPECT_EQ(copy.Root().Xml(), "<b>u</b>");
}

TEST(CxxLayerParser, FeedsPiecesAndHandsTheDocumentOver) {
  const std::string text = kCatalog;
  Tree doc;
  {
    Parser parser;
    ASSERT_TRUE(parser);
    for (std::size_t at = 0; at < text.size(); at += 7) {
      ASSERT_TRUE(parser.Feed(std::string_view(text).substr(at, 7)));
    }
    // An empty view has no data pointer; ending with it still works.
    ASSERT_TRUE(parser.Finish());
    Element lent = parser.Root();
    ASSERT_TRUE(lent);
    EXPECT_EQ(lent->Name(), "catalog");
    EXPECT_EQ(parser.Root(), lent);
    doc = parser.TakeRoot();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc.Root(), *lent);
    EXPECT_FALSE(parser.Root());
    EXPECT_FALSE(parser.TakeRoot());
  }
  // The taken document outlives the parser.
  EXPECT_EQ(ChildNames(doc.Root()),
            (std::vector<std::string>{"book", "book", "note"}));
  Tree whole = Tree::Parse(kCatalog);
  EXPECT_EQ(doc.Root().Xml(), whole.Root().Xml());
}

TEST(CxxLayerParser, NothingToTakeWhileOpenOrAfterAFailure) {
  Parser open;
  EXPECT_TRUE(open.Feed("<a><b></b>"));
  EXPECT_FALSE(open.Root());
  EXPECT_FALSE(open.TakeRoot());

  Parser broken;
  EXPECT_TRUE(broken.Feed("<a><b>"));
  EXPECT_FALSE(broken.Feed("</a>"));
  EXPECT_FALSE(broken.Root());
  EXPECT_FALSE(broken.Feed("</b></a>", true));

  // A feed after the end frees the document the parser still held.
  Parser done;
  EXPECT_TRUE(done.Feed("<a/>", true));
  EXPECT_TRUE(done.Root());
  EXPECT_FALSE(done.Feed("<b/>", true));
  EXPECT_FALSE(done.Root());
}

TEST(CxxLayerParser, UntakenDocumentEndsWithTheParser) {
  // Under the sanitizers a leak here fails the run.
  Parser parser;
  ASSERT_TRUE(parser.Feed("<a><b/></a>", true));
  ASSERT_TRUE(parser.Root());
  Parser moved(std::move(parser));
  EXPECT_FALSE(parser);
  EXPECT_FALSE(parser.Feed("<c/>"));
  EXPECT_FALSE(parser.Root());
  ASSERT_TRUE(moved.Root());
  EXPECT_EQ(moved.Root()->Name(), "a");
  Parser other;
  moved = std::move(other);  // ends the first parser and its document
  EXPECT_FALSE(moved.Root());
}

}  // namespace
