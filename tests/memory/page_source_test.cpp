// The page allocator: blocks carved from pages, pages given back when their
// last block goes, and trees whose blocks share pages. White-box: it links
// the library's objects and counts every allocation through the hooks, so a
// page left behind or given back twice shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <thread>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "kivxml.h"
#include "memory/frame_pool.h"
#include "memory/large_spare.h"
#include "memory/memory.h"
#include "memory/page_source.h"
#include "memory/reserve_trimmer.h"
#include "paged_document.h"
#include "parse/xml_parser.h"
#include "tree/xml_tag.h"
#include "tree_notation.h"

namespace {

using kivxml::internal::PageSource;

// Blocks and bytes out, counted atomically: trees are freed on two threads.
std::atomic<long> g_blocks{0};
std::atomic<long> g_pages{0};
std::atomic<long> g_pageBytes{0};

void* CountingAllocate(std::size_t size) {
  void* p = std::malloc(size);
  if (p != nullptr) {
    ++g_blocks;
    if (size >= PageSource::kFrame) {
      ++g_pages;
      g_pageBytes += static_cast<long>(size);
    }
  }
  return p;
}

void CountingFree(void* block, std::size_t size) {
  --g_blocks;
  if (size >= PageSource::kFrame) {
    --g_pages;
    g_pageBytes -= static_cast<long>(size);
  }
  std::free(block);
}

const kivxml::internal::AllocatorHooks kCounting = {CountingAllocate,
                                                    CountingFree};

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kivxml::internal::SetAllocatorHooks(&kCounting);
    blocksBefore_ = g_blocks;
  }
  void TearDown() override {
    EXPECT_EQ(g_blocks, blocksBefore_) << "blocks left behind";
    EXPECT_EQ(g_pages, 0) << "pages left behind";
    kivxml::internal::SetDirectBytesForTesting(kivxml::internal::kDirectBytes);
    kivxml::internal::SetAllocatorHooks(nullptr);
  }

 private:
  long blocksBefore_ = 0;
};

struct Taken {
  char* block;
  size_t size;
  bool paged;
};

void GiveBack(const Taken& t) {
  if (t.paged) {
    kivxml::internal::ReturnBlock(t.block);
  } else {
    kivxml::internal::Free(t.block, t.size);
  }
}

// Fills every block with its own byte and then checks them all: blocks that
// overlapped (or ran over a frame's page pointer) would show.
void CheckApart(const std::vector<Taken>& taken) {
  for (size_t i = 0; i < taken.size(); ++i) {
    std::memset(taken[i].block, static_cast<int>(i % 251), taken[i].size);
  }
  for (size_t i = 0; i < taken.size(); ++i) {
    const char want = static_cast<char>(i % 251);
    for (size_t b = 0; b < taken[i].size; ++b) {
      ASSERT_EQ(taken[i].block[b], want) << "block " << i << " byte " << b;
    }
  }
}

TEST_F(PageTest, BlocksComeFromPagesOnceTheSourceIsPastItsDirectBytes) {
  // Sizes around the alignment and around the largest paged block.
  const std::vector<size_t> sizes = {1,
                                     7,
                                     8,
                                     9,
                                     24,
                                     100,
                                     1000,
                                     PageSource::kLargestPaged,
                                     PageSource::kLargestPaged + 1};
  std::vector<Taken> taken;
  size_t directBytes = 0;
  {
    PageSource source;
    // Enough blocks to fill several pages.
    for (int round = 0; round < 600; ++round) {
      for (size_t size : sizes) {
        const kivxml::internal::Block got = source.Take(size);
        char* block = static_cast<char*>(got.at);
        const bool paged = got.paged;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(void*), 0u);
        if (size > PageSource::kLargestPaged) {
          EXPECT_FALSE(paged) << "a block larger than the largest paged one";
        }
        if (!paged && size <= PageSource::kLargestPaged) directBytes += size;
        taken.push_back({block, size, paged});
      }
    }
    ASSERT_GT(g_pages, 1) << "the blocks should span several pages";
    // The first blocks came from Allocate, just enough of them.
    EXPECT_FALSE(taken.front().paged);
    EXPECT_GE(directBytes, kivxml::internal::kDirectBytes);
    EXPECT_LT(directBytes,
              kivxml::internal::kDirectBytes + PageSource::kLargestPaged);
    CheckApart(taken);
    // Half the blocks go back while the source still carves from its page.
    std::mt19937 order(7);
    std::shuffle(taken.begin(), taken.end(), order);
    for (size_t i = 0; i < taken.size() / 2; ++i) GiveBack(taken[i]);
    taken.erase(taken.begin(), taken.begin() + taken.size() / 2);
    EXPECT_GT(g_pages, 0);
  }
  // The source is gone; the pages stay for the blocks still out.
  EXPECT_GT(g_pages, 0);
  for (const Taken& t : taken) GiveBack(t);
}

TEST_F(PageTest, BatchGivesBackRunsOfBlocksAcrossPages) {
  kivxml::internal::SetDirectBytesForTesting(0);
  std::vector<Taken> taken;
  {
    PageSource source;
    for (int i = 0; i < 40000; ++i) {
      const size_t size = 16 + static_cast<size_t>(i % 5) * 24;
      const kivxml::internal::Block got = source.Take(size);
      char* block = static_cast<char*>(got.at);
      const bool paged = got.paged;
      ASSERT_NE(block, nullptr);
      ASSERT_TRUE(paged);
      taken.push_back({block, size, paged});
    }
  }
  CheckApart(taken);
  const long pages = g_pages;
  ASSERT_GT(pages, 2);
  {
    kivxml::internal::ReturnBatch batch;
    // Every other block first, then the rest backwards: runs of every length.
    for (size_t i = 0; i < taken.size(); i += 2) batch.Add(taken[i].block);
    for (size_t i = taken.size() - 1; i < taken.size(); i -= 2) {
      batch.Add(taken[i].block);
    }
    // A run still counted in the batch keeps its page.
    EXPECT_GT(g_pages, 0);
  }
}

