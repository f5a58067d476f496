// The equivalents docs/PORTING.md names for pugixml and tinyxml2 calls,
// written as that page writes them, so that each one exists, compiles and
// does what the page says. Rename is the page's example, word for word.
#include "kivxml.hpp"
#include "kivxml_fault.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace {

using kivxml::Attribute;
using kivxml::Element;
using kivxml::Tree;

// Replaces `old`, a child of `parent`, with an element named `name` that
// has old's value, attributes and children. Until every child has moved
// both stay in the tree, so a failure halfway loses nothing.
kivxml::Element Rename(kivxml::Element parent, kivxml::Element old,
                       std::string_view name) {
  kivxml::Tree renamed = kivxml::Tree::Create(name);
  if (!renamed || !renamed.Root().SetValue(old.Value())) return {};
  for (kivxml::Attribute a : old.Attributes()) {
    if (!renamed.Root().AddAttr(a.Name(), a.Value())) return {};
  }
  kivxml::Element added = parent.InsertBefore(old, std::move(renamed));
  if (!added) return {};
  while (kivxml::Element child = old.FirstChild()) {
    if (!added.AddChild(child)) return {};
  }
  parent.RemoveChild(old);
  return added;
}

// The positions matter below: book 1 is child 0, map child 1 and book 2 child 2. The map gives the
// sibling test a neighbour on both sides and the walk by name something to pass over.
constexpr const char* kShelf =
    "<shelf><book id=\"1\" year=\"1965\">Dune<note>n</note></book>"
    "<map/><book id=\"2\" lent=\"true\">Emma</book></shelf>";

TEST(CxxLayerPorting, LoadingSavingAndTheDocument) {
  const std::string text = kShelf;
  EXPECT_TRUE(Tree::Parse(text.c_str()));
  EXPECT_TRUE(Tree::Parse(text));
  EXPECT_TRUE(Tree::Parse(std::string_view(text.data(), text.size())));
  std::istringstream stream(text);
  Tree doc = Tree::Parse(stream);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc.Root().Name(), "shelf");

  // The running test's name is part of the file name, so tests that write files do not overwrite
  // each other's.
  const std::string path =
      ::testing::TempDir() + "kivxml-cxx-porting-" +
      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
  ASSERT_TRUE(doc.Root().WriteFile(path));
  Tree back = Tree::ParseFile(path);
  // Removed before the assertion, so the file is gone even when reading it back failed and the
  // test ends here.
  std::remove(path.c_str());
  ASSERT_TRUE(back);
  std::ostringstream out;
  ASSERT_TRUE(back.Root().Write(out));
  EXPECT_EQ(out.str(), doc.Root().Xml());
  EXPECT_EQ(back.Root().Get(), back.Get());
  back.Reset();
  EXPECT_FALSE(back);
}

TEST(CxxLayerPorting, ReadingValuesAndAttributes) {
  Tree doc = Tree::Parse(kShelf);
  ASSERT_TRUE(doc);
  Element e = *doc.Root().FirstChild("book");
  EXPECT_EQ(e.Value(), "Dune");
  EXPECT_EQ(e.ChildValue("note"), "n");
  EXPECT_FALSE(e.ChildValue("none"));
  // value_or makes an absent attribute look like an empty one; compare the optional itself where
  // the difference counts.
  EXPECT_EQ(e.Attr("id").value_or(""), "1");
  EXPECT_EQ(e.Attr("none").value_or(""), "");
  // The fallback's type picks the type that is read: 0 reads an int, 0.0 below a double.
  EXPECT_EQ(e.AttrAs("year", 0), 1965);
  EXPECT_EQ(e.AttrAs<int>("year"), 1965);
  EXPECT_EQ(e.Attr("id") == "1", true);
  EXPECT_EQ(doc.Root().Child(2)->AttrAs("lent", false), true);
  std::string pairs;
  for (Attribute a : e.Attributes()) {
    pairs += std::string(a.Name()) + "=" + std::string(a.Value()) + ";";
  }
  EXPECT_EQ(pairs, "id=1;year=1965;");
  Tree number = Tree::Parse("<n>2.5</n>");
  EXPECT_EQ(number.Root().ValueAs(0.0), 2.5);
  EXPECT_EQ(number.Root().ValueAs<double>(), 2.5);
  EXPECT_EQ(number.Root().ValueAs<int>(), std::nullopt);
}

