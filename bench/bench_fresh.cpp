// One operation in a process of its own, as the kivxml tool and most
// programs run: nothing warmed, every page the operation touches touched for
// the first time. scripts/run-bench starts it anew for each repetition.
//
//   kivxml_bench_fresh [OPERATION] LIBRARY FILE
//
// LIBRARY is expat (the floor: empty handlers), kivxml, or a peer that was
// built in. OPERATION (default parse):
//   parse     the parse; the tree is left for the exit, as a program that
//             ends would leave it
//   parse64k  the parse in 64 KiB pieces (expat and kivxml)
//   write     a compact write of the whole tree
//   copy      a deep copy
//   copy-after-write  (kivxml, and the peers) a deep copy of a tree written
//             once first, untimed, its text dropped (kivXML keeps the
//             root's text built, and the copy shares it; a peer keeps none)
//   free      freeing the tree
//   walk      every element, attribute and value read
//   loop      parse, free, parse again, as a long-lived process does: seven
//             parses, each timed, a free (untimed) between them; the figure
//             is the median of parses 2 to 7
//   free-after-USE  (kivxml) freeing the tree after one use of it, untimed:
//             write (the root's text cache), value (one value set), attr
//             (one attribute set), add (a child added), detach (a small
//             subtree detached, kept for the exit), delete (one child
//             deleted); each on an element in the middle of the document
// The file is read whole first, outside the timing; write, copy, free and
// walk first parse it untimed in the same process. Prints one line:
// "ns minor_faults major_faults max_rss_bytes" for the timed operation (for
// loop: the medians over parses 2 to 7, and the largest resident size).
// Exit status 1: the library refused the document; 2: usage, or no such
// library or operation in this build.

#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "expat_floor.h"
#include "library_ops.h"
#include "read_file.h"