TEST_F(PageTest, BlocksFillTheirFramesToWithinABlock) {
  // Each case: the blocks carved in turn, a string's (no alignment) or an
  // aligned one's, until kTotal bytes are asked for. Short strings of odd
  // sizes must not be padded, a long string must leave the next block
  // aligned, and a gap a large block did not fit must take the smaller
  // blocks that follow.
  struct Case {
    const char* what;
    std::vector<size_t> sizes;
    std::vector<bool> strings;
  };
  std::vector<Case> cases = {
      {"records and lists",
       {72, 168, 264, 104, 40, 16, 200},
       {false, false, false, false, false, false, false}},
      {"odd strings", {17, 19, 21, 23, 25}, {true, true, true, true, true}},
      {"records and their strings",
       {72, 17, 168, 23, 264, 19, 104, 40},
       {false, true, false, true, false, true, false, false}},
      {"long strings among records",
       {72, 65, 104, 99, 168, 4000},
       {false, true, false, true, false, true}},
      {"largest blocks among records", {}, {}},
  };
  // A largest block among twenty records of 72 to 264 bytes.
  cases.back().sizes.push_back(PageSource::kLargestPaged);
  cases.back().strings.push_back(false);
  for (size_t i = 0; i < 20; ++i) {
    cases.back().sizes.push_back(72 + 32 * (i % 7));
    cases.back().strings.push_back(false);
  }
  constexpr size_t kTotal = size_t{2} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kivxml::internal::SetDirectBytesForTesting(0);
    // Under the hooks each frame is an allocation of its own.
    const long pagesBefore = g_pages;
    std::vector<Taken> taken;
    size_t asked = 0;
    long frames = 0;
    {
      PageSource source;
      for (size_t i = 0; asked < kTotal; ++i) {
        const size_t size = c.sizes[i % c.sizes.size()];
        const bool string = c.strings[i % c.strings.size()];
        const kivxml::internal::Block got =
            string ? source.TakeBytes(size) : source.Take(size);
        ASSERT_NE(got.at, nullptr);
        ASSERT_TRUE(got.paged);
        if (!string) {
          ASSERT_EQ(reinterpret_cast<uintptr_t>(got.at) % alignof(void*), 0u);
        }
        taken.push_back({static_cast<char*>(got.at), size, true});
        // Only short strings go unpadded.
        asked += string && size <= PageSource::kGroupedBytes
                     ? size
                     : PageSource::Rounded(size);
      }
      frames = g_pages - pagesBefore;
    }
    CheckApart(taken);
    // A header's bytes per frame, a gap smaller than the smallest block in
    // each of the two frames left open, and the two last frames; and where
    // short strings are grouped, less than the longest of them per run.
    size_t longestGrouped = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      if (c.strings[i] && c.sizes[i] <= PageSource::kGroupedBytes) {
        longestGrouped = std::max(longestGrouped, c.sizes[i]);
      }
    }
    size_t usable = PageSource::kFrame - 128;
    usable -= usable * longestGrouped / PageSource::kStringRun;
    EXPECT_LE(frames, static_cast<long>(kTotal / usable + 2));
    for (const Taken& t : taken) GiveBack(t);
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define KIVXML_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVXML_TEST_ASAN 1
#endif
#endif
#if defined(KIVXML_TEST_ASAN)
// The bytes of a page not carved yet are poisoned, so an overrun past the
// last block is caught as one between two heap blocks is.
TEST_F(PageTest, OverrunIntoUncarvedBytesIsCaught) {
  kivxml::internal::SetDirectBytesForTesting(0);
  EXPECT_DEATH(
      {
        PageSource source;
        volatile char* block = static_cast<char*>(source.Take(16).at);
        block[16] = 'x';
      },
      "use-after-poison");
}
#endif

TEST_F(PageTest, EmptySourceTakesNoPage) {
  kivxml::internal::SetDirectBytesForTesting(0);
  { PageSource source; }
  EXPECT_EQ(g_pages, 0);
}

XMLTag* Parse(const std::string& doc, size_t directBytes) {
  kivxml::internal::SetDirectBytesForTesting(directBytes);
  XMLTag* tree = kivXMLFromString(doc.c_str());
  kivxml::internal::SetDirectBytesForTesting(kivxml::internal::kDirectBytes);
  return tree;
}

TEST_F(PageTest, MovedSubtreesOutliveTheTreeTheyCameFrom) {
  const std::string doc = kivtest::PagedDocument(3000);
  kivxml::internal::SetDirectBytesForTesting(0);
  XMLParser* parser = kivCreateXMLParser();
  ASSERT_EQ(
      kivParserXMLBuffer(parser, doc.data(), static_cast<int>(doc.size()), 1),
      1);
  XMLTag* source = kivGetParserXML(parser, 1);
  ASSERT_NE(source, nullptr);
  ASSERT_GT(g_pages, 1);
  // One subtree taken out on its own, and a few moved into another tree.
  XMLTag* alone = kivGetXMLTagSubTag(source, 1500, 1);
  XMLTag* other = kivCreateXMLTag("other");
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(kivAddXMLTagSubTag(other, -1, kivGetXMLTagSubTag(source, i, 0)),
              nullptr);
  }
  const std::string aloneBefore = kivtest::Describe(alone);
  const std::string otherBefore = kivtest::Describe(other);
  const std::string aloneText = kivXMLToString(alone);
  // Gone: the tree and the handle whose pages those subtrees live in.
  kivDeleteXMLTag(source);
  kivDeleteXMLParser(parser);
  EXPECT_GT(g_pages, 0);
  EXPECT_EQ(kivtest::Describe(alone), aloneBefore);
  EXPECT_EQ(kivtest::Describe(other), otherBefore);
  EXPECT_EQ(kivtest::CheckParents(other), "");
  EXPECT_EQ(std::string(kivXMLToString(alone)), aloneText);
  // Edits on the moved blocks: in place, and out of their pages.
  XMLTag* text = kivGetXMLTagSubTag(alone, 1, 0);
  ASSERT_EQ(kivSetXMLTagValue(text, "short"), 1);
  ASSERT_EQ(kivSetXMLTagValue(text, std::string(300, 'v').c_str()), 1);
  ASSERT_EQ(kivSetXMLTagAttr(alone, "note", std::string(90, 'n').c_str()), 1);
  EXPECT_EQ(kivtest::Describe(text), "text\"" + std::string(300, 'v') + "\"");
  kivDeleteXMLTag(alone);
  kivDeleteXMLTag(other);
}

