// Allocation failure at every point. The library gets all its memory from
// one function, kivxml::internal::Allocate; this white-box test links the
// library's objects and hooks that function with a counting version that can be
// told to fail the N-th allocation. Each scenario runs once to count the
// allocations its library calls make, then once for every N with the N-th
// failing: the call must give its success or its failure result, never
// crash, leak nothing, and a failed change must leave the tree exactly as it
// was. Every block must come back with the size it was asked for. libexpat
// allocates with malloc and is not counted. Each sweep runs twice: as the
// library runs, where small documents and copies take no pages, and with
// every parse and copy in pages from its first block, so that each point
// where a page is taken fails too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kivxml.h"
#include "memory/memory.h"
#include "memory/page_source.h"
#include "parse/xml_parser.h"
#include "tree_notation.h"

namespace {

struct AllocState {
  bool armed = false;
  long count = 0;   // allocations while armed
  long failAt = 0;  // 0: never fail
  bool hit = false;
};
AllocState g;
// Blocks handed out and not yet given back, with their sizes. The map's own
// memory comes from operator new, which the library never uses.
std::map<void*, std::size_t> g_live;
long g_wrongSizes = 0;

void* CountingAllocate(std::size_t size) {
  if (g.armed) {
    ++g.count;
    if (g.count == g.failAt) {
      g.hit = true;
      return nullptr;
    }
  }
  void* p = std::malloc(size);
  if (p != nullptr) g_live[p] = size;
  return p;
}

void CountingFree(void* block, std::size_t size) {
  auto it = g_live.find(block);
  if (it == g_live.end() || it->second != size) ++g_wrongSizes;
  if (it != g_live.end()) g_live.erase(it);
  std::free(block);
}

const kivxml::internal::AllocatorHooks kCounting = {CountingAllocate,
                                                    CountingFree};

// Every test of this program runs with the hooks set.
class HookEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { kivxml::internal::SetAllocatorHooks(&kCounting); }
  void TearDown() override { kivxml::internal::SetAllocatorHooks(nullptr); }
};
const ::testing::Environment* const kHooks =
    ::testing::AddGlobalTestEnvironment(new HookEnvironment);

long Live() {
  return static_cast<long>(g_live.size());
}

}  // namespace

namespace {

// Counts (or fails) only the allocations made between Arm and Disarm, so
// that the test's own strings are never part of a scenario.
class Injector {
 public:
  void Arm() { g.armed = true; }
  void Disarm() { g.armed = false; }
  // Whether the failing allocation has been reached so far.
  bool Hit() const { return g.hit; }

  template <class F>
  auto Armed(F f) -> decltype(f()) {
    Arm();
    auto r = f();
    Disarm();
    return r;
  }
};

using Scenario = std::function<void(Injector&)>;

// Runs the scenario once to count, then once per allocation with that one
// failing. Each run must give every block back, so a scenario makes and ends
// all it uses. Returns the count.
long SweepFailures(const Scenario& scenario) {
  Injector inj;
  g = AllocState{};
  g_wrongSizes = 0;
  long before = Live();
  scenario(inj);
  long total = g.count;
  EXPECT_FALSE(inj.Hit());
  EXPECT_EQ(Live(), before) << "the counting run leaked";
  for (long n = 1; n <= total && !::testing::Test::HasFailure(); ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                 std::to_string(total) + " fails");
    g.count = 0;
    g.failAt = n;
    g.hit = false;
    scenario(inj);
    g.failAt = 0;
    g.armed = false;
    EXPECT_TRUE(g.hit) << "the failing allocation was never reached";
    EXPECT_EQ(Live(), before) << "blocks left behind";
  }
  EXPECT_EQ(g_wrongSizes, 0) << "blocks given back with another size";
  return total;
}

// The sweep with the library's own threshold for pages, then with pages
// from the first block; returns the first count.
long ForEveryFailure(const Scenario& scenario) {
  long total = SweepFailures(scenario);
  {
    SCOPED_TRACE("every parse and copy in pages");
    kivxml::internal::SetDirectBytesForTesting(0);
    SweepFailures(scenario);
    kivxml::internal::SetDirectBytesForTesting(kivxml::internal::kDirectBytes);
  }
  return total;
}

