// tinyxml2 doing the same work: parse to a tree, compact write, deep copy,
// free, walk. Shared by the loop, fresh-process and memory programs.
#ifndef KIVXML_BENCH_TINYXML2_OPS_H
#define KIVXML_BENCH_TINYXML2_OPS_H

#include <tinyxml2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "corpus.h"

namespace kivbench {

// Documents are held by unique_ptr, with null standing for a failed parse, and nodes are bare
// pointers into the document that end with it. Write hands back the printer itself, because the
// printed text lives in its buffer.
struct Tinyxml2 {
  using Doc = std::unique_ptr<tinyxml2::XMLDocument>;
  using Node = const tinyxml2::XMLElement*;
  using Text = std::unique_ptr<tinyxml2::XMLPrinter>;
  static constexpr const char* kName = "tinyxml2";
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

  static void Free(Doc& doc) { doc.reset(); }

  static Doc Copy(const Doc& doc) {
    Doc copy(new tinyxml2::XMLDocument);
    // DeepCopy clears the target and clones the nodes into it, so the copy owns its nodes and can
    // be freed apart from the source.
    doc->DeepCopy(copy.get());
    return copy;
  }

  static void BeforeWrite(const Doc&) {}

  static bool Write(const Doc& doc, Text& text) {
    text.reset(new tinyxml2::XMLPrinter(nullptr, /*compact=*/true));
    doc->Print(text.get());
    // CStrSize() counts the terminating NUL, so an empty result has size 1 and is reported as a
    // failure.
    return text->CStrSize() > 1;
  }

  static Node Root(const Doc& doc) { return doc->RootElement(); }

  static void Visit(Node e, uint64_t& sum, std::vector<Node>& stack) {
    sum += static_cast<unsigned char>(e->Name()[0]);
    // GetText() is null when the element does not begin with text; nothing is added then.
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

}  // namespace kivbench

#endif