// The element in the middle of a tree, walking down the middle child.
XMLTag* MiddleLeaf(XMLTag* root) {
  XMLTag* tag = root;
  while (kivGetXMLTagSubTagCount(tag) > 0) {
    tag = kivGetXMLTagSubTag(tag, kivGetXMLTagSubTagCount(tag) / 2, 0);
  }
  return tag;
}

// A small element kept from a large tree keeps the frames its own blocks
// live in (its record and value may straddle two), not the tree's memory.
TEST_F(PageTest, AKeptElementHoldsOnlyTheFramesOfItsBlocks) {
  // More than 20 frames of 64 KiB on 32 bits as well.
  const std::string doc = kivtest::PagedDocument(4000);
  XMLTag* tree = Parse(doc, 0);
  ASSERT_NE(tree, nullptr);
  const long treeBytes = g_pageBytes;
  ASSERT_GT(g_pages, 20);
  struct Case {
    const char* what;
    std::function<XMLTag*(XMLTag*)> keep;
  };
  const std::vector<Case> cases = {
      {"a leaf detached",
       [](XMLTag* root) {
         XMLTag* leaf = MiddleLeaf(root);
         XMLTag* parent = kivGetXMLTagParentTag(leaf);
         for (int i = 0; i < kivGetXMLTagSubTagCount(parent); ++i) {
           if (kivGetXMLTagSubTag(parent, i, 0) == leaf) {
             return kivGetXMLTagSubTag(parent, i, 1);
           }
         }
         return static_cast<XMLTag*>(nullptr);
       }},
      {"a record moved into a tree of its own",
       [](XMLTag* root) {
         XMLTag* other = kivCreateXMLTag("other");
         kivAddXMLTagSubTag(other, 0, kivGetXMLTagSubTag(root, 1000, 0));
         return other;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XMLTag* copy = kivCloneXMLTag(tree);
    ASSERT_NE(copy, nullptr);
    XMLTag* kept = c.keep(copy);
    ASSERT_NE(kept, nullptr);
    const std::string before = kivtest::Describe(kept);
    kivDeleteXMLTag(copy);
    // Each frame is an allocation of its own under the hooks, over-sized
    // for its alignment.
    EXPECT_LE(g_pageBytes - treeBytes, long{4 * PageSource::kFrame})
        << "memory of the copy left behind";
    EXPECT_EQ(kivtest::Describe(kept), before);
    kivDeleteXMLTag(kept);
  }
  kivDeleteXMLTag(tree);
}
// The same edits on a tree parsed into pages and one parsed without: the two
// must stay alike after every step.
TEST_F(PageTest, EditsOnPagedTreesMatchEditsOnPlainOnes) {
  struct Edit {
    const char* what;
    std::function<void(XMLTag* root)> apply;
  };
  const std::string longValue(200, 'x');
  auto rec = [](XMLTag* root, int i) { return kivGetXMLTagSubTag(root, i, 0); };
  const std::vector<Edit> edits = {
      {"shorter value",
       [&](XMLTag* r) {
         kivSetXMLTagValue(kivGetXMLTagSubTag(rec(r, 3), 1, 0), "v");
       }},
      {"longer value",
       [&](XMLTag* r) {
         kivSetXMLTagValue(kivGetXMLTagSubTag(rec(r, 4), 1, 0),
                           longValue.c_str());
       }},
      {"value of the same length, in place",
       [&](XMLTag* r) {
         XMLTag* t = kivGetXMLTagSubTag(rec(r, 5), 1, 0);
         std::string v = kivGetXMLTagValue(t);
         std::reverse(v.begin(), v.end());
         kivSetXMLTagValue(t, v.c_str());
       }},
      {"value emptied",
       [&](XMLTag* r) { kivSetXMLTagValue(rec(r, 6), nullptr); }},
      {"attribute replaced, longer",
       [&](XMLTag* r) {
         kivSetXMLTagAttr(rec(r, 7), "note", longValue.c_str());
       }},
      {"attribute added past the parsed room",
       [&](XMLTag* r) { kivAddXMLTagAttr(rec(r, 8), "extra", "attribute"); }},
      {"attribute removed",
       [&](XMLTag* r) { kivDelXMLTagAttr(rec(r, 9), "note"); }},
      {"attribute renamed at a position",
       [&](XMLTag* r) {
         kivSetXMLTagAttrNameValue(rec(r, 10), 1, "renamed-attribute",
                                   "and its value");
       }},
      {"child added to a parsed list",
       [&](XMLTag* r) {
         kivAddXMLTagSubTag(rec(r, 11), 1, kivCreateXMLTag("inserted"));
       }},
      {"child moved between parsed lists",
       [&](XMLTag* r) {
         kivAddXMLTagSubTag(rec(r, 12), -1,
                            kivGetXMLTagSubTag(rec(r, 13), 0, 0));
       }},
      {"first child deleted",
       [&](XMLTag* r) {
         kivDelXMLTagSubTag(rec(r, 14), kivGetXMLTagSubTag(rec(r, 14), 0, 0));
       }},
      {"children cleared",
       [&](XMLTag* r) { kivClearXMLTagSubTag(rec(r, 15)); }},
      {"record deleted from the root",
       [&](XMLTag* r) { kivDelXMLTagSubTag(r, rec(r, 16)); }},
      {"copy appended to the root",
       [&](XMLTag* r) {
         kivAddXMLTagSubTag(r, -1, kivCloneXMLTag(rec(r, 17)));
       }},
      {"text cache built",
       [&](XMLTag* r) { (void)kivXMLToString(rec(r, 18)); }},
  };
  const std::string doc = kivtest::PagedDocument(400);
  XMLTag* plain = Parse(doc, SIZE_MAX);
  XMLTag* paged = Parse(doc, 0);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(paged, nullptr);
  ASSERT_EQ(kivtest::Describe(paged), kivtest::Describe(plain));
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    e.apply(plain);
    e.apply(paged);
    ASSERT_EQ(kivtest::Describe(paged), kivtest::Describe(plain));
  }
  EXPECT_EQ(kivtest::CheckParents(paged), "");
  EXPECT_STREQ(kivXMLToString(paged), kivXMLToString(plain));
  // A copy of a paged tree takes pages of its own and matches too.
  XMLTag* copy = kivCloneXMLTag(paged);
  kivDeleteXMLTag(paged);
  EXPECT_EQ(kivtest::Describe(copy), kivtest::Describe(plain));
  kivDeleteXMLTag(copy);
  kivDeleteXMLTag(plain);
}

// Runs both functions at the same time on two threads.
void RunTogether(const std::function<void()>& a,
                 const std::function<void()>& b) {
  std::atomic<int> ready{0};
  auto wrap = [&ready](const std::function<void()>& f) {
    ++ready;
    while (ready.load() < 2) {
    }
    f();
  };
  std::thread thread([&] { wrap(a); });
  wrap(b);
  thread.join();
}

TEST_F(PageTest, TreesSharingPagesAreFreedOnTwoThreads) {
  const std::string doc = kivtest::PagedDocument(2000);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    kivxml::internal::SetDirectBytesForTesting(0);
    XMLParser* parser = kivCreateXMLParser();
    ASSERT_EQ(
        kivParserXMLBuffer(parser, doc.data(), static_cast<int>(doc.size()), 1),
        1);
    XMLTag* first = kivGetParserXML(parser, 1);
    ASSERT_NE(first, nullptr);
    // Every other record moves to a second tree: nearly every page holds
    // blocks of both. The parser handle still holds its last page.
    XMLTag* second = kivCreateXMLTag("second");
    for (int i = 0; i < 1000; ++i) {
      kivAddXMLTagSubTag(second, -1, kivGetXMLTagSubTag(first, i, 0));
    }
    XMLTag* copy = kivCloneXMLTag(second);
    if (round % 2 == 0) {
      RunTogether([&] { kivDeleteXMLTag(first); },
                  [&] { kivDeleteXMLTag(second); });
      kivDeleteXMLParser(parser);
    } else {
      RunTogether(
          [&] {
            kivDeleteXMLTag(first);
            kivDeleteXMLParser(parser);
          },
          [&] {
            kivSetXMLTagValue(kivGetXMLTagSubTag(second, 0, 0), "edited");
            kivDeleteXMLTag(second);
          });
    }
    EXPECT_GT(g_pages, 0) << "the copy's frames and those it shares stay";
    kivDeleteXMLTag(copy);
    EXPECT_EQ(g_pages, 0);
  }
}

