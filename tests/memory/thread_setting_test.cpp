// The library's one thread, counted in /proc/self/task: with the default
// setting it starts after a teardown that leaves the reserve past its
// lasting bound and leaves once that is trimmed; with KIVXML_THREADS=0 in
// the environment (ctest runs this program both ways) none starts, and the
// excess goes back at once. White-box: it reads the reserve's counts.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kivxml.h"
#include "memory/frame_pool.h"
#include "memory/large_spare.h"
#include "memory/reserve_trimmer.h"
#include "paged_document.h"

namespace {

size_t Threads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  size_t count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

bool ThreadsTurnedOff() {
  const char* setting = std::getenv("KIVXML_THREADS");
  return setting != nullptr && std::strcmp(setting, "0") == 0;
}

TEST(ThreadSetting, TheTrimmerStartsOnlyWhereAllowedAndLeavesWhenDone) {
  kivxml::internal::SetReserveFloorForTesting(0);
  const size_t before = Threads();
  ASSERT_GT(before, 0u);
  EXPECT_EQ(kivxml::internal::TrimmerEnabled(), !ThreadsTurnedOff());
  const std::string doc = kivtest::PagedDocument(3000);
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  const std::string big(size_t{5} << 20, 'x');
  XMLTag* tag = kivCreateXMLTag("v");
  ASSERT_EQ(kivSetXMLTagValue(tag, big.c_str()), 1);
  kivDeleteXMLTag(tag);
  kivDeleteXMLTag(tree);
  const kivxml::internal::FrameCounts freed =
      kivxml::internal::FrameCountsForTesting();
  const size_t lasting = freed.mostInUse / kivxml::internal::kReserveShare;
  if (ThreadsTurnedOff()) {
    EXPECT_EQ(Threads(), before);
    EXPECT_LE(freed.reserved, lasting) << "trimmed at once";
    EXPECT_FALSE(kivxml::internal::SpareHeld()) << "given back at once";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Threads(), before);
  } else {
    EXPECT_GT(freed.reserved, lasting) << "kept for a while";
    EXPECT_EQ(Threads(), before + 1);
    // Polled, with a bound only a thread that never leaves can miss.
    for (int i = 0; i < 600 && Threads() != before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(Threads(), before);
    EXPECT_LE(kivxml::internal::FrameCountsForTesting().reserved, lasting);
    EXPECT_FALSE(kivxml::internal::SpareHeld());
  }
  kivxml::internal::SetReserveFloorForTesting(kivxml::internal::kReserveFloor);
  kivxml::internal::FreeReserve();
}

}  // namespace
