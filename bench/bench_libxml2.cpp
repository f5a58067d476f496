// libxml2 doing the same work: parse to a tree, compact write, deep copy,
// free, walk.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <vector>

#include "bench_common.h"

namespace kivbench {
namespace {

unsigned char First(const xmlChar* s) {
  return s == nullptr ? 0 : s[0];
}

struct Libxml2 {
  using Doc = xmlDocPtr;
  using Node = xmlNodePtr;
  static constexpr const char* kRejected = "libxml2 rejected the document";
  static constexpr const char* kCopyFailed = "xmlCopyDoc failed";

  // Without XML_PARSE_HUGE libxml2 refuses deep nesting and long text nodes.
  static constexpr int kOptions = XML_PARSE_HUGE | XML_PARSE_NONET;

  static Doc Load(const Corpus& corpus) {
    return xmlReadMemory(corpus.text.data(),
                         static_cast<int>(corpus.text.size()), "corpus.xml",
                         nullptr, kOptions);
  }

  static void Release(Doc doc) { xmlFreeDoc(doc); }

  static Doc Copy(Doc doc) { return xmlCopyDoc(doc, 1); }

  static Node Root(Doc doc) { return xmlDocGetRootElement(doc); }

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

void Write(benchmark::State& state, const Corpus& corpus) {
  OnLoaded<Libxml2>(state, corpus, [&](xmlDocPtr doc) {
    xmlBufferPtr buffer = nullptr;
    int written = 0;
    state.SetIterationTime(Seconds([&] {
      buffer = xmlBufferCreate();
      written = xmlNodeDump(buffer, doc, xmlDocGetRootElement(doc), 0, 0);
    }));
    xmlBufferFree(buffer);
    if (written < 0) {
      state.SkipWithError("xmlNodeDump failed");
      return false;
    }
    return true;
  });
}

}  // namespace

void AddLibxml2(std::vector<Op>& ops) {
  xmlInitParser();
  ops.push_back({OpKind::kParse, "libxml2", TimeLoad<Libxml2>});
  ops.push_back({OpKind::kWrite, "libxml2", Write});
  ops.push_back({OpKind::kCopy, "libxml2", TimeCopy<Libxml2>});
  ops.push_back({OpKind::kFree, "libxml2", TimeRelease<Libxml2>});
  ops.push_back({OpKind::kWalk, "libxml2", TimeWalk<Libxml2>});
}

}  // namespace kivbench
