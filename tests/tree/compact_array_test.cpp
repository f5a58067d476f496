// The array under the child and attribute lists, white-box: inserts and
// removals at random positions, both ends favoured, against a plain vector,
// on storage of its own, on room borrowed from a block and on a block from a
// page; entries that own memory, so that a lost or doubled entry shows as a
// leak or a double free in the sanitizer build. And the room: inserting at
// either end grows the storage geometrically, removing never allocates; the
// owner's mark survives every operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_string.h"
#include "common/compact_array.h"
#include "memory/memory.h"
#include "memory/page_source.h"

namespace {

using kivxml::internal::ByteString;
using kivxml::internal::CompactArray;

// Long enough that every entry has a block of its own.
std::string Value(int n) {
  return "entry number " + std::to_string(n) + " with a heap block";
}

ByteString Make(int n) {
  ByteString s;
  const std::string v = Value(n);
  EXPECT_TRUE(s.assign(v.c_str(), v.size()));
  return s;
}

void ExpectSame(const CompactArray<ByteString>& array,
                const std::vector<int>& model) {
  ASSERT_EQ(array.size(), model.size());
  for (uint32_t i = 0; i < array.size(); ++i) {
    ASSERT_EQ(array[i].c_str(), Value(model[i])) << "at " << i;
  }
  ASSERT_LE(array.size(), array.capacity());
}

// Random edits; `bias` of them at one end or the other.
void RandomEdits(CompactArray<ByteString>& array, std::vector<int>& model,
                 unsigned seed, int steps) {
  std::mt19937 random(seed);
  int next = static_cast<int>(model.size());
  for (int step = 0; step < steps; ++step) {
    const uint32_t n = static_cast<uint32_t>(model.size());
    const unsigned kind = random() % 8;
    uint32_t at;
    switch (random() % 3) {
      case 0:
        at = 0;
        break;
      case 1:
        at = n;
        break;
      default:
        at = n == 0 ? 0 : static_cast<uint32_t>(random() % (n + 1));
    }
    if (kind < 4 || n == 0) {
      ByteString entry = Make(next);
      if (kind == 0) {
        ASSERT_TRUE(array.make_room(at));
        array.insert_reserved(at, std::move(entry));
      } else {
        ASSERT_TRUE(array.insert(at, std::move(entry)));
      }
      model.insert(model.begin() + at, next++);
    } else {
      if (at == n) at = n - 1;
      if (kind == 7) {
        array.pop_back();
        model.pop_back();
      } else {
        array.erase(at);
        model.erase(model.begin() + at);
      }
    }
    ExpectSame(array, model);
  }
}

TEST(CompactArray, RandomEditsMatchAVector) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CompactArray<ByteString> array;
    std::vector<int> model;
    RandomEdits(array, model, seed, 600);
    // Appends after front room was made, then a copy into exact storage.
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(array.push_back(Make(100000 + i)));
      model.push_back(100000 + i);
    }
    ExpectSame(array, model);
    ASSERT_TRUE(array.reserve(array.size() + 100));
    ExpectSame(array, model);
    array.clear();
    model.clear();
    RandomEdits(array, model, seed + 100, 100);
  }
}

TEST(CompactArray, BorrowedRoomAndPagedBlocks) {
  // The room of an owner's block, as a record lends it.
  const size_t roomBytes = sizeof(ByteString) * 8;
  void* room = kivxml::internal::Allocate(roomBytes);
  ASSERT_NE(room, nullptr);
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    CompactArray<ByteString> borrowed;
    borrowed.borrow(room, 8);
    std::vector<int> model;
    for (int i = 0; i < 8; ++i) {
      borrowed.push_back_reserved(Make(i));
      model.push_back(i);
    }
    // Removals at the front inside the borrowed room, then growth out of it.
    borrowed.erase(0);
    borrowed.erase(0);
    model.erase(model.begin(), model.begin() + 2);
    ExpectSame(borrowed, model);
    RandomEdits(borrowed, model, seed, 300);
  }
  kivxml::internal::Free(room, roomBytes);
  // A list that takes over a block from a page and gives it back in a
  // batch, after removals at its front moved its first entry.
  kivxml::internal::SetDirectBytesForTesting(0);
  for (bool release : {false, true}) {
    kivxml::internal::PageSource pages;
    const kivxml::internal::Block taken = pages.Take(sizeof(void*) * 16);
    auto* block = static_cast<void**>(taken.at);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(taken.paged);
    static int targets[16];
    for (int i = 0; i < 16; ++i) block[i] = &targets[i];
    CompactArray<void*> array;
    array.adopt_paged(block, 16);
    for (int i = 0; i < 5; ++i) array.erase(0);
    array.erase(array.size() - 1);
    ASSERT_EQ(array.size(), 10u);
    EXPECT_EQ(array[0], &targets[5]);
    EXPECT_EQ(array[9], &targets[14]);
    ASSERT_TRUE(array.insert(0, &targets[0]));
    EXPECT_EQ(array[0], &targets[0]);
    EXPECT_EQ(array[1], &targets[5]);
    if (release) {
      kivxml::internal::ReturnBatch batch;
      array.free_into(batch);
    }
  }
  kivxml::internal::SetDirectBytesForTesting(kivxml::internal::kDirectBytes);
}

