// The floor: libexpat tokenizing the document with handlers that do nothing.
// No tree over libexpat can parse faster than this.

#include "bench_common.h"
#include "expat_floor.h"

namespace kivbench {
namespace {

void Parse(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    bool ok = true;
    state.SetIterationTime(Seconds([&] { ok = FloorParse(corpus.text, 0); }));
    if (!ok) {
      state.SkipWithError("libexpat rejected the document");
      break;
    }
  }
  Finish(state, corpus);
}

void Parse64k(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    bool ok = true;
    state.SetIterationTime(
        Seconds([&] { ok = FloorParse(corpus.text, kPiece); }));
    if (!ok) {
      state.SkipWithError("libexpat rejected the document");
      break;
    }
  }
  Finish(state, corpus);
}

}  // namespace

void AddExpat(std::vector<Op>& ops) {
  ops.push_back({OpKind::kParse, "expat", Parse});
  ops.push_back({OpKind::kParse64k, "expat", Parse64k});
}

}  // namespace kivbench