std::string Text(XMLTag* tag) {
  const char* t = kivXMLToString(tag);
  return t == nullptr ? "null" : t;
}

const char kDocument[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE doc [<!ENTITY who \"a rather long entity replacement text\">]>\n"
    "<doc version=\"2\" lang=\"en-GB\" note=\"a value longer than sixteen\">\n"
    "  <head><title>Reliability &amp; &who;</title></head>\n"
    "  <body class=\"main\">\n"
    "    text before <p id=\"p1\">first paragraph with some text</p>\n"
    "    <p id=\"p2\" style=\"x\"><![CDATA[ <raw> & more ]]></p>\n"
    "    <list><i>1</i><i>2</i><i>3</i><i>4</i><i>5</i><i>6</i><i>7</i>"
    "<i>8</i><i>9</i></list>\n"
    "    <deep><d><d><d><d><d>bottom</d></d></d></d></d></deep> tail\n"
    "  </body>\n"
    "</doc>\n";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ` a0="value 0" a1="value 1" ...`: `count` attributes.
std::string Wide(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += " a" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"";
  return out;
}

// Documents whose parse grows every kind of storage: strings, attribute and
// child lists, the stack of open elements.
std::vector<std::string> Documents() {
  return {
      kDocument,
      Repeat("<d a=\"attribute value number one\">text of some length", 150) +
          Repeat("</d>", 150),
      "<w>" + Repeat("<c x=\"1\" y=\"a value of some length\">t</c>", 60) +
          "</w>",
      // Wide elements, whose names are indexed.
      "<w" + Wide(30) + "><c" + Wide(40) + "/></w>",
      // A record too large for a block in a frame with its lists' room: the
      // lists get blocks of their own.
      "<w" + Wide(130) + "/>",
  };
}

TEST(AllocFailure, ParseWholeDocument) {
  std::vector<std::string> docs = Documents();
  // Longer than one of the pieces that the one-call parse feeds.
  docs.push_back("<big a=\"1\">" + std::string((size_t{1} << 20) + 99, 't') +
                 "<c/>" + std::string(3000, 'u') + "</big>");
  // Gathered as one set of frames from the first block (a large first
  // piece), with a listed large attribute and a wide element that ends the
  // set at its index.
  docs.push_back("<g>" +
                 Repeat("<d a=\"attribute value number one\">text of some "
                        "length and then some more</d>",
                        400) +
                 "<l v=\"" + std::string(5000, 'v') + "\"/><w" + Wide(30) +
                 "/></g>");
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc.substr(0, 40));
    XMLTag* model = kivXMLFromString(doc.c_str());
    ASSERT_NE(model, nullptr);
    const std::string expected = kivtest::Describe(model);
    kivDeleteXMLTag(model);
    long total = ForEveryFailure([&](Injector& inj) {
      XMLTag* t = inj.Armed([&] { return kivXMLFromString(doc.c_str()); });
      if (t == nullptr) {
        EXPECT_TRUE(inj.Hit()) << "failed without an allocation failure";
        return;
      }
      EXPECT_EQ(kivtest::Describe(t), expected);
      kivDeleteXMLTag(t);
    });
    EXPECT_GT(total, 0);
  }
}