// The owner's mark stays as set through every operation that rewrites the
// size word: growth, front room made and used up, moves within the storage,
// borrowed, adopted and emptied storage.
TEST(CompactArray, EveryOperationKeepsTheOwnersMark) {
  kivxml::internal::SetDirectBytesForTesting(0);
  for (bool mark : {true, false}) {
    SCOPED_TRACE(mark ? "marked" : "clear");
    CompactArray<ByteString> array;
    array.set_marked(!mark);
    array.set_marked(mark);
    std::vector<int> model;
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"random edits", [&] { RandomEdits(array, model, 7, 300); }},
        {"reserve", [&] { ASSERT_TRUE(array.reserve(array.size() + 9)); }},
        {"front inserts",
         [&] {
           for (int i = 0; i < 20; ++i) {
             ASSERT_TRUE(array.insert(0, Make(i)));
             model.insert(model.begin(), i);
           }
         }},
        {"front removals",
         [&] {
           while (array.size() > 1) {
             array.erase(0);
             model.erase(model.begin());
           }
         }},
        {"truncate",
         [&] {
           array.truncate(0);
           model.clear();
         }},
        {"clear", [&] { array.clear(); }},
        {"reset", [&] { array.reset(); }},
        {"borrow",
         [&] {
           static char room[sizeof(ByteString) * 4];
           array.reset();
           array.borrow(room, 4);
           for (int i = 0; i < 6; ++i) {
             ASSERT_TRUE(array.push_back(Make(i)));
             model.push_back(i);
           }
         }},
        {"adopt, free_into",
         [&] {
           array.reset();
           model.clear();
           kivxml::internal::PageSource pages;
           const kivxml::internal::Block taken =
               pages.Take(sizeof(ByteString) * 2);
           ASSERT_TRUE(taken.paged);
           auto* entries = static_cast<ByteString*>(taken.at);
           new (&entries[0]) ByteString();
           new (&entries[1]) ByteString();
           array.adopt_paged(entries, 2);
           ASSERT_EQ(array.marked(), mark);
           kivxml::internal::ReturnBatch batch;
           array.free_into(batch);
           auto* own = static_cast<ByteString*>(
               kivxml::internal::Allocate(sizeof(ByteString)));
           ASSERT_NE(own, nullptr);
           new (own) ByteString();
           array.adopt(own, 1);
           model.push_back(-1);
         }},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.first);
      step.second();
      EXPECT_EQ(array.marked(), mark);
      ASSERT_EQ(array.size(), model.size());
    }
  }
  kivxml::internal::SetDirectBytesForTesting(kivxml::internal::kDirectBytes);
}

// Inserting and removing at either end keeps the room it needs: a run of
// front inserts allocates a logarithmic number of times, like appends, and
// removals at either end never allocate.
long g_allocations = 0;
void* CountingAllocate(std::size_t size) {
  ++g_allocations;
  return std::malloc(size);
}
void PlainFree(void* block, std::size_t) {
  std::free(block);
}
const kivxml::internal::AllocatorHooks kCounting = {CountingAllocate,
                                                    PlainFree};

TEST(CompactArray, BothEndsGrowGeometrically) {
  kivxml::internal::SetAllocatorHooks(&kCounting);
  static int target;
  for (bool front : {true, false}) {
    CompactArray<void*> array;
    g_allocations = 0;
    for (int i = 0; i < 100000; ++i) {
      ASSERT_TRUE(array.insert(front ? 0 : array.size(), &target));
    }
    EXPECT_LT(g_allocations, 40) << (front ? "front" : "back");
    // Alternating ends from here on costs no more than either alone.
    g_allocations = 0;
    for (int i = 0; i < 100000; ++i) {
      ASSERT_TRUE(array.insert(i % 2 == 0 ? 0 : array.size(), &target));
    }
    EXPECT_LT(g_allocations, 10);
    g_allocations = 0;
    while (array.size() > 0)
      array.erase(array.size() % 2 == 0 ? 0 : array.size() - 1);
    EXPECT_EQ(g_allocations, 0);
  }
  kivxml::internal::SetAllocatorHooks(nullptr);
}

}  // namespace
