// pugixml doing the same work: parse to a tree, compact write, deep copy,
// free, walk.

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "bench_common.h"

namespace kivbench {
namespace {

struct Pugixml {
  using Doc = std::unique_ptr<pugi::xml_document>;
  using Node = pugi::xml_node;
  static constexpr const char* kRejected = "pugixml rejected the document";
  static constexpr const char* kCopyFailed = "pugixml copy failed";

  static Doc Load(const Corpus& corpus) {
    Doc doc(new pugi::xml_document);
    if (!doc->load_buffer(corpus.text.data(), corpus.text.size())) doc.reset();
    return doc;
  }

  static void Release(Doc& doc) { doc.reset(); }

  static Doc Copy(const Doc& doc) {
    Doc copy(new pugi::xml_document);
    copy->reset(*doc);
    return copy;
  }

  static Node Root(const Doc& doc) { return doc->document_element(); }

  static void Visit(Node node, uint64_t& sum, std::vector<Node>& stack) {
    sum += static_cast<unsigned char>(node.name()[0]);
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

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

void Write(benchmark::State& state, const Corpus& corpus) {
  OnLoaded<Pugixml>(state, corpus, [&](Pugixml::Doc& doc) {
    StringWriter writer;
    state.SetIterationTime(Seconds([&] {
      doc->save(writer, "", pugi::format_raw | pugi::format_no_declaration);
    }));
    benchmark::DoNotOptimize(writer.out.data());
    return true;
  });
}

}  // namespace

void AddPugixml(std::vector<Op>& ops) {
  ops.push_back({OpKind::kParse, "pugixml", TimeLoad<Pugixml>});
  ops.push_back({OpKind::kWrite, "pugixml", Write});
  ops.push_back({OpKind::kCopy, "pugixml", TimeCopy<Pugixml>});
  ops.push_back({OpKind::kFree, "pugixml", TimeRelease<Pugixml>});
  ops.push_back({OpKind::kWalk, "pugixml", TimeWalk<Pugixml>});
}

}  // namespace kivbench
