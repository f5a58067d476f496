// kivXML through its exports only, as a program using the library sees it.

#include <kivxml.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench_common.h"

namespace kivbench {
namespace {

struct Kivxml {
  using Doc = XMLTag*;
  using Node = XMLTag*;
  static constexpr const char* kRejected = "kivXMLFromString failed";
  static constexpr const char* kCopyFailed = "kivCloneXMLTag failed";

  static Doc Load(const Corpus& corpus) {
    return kivXMLFromString(corpus.text.c_str());
  }

  static void Release(Doc root) { kivDeleteXMLTag(root); }

  static Doc Copy(Doc root) { return kivCloneXMLTag(root); }

  static Node Root(Doc root) { return root; }

  // Read through the exports, as a program would.
  static void Visit(Node tag, uint64_t& sum, std::vector<Node>& stack) {
    sum += static_cast<unsigned char>(kivGetXMLTagName(tag)[0]);
    sum += static_cast<unsigned char>(kivGetXMLTagValue(tag)[0]);
    int attrs = kivGetXMLTagAttrCount(tag);
    for (int i = 0; i < attrs; ++i) {
      sum += static_cast<unsigned char>(kivGetXMLTagAttrName(tag, i)[0]);
      sum += static_cast<unsigned char>(kivGetXMLTagAttrValue(tag, i)[0]);
    }
    for (int i = kivGetXMLTagSubTagCount(tag) - 1; i >= 0; --i) {
      stack.push_back(kivGetXMLTagSubTag(tag, i, 0));
    }
  }
};

void Parse64k(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    XMLTag* root = nullptr;
    state.SetIterationTime(Seconds([&] {
      XMLParser* parser = kivCreateXMLParser();
      const char* at = corpus.text.data();
      size_t left = corpus.text.size();
      bool ok = true;
      while (ok && left > 0) {
        size_t n = std::min(left, kPiece);
        ok = kivParserXMLBuffer(parser, at, static_cast<int>(n), 0) == 1;
        at += n;
        left -= n;
      }
      if (ok && kivParserXMLBuffer(parser, at, 0, 1) == 1) {
        root = kivGetParserXML(parser, 1);
      }
      kivDeleteXMLParser(parser);
    }));
    if (root == nullptr) {
      state.SkipWithError("incremental parse failed");
      break;
    }
    kivDeleteXMLTag(root);
  }
  Finish(state, corpus);
}

void Write(benchmark::State& state, const Corpus& corpus) {
  OnLoaded<Kivxml>(state, corpus, [&](XMLTag* root) {
    // A refused attribute change empties the root's cache and nothing else,
    // so every round builds the whole text anew.
    kivSetXMLTagAttr(root, "", "");
    const char* text = nullptr;
    state.SetIterationTime(Seconds([&] { text = kivXMLToString(root); }));
    if (text == nullptr) {
      state.SkipWithError("kivXMLToString failed");
      return false;
    }
    benchmark::DoNotOptimize(text);
    return true;
  });
}

}  // namespace

void AddKivxml(std::vector<Op>& ops) {
  ops.push_back({OpKind::kParse, "kivxml", TimeLoad<Kivxml>});
  ops.push_back({OpKind::kParse64k, "kivxml", Parse64k});
  ops.push_back({OpKind::kWrite, "kivxml", Write});
  ops.push_back({OpKind::kCopy, "kivxml", TimeCopy<Kivxml>});
  ops.push_back({OpKind::kFree, "kivxml", TimeRelease<Kivxml>});
  ops.push_back({OpKind::kWalk, "kivxml", TimeWalk<Kivxml>});
}

}  // namespace kivbench