TEST(AllocFailure, ParseFedInPieces) {
  for (const std::string& doc : Documents()) {
    XMLTag* model = kivXMLFromString(doc.c_str());
    ASSERT_NE(model, nullptr);
    const std::string expected = kivtest::Describe(model);
    kivDeleteXMLTag(model);
    for (size_t piece : {size_t{1}, size_t{7}, size_t{64}}) {
      SCOPED_TRACE(doc.substr(0, 40) + ", pieces of " + std::to_string(piece));
      ForEveryFailure([&](Injector& inj) {
        XMLParser* p = inj.Armed([] { return kivCreateXMLParser(); });
        if (p == nullptr) return;
        bool failed = false;
        for (size_t at = 0; at < doc.size(); at += piece) {
          size_t n = std::min(piece, doc.size() - at);
          int fin = at + n == doc.size() ? 1 : 0;
          int r = inj.Armed([&] {
            return kivParserXMLBuffer(p, doc.data() + at, static_cast<int>(n),
                                      fin);
          });
          ASSERT_TRUE(r == 0 || r == 1);
          EXPECT_FALSE(failed && r != 0) << "a feed after a failure succeeded";
          if (r == 0) failed = true;
        }
        XMLTag* t = kivGetParserXML(p, 1);
        kivDeleteXMLParser(p);
        if (failed) {
          EXPECT_TRUE(inj.Hit());
          EXPECT_EQ(t, nullptr);
          return;
        }
        EXPECT_EQ(kivtest::Describe(t), expected);
        kivDeleteXMLTag(t);
      });
    }
  }
}

// The open elements taking their values from the shared buffer before it
// outgrows its bound (lowered here so that every text spills).
TEST(AllocFailure, ParseWithValuesHandedOut) {
  const std::string doc =
      "<a>text of a<b>text of b<c>text of c</c>more b</b>more a</a>";
  XMLTag* model = kivXMLFromString(doc.c_str());
  ASSERT_NE(model, nullptr);
  const std::string expected = kivtest::Describe(model);
  kivDeleteXMLTag(model);
  kivxml::internal::SetTextSpillBoundForTesting(4);
  ForEveryFailure([&](Injector& inj) {
    XMLTag* t = inj.Armed([&] { return kivXMLFromString(doc.c_str()); });
    if (t == nullptr) {
      EXPECT_TRUE(inj.Hit());
      return;
    }
    EXPECT_EQ(kivtest::Describe(t), expected);
    kivDeleteXMLTag(t);
  });
  kivxml::internal::SetTextSpillBoundForTesting(
      kivxml::internal::ByteString::kMaxSize);
}

TEST(AllocFailure, ParserHandleDeletedMidDocument) {
  ForEveryFailure([](Injector& inj) {
    XMLParser* p = inj.Armed([] { return kivCreateXMLParser(); });
    if (p == nullptr) return;
    inj.Armed([&] { return kivParserXMLBuffer(p, kDocument, 200, 0); });
    inj.Arm();
    kivDeleteXMLParser(p);
    inj.Disarm();
  });
}

// A tree with long strings (so that they live on the heap), attributes and
// a few levels.
const char kTree[] =
    "root[id=r,title=a title that is longer than sixteen bytes]\"root value "
    "longer than sixteen\"(a[x=1](a1,a2\"v\"),b\"bee\",c[y=2,z=3](c1(c2(c3))))";

// `a0=value 0,a1=value 1,...`: `count` attributes in the tree notation.
std::string WideNotation(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += "a" + std::to_string(i) + "=value " + std::to_string(i);
  }
  return out;
}

// Trees to copy, write and delete: the one above, a deep chain and a wide
// element, so that every work list grows.
std::vector<std::string> Trees() {
  return {
      kTree,
      Repeat("d[k=a value longer than sixteen bytes]\"text\"(", 150) + "leaf" +
          Repeat(")", 150),
      "w(" + Repeat("c[x=1]\"t\",", 60) + "last)",
      // A wide element, whose names are indexed.
      "w[" + WideNotation(30) + "](c[" + WideNotation(25) + "])",
      // Copied, a record too large for a block in a frame with its lists'
      // room.
      "w[" + WideNotation(130) + "](" + Repeat("c,", 520) + "last)",
  };
}

