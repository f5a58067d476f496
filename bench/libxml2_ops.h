// libxml2 doing the same work: parse to a tree, compact write, deep copy,
// free, walk. Shared by the loop, fresh-process and memory programs.
#ifndef KIVXML_BENCH_LIBXML2_OPS_H
#define KIVXML_BENCH_LIBXML2_OPS_H

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <vector>

#include "corpus.h"

namespace kivbench {

struct Libxml2 {
  using Doc = xmlDocPtr;
  using Node = xmlNodePtr;
  // The written text; freed with its holder.
  struct Text {
    xmlBufferPtr buffer = nullptr;
    Text() = default;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() {
      if (buffer != nullptr) xmlBufferFree(buffer);
    }
  };
  static constexpr const char* kName = "libxml2";
  static constexpr const char* kRejected = "libxml2 rejected the document";
  static constexpr const char* kCopyFailed = "xmlCopyDoc failed";

  // Without XML_PARSE_HUGE libxml2 refuses deep nesting and long text nodes.
  static constexpr int kOptions = XML_PARSE_HUGE | XML_PARSE_NONET;

  static Doc Load(const Corpus& corpus) {
    return xmlReadMemory(corpus.text.data(),
                         static_cast<int>(corpus.text.size()), "corpus.xml",
                         nullptr, kOptions);
  }

  static void Free(Doc doc) { xmlFreeDoc(doc); }

  static Doc Copy(Doc doc) { return xmlCopyDoc(doc, 1); }

  static void BeforeWrite(Doc) {}

  static bool Write(Doc doc, Text& text) {
    text.buffer = xmlBufferCreate();
    return xmlNodeDump(text.buffer, doc, xmlDocGetRootElement(doc), 0, 0) >= 0;
  }

  static Node Root(Doc doc) { return xmlDocGetRootElement(doc); }

  static unsigned char First(const xmlChar* s) {
    return s == nullptr ? 0 : s[0];
  }

  static void Visit(Node node, uint64_t& sum, std::vector<Node>& stack) {
    sum += First(node->name);
    for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
      sum += First(a->name);
      if (a->children != nullptr) sum += First(a->children->content);
    }
    for (Node c = node->last; c != nullptr; c = c->prev) {
      if (c->type == XML_ELEMENT_NODE) {
        stack.push_back(c);
      } else if (c->type == XML_TEXT_NODE ||
                 c->type == XML_CDATA_SECTION_NODE) {
        sum += First(c->content);
      }
    }
  }
};

}  // namespace kivbench

#endif