// A deep copy shares the long strings the source keeps in frames; every
// change on either side moves a string out first, so the two stay apart
// whichever is edited or freed first, on one thread or two.
TEST_F(PageTest, ACopySharesPagedStringsAndStaysIndependent) {
  struct Edit {
    const char* what;
    std::function<void(XMLTag* record)> apply;
  };
  auto text = [](XMLTag* record) { return kivGetXMLTagSubTag(record, 1, 0); };
  const std::vector<Edit> edits = {
      {"value of the same length (written in place once)",
       [&](XMLTag* r) {
         std::string v = kivGetXMLTagValue(text(r));
         std::reverse(v.begin(), v.end());
         kivSetXMLTagValue(text(r), v.c_str());
       }},
      {"shorter value", [&](XMLTag* r) { kivSetXMLTagValue(text(r), "v"); }},
      {"longer value",
       [&](XMLTag* r) {
         kivSetXMLTagValue(text(r), std::string(300, 'w').c_str());
       }},
      {"value emptied", [&](XMLTag* r) { kivSetXMLTagValue(text(r), ""); }},
      {"attribute of the same length",
       [&](XMLTag* r) {
         std::string v = kivGetXMLTagAttr(r, "note");
         v[0] = 'A';
         kivSetXMLTagAttr(r, "note", v.c_str());
       }},
      {"attribute renamed at its position",
       [&](XMLTag* r) {
         kivSetXMLTagAttrNameValue(r, 1, "renamed-attribute", "x");
       }},
      {"attribute removed", [&](XMLTag* r) { kivDelXMLTagAttr(r, "note"); }},
      {"attributes cleared", [&](XMLTag* r) { kivClearXMLTagAttr(r); }},
  };
  const std::string doc = kivtest::PagedDocument(400);
  for (const Edit& e : edits) {
    for (int order = 0; order < 4; ++order) {
      // order bit 0: the copy is edited (else the source); bit 1: the
      // edited tree is freed first.
      SCOPED_TRACE(std::string(e.what) + ", order " + std::to_string(order));
      XMLTag* source = Parse(doc, 0);
      ASSERT_NE(source, nullptr);
      XMLTag* copy = kivCloneXMLTag(source);
      ASSERT_NE(copy, nullptr);
      const char* sourceValue =
          kivGetXMLTagValue(text(kivGetXMLTagSubTag(source, 7, 0)));
      ASSERT_EQ(kivGetXMLTagValue(text(kivGetXMLTagSubTag(copy, 7, 0))),
                sourceValue)
          << "the copy shares the paged value";
      XMLTag* edited = (order & 1) != 0 ? copy : source;
      XMLTag* other = (order & 1) != 0 ? source : copy;
      const std::string otherBefore = kivtest::Describe(other);
      XMLTag* record = kivGetXMLTagSubTag(edited, 7, 0);
      e.apply(record);
      const std::string editedAfter = kivtest::Describe(record);
      EXPECT_EQ(kivtest::Describe(other), otherBefore);
      if ((order & 2) != 0) {
        kivDeleteXMLTag(edited);
        EXPECT_EQ(kivtest::Describe(other), otherBefore);
        kivDeleteXMLTag(other);
      } else {
        kivDeleteXMLTag(other);
        EXPECT_EQ(kivtest::Describe(record), editedAfter);
        kivDeleteXMLTag(edited);
      }
    }
  }
  // A copy of a copy, the three freed on three threads at once.
  XMLTag* source = Parse(doc, 0);
  XMLTag* copy = kivCloneXMLTag(source);
  XMLTag* copyOfCopy = kivCloneXMLTag(copy);
  const std::string want = kivtest::Describe(source);
  EXPECT_EQ(kivtest::Describe(copyOfCopy), want);
  std::thread third([&] { kivDeleteXMLTag(copyOfCopy); });
  RunTogether([&] { kivDeleteXMLTag(source); }, [&] { kivDeleteXMLTag(copy); });
  third.join();
}

// A copy that runs out of memory half-way through an attribute (its name
// shared, its value to be copied) must not give back the shared name before
// the copy's count of it is in: when that name is the only live block of
// its frame, the frame would go while the source still reads it. The value
// is an edited one of 5,000 bytes, the one allocation of that size.
void* FailingAtTheValue(std::size_t size) {
  return size == 5001 ? nullptr : CountingAllocate(size);
}
const kivxml::internal::AllocatorHooks kFailingAtTheValue = {FailingAtTheValue,
                                                             CountingFree};

