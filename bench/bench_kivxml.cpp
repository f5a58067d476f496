// kivXML in the loop benchmarks, through its exports only (the operations
// are in kivxml_ops.h).

#include "bench_common.h"

namespace kivbench {
namespace {

void Parse64k(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    XMLTag* root = nullptr;
    state.SetIterationTime(
        Seconds([&] { root = Kivxml::LoadInPieces(corpus, kPiece); }));
    if (root == nullptr) {
      state.SkipWithError("incremental parse failed");
      break;
    }
    kivDeleteXMLTag(root);
  }
  Finish(state, corpus);
}

}  // namespace

void AddKivxml(std::vector<Op>& ops) {
  ops.push_back({OpKind::kParse, "kivxml", TimeLoad<Kivxml>});
  ops.push_back({OpKind::kParse64k, "kivxml", Parse64k});
  ops.push_back({OpKind::kWrite, "kivxml", TimeWrite<Kivxml>});
  ops.push_back({OpKind::kCopy, "kivxml", TimeCopy<Kivxml>});
  ops.push_back({OpKind::kCopyAfterWrite, "kivxml",
                 TimeCopy<Kivxml, /*kAfterWrite=*/true>});
  ops.push_back({OpKind::kFree, "kivxml", TimeFree<Kivxml>});
  ops.push_back({OpKind::kWalk, "kivxml", TimeWalk<Kivxml>});
}

}  // namespace kivbench
