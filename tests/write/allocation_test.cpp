// The writer's allocations, white-box: the text goes into one block with
// room for it (and 16 bytes of slack for the writer's fixed-size moves),
// sized before writing. A text of a megabyte or more: from a sample of its
// elements. Any other: exactly where every string is short (their escapes
// are counted first, wherever and however many they are, and so are the
// attribute values'), with a room of a sixteenth of the long element values'
// bytes for their escapes, which are counted as they are written. A text
// whose long values need more is written again into a block of its exact
// size. Its allocations failing each in turn give
// null, leave nothing behind, and a later call writes the text.
#include <gtest/gtest.h>
#include <algorithm>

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

  // `doc` parsed and written as OutputBlocks does; the tree, to delete.
  static XMLTag* ParsedAndWritten(const std::string& doc, std::string& text,
                                  std::vector<std::size_t>& blocks) {
    XMLTag* tree = kivXMLFromString(doc.c_str());
    EXPECT_NE(tree, nullptr);
    if (tree != nullptr) blocks = OutputBlocks(tree, text);
    return tree;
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
    std::string text;
    std::vector<std::size_t> blocks;
    XMLTag* tree = ParsedAndWritten(c.doc, text, blocks);
    ASSERT_NE(tree, nullptr);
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

// A text of a megabyte or more is written in one walk into a block sized
// from a sample: 256 elements spread evenly below the root's chain of
// single children, their mean times their count, and a sixteenth more. It
// holds what fills it to the byte; a text one byte longer (in an element
// the sample did not see), or whose escapes need more, is written again
// into a block sized by the measuring walk; and so is one whose level has
// fewer than 256 elements, or elements too large to sample, or lies below
// a chain of more than 16 single children.
TEST_F(WriteAllocation, ALargeTextTakesABlockSizedFromASample) {
  // 1,024 elements of 1,024 bytes, 1,048,583 bytes of text; each sampled
  // one counts 1,087 with the room for its value's escapes (a sixteenth of
  // 1,017), so the forecast is 1,113,095 and a sixteenth: 1,182,663. The
  // last element is not sampled; 134,080 bytes more fill the block.
  const std::string e1024 = "<e>" + std::string(1017, 'a') + "</e>";
  const auto uniform = [&](const std::string& last) {
    return "<r>" + Repeat(e1024, 1023) + last + "</r>";
  };
  const auto longer = [&](std::size_t by) {
    return "<e>" + std::string(1017 + by, 'a') + "</e>";
  };
  const std::size_t forecast = 1182663 + 16 + 1;
  // Escapes the sample counts (short ones) or gives a room for (long ones).
  const std::string escaped = "<e a=\"&lt;&quot;\" b=\"x\">" +
                              std::string(900, 'p') + "&amp;&lt;&gt;" +
                              std::string(90, 'q') + "<f>&lt;</f></e>";
  // The blocks it takes: the forecast's alone, the forecast's and then the
  // measured one (and its exact one, where the long values' escapes pass
  // their room), or the measured one alone.
  enum Blocks {
    kForecast,
    kForecastThenMeasured,
    kForecastThenTwice,
    kMeasured,
    kForecastThenMoved
  };
  struct Case {
    const char* what;
    std::string doc;
    Blocks blocks;
    std::size_t first;  // the first block's size, where known
  };
  const std::vector<Case> cases = {
      {"as sampled", uniform(e1024), kForecast, forecast},
      {"filling the room to the byte", uniform(longer(134080)), kForecast,
       forecast},
      {"one byte past the room", uniform(longer(134081)), kForecastThenMeasured,
       forecast},
      {"below a chain of single children",
       "<d><b>" + Repeat(e1024, 1024) + "</b></d>", kForecast, 0},
      {"short and long escapes", "<r>" + Repeat(escaped, 1100) + "</r>",
       kForecast, 0},
      {"escapes bunched where the sample does not look",
       "<r>" + Repeat(e1024, 1023) + "<e>" + Repeat("&amp;", 50000) +
           "</e></r>",
       kForecastThenTwice, 0},
      {"elements growing from the start to the end",
       [&] {
         std::string doc = "<r>";
         for (int i = 0; i < 1024; ++i) {
           doc += "<e>" +
                  std::string(static_cast<std::size_t>(i) * 2 + 2, 'g') +
                  "</e>";
         }
         return doc + "</r>";
       }(),
       kForecast, 0},
      {"below a chain too deep to follow",
       Repeat("<w>", 18) + Repeat(e1024, 1024) + Repeat("</w>", 18), kMeasured,
       0},
      {"too few elements to sample",
       "<r>" + Repeat("<e>" + std::string(8000, 'a') + "</e>", 200) + "</r>",
       kMeasured, 0},
      {"large elements just where the sample looks, small ones between",
       [&] {
         // The sample takes elements 2, 6, 10, ...: a forecast four times
         // the text, which then moves into a block of its own size.
         std::string doc = "<r>";
         for (int i = 0; i < 1024; ++i) {
           doc += i % 4 == 2 ? e1024 : "<e>s</e>";
         }
         return doc + "</r>";
       }(),
       kForecastThenMoved, 0},
      {"elements too large to sample",
       "<r>" +
           Repeat("<e>" + Repeat("<f>" + std::string(40, 'z') + "</f>", 70) +
                      "</e>",
                  300) +
           "</r>",
       kMeasured, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    std::vector<std::size_t> blocks;
    XMLTag* tree = ParsedAndWritten(c.doc, text, blocks);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(text == c.doc);  // not EXPECT_EQ: no megabytes in the log
    const std::size_t exact = text.size() + 16 + 1;
    const std::size_t count[] = {1, 2, 3, 1, 2};
    ASSERT_EQ(blocks.size(), count[c.blocks]);
    if (c.first != 0) {
      EXPECT_EQ(blocks[0], c.first);
    }
    if (c.blocks == kForecast) {
      // Room for the text, and no more than a seventh beyond it (the room
      // for long values' escapes and the sixteenth, over the sample's
      // error).
      EXPECT_GE(blocks[0], exact);
      EXPECT_LE(blocks[0], exact + text.size() / 7);
    } else if (c.blocks == kForecastThenTwice ||
               c.blocks == kForecastThenMoved) {
      EXPECT_EQ(blocks.back(), exact);
    } else {
      // The measured block: the text's, and a sixteenth of its long values.
      EXPECT_GE(blocks.back(), exact);
      EXPECT_LE(blocks.back(), exact + text.size() / 16);
    }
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
      // a megabyte: the sample's block, and past it the measured one
      "<r>" + Repeat("<e a=\"&lt;\">" + std::string(1010, 'a') + "</e>", 1024) +
          "</r>",
      "<r>" + Repeat("<e>" + std::string(1017, 'a') + "</e>", 1023) + "<e>" +
          Repeat("&amp;", 50000) + "</e></r>",
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc.substr(0, 40));
    XMLTag* tree = kivXMLFromString(doc.c_str());
    ASSERT_NE(tree, nullptr);
    // The first change of a parsed tree's root may list it for the tree's
    // free, once: every write after it takes the same allocations.
    ASSERT_NE(kivXMLToString(tree), nullptr);
    kivSetXMLTagAttr(tree, "", "");
    g.sizes.clear();
    g.armed = true;
    const char* t = kivXMLToString(tree);
    g.armed = false;
    ASSERT_NE(t, nullptr);
    const std::string expected = t;
    const long total = static_cast<long>(g.sizes.size());
    // A large text's first large block is the sample's forecast: without
    // it the text is measured and written all the same.
    const auto large =
        std::find_if(g.sizes.begin(), g.sizes.end(),
                     [](std::size_t size) { return size >= (1u << 20); });
    const long forecastAt =
        large == g.sizes.end() ? 0 : (large - g.sizes.begin()) + 1;
    const std::size_t liveBefore = g.live.size();
    for (long n = 1; n <= total; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
      kivSetXMLTagAttr(tree, "", "");
      std::size_t live = g.live.size();
      g.sizes.clear();
      g.failAt = n;
      g.armed = true;
      const char* failed = kivXMLToString(tree);
      g.armed = false;
      g.failAt = 0;
      if (n == forecastAt) {
        EXPECT_TRUE(failed != nullptr && expected == failed);
        continue;
      }
      EXPECT_EQ(failed, nullptr);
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
