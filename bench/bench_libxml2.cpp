// libxml2 doing the same work: parse to a tree, compact write, deep copy,
// free, walk.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <vector>

#include "bench_common.h"

namespace kivbench {
namespace {

// Without XML_PARSE_HUGE libxml2 refuses deep nesting and long text nodes.
constexpr int kOptions = XML_PARSE_HUGE | XML_PARSE_NONET;

xmlDocPtr Load(const Corpus& corpus) {
  return xmlReadMemory(corpus.text.data(), static_cast<int>(corpus.text.size()),
                       "corpus.xml", nullptr, kOptions);
}

void Parse(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    xmlDocPtr doc = nullptr;
    state.SetIterationTime(Seconds([&] { doc = Load(corpus); }));
    if (doc == nullptr) {
      state.SkipWithError("libxml2 rejected the document");
      break;
    }
    xmlFreeDoc(doc);
  }
  Finish(state, corpus);
}

void Write(benchmark::State& state, const Corpus& corpus) {
  xmlDocPtr doc = Load(corpus);
  if (doc == nullptr) {
    state.SkipWithError("libxml2 rejected the document");
    return;
  }
  for (auto _ : state) {
    xmlBufferPtr buffer = nullptr;
    int written = 0;
    state.SetIterationTime(Seconds([&] {
      buffer = xmlBufferCreate();
      written = xmlNodeDump(buffer, doc, xmlDocGetRootElement(doc), 0, 0);
    }));
    xmlBufferFree(buffer);
    if (written < 0) {
      state.SkipWithError("xmlNodeDump failed");
      break;
    }
  }
  xmlFreeDoc(doc);
  Finish(state, corpus);
}

void Copy(benchmark::State& state, const Corpus& corpus) {
  xmlDocPtr doc = Load(corpus);
  if (doc == nullptr) {
    state.SkipWithError("libxml2 rejected the document");
    return;
  }
  for (auto _ : state) {
    xmlDocPtr copy = nullptr;
    state.SetIterationTime(Seconds([&] { copy = xmlCopyDoc(doc, 1); }));
    if (copy == nullptr) {
      state.SkipWithError("xmlCopyDoc failed");
      break;
    }
    xmlFreeDoc(copy);
  }
  xmlFreeDoc(doc);
  Finish(state, corpus);
}

void Free(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    xmlDocPtr doc = Load(corpus);
    if (doc == nullptr) {
      state.SkipWithError("libxml2 rejected the document");
      break;
    }
    state.SetIterationTime(Seconds([&] { xmlFreeDoc(doc); }));
  }
  Finish(state, corpus);
}

unsigned char First(const xmlChar* s) {
  return s == nullptr ? 0 : s[0];
}

void Walk(benchmark::State& state, const Corpus& corpus) {
  xmlDocPtr doc = Load(corpus);
  if (doc == nullptr) {
    state.SkipWithError("libxml2 rejected the document");
    return;
  }
  std::vector<xmlNodePtr> stack;
  for (auto _ : state) {
    uint64_t sum = 0;
    state.SetIterationTime(Seconds([&] {
      stack.assign(1, xmlDocGetRootElement(doc));
      while (!stack.empty()) {
        xmlNodePtr node = stack.back();
        stack.pop_back();
        sum += First(node->name);
        for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
          sum += First(a->name);
          if (a->children != nullptr) sum += First(a->children->content);
        }
        for (xmlNodePtr c = node->last; c != nullptr; c = c->prev) {
          if (c->type == XML_ELEMENT_NODE) {
            stack.push_back(c);
          } else if (c->type == XML_TEXT_NODE ||
                     c->type == XML_CDATA_SECTION_NODE) {
            sum += First(c->content);
          }
        }
      }
    }));
    benchmark::DoNotOptimize(sum);
  }
  xmlFreeDoc(doc);
  Finish(state, corpus);
}

}  // namespace

void AddLibxml2(std::vector<Op>& ops) {
  xmlInitParser();
  ops.push_back({OpKind::kParse, "libxml2", Parse});
  ops.push_back({OpKind::kWrite, "libxml2", Write});
  ops.push_back({OpKind::kCopy, "libxml2", Copy});
  ops.push_back({OpKind::kFree, "libxml2", Free});
  ops.push_back({OpKind::kWalk, "libxml2", Walk});
}

}  // namespace kivbench