TEST(AllocFailure, CopyTree) {
  for (const std::string& notation : Trees()) {
    SCOPED_TRACE(notation.substr(0, 40));
    XMLTag* src = kivtest::Build(notation);
    ASSERT_NE(src, nullptr);
    const std::string before = kivtest::Describe(src);
    // The root's and a child's texts are built, so copies carry them over.
    const std::string text = Text(src);
    Text(kivGetXMLTagSubTag(src, 0, 0));
    EXPECT_GT(ForEveryFailure([&](Injector& inj) {
                XMLTag* copy = inj.Armed([&] { return kivCloneXMLTag(src); });
                EXPECT_EQ(kivtest::Describe(src), before);
                if (copy == nullptr) {
                  EXPECT_TRUE(inj.Hit());
                  return;
                }
                EXPECT_EQ(kivtest::Describe(copy), before);
                EXPECT_EQ(kivtest::CheckParents(copy), "");
                EXPECT_EQ(Text(copy), text);
                kivDeleteXMLTag(copy);
              }),
              0);
    kivDeleteXMLTag(src);
  }
}

TEST(AllocFailure, WriteTree) {
  for (const std::string& notation : Trees()) {
    SCOPED_TRACE(notation.substr(0, 40));
    auto build = [&] {
      XMLTag* tree = kivtest::Build(notation);
      kivSetXMLTagAttr(tree, "esc", "<&>\"'\t\n\r");
      return tree;
    };
    XMLTag* model = build();
    ASSERT_NE(model, nullptr);
    const std::string before = kivtest::Describe(model);
    const std::string expected = Text(model);
    kivDeleteXMLTag(model);
    EXPECT_GT(ForEveryFailure([&](Injector& inj) {
                XMLTag* tree = build();
                const char* t = inj.Armed([&] { return kivXMLToString(tree); });
                EXPECT_EQ(kivtest::Describe(tree), before);
                EXPECT_TRUE(t != nullptr || inj.Hit());
                EXPECT_TRUE(t == nullptr || t == expected);
                // A failed build leaves no half-built text behind.
                EXPECT_EQ(Text(tree), expected);
                kivDeleteXMLTag(tree);
              }),
              0);
  }
}

// Deleting never fails, whatever its own work list can get.
TEST(AllocFailure, DeleteTree) {
  struct DeleteCase {
    const char* what;
    std::function<void(XMLTag*)> del;  // leaves the root alive
  };
  const std::vector<DeleteCase> cases = {
      {"clear the children", [](XMLTag* t) { kivClearXMLTagSubTag(t); }},
      {"delete the first child",
       [](XMLTag* t) { kivDelXMLTagSubTag(t, kivGetXMLTagSubTag(t, 0, 0)); }},
  };
  for (const std::string& notation : Trees()) {
    for (const DeleteCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " of " + notation.substr(0, 40));
      ForEveryFailure([&](Injector& inj) {
        XMLTag* root = kivCreateXMLTag("top");
        kivAddXMLTagSubTag(root, -1, kivtest::Build(notation));
        inj.Arm();
        c.del(root);
        inj.Disarm();
        EXPECT_EQ(kivGetXMLTagSubTagCount(root), 0);
        kivDeleteXMLTag(root);
      });
      ForEveryFailure([&](Injector& inj) {
        XMLTag* tree = kivtest::Build(notation);
        inj.Arm();
        kivDeleteXMLTag(tree);
        inj.Disarm();
      });
    }
  }
}

// Attribute changes: each runs on a fresh element holding `count` attributes,
// so that the list has to grow at some of those sizes.
struct AttrCase {
  const char* what;
  std::function<int(XMLTag*)> change;
};

