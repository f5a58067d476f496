// Loading and unloading the shared library as a plugin host does: each
// round loads it, parses a 20 MB document, frees the tree and unloads it.
// Unloading stops the library's thread and gives back everything it kept,
// so ten rounds end within one round's lasting bound of the memory they
// started from, and a fork afterwards finds none of its fork handlers. The
// program does not link the library: it loads it by path.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

#include "checkers.h"

namespace {

using FromString = void* (*)(const char*);
using Delete = void (*)(void*);
using SubTagCount = unsigned (*)(void*);

size_t Resident() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

std::string Document(size_t bytes) {
  std::string doc = "<records>";
  for (int i = 0; doc.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    doc += "<record id=\"" + n + "\" note=\"a note on record " + n +
           "\"><name>name " + n + "</name><text>a value longer than inline " +
           n + "</text></record>";
  }
  return doc + "</records>";
}

TEST(Unload, TenRoundsOfLoadParseFreeUnloadEndWithinOneLastingBound) {
  const bool slow = kivtest::UnderValgrind();
  const int rounds = slow ? 3 : 10;
  const std::string doc = Document(slow ? size_t{2} << 20 : size_t{20} << 20);
  const size_t start = Resident();
  size_t peak = start;
  for (int round = 0; round < rounds; ++round) {
    void* library = dlopen(KIVXML_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto fromString =
        reinterpret_cast<FromString>(dlsym(library, "kivXMLFromString"));
    auto count = reinterpret_cast<SubTagCount>(
        dlsym(library, "kivGetXMLTagSubTagCount"));
    auto remove = reinterpret_cast<Delete>(dlsym(library, "kivDeleteXMLTag"));
    ASSERT_TRUE(fromString != nullptr && count != nullptr && remove != nullptr);
    void* tree = fromString(doc.c_str());
    ASSERT_NE(tree, nullptr);
    EXPECT_GT(count(tree), 1000u);
    if (round == 0) peak = Resident();
    remove(tree);
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_EQ(dlopen(KIVXML_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the library stayed loaded";
  }
  // The fork handlers went with the library: a fork after it runs none of
  // its code.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A sanitizer's shadow of the frames stays resident however they went,
  // and valgrind's resident memory is its own.
  if (kivtest::kUnderSanitizer || slow) return;
  // The first round's: the larger of the reserve's floor and half its
  // peak.
  const size_t lasting = std::max(size_t{8} << 20, (peak - start) / 2);
  EXPECT_LE(Resident(), start + lasting)
      << "start " << (start >> 20) << " MiB, peak " << (peak >> 20) << " MiB";
}

}  // namespace
