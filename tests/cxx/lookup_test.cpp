// The everyday helpers of the C++ layer that work inside a tree: children by
// name, paths of names, typed attribute and value reading, and building.
#include "kivxml.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kivxml::Element;
using kivxml::Tree;

using namespace std::string_view_literals;

// Where each element sits: its name and the path of child positions from the
// root, e.g. "name@1.0". Tells apart elements that share a name.
// "none" for the empty view.
std::string Where(Element e) {
  if (!e) return "none";
  std::string positions;
  for (Element at = e; at.Parent(); at = at.Parent()) {
    Element parent = at.Parent();
    int index = 0;
    while (parent.Child(index) != at) ++index;
    positions =
        std::to_string(index) + (positions.empty() ? "" : ".") + positions;
  }
  return std::string(e.Name()) + "@" + positions;
}

constexpr const char* kShelf =
    "<shelf xmlns:p=\"urn:p\">"
    "<book id=\"b1\"><title>Dune</title></book>"  // 0: no name
    "<note/>"                                     // 1
    "<book id=\"b2\"><name>Emma</name></book>"    // 2
    "<p:price>3</p:price>"                        // 3
    "<box><book id=\"b3\"><name>Kim</name><name>Ulysses</name></book></box>"
    "<book id=\"b4\"/>"  // 5
    "</shelf>";