TEST(AllocFailure, AttributeChanges) {
  const std::string longName = "name-longer-than-sixteen-bytes";
  const std::string longValue(100, 'v');
  const std::vector<AttrCase> cases = {
      {"set replaces a value",
       [&](XMLTag* t) { return kivSetXMLTagAttr(t, "a0", longValue.c_str()); }},
      {"set appends",
       [&](XMLTag* t) {
         return kivSetXMLTagAttr(t, longName.c_str(), longValue.c_str());
       }},
      {"add appends",
       [&](XMLTag* t) { return kivAddXMLTagAttr(t, "a0", longValue.c_str()); }},
      {"replace at a position",
       [&](XMLTag* t) {
         return kivSetXMLTagAttrNameValue(t, 0, longName.c_str(),
                                          longValue.c_str());
       }},
      {"replace with its own strings swapped",
       [](XMLTag* t) {
         return kivSetXMLTagAttrNameValue(t, 0, kivGetXMLTagAttrValue(t, 0),
                                          kivGetXMLTagAttrName(t, 0));
       }},
  };
  for (const AttrCase& c : cases) {
    // Around the sizes where the list grows and where a wide element's name
    // index is made (24) or its table grows (33).
    for (int count : {1, 2, 3, 4, 5, 8, 9, 16, 17, 23, 24, 32, 33}) {
      SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(count) +
                   " attributes");
      XMLTag* model = kivCreateXMLTag("e");
      for (int i = 0; i < count; ++i) {
        std::string n = "a" + std::to_string(i);
        std::string v = "value number " + std::to_string(i) + " is long";
        kivAddXMLTagAttr(model, n.c_str(), v.c_str());
      }
      const std::string before = kivtest::Describe(model);
      XMLTag* done = kivCloneXMLTag(model);
      ASSERT_EQ(c.change(done), 1);
      const std::string after = kivtest::Describe(done);
      kivDeleteXMLTag(done);
      ForEveryFailure([&](Injector& inj) {
        XMLTag* t = kivCloneXMLTag(model);
        int r = inj.Armed([&] { return c.change(t); });
        if (r == 0) {
          EXPECT_TRUE(inj.Hit());
          EXPECT_EQ(kivtest::Describe(t), before);
        } else {
          EXPECT_EQ(r, 1);
          EXPECT_EQ(kivtest::Describe(t), after);
        }
        kivDeleteXMLTag(t);
      });
      kivDeleteXMLTag(model);
    }
  }
}

TEST(AllocFailure, AddChildAtEveryListSize) {
  long total = 0;
  for (int count = 0; count <= 17; ++count) {
    for (int index : {0, -1}) {
      SCOPED_TRACE(std::to_string(count) + " children, index " +
                   std::to_string(index));
      total += ForEveryFailure([&](Injector& inj) {
        XMLTag* parent = kivCreateXMLTag("p");
        for (int i = 0; i < count; ++i)
          kivAddXMLTagSubTag(parent, -1, kivCreateXMLTag("c"));
        const std::string before = kivtest::Describe(parent);
        XMLTag* child = kivCreateXMLTag("new");
        XMLTag* r =
            inj.Armed([&] { return kivAddXMLTagSubTag(parent, index, child); });
        if (r == nullptr) {
          EXPECT_TRUE(inj.Hit());
          EXPECT_EQ(kivtest::Describe(parent), before);
          EXPECT_EQ(kivGetXMLTagParentTag(child), nullptr);
          kivDeleteXMLTag(child);
        } else {
          EXPECT_EQ(r, child);
          EXPECT_EQ(kivGetXMLTagParentTag(child), parent);
          EXPECT_EQ(kivGetXMLTagSubTagCount(parent), count + 1);
        }
        kivDeleteXMLTag(parent);
      });
    }
  }
  EXPECT_GT(total, 0) << "no list ever grew";
}

