// kivXML's side of every benchmark, through its exports only, as a program
// using the library sees it. The loop benchmarks and the fresh-process and
// memory programs share it, so that both ways time the same calls.
#ifndef KIVXML_BENCH_KIVXML_OPS_H
#define KIVXML_BENCH_KIVXML_OPS_H

#include <kivxml.h>

#include <cstdint>
#include <vector>

#include "corpus.h"

namespace kivbench {

struct Kivxml {
  using Doc = XMLTag*;
  using Node = XMLTag*;
  using Text = const char*;
  static constexpr const char* kName = "kivxml";
  static constexpr const char* kRejected = "kivXMLFromString failed";
  static constexpr const char* kCopyFailed = "kivCloneXMLTag failed";

  static Doc Load(const Corpus& corpus) {
    return kivXMLFromString(corpus.text.c_str());
  }

  static void Free(Doc root) { kivDeleteXMLTag(root); }

  static Doc Copy(Doc root) { return kivCloneXMLTag(root); }

  // A refused attribute change empties the root's cache and nothing else,
  // so that the next write builds the whole text anew.
  static void BeforeWrite(Doc root) { kivSetXMLTagAttr(root, "", ""); }

  static bool Write(Doc root, Text& text) {
    text = kivXMLToString(root);
    return text != nullptr;
  }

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

  // The incremental parse: `piece` bytes per call; null when it fails.
  static Doc LoadInPieces(const Corpus& corpus, size_t piece) {
    XMLParser* parser = kivCreateXMLParser();
    const char* at = corpus.text.data();
    size_t left = corpus.text.size();
    bool ok = true;
    while (ok && left > 0) {
      size_t n = left < piece ? left : piece;
      ok = kivParserXMLBuffer(parser, at, static_cast<int>(n), 0) == 1;
      at += n;
      left -= n;
    }
    XMLTag* root = nullptr;
    if (ok && kivParserXMLBuffer(parser, at, 0, 1) == 1) {
      root = kivGetParserXML(parser, 1);
    }
    kivDeleteXMLParser(parser);
    return root;
  }
};

}  // namespace kivbench

#endif
