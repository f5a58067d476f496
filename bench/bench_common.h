#ifndef KIVXML_BENCH_COMMON_H
#define KIVXML_BENCH_COMMON_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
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

}  // namespace kivbench

#endif
