// The writer's allocations, white-box: the text goes into one block with
// room for it (and 16 bytes of slack for the writer's fixed-size moves),
// sized before writing: exactly where every string is short (their escapes
// are counted first, wherever and however many they are, and so are the
// attribute values'), with a room of a sixteenth of the long element values'
// bytes for their escapes, which are counted as they are written. A text
// whose long values need more is written again into a block of its exact
// size. Its allocations failing each in turn give
// null, leave nothing behind, and a later call writes the text.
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
  // it took for the text (at least an eighth of it: the walk's small stack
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
      if (s >= text.size() / 8) blocks.push_back(s);
    }
    return blocks;
  }
};

std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// The block is the text's room, the slack and the NUL, never grown: short
// and long strings, escapes spread evenly, bunched at the end (where a size
// forecast from the start would fall short) or filling whole values; a long
// value whose escapes fill its room to the byte, or pass it by one, in the
// middle or in its last 16 bytes.
TEST_F(WriteAllocation, OneBlockWithRoomForTheText) {
  const std::string escaped =
      "<e a=\"&lt;&gt;&amp;\" b=\"'&quot;\">&lt;&amp;</e>";
  const std::string plain = "<e a=\"abc\" b=\"de\">fg</e>";
  const std::string a20(20, 'a');
  const std::string a27(27, 'a');
  const std::string a45(45, 'a');
  // A value of 48 bytes has a room of 3, as much as "&lt;" adds; 200 of
  // them, 600.
  const std::string lt48 = a20 + "&lt;" + a27;
  const std::string lt48Tail = a45 + "&lt;aa";
  const std::string lt47 = a20 + "&lt;" + a27.substr(1);
  const std::string longPlain(200, 'p');
  enum Room { kExact, kWithin, kTwice };  // the block or blocks it takes
  struct Case {
    const char* what;
    std::string doc;
    Room room;
  };
  const std::vector<Case> cases = {
      {"short names and values",
       "<r>" + Repeat("<e id=\"7\" k=\"v\">x<f/></e>", 400) + "</r>", kExact},
      {"long values, escaped",
       "<r>" +
           Repeat("<e a=\"" + Repeat("&amp;&quot;q\t", 10) + "\">" +
                      Repeat("&lt;b&gt; &amp; &#13;", 8) + "</e>",
                  400) +
           "</r>",
       kTwice},
      {"long values, a few escapes",
       "<r>" +
           Repeat("<e a=\"" + longPlain + "&quot;\">" + longPlain + "&amp;" +
                      longPlain + "</e>",
                  400) +
           "</r>",
       kWithin},
      {"long values, escapes bunched at the end",
       "<r>" + Repeat("<e>" + longPlain + "</e>", 400) +
           Repeat("<e>" + Repeat("&lt;", 100) + "</e>", 200) + "</r>",
       kTwice},
      {"a few short escapes",
       "<r>" +
           Repeat("<e a=\"x\">v</e><e a=\"&lt;\"/>" +
                      Repeat("<e a=\"plain\">text</e>", 20),
                  400) +
           "</r>",
       kExact},
      {"deep",
       "<r>" + Repeat(Repeat("<d>", 50) + "v" + Repeat("</d>", 50), 400) +
           "</r>",
       kExact},
      {"short escapes spread evenly", "<r>" + Repeat(escaped, 500) + "</r>",
       kExact},
      {"short escapes bunched at the end",
       "<r>" + Repeat(plain, 2000) + Repeat(escaped, 2000) + "</r>", kExact},
      {"nothing but escapes",
       "<r a=\"" + Repeat("&lt;&gt;&amp;&quot;&apos;&#9;&#10;&#13;", 2000) +
           "\">" + Repeat("&lt;&gt;&amp;&#13;", 5000) + "</r>",
       kTwice},
      {"an escape that fills the room",
       "<r>" + Repeat("<e>" + lt48 + "</e>", 200) + "</r>", kExact},
      {"an escape that fills the room, in the last 16 bytes",
       "<r>" + Repeat("<e>" + lt48Tail + "</e>", 200) + "</r>", kExact},
      {"an escape one byte past the room",
       "<r>" + Repeat("<e>" + lt47 + "</e>", 200) + "</r>", kTwice},
      {"an escape one byte past the room, in the last 16 bytes",
       "<r>" + Repeat("<e>" + a45.substr(1) + "&lt;aa</e>", 200) + "</r>",
       kTwice},
      {"long attribute values, nothing but escapes (counted before)",
       "<r>" + Repeat("<e a=\"" + Repeat("&lt;&quot;", 20) + "\"/>", 200) +
           "</r>",
       kExact},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XMLTag* tree = kivXMLFromString(c.doc.c_str());
    ASSERT_NE(tree, nullptr);
    std::string text;
    std::vector<std::size_t> blocks = OutputBlocks(tree, text);
    const std::size_t exact = text.size() + 16 + 1;
    ASSERT_EQ(blocks.size(), c.room == kTwice ? 2u : 1u);
    if (c.room == kWithin) {
      EXPECT_GT(blocks[0], exact);
      EXPECT_LE(blocks[0], exact + text.size() / 16);
    } else {
      EXPECT_EQ(blocks.back(), exact);
    }
    // What the text says parses back to it: no escape was left out.
    XMLTag* again = kivXMLFromString(text.c_str());
    ASSERT_NE(again, nullptr);
    const char* written = kivXMLToString(again);
    EXPECT_TRUE(written != nullptr && text == written);
    kivDeleteXMLTag(again);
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
      // long values, past their room: a second block
      "<r>" + Repeat("<e>" + std::string(100, 'p') + "</e>", 60) +
          Repeat("<e>" + Repeat("&lt;", 30) + "</e>", 20) + "</r>",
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