TEST_F(PageTest, ACopyFailingInAnAttributeLeavesTheSourcesFrames) {
  const std::string name(200, 'n');
  // Fillers until the long name starts a frame of its own: nothing is
  // carved after it (the root's list of over 4 KiB is allocated).
  XMLTag* source = nullptr;
  XMLTag* last = nullptr;
  for (int fillers = 600; fillers < 1400 && last == nullptr; ++fillers) {
    std::string doc = "<r>";
    for (int i = 0; i < fillers; ++i) doc += "<f/>";
    doc += "<e " + name + "=\"v\"/></r>";
    source = Parse(doc, 0);
    ASSERT_NE(source, nullptr);
    XMLTag* e = kivGetXMLTagSubTag(source, fillers, 0);
    if (kivxml::internal::PageOf(kivGetXMLTagAttrName(e, 0)) !=
        kivxml::internal::PageOf(e)) {
      last = e;
    } else {
      kivDeleteXMLTag(source);
    }
  }
  ASSERT_NE(last, nullptr) << "no filler count put the name in a frame alone";
  ASSERT_TRUE(
      kivSetXMLTagAttr(last, name.c_str(), std::string(5000, 'w').c_str()));
  const std::string before = kivtest::Describe(source);
  const long pages = g_pages;
  kivxml::internal::SetAllocatorHooks(&kFailingAtTheValue);
  XMLTag* copy = kivCloneXMLTag(source);
  kivxml::internal::SetAllocatorHooks(&kCounting);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(g_pages, pages) << "a frame went back while the source used it";
  EXPECT_TRUE(kivtest::Describe(source) == before) << "the source changed";
  // The count of the name's frame is whole: a copy now, then both freed.
  copy = kivCloneXMLTag(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(kivtest::Describe(copy) == before) << "the copy differs";
  kivDeleteXMLTag(copy);
  EXPECT_TRUE(kivtest::Describe(source) == before) << "the source changed";
  kivDeleteXMLTag(source);
}

}  // namespace

// ---- Trees freed whole ----
//
// A parse fed a large first piece gathers its blocks as one set of frames,
// which the root's free gives back without reading a record. Every change
// keeps that so: blocks from Allocate are listed with their record, blocks
// given back early are counted off their frames, a subtree that leaves takes
// its blocks with it and one that joins from elsewhere is listed. A slip
// leaves a block behind, frees one twice, or frees the frames under a
// subtree that lives on (the fixture's counts, the descriptions kept, and
// the sanitizers show each).

bool Whole(XMLTag* root) {
  return XMLTag::FreedWholeForTesting(root);
}

// PagedDocument with a value and an attribute over the largest paged block,
// which the set lists.
std::string DocumentWithLargeBlocks(int records) {
  const std::string doc = kivtest::PagedDocument(records);
  const std::string large = "<large at=\"" + std::string(5000, 'a') + "\">" +
                            std::string(PageSource::kLargestPaged + 100, 'v') +
                            "</large>";
  const size_t end = doc.rfind("</");
  return doc.substr(0, end) + large + doc.substr(end);
}