TEST(CxxLayerPorting, WalkingChildrenSiblingsAndPaths) {
  Tree doc = Tree::Parse(kShelf);
  ASSERT_TRUE(doc);
  Element shelf = doc.Root();
  int all = 0, books = 0;
  for (Element c : shelf.Children()) all += c.ChildCount() >= 0;
  for (Element c : shelf.Children("book")) books += c.Name() == "book";
  EXPECT_EQ(all, 3);
  EXPECT_EQ(books, 2);
  EXPECT_EQ(shelf.Child(0)->Name(), "book");
  EXPECT_EQ(shelf.Child(shelf.ChildCount() - 1)->Attr("id"), "2");
  // Siblings through the position, and by the sibling steps.
  Element e = shelf.Child(1);
  Element p = e.Parent();
  EXPECT_EQ(p.Child(*p.IndexOf(e) + 1).Attr("id"), "2");
  EXPECT_EQ(p.Child(*p.IndexOf(e) - 1).Attr("id"), "1");
  EXPECT_EQ(e.NextSibling().Attr("id"), "2");
  EXPECT_EQ(e.PreviousSibling().Attr("id"), "1");
  EXPECT_EQ(shelf.FirstChild().NextSibling("book").Attr("id"), "2");
  EXPECT_EQ(shelf.LastChild().PreviousSibling("book").Attr("id"), "1");
  EXPECT_EQ(shelf.LastChild("book").Attr("id"), "2");
  EXPECT_EQ(shelf.LastChild("map").NextSibling().NextSibling(), Element());
  EXPECT_FALSE(shelf.Parent());
  // find_child_by_attribute as a loop.
  Element found;
  for (Element c : shelf.Children("book")) {
    if (c.Attr("id") == "2") {
      found = c;
      break;
    }
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Value(), "Emma");
  EXPECT_EQ(shelf.Find("book/note")->Value(), "n");
}

// Where a refused document stops, in the one call the page names.
TEST(CxxLayerPorting, RefusedFilesSayWhere) {
  const std::string path =
      ::testing::TempDir() + "kivxml-cxx-porting-refused.xml";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  std::fputs("<a>\n  <b></c>\n</a>", file);
  ASSERT_EQ(std::fclose(file), 0);
  kivxml::ParseResult r = kivxml::ParseFileOrExplain(path.c_str());
  std::remove(path.c_str());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.line(), 2u);
  EXPECT_EQ(r.column(), 8u);
  EXPECT_STRNE(r.reason(), "");
  EXPECT_FALSE(r.tree());
  kivxml::ParseResult text = kivxml::ParseOrExplain("<a>\n  <b></c>\n</a>");
  EXPECT_EQ(text.line(), 2u);
  EXPECT_EQ(text.column(), 8u);
}