TEST(CxxLayerByName, FirstChildMatchesWholeNamesOnly) {
  Tree doc = Tree::Parse(kShelf);
  ASSERT_TRUE(doc);
  const struct {
    std::string_view name;
    const char* found;
  } cases[] = {
      {"book", "book@0"},       {"note", "note@1"},
      {"p:price", "p:price@3"}, {"box", "box@4"},
      {"price", "none"},  // the prefix is part of the name
      {"Book", "none"},   // case-sensitive
      {"boo", "none"},          {"books", "none"},
      {"title", "none"},  // a grandchild, not a child
      {"missing", "none"},      {"", "none"},
      {"book\0"sv, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(Where(doc.Root().FirstChild(c.name)), c.found);
  }
  // The name may come from any string; only a view of it is taken.
  std::string name = "note";
  EXPECT_EQ(Where(doc.Root().FirstChild(name)), "note@1");
  EXPECT_FALSE(doc.Root().FirstChild("note")->FirstChild("note"));
}

TEST(CxxLayerByName, ChildrenWithANameInOrder) {
  Tree doc = Tree::Parse("<r><a n=\"0\"/><b/><a n=\"2\"/><c/><a n=\"4\"/></r>");
  ASSERT_TRUE(doc);
  Element r = doc.Root();
  const struct {
    std::string_view name;
    std::vector<std::string> found;
  } cases[] = {
      {"a", {"a@0", "a@2", "a@4"}},  // first and last child among them
      {"b", {"b@1"}},
      {"c", {"c@3"}},
      {"d", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::vector<std::string> found;
    for (Element e : r.Children(c.name)) found.push_back(Where(e));
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(r.Children(c.name).empty(), c.found.empty());
  }
  // A childless element, and the range's iterators as iterators.
  EXPECT_TRUE(r.FirstChild("b")->Children("a").empty());
  kivxml::NamedChildRange as = r.Children("a");
  auto it = as.begin();
  EXPECT_EQ((*it++).Attr("n"), "0");
  EXPECT_EQ((*it).Attr("n"), "2");
  EXPECT_EQ((*++it).Attr("n"), "4");
  EXPECT_EQ(++it, as.end());
}

TEST(CxxLayerByName, ChildValueTellsAbsentFromEmpty) {
  Tree doc = Tree::Parse(kShelf);
  ASSERT_TRUE(doc);
  Element b2 = *doc.Root().Child(2);
  EXPECT_EQ(b2.ChildValue("name"), "Emma");
  std::optional<std::string_view> note = doc.Root().ChildValue("note");
  ASSERT_TRUE(note);
  EXPECT_EQ(*note, "");
  EXPECT_FALSE(doc.Root().ChildValue("missing"));
  EXPECT_FALSE(doc.Root().ChildValue(""));
  // The first of two children of that name.
  EXPECT_EQ(
      doc.Root().FirstChild("box")->FirstChild("book")->ChildValue("name"),
      "Kim");
}

TEST(CxxLayerFind, WalksChildNamesAndLooksPastDeadEnds) {
  Tree doc = Tree::Parse(kShelf);
  ASSERT_TRUE(doc);
  const struct {
    std::string_view path;
    const char* found;
  } cases[] = {
      {"book", "book@0"},
      {"book/title", "title@0.0"},
      // The first book has no name: the walk goes on to the next book.
      {"book/name", "name@2.0"},
      {"box/book/name", "name@4.0.0"},
      {"p:price", "p:price@3"},
      {"book/missing", "none"},
      {"box/book/name/x", "none"},
      {"shelf/book", "none"},  // steps start below this element
      {"missing", "none"},
      {"title", "none"},
      // No query language: these are names that no element has.
      {".", "none"},
      {"./book", "none"},
      {"box/../book", "none"},
      {"*", "none"},
      {"book[2]", "none"},
      {"@id", "none"},
      // Every step must be a name.
      {"", "none"},
      {"/", "none"},
      {"//", "none"},
      {"/book", "none"},
      {"book/", "none"},
      {"book//title", "none"},
      {"box//name", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(Where(doc.Root().Find(c.path)), c.found);
  }
  Element box = *doc.Root().FirstChild("box");
  EXPECT_EQ(Where(box.Find("book/name")), "name@4.0.0");
}

TEST(CxxLayerFind, LongPathsWithDeadEndsAtEveryLevel) {
  // Below the root each chain element has two children named x: a leaf that
  // ends the path, and the next element of the chain. Paths longer than the
  // 16 steps kept without allocation take the other way.
  constexpr int kDepth = 40;
  Tree doc = Tree::Create("x");
  ASSERT_TRUE(doc);
  Element chain = doc.Root();
  for (int depth = 1; depth <= kDepth; ++depth) {
    Element leaf = chain.AppendChild("x");
    Element next = chain.AppendChild("x");
    ASSERT_TRUE(leaf && next);
    ASSERT_TRUE(
        leaf->SetAttrs({{"kind", "leaf"}, {"d", std::to_string(depth)}}));
    ASSERT_TRUE(
        next->SetAttrs({{"kind", "chain"}, {"d", std::to_string(depth)}}));
    chain = *next;
  }
  for (int steps : {1, 15, 16, 17, 33, kDepth}) {
    SCOPED_TRACE(steps);
    std::string path = "x";
    for (int i = 1; i < steps; ++i) path += "/x";
    Element found = doc.Root().Find(path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Attr("kind"), "leaf");
    EXPECT_EQ(found->AttrAs<int>("d"), steps);
    // One step further leads through the chain to the next leaf.
    Element deeper = doc.Root().Find(path + "/x");
    if (steps < kDepth) {
      ASSERT_TRUE(deeper);
      EXPECT_EQ(deeper->AttrAs<int>("d"), steps + 1);
      EXPECT_EQ(deeper->Parent()->Attr("kind"), "chain");
    } else {
      EXPECT_FALSE(deeper);
    }
  }
  // The last step has no match anywhere: every branch is tried and left.
  EXPECT_FALSE(doc.Root().Find("x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x/y"));
  EXPECT_FALSE(doc.Root().Find("x/x/y"));
}

// Each row is read from an attribute and from an element value.
template <typename T>
struct ReadCase {
  const char* text;
  std::optional<T> expected;
};

template <typename T>
void ExpectReads(const std::vector<ReadCase<T>>& cases) {
  for (const ReadCase<T>& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    Tree t = Tree::Create("v");
    ASSERT_TRUE(t);
    ASSERT_TRUE(t.Root().SetValue(c.text));
    EXPECT_EQ(t.Root().ValueAs<T>(), c.expected);
    if (*c.text == '\0') continue;  // attribute values are never empty
    ASSERT_TRUE(t.Root().SetAttr("a", c.text));
    EXPECT_EQ(t.Root().AttrAs<T>("a"), c.expected);
  }
}

TEST(CxxLayerTyped, IntegersWholeAndInRange) {
  ExpectReads<int>({
      {"42", 42},
      {"-7", -7},
      {"0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int>::min()},
      {"2147483648", std::nullopt},  // out of range
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {" 5", std::nullopt},  // leading space
      {"5 ", std::nullopt},  // trailing space
      {"5x", std::nullopt},  // trailing junk
      {"5.0", std::nullopt},
      {"1e3", std::nullopt},
      {"+5", std::nullopt},
      {"0x10", std::nullopt},
      {"-", std::nullopt},
      {"x", std::nullopt},
  });
  ExpectReads<unsigned>({
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
  });
  ExpectReads<std::int8_t>({
      {"-128", std::int8_t{-128}},
      {"127", std::int8_t{127}},
      {"128", std::nullopt},
  });
  ExpectReads<std::uint64_t>({
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
  });
  ExpectReads<long long>({
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"9223372036854775808", std::nullopt},
  });
}

TEST(CxxLayerTyped, FloatingPointWholeAndInRange) {
  ExpectReads<double>({
      {"1.5", 1.5},
      {"-2.5e3", -2500.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1E2", 100.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9e-324", 4.9e-324},    // the smallest subnormal still reads
      {"1e309", std::nullopt},   // too large
      {"1e-400", std::nullopt},  // too small to be anything but zero
      {" 1.5", std::nullopt},
      {"1.5 ", std::nullopt},
      {"1.5x", std::nullopt},
      {"1e", std::nullopt},
      {"1,5", std::nullopt},  // never the locale's comma
      {"+1", std::nullopt},
      {"0x1p3", std::nullopt},
      {"", std::nullopt},
  });
  ExpectReads<float>({
      {"3.4e38", 3.4e38f},
      {"3.5e38", std::nullopt},
      {"0.25", 0.25f},
  });
  ExpectReads<long double>({
      {"0.5", 0.5L},
      {"1e5000", std::nullopt},
  });
  // Infinity and NaN as std::from_chars spells them.
  Tree t = Tree::Parse("<v a=\"-INF\" b=\"nan\" c=\"Infinity\"/>");
  ASSERT_TRUE(t);
  EXPECT_EQ(t.Root().AttrAs<double>("a"),
            -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*t.Root().AttrAs<double>("b")));
  EXPECT_EQ(t.Root().AttrAs<double>("c"),
            std::numeric_limits<double>::infinity());
}

TEST(CxxLayerTyped, BoolsInTheirFourSpellings) {
  ExpectReads<bool>({
      {"true", true},
      {"1", true},
      {"false", false},
      {"0", false},
      {"True", std::nullopt},
      {"TRUE", std::nullopt},
      {"yes", std::nullopt},
      {"on", std::nullopt},
      {"2", std::nullopt},
      {"01", std::nullopt},
      {" true", std::nullopt},
      {"true ", std::nullopt},
      {"", std::nullopt},
  });
}

TEST(CxxLayerTyped, FallbacksAndAbsentThings) {
  Tree doc = Tree::Parse(
      "<book id=\"12\" price=\"9.5\" used=\"yes\"><pages> 320 </pages>"
      "<title/></book>");
  ASSERT_TRUE(doc);
  Element book = doc.Root();
  EXPECT_FALSE(book.AttrAs<int>("missing"));
  EXPECT_FALSE(book.AttrAs<int>(""));
  EXPECT_EQ(book.AttrAs("id", 0), 12);
  EXPECT_EQ(book.AttrAs("missing", -1), -1);
  EXPECT_EQ(book.AttrAs("price", 0.0), 9.5);
  EXPECT_EQ(book.AttrAs("price", 0), 0);  // 9.5 is no int
  EXPECT_EQ(book.AttrAs<long>("id", 0), 12L);
  EXPECT_EQ(book.AttrAs("used", true), true);  // "yes" is not a bool here
  EXPECT_EQ(book.AttrAs("used", false), false);
  // The parser trims text, so the value reads where the attribute would not.
  EXPECT_EQ(book.FirstChild("pages")->ValueAs<int>(), 320);
  EXPECT_EQ(book.FirstChild("pages")->ValueAs(0u), 320u);
  EXPECT_FALSE(book.FirstChild("title")->ValueAs<int>());
  EXPECT_EQ(book.FirstChild("title")->ValueAs(5), 5);
  EXPECT_FALSE(book.ValueAs<bool>());
}

TEST(CxxLayerBuild, AppendChildAddsANamedElementAtTheEnd) {
  Tree doc = Tree::Parse("<order><date/></order>");
  ASSERT_TRUE(doc);
  Element order = doc.Root();
  Element item = order.AppendChild("item");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Parent(), order);
  EXPECT_EQ(item->Name(), "item");
  EXPECT_TRUE(item->SetValue("tea"));
  EXPECT_TRUE(order.AppendChild(std::string("item"))->SetAttr("qty", "2"));
  EXPECT_EQ(order.CachedXml(),
            "<order><date/><item>tea</item><item qty=\"2\"/></order>");

  // Refused: no child, and not even the cache is touched (the stale text of
  // the order shows that it was not built again).
  EXPECT_TRUE(item->SetValue("coffee"));
  EXPECT_FALSE(order.AppendChild(""));
  EXPECT_FALSE(order.AppendChild(nullptr));
  EXPECT_EQ(order.ChildCount(), 3);
  EXPECT_EQ(order.CachedXml(),
            "<order><date/><item>tea</item><item qty=\"2\"/></order>");
}

std::vector<std::string> AttrPairs(Element e) {
  std::vector<std::string> pairs;
  for (kivxml::Attribute a : e.Attributes()) {
    pairs.push_back(std::string(a.Name()) + "=" + std::string(a.Value()));
  }
  return pairs;
}

TEST(CxxLayerBuild, SetAttrsSetsInOrderOrNothing) {
  Tree doc = Tree::Parse("<book id=\"b0\" lang=\"de\"/>");
  ASSERT_TRUE(doc);
  Element book = doc.Root();
  // Existing names keep their place, new ones are appended, and a name given
  // twice ends with its last value. Values may be temporaries.
  EXPECT_TRUE(book.SetAttrs({{"lang", "en"},
                             {"pages", std::to_string(320)},
                             {"id", "b1"},
                             {"pages", "321"}}));
  EXPECT_EQ(AttrPairs(book),
            (std::vector<std::string>{"id=b1", "lang=en", "pages=321"}));
  EXPECT_TRUE(book.SetAttrs({}));

  // One empty name or value anywhere: nothing at all is set.
  for (kivxml::NameValue bad :
       {kivxml::NameValue{"", "x"}, kivxml::NameValue{"note", ""},
        kivxml::NameValue{nullptr, "x"}, kivxml::NameValue{"note", nullptr}}) {
    EXPECT_FALSE(book.SetAttrs({{"id", "changed"}, bad, {"extra", "1"}}));
    EXPECT_EQ(AttrPairs(book),
              (std::vector<std::string>{"id=b1", "lang=en", "pages=321"}));
  }
}

}  // namespace