namespace {

using kivbench::Corpus;

constexpr size_t kPiece = 64 * 1024;
constexpr int kLoopParses = 7;

// One timed step: its time and the page faults it took.
struct Sample {
  long long ns = 0;
  long minor = 0;
  long major = 0;
};

template <typename F>
Sample Measure(F&& f) {
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  f();
  auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  Sample s;
  s.ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
  s.minor = after.ru_minflt - before.ru_minflt;
  s.major = after.ru_majflt - before.ru_majflt;
  return s;
}

// The median of each figure over parses 2 to 7 of the loop.
Sample MedianOfLoop(std::vector<Sample> runs) {
  runs.erase(runs.begin());
  auto median = [&](auto field) {
    std::vector<long long> v;
    for (const Sample& s : runs) v.push_back(field(s));
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  Sample m;
  m.ns = median([](const Sample& s) { return s.ns; });
  m.minor = static_cast<long>(median([](const Sample& s) { return s.minor; }));
  m.major = static_cast<long>(median([](const Sample& s) { return s.major; }));
  return m;
}

// libexpat: parse, parse64k and loop. 0, 1 or 2 as the exit status.
int RunExpat(const std::string& op, const Corpus& corpus, Sample& out) {
  bool ok = true;
  if (op == "parse" || op == "parse64k") {
    size_t piece = op == "parse" ? 0 : kPiece;
    out = Measure([&] { ok = kivbench::FloorParse(corpus.text, piece); });
  } else if (op == "loop") {
    std::vector<Sample> runs;
    for (int i = 0; ok && i < kLoopParses; ++i) {
      runs.push_back(
          Measure([&] { ok = kivbench::FloorParse(corpus.text, 0); }));
    }
    if (ok) out = MedianOfLoop(runs);
  } else {
    return 2;
  }
  return ok ? 0 : 1;
}

// The parse in 64 KiB pieces: kivXML's incremental interface (the peers'
// loop benchmarks have none either).
template <typename P>
int RunInPieces(P, const Corpus&, Sample&) {
  return 2;
}
int RunInPieces(kivbench::Kivxml, const Corpus& corpus, Sample& out) {
  XMLTag* root = nullptr;
  out = Measure([&] { root = kivbench::Kivxml::LoadInPieces(corpus, kPiece); });
  return root != nullptr ? 0 : 1;
}

// One use of a kivXML tree before it is freed, on an element in the middle
// of the document (the root's middle child, or the root itself when it has
// none). False when the use failed.
struct Use {
  const char* name;
  bool (*apply)(XMLTag* root, XMLTag* middle);
};

const Use kUses[] = {
    {"write",
     [](XMLTag* root, XMLTag*) { return kivXMLToString(root) != nullptr; }},
    {"value",
     [](XMLTag*, XMLTag* middle) {
       return kivSetXMLTagValue(middle, "changed") == 1;
     }},
    {"attr",
     [](XMLTag*, XMLTag* middle) {
       return kivSetXMLTagAttr(middle, "changed", "yes") == 1;
     }},
    {"add",
     [](XMLTag*, XMLTag* middle) {
       XMLTag* child = kivCreateXMLTag("added");
       if (child != nullptr && kivAddXMLTagSubTag(middle, -1, child) != nullptr)
         return true;
       kivDeleteXMLTag(child);
       return false;
     }},
    {"detach",
     [](XMLTag* root, XMLTag* middle) {
       // The detached subtree is left for the exit.
       return middle != root &&
              kivGetXMLTagSubTag(root, kivGetXMLTagSubTagCount(root) / 2, 1) !=
                  nullptr;
     }},
    {"delete",
     [](XMLTag* root, XMLTag* middle) {
       return middle != root && kivDelXMLTagSubTag(root, middle) == 1;
     }},
};

template <typename P>
int RunFreeAfterUse(const std::string&, const Corpus&, Sample&) {
  return 2;
}
template <>
int RunFreeAfterUse<kivbench::Kivxml>(const std::string& use,
                                      const Corpus& corpus, Sample& out) {
  for (const Use& u : kUses) {
    if (use != u.name) continue;
    XMLTag* root = kivbench::Kivxml::Load(corpus);
    if (root == nullptr) return 1;
    const int count = kivGetXMLTagSubTagCount(root);
    XMLTag* middle = count > 0 ? kivGetXMLTagSubTag(root, count / 2, 0) : root;
    if (!u.apply(root, middle)) return 1;
    out = Measure([&] { kivDeleteXMLTag(root); });
    return 0;
  }
  return 2;
}

// A tree library: every operation. A tree left for the exit is moved to a
// holder that is never freed.
template <typename P>
int RunTree(const std::string& op, const Corpus& corpus, Sample& out) {
  using Doc = typename P::Doc;
  if (op == "parse") {
    Doc doc{};
    out = Measure([&] { doc = P::Load(corpus); });
    if (!doc) return 1;
    new Doc(std::move(doc));
    return 0;
  }
  if (op == "loop") {
    std::vector<Sample> runs;
    for (int i = 0; i < kLoopParses; ++i) {
      Doc doc{};
      runs.push_back(Measure([&] { doc = P::Load(corpus); }));
      if (!doc) return 1;
      P::Free(doc);
    }
    out = MedianOfLoop(runs);
    return 0;
  }
  if (op == "parse64k") return RunInPieces(P{}, corpus, out);
  const std::string freeAfter = "free-after-";
  if (op.compare(0, freeAfter.size(), freeAfter) == 0) {
    return RunFreeAfterUse<P>(op.substr(freeAfter.size()), corpus, out);
  }
  Doc doc = P::Load(corpus);
  if (!doc) return 1;
  bool ok = true;
  if (op == "free") {
    out = Measure([&] { P::Free(doc); });
    return 0;
  } else if (op == "copy" || op == "copy-after-write") {
    if (op == "copy-after-write" && !kivbench::WriteOnce<P>(doc)) return 1;
    Doc copy{};
    out = Measure([&] { copy = P::Copy(doc); });
    ok = static_cast<bool>(copy);
    new Doc(std::move(copy));
  } else if (op == "write") {
    P::BeforeWrite(doc);
    auto* text = new typename P::Text{};
    out = Measure([&] { ok = P::Write(doc, *text); });
  } else if (op == "walk") {
    std::vector<typename P::Node> stack;
    uint64_t sum = 0;
    out = Measure([&] { sum = kivbench::Walk<P>(doc, stack); });
    ok = sum != 0;
  } else {
    return 2;
  }
  new Doc(std::move(doc));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s [OPERATION] LIBRARY FILE\n", argv[0]);
    return 2;
  }
  const std::string op = argc == 4 ? argv[1] : "parse";
  const std::string library = argv[argc - 2];
  const char* path = argv[argc - 1];
  Corpus corpus;
  if (!kivbench::ReadFile(path, corpus.text)) {
    std::fprintf(stderr, "%s: cannot read\n", path);
    return 2;
  }
  Sample sample;
  int status = library == "expat"
                   ? RunExpat(op, corpus, sample)
                   : kivbench::WithLibrary(library, 2, [&](auto lib) {
                       return RunTree<decltype(lib)>(op, corpus, sample);
                     });
  if (status == 2) {
    std::fprintf(stderr, "%s %s: not built in\n", op.c_str(), library.c_str());
    return 2;
  }
  if (status == 1) {
    std::fprintf(stderr, "%s: %s rejected the document (%s)\n", path,
                 library.c_str(), op.c_str());
    return 1;
  }
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%lld %ld %ld %lld\n", sample.ns, sample.minor, sample.major,
              static_cast<long long>(usage.ru_maxrss) * 1024);
  return 0;
}
