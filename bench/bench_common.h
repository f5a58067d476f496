#ifndef KIVXML_BENCH_COMMON_H
#define KIVXML_BENCH_COMMON_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "corpus.h"
#include "library_ops.h"

namespace kivbench {

// The operations compared, in the order they are reported.
enum class OpKind {
  kParse,
  kParse64k,
  kWrite,
  kCopy,
  kCopyAfterWrite,
  kFree,
  kWalk
};

// One benchmark body: runs the loop of `state` on `corpus`. Every body times
// only its operation (manual time); setup and clean-up stay outside.
using Body = void (*)(benchmark::State& state, const Corpus& corpus);

struct Op {
  OpKind kind;
  const char* library;
  Body body;
};

// Each library file adds its operations.
void AddExpat(std::vector<Op>& ops);
void AddKivxml(std::vector<Op>& ops);
#ifdef KIVXML_BENCH_PUGIXML
void AddPugixml(std::vector<Op>& ops);
#endif
#ifdef KIVXML_BENCH_TINYXML2
void AddTinyxml2(std::vector<Op>& ops);
#endif
#ifdef KIVXML_BENCH_LIBXML2
void AddLibxml2(std::vector<Op>& ops);
#endif

// The piece size of the incremental benchmarks.
constexpr size_t kPiece = 64 * 1024;

// Seconds spent in f().
template <typename F>
double Seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// Ends a benchmark's loop: throughput in bytes of input per second.
inline void Finish(benchmark::State& state, const Corpus& corpus) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(corpus.text.size()));
}

// The loops every tree library shares, over the structs of library_ops.h:
//   P::Doc        a handle to a loaded tree that tests false when empty
//   P::kRejected  the message for a document it cannot load
//   P::Load       builds the tree of a corpus, or an empty handle
//   P::Free    frees a tree; the handle is not used again
// and, for Copy, Write and Walk, P::Copy, P::kCopyFailed, P::Text,
// P::BeforeWrite, P::Write, P::Node, P::Root and P::Visit.

// Loading, timed; the tree is freed outside the timing.
template <typename P>
void TimeLoad(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    typename P::Doc doc{};
    state.SetIterationTime(Seconds([&] { doc = P::Load(corpus); }));
    if (!doc) {
      state.SkipWithError(P::kRejected);
      break;
    }
    P::Free(doc);
  }
  Finish(state, corpus);
}

// Freeing, timed; every round loads a fresh tree outside the timing.
template <typename P>
void TimeFree(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    typename P::Doc doc = P::Load(corpus);
    if (!doc) {
      state.SkipWithError(P::kRejected);
      break;
    }
    state.SetIterationTime(Seconds([&] { P::Free(doc); }));
  }
  Finish(state, corpus);
}

// Loads the tree once, untimed, and runs round(doc) as the body of the loop;
// the round sets its own iteration time and returns false after an error.
template <typename P, typename Round>
void OnLoaded(benchmark::State& state, const Corpus& corpus, Round round) {
  typename P::Doc doc = P::Load(corpus);
  if (!doc) {
    state.SkipWithError(P::kRejected);
    return;
  }
  for (auto _ : state) {
    if (!round(doc)) break;
  }
  P::Free(doc);
  Finish(state, corpus);
}

// Minor page faults of the process so far.
inline double MinorFaults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// A deep copy, timed (P::Copy returns an empty handle when it fails); the
// copy is freed outside the timing. The loop stands for a process that has
// copied before, so one untimed copy and free come first: a copy that takes
// longer than the minimum time runs once per repetition, right after the
// load, and would otherwise be timed with the memory of a first copy, its
// pages faulted in, as in a fresh process. Whatever the library's allocator
// keeps of a freed copy is its own; the faults per timed copy are reported.
// `kAfterWrite`: the tree is written once first (WriteOnce), untimed.
template <typename P, bool kAfterWrite = false>
void TimeCopy(benchmark::State& state, const Corpus& corpus) {
  bool warm = false;
  double faults = 0;
  OnLoaded<P>(state, corpus, [&](typename P::Doc& doc) {
    typename P::Doc copy{};
    if (!warm) {
      if (kAfterWrite && !WriteOnce<P>(doc)) {
        state.SkipWithError("the write failed");
        return false;
      }
      copy = P::Copy(doc);
      if (!copy) {
        state.SkipWithError(P::kCopyFailed);
        return false;
      }
      P::Free(copy);
      warm = true;
    }
    const double before = MinorFaults();
    state.SetIterationTime(Seconds([&] { copy = P::Copy(doc); }));
    faults += MinorFaults() - before;
    if (!copy) {
      state.SkipWithError(P::kCopyFailed);
      return false;
    }
    P::Free(copy);
    return true;
  });
  state.counters["faults"] =
      benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

// A compact write of the whole tree, timed; what it wrote is freed outside
// the timing. As for copy, one untimed write and free comes first in each
// repetition, so that the timed writes are those of a process that has
// written before (a record's write is one iteration of the minimum time).
template <typename P>
void TimeWrite(benchmark::State& state, const Corpus& corpus) {
  bool warm = false;
  double faults = 0;
  OnLoaded<P>(state, corpus, [&](typename P::Doc& doc) {
    bool ok = true;
    if (!warm) {
      P::BeforeWrite(doc);
      typename P::Text text{};
      ok = P::Write(doc, text);
      benchmark::DoNotOptimize(&text);
      warm = true;
    }
    if (ok) {
      P::BeforeWrite(doc);
      typename P::Text text{};
      const double before = MinorFaults();
      state.SetIterationTime(Seconds([&] { ok = P::Write(doc, text); }));
      faults += MinorFaults() - before;
      benchmark::DoNotOptimize(&text);
    }
    if (!ok) {
      state.SkipWithError("the write failed");
      return false;
    }
    return true;
  });
  state.counters["faults"] =
      benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

// Every element, attribute and value (Walk of library_ops.h), timed.
template <typename P>
void TimeWalk(benchmark::State& state, const Corpus& corpus) {
  std::vector<typename P::Node> stack;
  OnLoaded<P>(state, corpus, [&](typename P::Doc& doc) {
    uint64_t sum = 0;
    state.SetIterationTime(Seconds([&] { sum = Walk<P>(doc, stack); }));
    benchmark::DoNotOptimize(sum);
    return true;
  });
}

}  // namespace kivbench

#endif
