// The frame pool's reserve and the spare large block: what a teardown keeps
// for the next parse, and what goes back to the system, when and on which
// thread. White-box: it links the library's objects.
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

#include "checkers.h"
#include "kivxml.h"
#include "memory/block_cache.h"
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

// What the reserve may hold right after a teardown.
size_t ReserveBoundNow(const kivxml::internal::FrameCounts& counts) {
  const size_t floor = kivxml::internal::kReserveFloor / PageSource::kFrame;
  const size_t share = kivxml::internal::TrimmerEnabled()
                           ? counts.mostInUse
                           : counts.mostInUse / kivxml::internal::kReserveShare;
  return std::max(floor, share);
}

// Without hooks frames come from the pool: a tree's frames wait in the
// reserve once it is freed, and the next parse takes them again.
TEST(FrameReserve, AParseAfterAFreeFindsTheFramesOfTheTreeBefore) {
  kivxml::internal::PauseTrimmerForTesting(true);
  kivxml::internal::FreeReserve();
  // More than 20 frames of 64 KiB on 32 bits as well.
  const std::string doc = kivtest::PagedDocument(4000);
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  const kivxml::internal::FrameCounts parsed =
      kivxml::internal::FrameCountsForTesting();
  EXPECT_EQ(parsed.reserved, 0u);
  ASSERT_GT(parsed.inUse, 20u);
  kivDeleteXMLTag(tree);
  const kivxml::internal::FrameCounts freed =
      kivxml::internal::FrameCountsForTesting();
  EXPECT_EQ(freed.inUse, 0u);
  // Kept: all of it, up to the larger of the floor and the peak (a share of
  // it where nothing trims later).
  EXPECT_EQ(freed.reserved, std::min(parsed.inUse, ReserveBoundNow(freed)));
  tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  const kivxml::internal::FrameCounts again =
      kivxml::internal::FrameCountsForTesting();
  EXPECT_EQ(again.inUse, parsed.inUse);
  EXPECT_EQ(again.reserved,
            freed.reserved > parsed.inUse ? freed.reserved - parsed.inUse : 0u)
      << "the second parse takes the reserve first";
  kivDeleteXMLTag(tree);
  kivxml::internal::FreeReserve();
  EXPECT_EQ(kivxml::internal::FrameCountsForTesting().reserved, 0u);
  kivxml::internal::PauseTrimmerForTesting(false);
}

#if !defined(_WIN32)
// A tree larger than the lasting bound: right after its free the reserve
// holds all of it, so the next parse faults nothing in; once nobody takes
// from it for a while, it shrinks to the lasting bound on its own, without
// a call.
TEST(FrameReserve, WhatIsPastTheLastingBoundGoesBackAfterAWhile) {
  kivxml::internal::FreeReserve();
  kivxml::internal::SetReserveFloorForTesting(0);
  const std::string doc = kivtest::PagedDocument(3000);
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  const size_t inUse = kivxml::internal::FrameCountsForTesting().inUse;
  kivDeleteXMLTag(tree);
  const kivxml::internal::FrameCounts freed =
      kivxml::internal::FrameCountsForTesting();
  EXPECT_GT(freed.reserved, freed.mostInUse / kivxml::internal::kReserveShare);
  EXPECT_LE(freed.reserved, inUse);
  // Polled, with a bound that only a trimmer that never runs can miss.
  size_t reserved = freed.reserved;
  for (int i = 0;
       i < 600 && reserved > freed.mostInUse / kivxml::internal::kReserveShare;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reserved = kivxml::internal::FrameCountsForTesting().reserved;
  }
  EXPECT_LE(reserved, freed.mostInUse / kivxml::internal::kReserveShare);
  kivxml::internal::SetReserveFloorForTesting(kivxml::internal::kReserveFloor);
  kivxml::internal::FreeReserve();
}

// A fork while the trimmer runs: the child gets the pool unlocked and works
// without a trimmer of its own (it trims at once instead, and starts no
// thread).
TEST(FrameReserve, AChildOfAForkParsesAndFrees) {
  if (kivtest::kUnderSanitizer) {
    // The fork comes as the trimmer's thread starts, which may be inside
    // the checker's own malloc, whose lock no handler holds across fork.
    GTEST_SKIP() << "a checker's malloc is not safe across fork";
  }
  kivxml::internal::SetReserveFloorForTesting(0);
  const std::string doc = kivtest::PagedDocument(3000);
  for (int round = 0; round < 20; ++round) {
    XMLTag* tree = kivXMLFromString(doc.c_str());
    ASSERT_NE(tree, nullptr);
    kivDeleteXMLTag(tree);  // asks for a trim: the thread runs now
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      XMLTag* again = kivXMLFromString(doc.c_str());
      const bool ok =
          again != nullptr && kivGetXMLTagSubTagCount(again) == 3000;
      kivDeleteXMLTag(again);
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
  }
  kivxml::internal::SetReserveFloorForTesting(kivxml::internal::kReserveFloor);
  kivxml::internal::FreeReserve();
}
#endif

