// Allocation failure at every point of the fault library. Its blocks, the
// entity rule's and libexpat's all come through locator_memory.h; this test
// hooks it with a counting version told to fail the N-th allocation. Each
// scenario runs once to count, then once for every N: the answer must be
// the right fault, the same place with the unnamed reason (when the failing
// block was the named one), or memory running out; never a crash, a wrong
// place or a leak. The library's own parse (libkivXML) is not counted: its
// sweep is reliability_alloc_failure_test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "kivxml_fault.h"
#include "kivxml_fault.hpp"
#include "locate/locator_memory.h"

namespace {

struct Counter {
  long count = 0;
  long failAt = 0;  // 0: never fail
  bool hit = false;
  std::set<void*> live;  // operator new: never the fault library's memory
};
Counter g;

bool Fails() {
  ++g.count;
  if (g.failAt != 0 && g.count == g.failAt) {
    g.hit = true;
    return true;
  }
  return false;
}
void* HookAllocate(std::size_t size) {
  if (Fails()) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr) g.live.insert(block);
  return block;
}
void* HookReallocate(void* block, std::size_t size) {
  if (Fails()) return nullptr;
  void* grown = std::realloc(block, size);
  if (grown != nullptr) {
    g.live.erase(block);
    g.live.insert(grown);
  }
  return grown;
}
void HookFree(void* block) {
  if (block == nullptr) return;
  EXPECT_EQ(g.live.erase(block), 1u) << "a block the hooks never gave";
  std::free(block);
}
const kivxml::internal::locate::MemoryHooks kHooks = {
    &HookAllocate, &HookReallocate, &HookFree};

struct Answer {
  bool outOfMemory = false;
  unsigned long long line = 0;
  unsigned long long column = 0;
  std::string reason;
};

// Runs `scenario` unhooked to count its allocations, then failing each one.
void Sweep(const char* what, const std::function<Answer()>& scenario) {
  const unsigned long long line = 3;
  const unsigned long long column = 3;
  const std::string named =
      "reference to entity 'u' would be dropped: no declaration of it is read";
  const std::string unnamed =
      "reference to an entity would be dropped: no declaration of it is read";
  g = Counter();
  kivxml::internal::locate::SetMemoryHooks(&kHooks);
  Answer clean = scenario();
  long total = g.count;
  kivxml::internal::locate::SetMemoryHooks(nullptr);
  ASSERT_FALSE(clean.outOfMemory) << what;
  ASSERT_EQ(clean.reason, named) << what;
  ASSERT_EQ(clean.line, line) << what;
  ASSERT_EQ(clean.column, column) << what;
  ASSERT_GT(total, 0) << what;
  for (long n = 1; n <= total; ++n) {
    g = Counter();
    g.failAt = n;
    kivxml::internal::locate::SetMemoryHooks(&kHooks);
    Answer a = scenario();
    kivxml::internal::locate::SetMemoryHooks(nullptr);
    EXPECT_TRUE(g.hit) << what << ", allocation " << n;
    EXPECT_TRUE(g.live.empty()) << what << ", allocation " << n << ": "
                                << g.live.size() << " blocks left";
    if (a.outOfMemory) continue;
    EXPECT_EQ(a.line, line) << what << ", allocation " << n;
    EXPECT_EQ(a.column, column) << what << ", allocation " << n;
    EXPECT_TRUE(a.reason == named || a.reason == unnamed)
        << what << ", allocation " << n << ": " << a.reason;
  }
}

Answer FromResult(const kivxml::ParseResult& r) {
  Answer a;
  a.outOfMemory = r.status() == kivxml::ParseResult::Status::kOutOfMemory;
  EXPECT_TRUE(a.outOfMemory ||
              r.status() == kivxml::ParseResult::Status::kMalformed);
  a.line = r.line();
  a.column = r.column();
  a.reason = r.reason();
  return a;
}

const std::string kDoc =
    "<!DOCTYPE r SYSTEM \"r.dtd\" [<!ENTITY d \"&amp;\">]>\n<r a=\"&d;\">\n"
    "  <i b=\"x&u;\"/>\n</r>\n";

TEST(FaultLibraryAllocationFailure, EveryPointOfEveryInput) {
  Sweep("text", [] { return FromResult(kivxml::ParseOrExplain(kDoc)); });
  Sweep("C++ stream", [] {
    std::istringstream in(kDoc);
    return FromResult(kivxml::ParseOrExplain(in));
  });
  Sweep("regular file", [] {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return Answer();
    std::fwrite(kDoc.data(), 1, kDoc.size(), file);
    std::rewind(file);
    Answer a = FromResult(kivxml::ParseOrExplain(file));
    std::fclose(file);
    return a;
  });
  Sweep("locator alone", [] {
    kivxml::FaultLocator locator;
    locator.Feed(kDoc.data(), kDoc.size(), true);
    Answer a;
    a.outOfMemory = !locator.found();
    a.line = locator.line();
    a.column = locator.column();
    a.reason = locator.reason();
    return a;
  });
  // The C interface: -1 is memory running out, with its line and column 0.
  const auto fromC = [](int result, int line, int column, const char* reason) {
    Answer a;
    EXPECT_TRUE(result == 1 || result == -1) << result;
    a.outOfMemory = result == -1;
    if (a.outOfMemory) {
      EXPECT_EQ(line, 0);
      EXPECT_STREQ(reason, "out of memory");
    }
    a.line = static_cast<unsigned long long>(line);
    a.column = static_cast<unsigned long long>(column);
    a.reason = reason;
    return a;
  };
  Sweep("C text", [&fromC] {
    int line = -1, column = -1;
    char reason[128];
    int result = kivLocateXMLFault(kDoc.data(), kDoc.size(), &line, &column,
                                   reason, sizeof reason);
    return fromC(result, line, column, reason);
  });
  const std::string path = testing::TempDir() + "kivxml_fault_alloc_c.xml";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(kDoc.data(), 1, kDoc.size(), file);
  std::fclose(file);
  Sweep("C file", [&fromC, &path] {
    int line = -1, column = -1;
    char reason[128];
    int result = kivLocateXMLFaultInFile(path.c_str(), &line, &column, reason,
                                         sizeof reason);
    return fromC(result, line, column, reason);
  });
  std::remove(path.c_str());
}

}  // namespace
