// tinyxml2 doing the same work: parse to a tree, compact write, deep copy,
// free, walk.

#include <tinyxml2.h>

#include <memory>
#include <vector>

#include "bench_common.h"

namespace kivbench {
namespace {

using Doc = std::unique_ptr<tinyxml2::XMLDocument>;

Doc Load(const Corpus& corpus) {
  Doc doc(new tinyxml2::XMLDocument);
  if (doc->Parse(corpus.text.data(), corpus.text.size()) !=
      tinyxml2::XML_SUCCESS) {
    doc.reset();
  }
  return doc;
}

void Parse(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    Doc doc;
    state.SetIterationTime(Seconds([&] { doc = Load(corpus); }));
    if (!doc) {
      state.SkipWithError("tinyxml2 rejected the document");
      break;
    }
  }
  Finish(state, corpus);
}

void Write(benchmark::State& state, const Corpus& corpus) {
  Doc doc = Load(corpus);
  if (!doc) {
    state.SkipWithError("tinyxml2 rejected the document");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<tinyxml2::XMLPrinter> printer;
    state.SetIterationTime(Seconds([&] {
      printer.reset(new tinyxml2::XMLPrinter(nullptr, /*compact=*/true));
      doc->Print(printer.get());
    }));
    benchmark::DoNotOptimize(printer->CStr());
  }
  Finish(state, corpus);
}

void Copy(benchmark::State& state, const Corpus& corpus) {
  Doc doc = Load(corpus);
  if (!doc) {
    state.SkipWithError("tinyxml2 rejected the document");
    return;
  }
  for (auto _ : state) {
    Doc copy;
    state.SetIterationTime(Seconds([&] {
      copy.reset(new tinyxml2::XMLDocument);
      doc->DeepCopy(copy.get());
    }));
  }
  Finish(state, corpus);
}

void Free(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    Doc doc = Load(corpus);
    if (!doc) {
      state.SkipWithError("tinyxml2 rejected the document");
      break;
    }
    state.SetIterationTime(Seconds([&] { doc.reset(); }));
  }
  Finish(state, corpus);
}

void Walk(benchmark::State& state, const Corpus& corpus) {
  Doc doc = Load(corpus);
  if (!doc) {
    state.SkipWithError("tinyxml2 rejected the document");
    return;
  }
  std::vector<const tinyxml2::XMLElement*> stack;
  for (auto _ : state) {
    uint64_t sum = 0;
    state.SetIterationTime(Seconds([&] {
      stack.assign(1, doc->RootElement());
      while (!stack.empty()) {
        const tinyxml2::XMLElement* e = stack.back();
        stack.pop_back();
        sum += static_cast<unsigned char>(e->Name()[0]);
        if (const char* text = e->GetText()) {
          sum += static_cast<unsigned char>(text[0]);
        }
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a;
             a = a->Next()) {
          sum += static_cast<unsigned char>(a->Name()[0]);
          sum += static_cast<unsigned char>(a->Value()[0]);
        }
        for (const tinyxml2::XMLElement* c = e->LastChildElement(); c;
             c = c->PreviousSiblingElement()) {
          stack.push_back(c);
        }
      }
    }));
    benchmark::DoNotOptimize(sum);
  }
  Finish(state, corpus);
}

}  // namespace

void AddTinyxml2(std::vector<Op>& ops) {
  ops.push_back({OpKind::kParse, "tinyxml2", Parse});
  ops.push_back({OpKind::kWrite, "tinyxml2", Write});
  ops.push_back({OpKind::kCopy, "tinyxml2", Copy});
  ops.push_back({OpKind::kFree, "tinyxml2", Free});
  ops.push_back({OpKind::kWalk, "tinyxml2", Walk});
}

}  // namespace kivbench