TEST(AllocFailure, MoveChild) {
  // M moves from Q to P (another tree), and a grandchild moves up to the
  // root of its own tree.
  struct MoveCase {
    const char* tree;
    std::vector<int> from;  // path from the root to the element to move
    std::vector<int> to;    // path to the new parent
    int index;
  };
  const std::vector<MoveCase> cases = {
      {"r(q(x,m,y),p(a,b,c,d))", {0, 1}, {1}, 0},
      {"r(q(x,m,y),p(a,b,c,d))", {0, 1}, {1}, -1},
      {"r(q(x,m,y),p)", {0, 1}, {1}, 0},
      {"r(a(g(h)),b,c,d)", {0, 0}, {}, 2},
  };
  auto at = [](XMLTag* t, const std::vector<int>& path) {
    for (int i : path) t = kivGetXMLTagSubTag(t, i, 0);
    return t;
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.tree);
    ForEveryFailure([&](Injector& inj) {
      XMLTag* root = kivtest::Build(c.tree);
      const std::string before = kivtest::Describe(root);
      XMLTag* m = at(root, c.from);
      XMLTag* oldParent = kivGetXMLTagParentTag(m);
      XMLTag* p = at(root, c.to);
      XMLTag* r = inj.Armed([&] { return kivAddXMLTagSubTag(p, c.index, m); });
      if (r == nullptr) {
        EXPECT_TRUE(inj.Hit());
        EXPECT_EQ(kivtest::Describe(root), before);
        EXPECT_EQ(kivGetXMLTagParentTag(m), oldParent);
      } else {
        EXPECT_EQ(r, m);
        EXPECT_EQ(kivGetXMLTagParentTag(m), p);
      }
      EXPECT_EQ(kivtest::CheckParents(root), "");
      kivDeleteXMLTag(root);
    });
  }
}

// A parser's lent root that fails to become a child stays the parser's (the
// failed feed after it frees it); one that does is the new parent's.
TEST(AllocFailure, AdoptLentRoot) {
  for (int count : {0, 3, 4, 5}) {
    SCOPED_TRACE(std::to_string(count) + " children before");
    ForEveryFailure([&](Injector& inj) {
      XMLParser* p = kivCreateXMLParser();
      ASSERT_EQ(kivParserXMLBuffer(p, "<a><b/></a>", 11, 1), 1);
      XMLTag* lent = kivGetParserXML(p, 0);
      XMLTag* other = kivCreateXMLTag("o");
      for (int i = 0; i < count; ++i)
        kivAddXMLTagSubTag(other, -1, kivCreateXMLTag("c"));
      XMLTag* r = inj.Armed([&] { return kivAddXMLTagSubTag(other, 0, lent); });
      if (r == nullptr) {
        EXPECT_TRUE(inj.Hit());
        EXPECT_EQ(kivGetXMLTagSubTagCount(other), count);
        EXPECT_EQ(kivGetParserXML(p, 0), lent);
      } else {
        EXPECT_EQ(kivGetParserXML(p, 0), nullptr);
      }
      EXPECT_EQ(kivParserXMLBuffer(p, "<x/>", 4, 1), 0);
      kivDeleteXMLParser(p);
      kivDeleteXMLTag(other);
    });
  }
}

TEST(AllocFailure, SetValue) {
  const std::string longValue(200, 'x');
  struct ValueCase {
    const char* what;
    std::function<int(XMLTag*)> change;
  };
  const std::vector<ValueCase> cases = {
      {"long value",
       [&](XMLTag* t) { return kivSetXMLTagValue(t, longValue.c_str()); }},
      {"own value shortened",
       [](XMLTag* t) {
         return kivSetXMLTagValue(t, kivGetXMLTagValue(t) + 2);
       }},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    ForEveryFailure([&](Injector& inj) {
      XMLTag* t = kivCreateXMLTag("v");
      kivSetXMLTagValue(t, "an older value of some length");
      const std::string before = kivtest::Describe(t);
      int r = inj.Armed([&] { return c.change(t); });
      if (r == 0) {
        EXPECT_TRUE(inj.Hit());
        EXPECT_EQ(kivtest::Describe(t), before);
      } else {
        EXPECT_EQ(r, 1);
      }
      kivDeleteXMLTag(t);
    });
  }
}

TEST(AllocFailure, CreateElement) {
  const std::string longName(40, 'n');
  ForEveryFailure([&](Injector& inj) {
    XMLTag* t = inj.Armed([&] { return kivCreateXMLTag(longName.c_str()); });
    if (t == nullptr) {
      EXPECT_TRUE(inj.Hit());
      return;
    }
    EXPECT_EQ(kivGetXMLTagName(t), longName);
    kivDeleteXMLTag(t);
  });
}

}  // namespace
