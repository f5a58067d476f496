// The writer's allocations, white-box: the text goes into one block of its
// exact size (and 16 bytes of slack for the writer's fixed-size moves),
// counted before writing, escapes included, wherever and however many they
// are. Its allocations failing each in turn give null, leave nothing
// behind, and a later call writes the text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kivxml.h"
#include "memory/memory.h"

namespace {

struct Counting {
  bool armed = false;
  long failAt = 0;                 // 1-based among armed allocations; 0: never
  std::vector<std::size_t> sizes;  // armed allocations, in order
  std::map<void*, std::size_t> live;
};
Counting g;

void* CountingAllocate(std::size_t size) {
  if (g.armed) {
    g.sizes.push_back(size);
    if (static_cast<long>(g.sizes.size()) == g.failAt) return nullptr;
  }
  void* p = std::malloc(size);
  if (p != nullptr) g.live[p] = size;
  return p;
}

void CountingFree(void* block, std::size_t size) {
  auto it = g.live.find(block);
  EXPECT_TRUE(it != g.live.end() && it->second == size);
  if (it != g.live.end()) g.live.erase(it);
  std::free(block);
}

const kivxml::internal::AllocatorHooks kHooks = {CountingAllocate,
                                                 CountingFree};

class WriteAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    g = Counting{};
    kivxml::internal::SetAllocatorHooks(&kHooks);
  }
  void TearDown() override { kivxml::internal::SetAllocatorHooks(nullptr); }

  // kivXMLToString on `tree` with its cache emptied; the sizes of the blocks
  // it took for the text (at least a quarter of it: the walk's small stack
  // is left out).
  static std::vector<std::size_t> OutputBlocks(XMLTag* tree,
                                               std::string& text) {
    kivSetXMLTagAttr(tree, "", "");  // refused; empties the cache only
    g.sizes.clear();
    g.armed = true;
    const char* t = kivXMLToString(tree);
    g.armed = false;
    EXPECT_NE(t, nullptr);
    text = t == nullptr ? "" : t;
    std::vector<std::size_t> blocks;
    for (std::size_t s : g.sizes) {
      if (s >= text.size() / 4) blocks.push_back(s);
    }
    return blocks;
  }
};

std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// The block is the text, the slack and the NUL, never grown: short and long
// strings, escapes spread evenly, bunched at the end (where a size forecast
// from the start would fall short) or filling whole values.
TEST_F(WriteAllocation, OneBlockOfTheExactSize) {
  const std::string escaped =
      "<e a=\"&lt;&gt;&amp;\" b=\"'&quot;\">&lt;&amp;</e>";
  const std::string plain = "<e a=\"abc\" b=\"de\">fg</e>";
  struct Case {
    const char* what;
    std::string doc;
  };
  const std::vector<Case> cases = {
      {"short names and values",
       "<r>" + Repeat("<e id=\"7\" k=\"v\">x<f/></e>", 400) + "</r>"},
      {"long values, escaped",
       "<r>" +
           Repeat("<e a=\"" + Repeat("&amp;&quot;q\t", 10) + "\">" +
                      Repeat("&lt;b&gt; &amp; &#13;", 8) + "</e>",
                  400) +
           "</r>"},
      {"a few short escapes",
       "<r>" +
           Repeat("<e a=\"x\">v</e><e a=\"&lt;\"/>" +
                      Repeat("<e a=\"plain\">text</e>", 20),
                  400) +
           "</r>"},
      {"deep", "<r>" +
                   Repeat(Repeat("<d>", 50) + "v" + Repeat("</d>", 50), 400) +
                   "</r>"},
      {"short escapes spread evenly", "<r>" + Repeat(escaped, 500) + "</r>"},
      {"short escapes bunched at the end",
       "<r>" + Repeat(plain, 2000) + Repeat(escaped, 2000) + "</r>"},
      {"nothing but escapes",
       "<r a=\"" + Repeat("&lt;&gt;&amp;&quot;&apos;&#9;&#10;&#13;", 2000) +
           "\">" + Repeat("&lt;&gt;&amp;&#13;", 5000) + "</r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XMLTag* tree = kivXMLFromString(c.doc.c_str());
    ASSERT_NE(tree, nullptr);
    std::string text;
    std::vector<std::size_t> blocks = OutputBlocks(tree, text);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], text.size() + 16 + 1);
    kivDeleteXMLTag(tree);
  }
}

// Each allocation of a write failing in turn: the walk's stack and the
// block, on documents with and without escapes.
TEST_F(WriteAllocation, EveryFailureGivesNullAndLeavesNothing) {
  const std::vector<std::string> docs = {
      "<r>" + Repeat("<e a=\"x\">v<f/></e>", 300) + "</r>",
      "<r>" + Repeat("<e a=\"&lt;&gt;\" b=\"'&quot;\">&lt;&amp;</e>", 300) +
          "</r>",
      "<r>" + Repeat("<e a=\"abc\">de</e>", 600) +
          Repeat("<e a=\"&lt;&gt;\" b=\"'&quot;\">&lt;&amp;</e>", 600) + "</r>",
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc.substr(0, 40));
    XMLTag* tree = kivXMLFromString(doc.c_str());
    ASSERT_NE(tree, nullptr);
    g.sizes.clear();
    g.armed = true;
    const char* t = kivXMLToString(tree);
    g.armed = false;
    ASSERT_NE(t, nullptr);
    const std::string expected = t;
    const long total = static_cast<long>(g.sizes.size());
    const std::size_t liveBefore = g.live.size();
    for (long n = 1; n <= total; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
      kivSetXMLTagAttr(tree, "", "");
      std::size_t live = g.live.size();
      g.sizes.clear();
      g.failAt = n;
      g.armed = true;
      EXPECT_EQ(kivXMLToString(tree), nullptr);
      g.armed = false;
      g.failAt = 0;
      EXPECT_EQ(g.live.size(), live);  // nothing new kept
      t = kivXMLToString(tree);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(expected, t);
    }
    EXPECT_EQ(g.live.size(), liveBefore);
    kivDeleteXMLTag(tree);
  }
}

}  // namespace
