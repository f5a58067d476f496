#ifndef KIVXML_BENCH_COMMON_H
#define KIVXML_BENCH_COMMON_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivbench {

// One input document, read whole before any timing starts.
struct Corpus {
  std::string name;  // file name without ".xml"
  std::string text;  // the bytes, NUL-terminated through std::string
};

// The operations compared, in the order they are reported.
enum class OpKind { kParse, kParse64k, kWrite, kCopy, kFree, kWalk };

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

// The loops every tree library shares. A peer P supplies:
//   P::Doc        a handle to a loaded tree that tests false when empty
//   P::kRejected  the message for a document it cannot load
//   P::Load       builds the tree of a corpus, or an empty handle
//   P::Release    frees a tree; the handle is not used again
// and, for Copy and Walk, P::Copy, P::kCopyFailed, P::Node, P::Root and
// P::Visit (below).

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
    P::Release(doc);
  }
  Finish(state, corpus);
}

// Freeing, timed; every round loads a fresh tree outside the timing.
template <typename P>
void TimeRelease(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    typename P::Doc doc = P::Load(corpus);
    if (!doc) {
      state.SkipWithError(P::kRejected);
      break;
    }
    state.SetIterationTime(Seconds([&] { P::Release(doc); }));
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
  P::Release(doc);
  Finish(state, corpus);
}

// A deep copy, timed (P::Copy returns an empty handle when it fails); the
// copy is freed outside the timing.
template <typename P>
void TimeCopy(benchmark::State& state, const Corpus& corpus) {
  OnLoaded<P>(state, corpus, [&](typename P::Doc& doc) {
    typename P::Doc copy{};
    state.SetIterationTime(Seconds([&] { copy = P::Copy(doc); }));
    if (!copy) {
      state.SkipWithError(P::kCopyFailed);
      return false;
    }
    P::Release(copy);
    return true;
  });
}

// Every element, attribute and value, depth first from P::Root(doc), timed.
// P::Visit(node, sum, stack) adds the first byte of each of the node's
// strings to sum, so that nothing can be skipped, and pushes the node's
// element children last to first.
template <typename P>
void TimeWalk(benchmark::State& state, const Corpus& corpus) {
  std::vector<typename P::Node> stack;
  OnLoaded<P>(state, corpus, [&](typename P::Doc& doc) {
    uint64_t sum = 0;
    state.SetIterationTime(Seconds([&] {
      stack.assign(1, P::Root(doc));
      while (!stack.empty()) {
        typename P::Node node = stack.back();
        stack.pop_back();
        P::Visit(node, sum, stack);
      }
    }));
    benchmark::DoNotOptimize(sum);
    return true;
  });
}

}  // namespace kivbench

#endif