// Trees whose frames go to the reserve, back to the system whole and in
// runs, on four threads at once, with moved subtrees and shared strings
// across them; no floor, so that the reserve fills and overflows all the
// time. Run under ThreadSanitizer too.
TEST(FrameReserve, ThreadsTakeAndGiveBackFramesTogether) {
  kivxml::internal::FreeReserve();
  kivxml::internal::SetReserveFloorForTesting(0);
  const std::string doc = kivtest::PagedDocument(1500);
  XMLTag* shared = kivXMLFromString(doc.c_str());
  ASSERT_NE(shared, nullptr);
  const std::string want = kivtest::Describe(shared);
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        XMLTag* tree = kivXMLFromString(doc.c_str());
        XMLTag* copy = kivCloneXMLTag(shared);
        if (tree == nullptr || copy == nullptr) {
          failures[t] = "out of memory";
          return;
        }
        // A record of the copy outlives both trees for a while.
        XMLTag* kept = kivGetXMLTagSubTag(copy, 100 + round, 1);
        kivDeleteXMLTag(tree);
        if (kivtest::Describe(kivGetXMLTagSubTag(copy, 0, 0)) !=
            kivtest::Describe(kivGetXMLTagSubTag(shared, 0, 0))) {
          failures[t] = "the copy changed";
        }
        kivDeleteXMLTag(copy);
        if (kivGetXMLTagAttr(kept, "id") != std::to_string(100 + round)) {
          failures[t] = "the kept record changed";
        }
        kivDeleteXMLTag(kept);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(kivtest::Describe(shared), want);
  kivDeleteXMLTag(shared);
  kivxml::internal::SetReserveFloorForTesting(kivxml::internal::kReserveFloor);
  kivxml::internal::FreeReserve();
  EXPECT_EQ(kivxml::internal::FrameCountsForTesting().inUse, 0u);
}

// A frame waiting in the reserve is poisoned whole, so a block used after
// its tree is gone is caught although the frame's memory is still there.
#if defined(KIVXML_TEST_ASAN)
TEST(FrameReserve, ABlockUsedAfterItsTreeIsGoneIsCaught) {
  const std::string doc = kivtest::PagedDocument(3000);
  EXPECT_DEATH(
      {
        kivxml::internal::FreeReserve();
        XMLTag* tree = kivXMLFromString(doc.c_str());
        volatile const char* value = kivGetXMLTagValue(MiddleLeaf(tree));
        kivDeleteXMLTag(tree);
        (void)value[0];
      },
      "use-after-poison");
}
#endif

#if !defined(_WIN32)
// A block over 4 KiB freed is kept for the next one of about its size, as
// the long values of a parse need again after the tree before: the same
// size, a smaller one of its class, one a class below it, never a larger
// or a far smaller one; a block given back with less than it holds still
// serves its whole size; and all goes back on FreeReserve.
TEST(BlockCache, TheNextBlockOfItsSizeIsOneFreedBefore) {
  using kivxml::internal::Allocate;
  using kivxml::internal::Free;
  kivxml::internal::PauseTrimmerForTesting(true);
  kivxml::internal::FreeReserve();
  struct Case {
    const char* what;
    size_t freed;
    size_t asked;
    bool reused;
  };
  const Case cases[] = {
      {"the same size", 20000, 20000, true},
      {"a little smaller", 20000, 19000, true},
      {"a class smaller", 20000, 15000, true},
      {"far smaller", 20000, 9000, false},
      {"a class larger", 20000, 21000, false},
      {"the smallest kept", 4097, 4097, true},
      {"the largest kept", (size_t{4} << 20) - 1, (size_t{4} << 20) - 64, true},
  };
  for (const Case& c : cases) {
    auto* first = static_cast<char*>(Allocate(c.freed));
    ASSERT_NE(first, nullptr);
    std::memset(first, 'a', c.freed);
    Free(first, c.freed);
    // A block in the way, so that the one freed is not simply malloc's next.
    void* other = Allocate(64);
    auto* second = static_cast<char*>(Allocate(c.asked));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second == first, c.reused) << c.what;
    std::memset(second, 'b', c.asked);  // all of it is the owner's
    Free(second, c.asked);
    Free(other, 64);
    kivxml::internal::FreeReserve();
    EXPECT_FALSE(kivxml::internal::CachedBlocksHeld()) << c.what;
  }
  // Taken for less than it holds and given back so: it still serves its
  // whole size.
  void* big = Allocate(24000);
  Free(big, 24000);
  void* small = Allocate(19000);
  ASSERT_EQ(small, big);
  Free(small, 19000);
  void* again = Allocate(24000);
  EXPECT_EQ(again, big);
  Free(again, 24000);
  kivxml::internal::FreeReserve();
  kivxml::internal::PauseTrimmerForTesting(false);
}

