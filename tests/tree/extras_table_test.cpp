// The table of the parts few records have (a built text, a wide list's
// index), white-box: entries found after any order of removals, the table's
// size held between twice and eight times its entries and given back with
// the last one, memory running out changing nothing; and through the
// exports, trees whose elements hold caches and indexes, shared by copies,
// leave no entry behind whichever is freed first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "kivxml.h"
#include "memory/memory.h"
#include "tree/extras_table.h"

namespace {

using kivxml::internal::EnterExtras;
using kivxml::internal::ExtrasEntriesForTesting;
using kivxml::internal::ExtrasOf;
using kivxml::internal::ExtrasSlotsForTesting;
using kivxml::internal::RemoveExtras;

// Record-like keys: addresses a record's size apart.
constexpr size_t kKeys = 1500;
constexpr size_t kStride = 72;
alignas(8) char g_records[kKeys * kStride];
int g_blocks[kKeys];

const void* Key(size_t i) {
  return &g_records[i * kStride];
}

void ExpectBounded() {
  const size_t entries = ExtrasEntriesForTesting();
  const size_t slots = ExtrasSlotsForTesting();
  if (entries == 0) {
    EXPECT_EQ(slots, 0u);
    return;
  }
  EXPECT_GE(slots, 2 * entries);
  EXPECT_TRUE(slots <= 16 || slots <= 8 * (entries + 1))
      << slots << " slots for " << entries;
}

TEST(ExtrasTable, EntriesAreFoundAfterAnyOrderOfRemovals) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<size_t> live;
    for (size_t i = 0; i < kKeys; ++i) {
      ASSERT_TRUE(EnterExtras(Key(i), &g_blocks[i]));
      live.push_back(i);
    }
    ExpectBounded();
    std::mt19937 random(seed);
    std::shuffle(live.begin(), live.end(), random);
    while (!live.empty()) {
      const size_t gone = live.back();
      live.pop_back();
      ASSERT_EQ(RemoveExtras(Key(gone)), &g_blocks[gone]);
      // Every 50th removal, every entry left is still found.
      if (live.size() % 50 == 0) {
        for (size_t i : live) ASSERT_EQ(ExtrasOf(Key(i)), &g_blocks[i]);
        ExpectBounded();
      }
    }
    EXPECT_EQ(ExtrasEntriesForTesting(), 0u);
    EXPECT_EQ(ExtrasSlotsForTesting(), 0u);
  }
}

void* Refuse(std::size_t) {
  return nullptr;
}
void PlainFree(void* block, std::size_t) {
  std::free(block);
}
const kivxml::internal::AllocatorHooks kRefusing = {Refuse, PlainFree};

TEST(ExtrasTable, RunningOutOfMemoryChangesNothing) {
  // An empty table needs memory for its first entry; a full one to grow.
  kivxml::internal::SetAllocatorHooks(&kRefusing);
  EXPECT_FALSE(EnterExtras(Key(0), &g_blocks[0]));
  kivxml::internal::SetAllocatorHooks(nullptr);
  EXPECT_EQ(ExtrasEntriesForTesting(), 0u);
  size_t entered = 0;
  while (ExtrasEntriesForTesting() < ExtrasSlotsForTesting() / 2 ||
         entered == 0) {
    ASSERT_TRUE(EnterExtras(Key(entered), &g_blocks[entered]));
    ++entered;
  }
  const size_t slots = ExtrasSlotsForTesting();
  kivxml::internal::SetAllocatorHooks(&kRefusing);
  EXPECT_FALSE(EnterExtras(Key(entered), &g_blocks[entered]));
  // Removing never needs memory (the table shrinks only when it can).
  for (size_t i = 0; i < entered; ++i) {
    EXPECT_EQ(RemoveExtras(Key(i)), &g_blocks[i]);
  }
  kivxml::internal::SetAllocatorHooks(nullptr);
  EXPECT_EQ(ExtrasEntriesForTesting(), 0u);
  EXPECT_EQ(ExtrasSlotsForTesting(), 0u);
  EXPECT_GT(slots, 0u);
}

std::string WideElement() {
  std::string e = "<wide";
  for (int i = 0; i < 30; ++i) {
    e += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  }
  return e + "><in>x</in></wide>";
}

TEST(ExtrasTable, TreesWithCachesAndIndexesLeaveNoEntry) {
  std::string doc = "<r>";
  for (int i = 0; i < 40; ++i) doc += "<e k=\"" + std::to_string(i) + "\"/>";
  doc += WideElement() + "</r>";
  for (int order = 0; order < 4; ++order) {
    SCOPED_TRACE("order " + std::to_string(order));
    XMLTag* tree = kivXMLFromString(doc.c_str());
    ASSERT_NE(tree, nullptr);
    const std::string text = kivXMLToString(tree);
    for (int i = 0; i < kivGetXMLTagSubTagCount(tree); ++i) {
      ASSERT_NE(kivXMLToString(kivGetXMLTagSubTag(tree, i, 0)), nullptr);
    }
    XMLTag* wide = kivGetXMLTagSubTag(tree, 40, 0);
    ASSERT_STREQ(kivGetXMLTagAttr(wide, "a29"), "29");
    // The root, 40 elements, the wide one (its cache and index in one).
    EXPECT_EQ(ExtrasEntriesForTesting(), 42u);
    XMLTag* copy = kivCloneXMLTag(tree);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ExtrasEntriesForTesting(), 84u);
    ExpectBounded();
    // The index goes below its threshold; the copy's stays.
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(kivRemoveXMLTagAttr(wide, 0), 1);
    }
    EXPECT_EQ(kivGetXMLTagAttr(wide, "a0"), nullptr);
    ASSERT_STREQ(kivGetXMLTagAttr(kivGetXMLTagSubTag(copy, 40, 0), "a0"), "0");
    // Emptied caches: the value change empties the copy's root, a detach
    // its wide element's cache too.
    ASSERT_EQ(kivSetXMLTagValue(copy, "v"), 1);
    EXPECT_EQ(std::string(kivXMLToString(tree)), text);
    if (order % 2 == 0) {
      kivDeleteXMLTag(tree);
      kivDeleteXMLTag(copy);
    } else {
      XMLTag* moved = kivGetXMLTagSubTag(copy, 40, 1);
      ASSERT_NE(moved, nullptr);
      kivDeleteXMLTag(copy);
      if (order == 3) kivDeleteXMLTag(tree);
      kivDeleteXMLTag(moved);
      if (order == 1) kivDeleteXMLTag(tree);
    }
    EXPECT_EQ(ExtrasEntriesForTesting(), 0u);
    EXPECT_EQ(ExtrasSlotsForTesting(), 0u);
  }
}

}  // namespace