TEST_F(PageTest, EveryExportKeepsAWholeTreeFreedWhole) {
  struct Change {
    const char* what;
    // Changes the tree; returns a tree of its own that must outlive it
    // (null if none).
    std::function<XMLTag*(XMLTag* root)> apply;
    // Whether the tree reads as before (nothing but reading or copying).
    bool unchanged;
  };
  auto rec = [](XMLTag* root, int i) { return kivGetXMLTagSubTag(root, i, 0); };
  auto text = [&](XMLTag* root, int i) {
    return kivGetXMLTagSubTag(rec(root, i), 1, 0);
  };
  auto none = static_cast<XMLTag*>(nullptr);
  const std::string longValue(300, 'x');
  const std::vector<Change> changes = {
      {"nothing but reading",
       [&](XMLTag* r) {
         (void)kivGetXMLTagAttr(rec(r, 3), "note");
         (void)kivGetXMLTagValue(text(r, 3));
         (void)kivGetXMLTagName(text(r, 3));
         (void)kivGetXMLTagParentTag(text(r, 3));
         (void)kivGetXMLTagSubTagCount(rec(r, 3));
         const int count = kivGetXMLTagAttrCount(rec(r, 3));
         (void)kivGetXMLTagAttrName(rec(r, 3), count - 1);
         (void)kivGetXMLTagAttrValue(rec(r, 3), count - 1);
         return none;
       },
       false},
      {"a copy made (it shares the tree's strings)",
       [&](XMLTag* r) { return kivCloneXMLTag(r); }, true},
      {"a copy of a subtree made",
       [&](XMLTag* r) { return kivCloneXMLTag(rec(r, 5)); }, true},
      {"a copy made after the root's text was built",
       [&](XMLTag* r) {
         (void)kivXMLToString(r);
         return kivCloneXMLTag(r);
       },
       false},
      {"value set, longer",
       [&](XMLTag* r) {
         kivSetXMLTagValue(text(r, 4), longValue.c_str());
         return none;
       },
       false},
      {"value emptied",
       [&](XMLTag* r) {
         kivSetXMLTagValue(text(r, 4), nullptr);
         return none;
       },
       false},
      {"attribute set",
       [&](XMLTag* r) {
         kivSetXMLTagAttr(rec(r, 4), "note", longValue.c_str());
         return none;
       },
       false},
      {"attribute added past the parsed room",
       [&](XMLTag* r) {
         kivAddXMLTagAttr(rec(r, 4), "extra", "attribute");
         return none;
       },
       false},
      {"attributes added up to an index",
       [&](XMLTag* r) {
         for (int i = 0; i < 30; ++i) {
           kivAddXMLTagAttr(rec(r, 4), ("a" + std::to_string(i)).c_str(), "v");
         }
         return none;
       },
       false},
      {"attribute renamed at its position",
       [&](XMLTag* r) {
         kivSetXMLTagAttrNameValue(rec(r, 4), 1, "renamed-attribute", "v");
         return none;
       },
       false},
      {"attribute removed",
       [&](XMLTag* r) {
         kivDelXMLTagAttr(rec(r, 4), "note");
         return none;
       },
       false},
      {"attribute removed at its position",
       [&](XMLTag* r) {
         kivRemoveXMLTagAttr(rec(r, 4), 0);
         return none;
       },
       false},
      {"attributes cleared",
       [&](XMLTag* r) {
         kivClearXMLTagAttr(rec(r, 4));
         return none;
       },
       false},
      {"the large attribute cleared",
       [&](XMLTag* r) {
         kivClearXMLTagAttr(rec(r, kivGetXMLTagSubTagCount(r) - 1));
         return none;
       },
       false},
      {"text cache built",
       [&](XMLTag* r) {
         (void)kivXMLToString(rec(r, 4));
         return none;
       },
       false},
      {"text cache of the root built",
       [&](XMLTag* r) {
         (void)kivXMLToString(r);
         return none;
       },
       false},
      {"new child added (the list grows)",
       [&](XMLTag* r) {
         kivAddXMLTagSubTag(rec(r, 4), 0, kivCreateXMLTag("new"));
         return none;
       },
       false},
      {"subtree of another tree moved in",
       [&](XMLTag* r) {
         XMLTag* other = kivXMLFromString("<o><in>moved in</in></o>");
         kivAddXMLTagSubTag(rec(r, 4), -1, kivGetXMLTagSubTag(other, 0, 0));
         return other;
       },
       false},
      {"subtree moved within the tree",
       [&](XMLTag* r) {
         kivAddXMLTagSubTag(rec(r, 4), -1, text(r, 6));
         return none;
       },
       false},
      {"subtree detached",
       [&](XMLTag* r) { return kivGetXMLTagSubTag(r, 7, 1); }, false},
      {"subtree detached, then edited and written",
       [&](XMLTag* r) {
         XMLTag* out = kivGetXMLTagSubTag(r, 7, 1);
         kivSetXMLTagValue(kivGetXMLTagSubTag(out, 1, 0), longValue.c_str());
         kivSetXMLTagAttr(out, "note", longValue.c_str());
         (void)kivXMLToString(out);
         return out;
       },
       false},
      {"subtree detached and put back elsewhere",
       [&](XMLTag* r) {
         XMLTag* out = kivGetXMLTagSubTag(r, 7, 1);
         kivAddXMLTagSubTag(rec(r, 2), 0, out);
         kivSetXMLTagValue(kivGetXMLTagSubTag(out, 1, 0), longValue.c_str());
         return none;
       },
       false},
      {"an edited record detached with its parent",
       [&](XMLTag* r) {
         kivSetXMLTagValue(text(r, 7), longValue.c_str());
         (void)kivXMLToString(rec(r, 7));
         return kivGetXMLTagSubTag(r, 7, 1);
       },
       false},
      {"a new child added, then its parent deleted",
       [&](XMLTag* r) {
         kivAddXMLTagSubTag(rec(r, 7), 0, kivCreateXMLTag("new"));
         kivDelXMLTagSubTag(r, rec(r, 7));
         return none;
       },
       false},
      {"a parser's document element adopted",
       [&](XMLTag* r) {
         XMLParser* parser = kivCreateXMLParser();
         const std::string other = kivtest::PagedDocument(100);
         EXPECT_EQ(kivParserXMLBuffer(parser, other.data(),
                                      static_cast<int>(other.size()), 1),
                   1);
         XMLTag* lent = kivGetParserXML(parser, 0);
         EXPECT_TRUE(Whole(lent));
         kivAddXMLTagSubTag(rec(r, 3), 0, lent);
         // It stays whole under the other tree, and goes with it.
         EXPECT_TRUE(Whole(lent));
         kivSetXMLTagValue(kivGetXMLTagSubTag(lent, 0, 0), "edited");
         kivDeleteXMLParser(parser);
         return none;
       },
       false},
      {"edits in many places (fewer than the set lists)",
       [&](XMLTag* r) {
         for (int i = 0; i < 10; ++i) {
           kivSetXMLTagValue(text(r, i), longValue.c_str());
           kivSetXMLTagAttr(rec(r, i), "note", "n");
           (void)kivXMLToString(rec(r, i));
           kivAddXMLTagSubTag(rec(r, i + 1), -1, text(r, i));
         }
         return none;
       },
       false},
      {"subtree with the large blocks detached",
       [&](XMLTag* r) {
         return kivGetXMLTagSubTag(r, kivGetXMLTagSubTagCount(r) - 1, 1);
       },
       false},
      {"subtree moved out to another tree",
       [&](XMLTag* r) {
         XMLTag* other = kivCreateXMLTag("other");
         kivAddXMLTagSubTag(other, 0, rec(r, 8));
         return other;
       },
       false},
      {"child deleted",
       [&](XMLTag* r) {
         kivDelXMLTagSubTag(rec(r, 9), kivGetXMLTagSubTag(rec(r, 9), 0, 0));
         return none;
       },
       false},
      {"subtree deleted through its handle",
       [&](XMLTag* r) {
         kivDeleteXMLTag(rec(r, 9));
         return none;
       },
       false},
      {"children cleared",
       [&](XMLTag* r) {
         kivClearXMLTagSubTag(rec(r, 10));
         return none;
       },
       false},
      {"the root's children cleared",
       [&](XMLTag* r) {
         kivClearXMLTagSubTag(r);
         return none;
       },
       false},
      {"the whole tree moved under another root",
       [&](XMLTag* r) {
         XMLTag* other = kivCreateXMLTag("other");
         kivAddXMLTagSubTag(other, 0, r);
         return other;
       },
       false},
  };
  const std::string doc = DocumentWithLargeBlocks(400);
  for (const Change& c : changes) {
    for (int order = 0; order < 2; ++order) {
      // order 1: what the change kept is freed before the tree.
      SCOPED_TRACE(std::string(c.what) + ", order " + std::to_string(order));
      XMLTag* tree = kivXMLFromString(doc.c_str());
      ASSERT_NE(tree, nullptr);
      ASSERT_TRUE(Whole(tree)) << "a parse in one piece is gathered whole";
      const std::string before = kivtest::Describe(tree);
      XMLTag* kept = c.apply(tree);
      EXPECT_TRUE(Whole(tree));
      const bool treeMovedAway =
          kept != nullptr && kivGetXMLTagParentTag(tree) == kept;
      if (c.unchanged) {
        EXPECT_EQ(kivtest::Describe(tree), before);
      }
      const std::string keptBefore =
          kept == nullptr ? "" : kivtest::Describe(kept);
      if (order == 1 && kept != nullptr) {
        kivDeleteXMLTag(kept);
        kept = nullptr;
      }
      if (!treeMovedAway) kivDeleteXMLTag(tree);
      if (kept != nullptr) {
        EXPECT_EQ(kivtest::Describe(kept), keptBefore);
        EXPECT_EQ(kivtest::CheckParents(kept), "");
        kivDeleteXMLTag(kept);
      }
    }
  }
}

