// pugixml doing the same work: parse to a tree, compact write, deep copy,
// free, walk. Shared by the loop, fresh-process and memory programs.
#ifndef KIVXML_BENCH_PUGIXML_OPS_H
#define KIVXML_BENCH_PUGIXML_OPS_H

#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "corpus.h"

namespace kivbench {

// Each operation works on a document owned through a unique_ptr, so a null Doc is how Load reports
// rejected input and Free is just a reset. Write collects the output in a Text, and Visit feeds
// the shared walk with light node handles, which stay usable only while their document lives.
struct Pugixml {
  using Doc = std::unique_ptr<pugi::xml_document>;
  using Node = pugi::xml_node;
  struct Text : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
      out.append(static_cast<const char*>(data), size);
    }
  };
  static constexpr const char* kName = "pugixml";
  static constexpr const char* kRejected = "pugixml rejected the document";
  static constexpr const char* kCopyFailed = "pugixml copy failed";

  static Doc Load(const Corpus& corpus) {
    Doc doc(new pugi::xml_document);
    if (!doc->load_buffer(corpus.text.data(), corpus.text.size())) doc.reset();
    return doc;
  }

  static void Free(Doc& doc) { doc.reset(); }

  static Doc Copy(const Doc& doc) {
    Doc copy(new pugi::xml_document);
    copy->reset(*doc);
    return copy;
  }

  static void BeforeWrite(const Doc&) {}

  static bool Write(const Doc& doc, Text& text) {
    // format_raw leaves out indentation and line breaks, and the declaration is suppressed too, so
    // that the output is compact.
    doc->save(text, "", pugi::format_raw | pugi::format_no_declaration);
    return !text.out.empty();
  }

  static Node Root(const Doc& doc) { return doc->document_element(); }

  static void Visit(Node node, uint64_t& sum, std::vector<Node>& stack) {
    sum += static_cast<unsigned char>(node.name()[0]);
    // child_value() yields the first text or CDATA child's value, or an empty string when there is
    // none, so byte 0 can be read and then adds 0.
    sum += static_cast<unsigned char>(node.child_value()[0]);
    for (pugi::xml_attribute a = node.first_attribute(); a;
         a = a.next_attribute()) {
      sum += static_cast<unsigned char>(a.name()[0]);
      sum += static_cast<unsigned char>(a.value()[0]);
    }
    for (Node c = node.last_child(); c; c = c.previous_sibling()) {
      if (c.type() == pugi::node_element) stack.push_back(c);
    }
  }
};

}  // namespace kivbench

#endif
