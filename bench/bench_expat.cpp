// The floor: libexpat tokenizing the document with handlers that do nothing.
// No tree over libexpat can parse faster than this.

#include <expat.h>

#include <algorithm>

#include "bench_common.h"
#include "expat_pieces.h"

namespace kivbench {
namespace {

void XMLCALL OnStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL OnEnd(void*, const XML_Char*) {}
void XMLCALL OnText(void*, const XML_Char*, int) {}

XML_Parser NewParser() {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, OnStart, OnEnd);
  XML_SetCharacterDataHandler(p, OnText);
  return p;
}

void Parse(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    bool ok = true;
    state.SetIterationTime(Seconds([&] {
      XML_Parser p = NewParser();
      ok = XML_Parse(p, corpus.text.data(),
                     static_cast<int>(corpus.text.size()), 1) == XML_STATUS_OK;
      XML_ParserFree(p);
    }));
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
    state.SetIterationTime(Seconds([&] {
      XML_Parser p = NewParser();
      ok = FeedInPieces(p, corpus.text, kPiece);
      XML_ParserFree(p);
    }));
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