// How the tree was made decides whether it is gathered; whichever it is,
// it is freed without leaving anything behind.
TEST_F(PageTest, OnlyTreesParsedFromALargeFirstPieceAreFreedWhole) {
  const std::string doc = DocumentWithLargeBlocks(400);
  auto feed = [](const std::string& d, size_t piece) {
    XMLParser* parser = kivCreateXMLParser();
    bool ok = true;
    for (size_t at = 0; ok && at < d.size(); at += piece) {
      const size_t n = std::min(piece, d.size() - at);
      ok = kivParserXMLBuffer(parser, d.data() + at, static_cast<int>(n),
                              at + n == d.size()) == 1;
    }
    XMLTag* tree = ok ? kivGetParserXML(parser, 1) : nullptr;
    kivDeleteXMLParser(parser);
    return tree;
  };
  std::string wide = "<wide";
  for (int i = 0; i < 30; ++i) wide += " a" + std::to_string(i) + "=\"v\"";
  wide += "/>";
  const size_t end = doc.rfind("</");
  struct Case {
    const char* what;
    std::function<XMLTag*()> make;
    bool whole;
  };
  const std::vector<Case> cases = {
      {"one string", [&] { return kivXMLFromString(doc.c_str()); }, true},
      {"pieces of 64 KiB", [&] { return feed(doc, size_t{64} << 10); }, true},
      {"a first piece of the direct bytes exactly",
       [&] { return feed(doc, kivxml::internal::kDirectBytes); }, true},
      {"small pieces", [&] { return feed(doc, 1000); }, false},
      {"a small document", [&] { return kivXMLFromString("<a><b>t</b></a>"); },
       false},
      // The bound in force decides, not the constant: the fuzz build's is 0.
      {"small pieces under a direct bound of 0",
       [&] {
         kivxml::internal::SetDirectBytesForTesting(0);
         XMLTag* tree = feed(doc, 1000);
         kivxml::internal::SetDirectBytesForTesting(
             kivxml::internal::kDirectBytes);
         return tree;
       },
       true},
      {"a small document under a direct bound of 0",
       [&] { return Parse("<a><b>t</b></a>", 0); }, true},
      {"with a wide element (its index is a block of its own)",
       [&] {
         return kivXMLFromString(
             (doc.substr(0, end) + wide + doc.substr(end)).c_str());
       },
       true},
      {"with the large value spilled in two runs",
       [&] {
         kivxml::internal::SetTextSpillBoundForTesting(200);
         XMLTag* tree = kivXMLFromString(doc.c_str());
         kivxml::internal::SetTextSpillBoundForTesting(
             kivxml::internal::ByteString::kMaxSize);
         return tree;
       },
       true},
      {"a copy",
       [&] {
         XMLTag* source = kivXMLFromString(doc.c_str());
         XMLTag* copy = kivCloneXMLTag(source);
         kivDeleteXMLTag(source);
         return copy;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XMLTag* tree = c.make();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Whole(tree), c.whole);
    kivDeleteXMLTag(tree);
    EXPECT_EQ(g_pages, 0);
  }
}

// The parser's hold on the document element: a lent root freed by its
// caller or by a failing piece, or adopted into another tree.
TEST_F(PageTest, ALentRootIsFreedWholeWhereverItGoes) {
  const std::string doc = kivtest::PagedDocument(400);
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE("case " + std::to_string(how));
    XMLParser* parser = kivCreateXMLParser();
    ASSERT_EQ(
        kivParserXMLBuffer(parser, doc.data(), static_cast<int>(doc.size()), 0),
        1);
    XMLTag* root = kivGetParserXML(parser, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(Whole(root));
    XMLTag* other = nullptr;
    if (how == 0) {
      kivDeleteXMLTag(root);
    } else if (how == 1) {
      // Junk after the document element: the parser frees what it lent.
      EXPECT_EQ(kivParserXMLBuffer(parser, "<junk/>", 7, 1), 0);
    } else {
      other = kivCreateXMLTag("other");
      ASSERT_EQ(kivAddXMLTagSubTag(other, 0, root), root);
      // A whole tree hung into another stays whole and goes with it.
      EXPECT_TRUE(Whole(root));
    }
    EXPECT_EQ(kivGetParserXML(parser, 0), nullptr);
    kivDeleteXMLParser(parser);
    if (other != nullptr) {
      EXPECT_EQ(kivtest::CheckParents(other), "");
      kivDeleteXMLTag(other);
    }
    EXPECT_EQ(g_pages, 0);
  }
}

// A parse that fails half-way, in one call or in pieces, frees what it
// built record by record.
TEST_F(PageTest, AParseThatFailsLeavesNothingOfItsSet) {
  const std::string doc = DocumentWithLargeBlocks(400);
  const std::vector<std::string> broken = {
      doc.substr(0, doc.size() / 2) + "</wrong>",
      doc.substr(0, doc.size() - 5) + "<",
      doc + "<second-root/>",
  };
  for (const std::string& d : broken) {
    EXPECT_EQ(kivXMLFromString(d.c_str()), nullptr);
    XMLParser* parser = kivCreateXMLParser();
    const size_t half = d.size() / 2;
    EXPECT_EQ(kivParserXMLBuffer(parser, d.data(), static_cast<int>(half), 0),
              1);
    EXPECT_EQ(kivParserXMLBuffer(parser, d.data() + half,
                                 static_cast<int>(d.size() - half), 1),
              0);
    kivDeleteXMLParser(parser);
    EXPECT_EQ(g_pages, 0);
  }
}

// A copy shares the whole tree's strings; whichever goes first, on either
// thread, the other stays as it was and nothing is left at the end.
TEST_F(PageTest, AWholeTreeAndItsCopyAreFreedOnTwoThreads) {
  const std::string doc = DocumentWithLargeBlocks(400);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    XMLTag* tree = kivXMLFromString(doc.c_str());
    ASSERT_NE(tree, nullptr);
    XMLTag* copy = kivCloneXMLTag(tree);
    XMLTag* copyOfCopy = kivCloneXMLTag(copy);
    ASSERT_TRUE(Whole(tree));
    const std::string expected = kivtest::Describe(copyOfCopy);
    RunTogether([&] { kivDeleteXMLTag(tree); },
                [&] {
                  if (round % 2 == 0) {
                    kivDeleteXMLTag(copy);
                  } else {
                    EXPECT_EQ(kivtest::Describe(copy), expected);
                  }
                });
    if (round % 2 != 0) kivDeleteXMLTag(copy);
    EXPECT_EQ(kivtest::Describe(copyOfCopy), expected);
    kivDeleteXMLTag(copyOfCopy);
    EXPECT_EQ(g_pages, 0);
  }
}