// A document-level path names the root first; from the root the path
// starts one step lower.
TEST(CxxLayerPorting, DocumentPathsStartBelowTheRoot) {
  Tree doc = Tree::Parse(
      "<config><database><connection host=\"h\"/></database></config>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc.Root().Find("database/connection").Attr("host"), "h");
  EXPECT_FALSE(doc.Root().Find("config/database/connection"));
}

// Every reader of the empty view answers as the C calls answer for NULL,
// so a chain through a missing element ends in the fallback, and every
// change through it fails and changes nothing.
TEST(CxxLayerPorting, ChainsThroughMissingElements) {
  Tree doc = Tree::Parse(kShelf);
  ASSERT_TRUE(doc);
  Element r = doc.Root();
  const std::string before = r.Xml();
  const Element missing[] = {
      r.FirstChild("zzz"),
      r.FirstChild("zzz").FirstChild("book"),
      r.Child(99),
      r.Child(-1),
      r.Find("book/zzz"),
      r.Parent(),
      r.Parent().FirstChild(),
      r.LastChild().NextSibling(),
      r.FirstChild().PreviousSibling(),
      r.FirstChild().NextSibling("zzz"),
      Element(),
      Element(nullptr),
  };
  for (Element e : missing) {
    SCOPED_TRACE(&e - missing);
    EXPECT_FALSE(e);
    EXPECT_EQ(e, Element());
    EXPECT_EQ(e.Get(), nullptr);
    EXPECT_EQ(e.AttrAs("id", 0), 0);
    EXPECT_EQ(e->AttrAs("id", 7), 7);  // as written for std::optional
    EXPECT_EQ(e.AttrOr("id", "none"), "none");
    EXPECT_FALSE(e.Attr("id"));
    EXPECT_EQ(e.Name(), "");
    EXPECT_EQ(e.Value(), "");
    EXPECT_EQ(e.ValueAs(-1), -1);
    EXPECT_FALSE(e.ChildValue("book"));
    EXPECT_EQ(e.ChildCount(), 0);
    EXPECT_EQ(e.AttrCount(), 0);
    EXPECT_TRUE(e.Children().empty());
    EXPECT_TRUE(e.Children("book").empty());
    EXPECT_TRUE(e.Attributes().empty());
    EXPECT_FALSE(e.Parent());
    EXPECT_FALSE(e.NextSibling());
    EXPECT_FALSE(e.PreviousSibling("book"));
    EXPECT_FALSE(e.IndexOf(r.Child(0)));
    EXPECT_FALSE(r.IndexOf(e));
    EXPECT_EQ(e.Xml(), "");
    EXPECT_EQ(e.CachedXml(), "");
    EXPECT_FALSE(e.Clone());
    std::ostringstream out;
    EXPECT_FALSE(e.Write(out));
    EXPECT_EQ(out.str(), "");
    // Changes fail, through it and with it as the argument.
    EXPECT_FALSE(e.SetValue("v"));
    EXPECT_FALSE(e.SetAttr("id", 1));
    EXPECT_FALSE(e.AddAttr("id", "1"));
    EXPECT_FALSE(e.AppendChild("c"));
    Tree kept = Tree::Create("kept");
    EXPECT_FALSE(e.AddChild(std::move(kept)));
    EXPECT_TRUE(kept);  // a refused add leaves the tree with its owner
    EXPECT_FALSE(r.AddChild(e));
    EXPECT_FALSE(r.RemoveChild(e));
    EXPECT_FALSE(r.InsertBefore(e, Tree::Create("x")));
    EXPECT_FALSE(e.ClearChildren());
    EXPECT_FALSE(e.ClearAttrs());
  }
  EXPECT_EQ(r.Xml(), before);
}

TEST(CxxLayerPorting, NumbersAndStringsWithDefaults) {
  Tree doc = Tree::Create("b");
  ASSERT_TRUE(doc);
  Element b = doc.Root();
  EXPECT_TRUE(b.AddAttr("n", 5));  // append_attribute("n") = 5
  EXPECT_TRUE(b.AddAttr("n", 2.5));
  EXPECT_TRUE(b.SetAttrAt(1, "m", true));
  EXPECT_TRUE(b.SetAttrs({{"id", "b3"},
                          {"count", 3},
                          {"on", false},
                          {"r", 0.125},
                          {"big", -9007199254740993LL}}));
  EXPECT_EQ(b.Xml(),
            "<b n=\"5\" m=\"true\" id=\"b3\" count=\"3\" on=\"false\" "
            "r=\"0.125\" big=\"-9007199254740993\"/>");
  // Refused as a whole when a string among the numbers is empty.
  EXPECT_FALSE(b.SetAttrs({{"count", 4}, {"id", ""}}));
  EXPECT_EQ(b.AttrAs("count", 0), 3);
  EXPECT_FALSE(b.SetAttrAt(99, "x", 1));  // never appends

  std::string id = b.AttrOr("id", "");
  std::string none = b.AttrOr("none", "fallback");
  std::string text(b.Value());  // a view becomes a std::string explicitly
  std::string counted(b.Attr("count").value_or(""));
  EXPECT_EQ(counted, "3");
  EXPECT_EQ(id, "b3");
  EXPECT_EQ(none, "fallback");
  EXPECT_EQ(text, "");
}

// The sibling steps check the position a view remembers, so they stay right
// when the list changed before it or the element moved elsewhere.
TEST(CxxLayerPorting, SiblingStepsAfterTheListChanged) {
  Tree doc = Tree::Parse("<r><a/><b/><c/><d/></r>");
  ASSERT_TRUE(doc);
  Element r = doc.Root();
  std::string forward, back;
  for (Element c = r.FirstChild(); c; c = c.NextSibling()) forward += c.Name();
  for (Element c = r.LastChild(); c; c = c.PreviousSibling()) back += c.Name();
  EXPECT_EQ(forward, "abcd");
  EXPECT_EQ(back, "dcba");

  Element c = r.FirstChild("c");  // remembers position 2
  ASSERT_TRUE(r.AddChild(Tree::Create("x"), 0));
  EXPECT_EQ(c.NextSibling().Name(), "d");
  EXPECT_EQ(c.PreviousSibling().Name(), "b");
  EXPECT_EQ(r.IndexOf(c), 3);
  ASSERT_TRUE(r.RemoveChild(r.FirstChild("a")));
  ASSERT_TRUE(r.RemoveChild(r.FirstChild("x")));
  EXPECT_EQ(c.PreviousSibling().Name(), "b");
  EXPECT_EQ(r.IndexOf(c), 1);

  Tree other = Tree::Parse("<o><p/><q/></o>");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other.Root().AddChild(c, 1));  // moved between p and q
  EXPECT_EQ(c.PreviousSibling().Name(), "p");
  EXPECT_EQ(c.NextSibling().Name(), "q");
  EXPECT_FALSE(r.IndexOf(c));
  EXPECT_EQ(r.FirstChild().NextSibling().Name(), "d");
}

