// pugixml doing the same work: parse to a tree, compact write, deep copy,
// free, walk.

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "bench_common.h"

namespace kivbench {
namespace {

using Doc = std::unique_ptr<pugi::xml_document>;

Doc Load(const Corpus& corpus) {
  Doc doc(new pugi::xml_document);
  if (!doc->load_buffer(corpus.text.data(), corpus.text.size())) doc.reset();
  return doc;
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

void Parse(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    Doc doc;
    state.SetIterationTime(Seconds([&] { doc = Load(corpus); }));
    if (!doc) {
      state.SkipWithError("pugixml rejected the document");
      break;
    }
  }
  Finish(state, corpus);
}

void Write(benchmark::State& state, const Corpus& corpus) {
  Doc doc = Load(corpus);
  if (!doc) {
    state.SkipWithError("pugixml rejected the document");
    return;
  }
  for (auto _ : state) {
    StringWriter writer;
    state.SetIterationTime(Seconds([&] {
      doc->save(writer, "", pugi::format_raw | pugi::format_no_declaration);
    }));
    benchmark::DoNotOptimize(writer.out.data());
  }
  Finish(state, corpus);
}

void Copy(benchmark::State& state, const Corpus& corpus) {
  Doc doc = Load(corpus);
  if (!doc) {
    state.SkipWithError("pugixml rejected the document");
    return;
  }
  for (auto _ : state) {
    Doc copy;
    state.SetIterationTime(Seconds([&] {
      copy.reset(new pugi::xml_document);
      copy->reset(*doc);
    }));
  }
  Finish(state, corpus);
}

void Free(benchmark::State& state, const Corpus& corpus) {
  for (auto _ : state) {
    Doc doc = Load(corpus);
    if (!doc) {
      state.SkipWithError("pugixml rejected the document");
      break;
    }
    state.SetIterationTime(Seconds([&] { doc.reset(); }));
  }
  Finish(state, corpus);
}

void Walk(benchmark::State& state, const Corpus& corpus) {
  Doc doc = Load(corpus);
  if (!doc) {
    state.SkipWithError("pugixml rejected the document");
    return;
  }
  std::vector<pugi::xml_node> stack;
  for (auto _ : state) {
    uint64_t sum = 0;
    state.SetIterationTime(Seconds([&] {
      stack.assign(1, doc->document_element());
      while (!stack.empty()) {
        pugi::xml_node node = stack.back();
        stack.pop_back();
        sum += static_cast<unsigned char>(node.name()[0]);
        sum += static_cast<unsigned char>(node.child_value()[0]);
        for (pugi::xml_attribute a = node.first_attribute(); a;
             a = a.next_attribute()) {
          sum += static_cast<unsigned char>(a.name()[0]);
          sum += static_cast<unsigned char>(a.value()[0]);
        }
        for (pugi::xml_node c = node.last_child(); c;
             c = c.previous_sibling()) {
          if (c.type() == pugi::node_element) stack.push_back(c);
        }
      }
    }));
    benchmark::DoNotOptimize(sum);
  }
  Finish(state, corpus);
}

}  // namespace

void AddPugixml(std::vector<Op>& ops) {
  ops.push_back({OpKind::kParse, "pugixml", Parse});
  ops.push_back({OpKind::kWrite, "pugixml", Write});
  ops.push_back({OpKind::kCopy, "pugixml", Copy});
  ops.push_back({OpKind::kFree, "pugixml", Free});
  ops.push_back({OpKind::kWalk, "pugixml", Walk});
}

}  // namespace kivbench
