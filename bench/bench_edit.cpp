// A long-lived tree that is edited: parses a file once, then makes COUNT
// calls of kivSetXMLTagValue and kivSetXMLTagAttr (alternating) on its
// elements in turn, through the exports, with values of changing length
// (short ones kept inline, longer ones on the heap). It prints the resident
// size at intervals so that one can see whether it stays flat.
//
//   kivxml_bench_edit FILE [COUNT [SAMPLES]]     (default 10000000 and 20)
//
// Before the counted calls every element gets its value and its edited
// attribute at the longest length once, so the tree holds everything it will
// ever hold: from then on the content only changes, never grows. Output, one
// line each:
//   "start RSS_BYTES HEAP_BYTES" after that first pass,
//   "CALLS RSS_BYTES HEAP_BYTES" at each sample,
//   "seconds S" for the counted calls.
// HEAP_BYTES is glibc's count of heap bytes in use (mallinfo2).

#include <kivxml.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "read_file.h"

namespace {

long long Rss() {
  long long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

long long Heap() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
}

void Sample(const char* label, long long calls) {
  if (label != nullptr) {
    std::printf("%s %lld %lld\n", label, Rss(), Heap());
  } else {
    std::printf("%lld %lld %lld\n", calls, Rss(), Heap());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s FILE [COUNT [SAMPLES]]\n", argv[0]);
    return 2;
  }
  long long count = argc > 2 ? std::atoll(argv[2]) : 10000000;
  long long samples = argc > 3 ? std::atoll(argv[3]) : 20;
  if (count < 1 || samples < 1) return 2;
  std::string text;
  if (!kivbench::ReadFile(argv[1], text)) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 2;
  }
  XMLTag* root = kivXMLFromString(text.c_str());
  if (root == nullptr) {
    std::fprintf(stderr, "%s: not parsed\n", argv[1]);
    return 1;
  }
  text.clear();
  text.shrink_to_fit();

  // Every element, in document order, by an explicit stack.
  std::vector<XMLTag*> elements, stack{root};
  while (!stack.empty()) {
    XMLTag* tag = stack.back();
    stack.pop_back();
    elements.push_back(tag);
    for (int i = kivGetXMLTagSubTagCount(tag) - 1; i >= 0; --i) {
      stack.push_back(kivGetXMLTagSubTag(tag, i, 0));
    }
  }

  // Values from 1 to 48 bytes (an attribute is never empty): both sides of
  // the inline limit, and heap blocks of several size classes, which is what
  // fragments a heap.
  const std::string source(64, 'v');
  auto value = [&](long long i) {
    return source.c_str() + (63 - static_cast<size_t>((i * 7919) % 48));
  };
  const char* longest = source.c_str() + 16;
  for (XMLTag* tag : elements) {
    if (kivSetXMLTagValue(tag, longest) != 1 ||
        kivSetXMLTagAttr(tag, "edited", longest) != 1) {
      std::fprintf(stderr, "first pass failed\n");
      return 1;
    }
  }
  Sample("start", 0);

  long long every = count / samples > 0 ? count / samples : 1;
  size_t next = 0;
  auto start = std::chrono::steady_clock::now();
  for (long long i = 0; i < count; ++i) {
    XMLTag* tag = elements[next];
    next = next + 1 == elements.size() ? 0 : next + 1;
    int ok = (i & 1) == 0 ? kivSetXMLTagValue(tag, value(i))
                          : kivSetXMLTagAttr(tag, "edited", value(i));
    if (ok != 1) {
      std::fprintf(stderr, "call %lld failed\n", i);
      return 1;
    }
    if ((i + 1) % every == 0) Sample(nullptr, i + 1);
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf("seconds %.3f\n", seconds);
  kivDeleteXMLTag(root);
  return 0;
}