TEST(CxxLayerPorting, BuildingAndMoving) {
  Tree doc = Tree::Create("root");
  ASSERT_TRUE(doc);
  Element e = doc.Root();
  Element b = *e.AppendChild("b");
  EXPECT_TRUE(e.AddChild(Tree::Create("a"), 0));
  Element ref = b;
  EXPECT_TRUE(e.InsertBefore(ref, Tree::Create("ab")));
  EXPECT_TRUE(e.InsertAfter(ref, Tree::Create("bc")));
  Tree child = Tree::Create("z");
  EXPECT_TRUE(e.AddChild(std::move(child)));
  Tree other = Tree::Parse("<other><m/></other>");
  // The clone has to come before the move in the next statement: it copies <other> while <m/> is
  // still inside, which is why the expected text shows <m/> twice.
  EXPECT_TRUE(e.AddChild(other.Root().Clone()));    // append_copy
  EXPECT_TRUE(e.AddChild(*other.Root().Child(0)));  // append_move
  EXPECT_EQ(e.Xml(),
            "<root><a/><ab/><b/><bc/><z/><other><m/></other><m/></root>");
  Tree more = Tree::Parse("<more><k/></more>");
  Element moved = *more.Root().Child(0);
  EXPECT_TRUE(e.InsertBefore(ref, moved));             // insert_move_before
  // The detached <a/> leaves ab, k, b at the front, and ref still names b, so the result starts
  // ab, k, a, b.
  EXPECT_TRUE(e.InsertBefore(ref, e.DetachChild(0)));  // a reorder
  EXPECT_EQ(e.Xml(),
            "<root><ab/><k/><a/><b/><bc/><z/><other><m/></other><m/></root>");

  EXPECT_TRUE(b.SetValue("text"));
  EXPECT_TRUE(b.SetValue(42));
  EXPECT_TRUE(b.SetAttr("x", "v"));
  EXPECT_TRUE(b.SetAttr("ratio", 0.25));
  EXPECT_TRUE(b.SetAttr("on", true));
  // This adds a second x behind the first. RemoveAttr then takes only the first, x="v", and leaves
  // x="w" at the end, after ratio and on.
  EXPECT_TRUE(b.AddAttr("x", "w"));
  EXPECT_TRUE(b.RemoveAttr("x"));
  EXPECT_EQ(b.Xml(), "<b ratio=\"0.25\" on=\"true\" x=\"w\">42</b>");
  EXPECT_TRUE(b.ClearAttrs());
  EXPECT_TRUE(e.RemoveChild(*e.FirstChild("z")));
  // ShallowClone by hand.
  Tree shallow = Tree::Create(b.Name());
  for (Attribute a : b.Attributes())
    shallow.Root().SetAttr(a.Name(), a.Value());
  EXPECT_TRUE(shallow.Root().SetValue(b.Value()));
  EXPECT_EQ(shallow.Root().Xml(), "<b>42</b>");
  EXPECT_TRUE(e.ClearChildren());
  EXPECT_EQ(e.Xml(), "<root/>");
}

TEST(CxxLayerPorting, RenameByMovingEverything) {
  Tree doc = Tree::Parse(
      "<r><x/><old a=\"1\" b=\"2\">v<c1/><c2><g/></c2></old><y/></r>");
  ASSERT_TRUE(doc);
  Element renamed = Rename(doc.Root(), *doc.Root().FirstChild("old"), "new");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->Parent(), doc.Root());
  EXPECT_EQ(doc.Root().Xml(),
            "<r><x/><new a=\"1\" b=\"2\">v<c1/><c2><g/></c2></new><y/></r>");
}

}  // namespace
