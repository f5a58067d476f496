// tinyxml2 doing the same work: parse to a tree, compact write, deep copy,
// free, walk.

#include <tinyxml2.h>

#include <memory>
#include <vector>

#include "bench_common.h"

namespace kivbench {
namespace {

struct Tinyxml2 {
  using Doc = std::unique_ptr<tinyxml2::XMLDocument>;
  using Node = const tinyxml2::XMLElement*;
  static constexpr const char* kRejected = "tinyxml2 rejected the document";
  static constexpr const char* kCopyFailed = "tinyxml2 copy failed";

  static Doc Load(const Corpus& corpus) {
    Doc doc(new tinyxml2::XMLDocument);
    if (doc->Parse(corpus.text.data(), corpus.text.size()) !=
        tinyxml2::XML_SUCCESS) {
      doc.reset();
    }
    return doc;
  }

  static void Release(Doc& doc) { doc.reset(); }

  static Doc Copy(const Doc& doc) {
    Doc copy(new tinyxml2::XMLDocument);
    doc->DeepCopy(copy.get());
    return copy;
  }

  static Node Root(const Doc& doc) { return doc->RootElement(); }

  static void Visit(Node e, uint64_t& sum, std::vector<Node>& stack) {
    sum += static_cast<unsigned char>(e->Name()[0]);
    if (const char* text = e->GetText()) {
      sum += static_cast<unsigned char>(text[0]);
    }
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a;
         a = a->Next()) {
      sum += static_cast<unsigned char>(a->Name()[0]);
      sum += static_cast<unsigned char>(a->Value()[0]);
    }
    for (Node c = e->LastChildElement(); c; c = c->PreviousSiblingElement()) {
      stack.push_back(c);
    }
  }
};

void Write(benchmark::State& state, const Corpus& corpus) {
  OnLoaded<Tinyxml2>(state, corpus, [&](Tinyxml2::Doc& doc) {
    std::unique_ptr<tinyxml2::XMLPrinter> printer;
    state.SetIterationTime(Seconds([&] {
      printer.reset(new tinyxml2::XMLPrinter(nullptr, /*compact=*/true));
      doc->Print(printer.get());
    }));
    benchmark::DoNotOptimize(printer->CStr());
    return true;
  });
}

}  // namespace

void AddTinyxml2(std::vector<Op>& ops) {
  ops.push_back({OpKind::kParse, "tinyxml2", TimeLoad<Tinyxml2>});
  ops.push_back({OpKind::kWrite, "tinyxml2", Write});
  ops.push_back({OpKind::kCopy, "tinyxml2", TimeCopy<Tinyxml2>});
  ops.push_back({OpKind::kFree, "tinyxml2", TimeRelease<Tinyxml2>});
  ops.push_back({OpKind::kWalk, "tinyxml2", TimeWalk<Tinyxml2>});
}

}  // namespace kivbench