namespace {

// Fails the allocation `g_failAt` counts down to, once.
std::atomic<long> g_failAt{-1};
void* FailingOnce(std::size_t size) {
  if (g_failAt.fetch_sub(1) == 0) return nullptr;
  return CountingAllocate(size);
}
const kivxml::internal::AllocatorHooks kFailingOnce = {FailingOnce,
                                                       CountingFree};

}  // namespace

// The bookkeeping that keeps a tree whole allocates (the set's list of
// records, the walk of a subtree that leaves): memory running out there
// must leave a tree that is still freed exactly, whole or record by record.
// Every allocation of a run of edits is failed once in turn.
TEST_F(PageTest, RunningOutOfMemoryForTheBookkeepingLeavesTreesExact) {
  const std::string doc = DocumentWithLargeBlocks(200);
  const std::string longValue(300, 'y');
  auto edits = [&](XMLTag* r) {
    XMLTag* out = kivGetXMLTagSubTag(r, 3, 1);
    for (int i = 0; i < 24; ++i) {
      XMLTag* rec = kivGetXMLTagSubTag(r, i, 0);
      kivSetXMLTagValue(kivGetXMLTagSubTag(rec, 1, 0), longValue.c_str());
      kivSetXMLTagAttr(rec, "note", longValue.c_str());
      (void)kivXMLToString(rec);
      XMLTag* made = kivCreateXMLTag("new");
      if (kivAddXMLTagSubTag(rec, 0, made) == nullptr) kivDeleteXMLTag(made);
    }
    // Refused for want of memory, it stays the caller's.
    if (kivAddXMLTagSubTag(kivGetXMLTagSubTag(r, 5, 0), 0, out) == nullptr) {
      kivDeleteXMLTag(out);
    }
    kivDelXMLTagSubTag(r, kivGetXMLTagSubTag(r, 6, 0));
    return kivGetXMLTagSubTag(r, 7, 1);
  };
  bool failed = true;
  for (long n = 0; failed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    XMLTag* tree = kivXMLFromString(doc.c_str());
    ASSERT_NE(tree, nullptr);
    g_failAt = n;
    kivxml::internal::SetAllocatorHooks(&kFailingOnce);
    XMLTag* kept = edits(tree);
    kivxml::internal::SetAllocatorHooks(&kCounting);
    failed = g_failAt < 0;
    g_failAt = -1;
    ASSERT_EQ(kivtest::CheckParents(tree), "");
    const std::string keptBefore =
        kept == nullptr ? "" : kivtest::Describe(kept);
    kivDeleteXMLTag(tree);
    if (kept != nullptr) {
      EXPECT_EQ(kivtest::Describe(kept), keptBefore);
      kivDeleteXMLTag(kept);
    }
    ASSERT_EQ(g_pages, 0);
  }
}

// A copy shares its source's built caches: the two trees, on two threads,
// ask for their texts, empty them and go, in either order.
TEST_F(PageTest, TreesSharingCachesAreUsedAndFreedOnTwoThreads) {
  const std::string doc = kivtest::PagedDocument(300);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    XMLTag* source = kivXMLFromString(doc.c_str());
    ASSERT_NE(source, nullptr);
    const std::string text = kivXMLToString(source);
    for (int i = 0; i < 20; ++i) {
      (void)kivXMLToString(kivGetXMLTagSubTag(source, i, 0));
    }
    XMLTag* copy = kivCloneXMLTag(source);
    auto use = [&text, round](XMLTag* tree, bool first) {
      if ((round % 2 == 0) == first) {
        EXPECT_EQ(kivXMLToString(tree), text);
      }
      for (int i = 0; i < 20; ++i) {
        XMLTag* child = kivGetXMLTagSubTag(tree, i, 0);
        (void)kivXMLToString(child);
        if (i % 2 == 0) kivSetXMLTagAttr(child, "note", "changed");
      }
      kivSetXMLTagValue(tree, "emptied");
      EXPECT_NE(std::string(kivXMLToString(tree)), text);
      if (round >= 2) kivDeleteXMLTag(tree);
    };
    RunTogether([&] { use(source, true); }, [&] { use(copy, false); });
    if (round < 2) {
      kivDeleteXMLTag(copy);
      kivDeleteXMLTag(source);
    }
    EXPECT_EQ(g_pages, 0);
  }
}

// Past a few listed records per frame the walk frees a tree for less than
// the set would: the set ends, and the tree is freed record by record,
// exactly.
TEST_F(PageTest, EditsPastTheListsBoundAreFreedByTheWalk) {
  XMLTag* tree = kivXMLFromString(DocumentWithLargeBlocks(400).c_str());
  ASSERT_NE(tree, nullptr);
  const int count = kivGetXMLTagSubTagCount(tree);
  int edited = 0;
  for (; edited < count && Whole(tree); ++edited) {
    kivSetXMLTagValue(kivGetXMLTagSubTag(tree, edited, 0), "edited");
  }
  EXPECT_FALSE(Whole(tree)) << "every record edited, and still listed";
  EXPECT_GT(edited, 64) << "the set ended before the bound";
  for (int i = 0; i < edited; ++i) {
    EXPECT_STREQ(kivGetXMLTagValue(kivGetXMLTagSubTag(tree, i, 0)), "edited");
  }
  kivDeleteXMLTag(tree);
}