// A large block freed is kept for the next one of about its size, with the
// size it really has, and only one: the larger.
TEST(LargeSpare, TheNextLargeBlockOfItsSizeIsTheOneFreedBefore) {
  using kivxml::internal::Allocate;
  using kivxml::internal::Free;
  using kivxml::internal::kSpareFrom;
  kivxml::internal::PauseTrimmerForTesting(true);
  kivxml::internal::FreeReserve();
  struct Case {
    const char* what;
    size_t freed;
    size_t asked;
    bool reused;
  };
  const Case cases[] = {
      {"the same size", 2 * kSpareFrom, 2 * kSpareFrom, true},
      {"a little smaller", 2 * kSpareFrom, 2 * kSpareFrom - 4096, true},
      {"a quarter smaller", 2 * kSpareFrom, 2 * kSpareFrom * 3 / 4, true},
      {"under three quarters", 2 * kSpareFrom, 2 * kSpareFrom * 3 / 4 - 64,
       false},
      {"larger", 2 * kSpareFrom, 2 * kSpareFrom + 1, false},
  };
  for (const Case& c : cases) {
    auto* first = static_cast<char*>(Allocate(c.freed));
    ASSERT_NE(first, nullptr);
    std::memset(first, 'a', c.freed);
    Free(first, c.freed);
    EXPECT_TRUE(kivxml::internal::SpareHeld()) << c.what;
    auto* second = static_cast<char*>(Allocate(c.asked));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second == first, c.reused) << c.what;
    std::memset(second, 'b', c.asked);  // all of it is the owner's
    Free(second, c.asked);
    kivxml::internal::FreeSpare();
  }
  // A block taken smaller than it is goes back with its own size: the next
  // request of that size finds it.
  auto* big = static_cast<char*>(Allocate(2 * kSpareFrom));
  Free(big, 2 * kSpareFrom);
  auto* smaller = static_cast<char*>(Allocate(2 * kSpareFrom - 4096));
  ASSERT_EQ(smaller, big);
  Free(smaller, 2 * kSpareFrom - 4096);
  EXPECT_EQ(Allocate(2 * kSpareFrom), big);
  Free(big, 2 * kSpareFrom);
  // Two freed: the larger stays.
  void* one = Allocate(kSpareFrom);
  void* two = Allocate(2 * kSpareFrom);
  Free(two, 2 * kSpareFrom);
  Free(one, kSpareFrom);
  EXPECT_EQ(Allocate(2 * kSpareFrom), two);
  Free(two, 2 * kSpareFrom);
  kivxml::internal::FreeReserve();
  EXPECT_FALSE(kivxml::internal::SpareHeld());
  kivxml::internal::PauseTrimmerForTesting(false);
}

// Written again, a large tree's text comes out the same in the spare's
// memory; and once nothing takes the spare for a while, it goes back on its
// own.
TEST(LargeSpare, ATextWrittenAgainIsTheSameAndTheSpareGoesAfterAWhile) {
  kivxml::internal::FreeReserve();
  const std::string doc = kivtest::PagedDocument(40000);
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  const std::string first = kivXMLToString(tree);
  ASSERT_GE(first.size(), kivxml::internal::kSpareFrom);
  for (int round = 0; round < 3; ++round) {
    // A refused change empties the cache, as any change does.
    EXPECT_EQ(kivSetXMLTagAttr(tree, "", ""), 0);
    EXPECT_TRUE(kivxml::internal::SpareHeld());
    EXPECT_EQ(kivXMLToString(tree), first) << "round " << round;
  }
  kivDeleteXMLTag(tree);
  EXPECT_TRUE(kivxml::internal::SpareHeld());
  // Polled, with a bound that only a trimmer that never runs can miss.
  for (int i = 0; i < 600 && kivxml::internal::SpareHeld(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(kivxml::internal::SpareHeld());
  kivxml::internal::FreeReserve();
}

#if defined(KIVXML_TEST_ASAN)
// The spare is poisoned while it waits: a text used after its element's
// cache was emptied is caught although its memory is still there.
TEST(LargeSpare, ATextUsedAfterItsCacheIsGoneIsCaught) {
  // In a child started anew: a forked one keeps no spare (it has no
  // trimmer).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string doc = kivtest::PagedDocument(40000);
  EXPECT_DEATH(
      {
        XMLTag* tree = kivXMLFromString(doc.c_str());
        volatile const char* text = kivXMLToString(tree);
        kivSetXMLTagAttr(tree, "", "");
        (void)text[100];
      },
      "use-after-poison");
}
#endif
#endif

}  // namespace
