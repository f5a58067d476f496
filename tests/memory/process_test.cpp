// The memory layer in a process that forks and runs threads: children of a
// parent whose threads parse, free, pass large values through the spare
// block and enter records in the table of their rare parts get every lock
// free; and large values set and dropped on many threads stay their
// owners' (the spare's checker marks move under its lock). White-box: a
// child gives the reserve back, which takes the locks the public calls of a
// child would not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "checkers.h"
#include "kivxml.h"
#include "memory/frame_pool.h"
#include "memory/large_spare.h"
#include "paged_document.h"

namespace {

enum class End { kPassed, kFailed, kHung };

// Where a hung child is: its state and system call as the kernel sees them,
// and its stack when a debugger is at hand, so that a hang seen once on a
// loaded machine can be told from the report alone.
std::string DescribeHang(pid_t child) {
  std::ostringstream out;
  const std::string proc = "/proc/" + std::to_string(child) + "/";
  for (const char* name : {"status", "wchan", "syscall", "stack"}) {
    std::ifstream file(proc + name);
    std::string line;
    out << "-- " << name << "\n";
    while (std::getline(file, line)) {
      if (std::strcmp(name, "status") != 0 || line.rfind("State", 0) == 0) {
        out << line << "\n";
      }
    }
  }
  const std::string gdb = "timeout 30 gdb -p " + std::to_string(child) +
                          " -batch -ex 'thread apply all bt' 2>&1";
  if (FILE* pipe = popen(gdb.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out << buffer;
    pclose(pipe);
  }
  return out.str();
}

// Waits for `child` for up to `seconds`, and kills it when it is still
// there by then (a hang: a child's whole work takes milliseconds).
End WaitFor(pid_t child, int seconds, std::string* hang) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? End::kPassed
                                                           : End::kFailed;
    }
    if (done < 0) return End::kFailed;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  *hang = DescribeHang(child);
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return End::kHung;
}

// A value of `size` bytes whose every byte says which owner and round
// wrote it.
std::string Value(size_t size, int owner, int round) {
  return std::string(size, static_cast<char>('a' + (owner * 7 + round) % 26));
}

TEST(Fork, NoChildHangsWhileTheParentsThreadsParseAndFree) {
  if (kivtest::UnderValgrind()) {
    // Its leak check runs in every child too, where the trees of the
    // parent's threads, whose stacks the child has not, read as lost.
    GTEST_SKIP() << "a forked child's leak check counts the parent's trees";
  }
  if (kivtest::kUnderSanitizer) {
    // The checkers' own allocators take no lock across fork: a child forked
    // while a parent's thread was inside their malloc waits on that lock for
    // ever (seen in gdb, in the address checker's and in the thread
    // checker's of g++ 12 and of clang 14: the child's first malloc waits in
    // the checker's size-class allocator). The plain builds run the forks.
    GTEST_SKIP() << "a checker's malloc is not safe across fork";
  }
  const int forks = 2000;
  const std::string parentDoc = kivtest::PagedDocument(1500);
  const std::string childDoc = kivtest::PagedDocument(150);
  const std::string big = Value(size_t{5} << 20, 0, 0);
  const std::string middling = Value(size_t{64} << 10, 0, 0);
  // An element of 30 attributes has a name index, and a written element a
  // text: each enters the table of the few records with such parts.
  std::string wide = "<w";
  for (int a = 0; a < 30; ++a) wide += " a" + std::to_string(a) + "='v'";
  wide += "><c/></w>";
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Two threads take and give back frames, one passes 5 MiB values
  // through the spare and 64 KiB ones through the kept blocks, one enters
  // records in the table and takes them out.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        kivDeleteXMLTag(kivXMLFromString(parentDoc.c_str()));
      }
    });
  }
  threads.emplace_back([&] {
    XMLTag* tag = kivCreateXMLTag("v");
    while (!stop.load(std::memory_order_relaxed)) {
      kivSetXMLTagValue(tag, big.c_str());
      kivSetXMLTagValue(tag, middling.c_str());
      kivSetXMLTagValue(tag, "");
    }
    kivDeleteXMLTag(tag);
  });
  threads.emplace_back([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      XMLTag* tree = kivXMLFromString(wide.c_str());
      (void)kivXMLToString(tree);
      kivDeleteXMLTag(tree);
    }
  });
  int hung = 0;
  int failed = 0;
  for (int i = 0; i < forks && hung + failed == 0; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      XMLTag* tree = kivXMLFromString(childDoc.c_str());
      const bool ok = tree != nullptr && kivGetXMLTagSubTagCount(tree) == 150;
      kivDeleteXMLTag(tree);
      XMLTag* tag = kivCreateXMLTag("v");
      const bool set = kivSetXMLTagValue(tag, big.c_str()) != 0;
      kivDeleteXMLTag(tag);
      XMLTag* written = kivXMLFromString(wide.c_str());
      const bool entered = written != nullptr &&
                           kivGetXMLTagAttr(written, "a29") != nullptr &&
                           kivXMLToString(written) != nullptr;
      kivDeleteXMLTag(written);
      // The pool's lock, the spare's and the kept blocks'.
      kivxml::internal::FreeReserve();
      _exit(ok && set && entered ? 0 : 1);
    }
    std::string hangs;
    const End end = WaitFor(child, 60, &hangs);
    if (end == End::kHung) ++hung;
    if (end == End::kFailed) ++failed;
    if (end == End::kHung) ADD_FAILURE() << "fork " << i << ":\n" << hangs;
  }
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(hung, 0);
  EXPECT_EQ(failed, 0);
  kivxml::internal::FreeReserve();
}

// Threads that set and drop values of 4 to 12 MiB, all of which pass
// through the spare block: each thread reads back its own value whole.
// Under AddressSanitizer a block hidden or shown outside the spare's lock
// shows as a use-after-poison of a live value.
TEST(LargeSpare, ThreadsSettingAndDroppingLargeValuesKeepTheirOwn) {
  const int rounds = kivtest::UnderValgrind() ? 3 : 24;
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      XMLTag* tag = kivCreateXMLTag("value");
      for (int round = 0; round < rounds; ++round) {
        const size_t size =
            (size_t{4} << 20) + (round * 7 + t * 3) % 9 * (size_t{1} << 20);
        const std::string value = Value(size, t, round);
        if (kivSetXMLTagValue(tag, value.c_str()) == 0) {
          failures[t] = "out of memory";
          break;
        }
        const char* stored = kivGetXMLTagValue(tag);
        if (std::strlen(stored) != size || stored[0] != value[0] ||
            stored[size / 2] != value[0] || stored[size - 1] != value[0]) {
          failures[t] = "round " + std::to_string(round) + " changed";
          break;
        }
        if (round % 3 == 2) kivSetXMLTagValue(tag, "");
      }
      kivDeleteXMLTag(tag);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  kivxml::internal::FreeReserve();
  EXPECT_FALSE(kivxml::internal::SpareHeld());
}

}  // namespace
