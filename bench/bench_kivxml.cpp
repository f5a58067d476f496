// kivXML through its exports only, as a program using the library sees it.

#include <kivxml.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench_common.h"

namespace kivbench {
namespace {

// Parses outside any timing; reports the failure on the state.
XMLTag* ParseOrSkip(benchmark::State& state, const Corpus& corpus) {
  XMLTag* root = kivXMLFromString(corpus.text.c_str());
  if (root == nullptr) state.SkipWithError("kivXMLFromString failed");
  return root;
}

void Parse(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    XMLTag* root = nullptr;
    state.SetIterationTime(
        Seconds([&] { root = kivXMLFromString(corpus.text.c_str()); }));
    if (root == nullptr) {
      state.SkipWithError("kivXMLFromString failed");
      break;
    }
    kivDeleteXMLTag(root);
  }
  Finish(state, corpus);
}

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
  XMLTag* root = ParseOrSkip(state, corpus);
  if (root == nullptr) return;
  for (auto _ : state) {
    // A refused attribute change empties the root's cache and nothing else,
    // so every round builds the whole text anew.
    kivSetXMLTagAttr(root, "", "");
    const char* text = nullptr;
    state.SetIterationTime(Seconds([&] { text = kivXMLToString(root); }));
    if (text == nullptr) {
      state.SkipWithError("kivXMLToString failed");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
  kivDeleteXMLTag(root);
  Finish(state, corpus);
}

void Copy(benchmark::State& state, const Corpus& corpus) {
  XMLTag* root = ParseOrSkip(state, corpus);
  if (root == nullptr) return;
  for (auto _ : state) {
    XMLTag* copy = nullptr;
    state.SetIterationTime(Seconds([&] { copy = kivCloneXMLTag(root); }));
    if (copy == nullptr) {
      state.SkipWithError("kivCloneXMLTag failed");
      break;
    }
    kivDeleteXMLTag(copy);
  }
  kivDeleteXMLTag(root);
  Finish(state, corpus);
}

void Free(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    XMLTag* root = ParseOrSkip(state, corpus);
    if (root == nullptr) break;
    state.SetIterationTime(Seconds([&] { kivDeleteXMLTag(root); }));
  }
  Finish(state, corpus);
}

// Every element, attribute and value, read through the exports; the first
// byte of each string is summed so that nothing can be skipped.
void Walk(benchmark::State& state, const Corpus& corpus) {
  XMLTag* root = ParseOrSkip(state, corpus);
  if (root == nullptr) return;
  std::vector<XMLTag*> stack;
  for (auto _ : state) {
    uint64_t sum = 0;
    state.SetIterationTime(Seconds([&] {
      stack.assign(1, root);
      while (!stack.empty()) {
        XMLTag* tag = stack.back();
        stack.pop_back();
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
    }));
    benchmark::DoNotOptimize(sum);
  }
  kivDeleteXMLTag(root);
  Finish(state, corpus);
}

}  // namespace

void AddKivxml(std::vector<Op>& ops) {
  ops.push_back({OpKind::kParse, "kivxml", Parse});
  ops.push_back({OpKind::kParse64k, "kivxml", Parse64k});
  ops.push_back({OpKind::kWrite, "kivxml", Write});
  ops.push_back({OpKind::kCopy, "kivxml", Copy});
  ops.push_back({OpKind::kFree, "kivxml", Free});
  ops.push_back({OpKind::kWalk, "kivxml", Walk});
}

}  // namespace kivbench
