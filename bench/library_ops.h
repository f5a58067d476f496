// The libraries this build benchmarks, each as a struct of the same static
// operations (see kivxml_ops.h): what the loop benchmarks, the fresh-process
// program and the memory program all run, so that both ways time the same
// calls. Peers are present when their package was found.
#ifndef KIVXML_BENCH_LIBRARY_OPS_H
#define KIVXML_BENCH_LIBRARY_OPS_H

#include <cstdint>
#include <string>
#include <vector>

#include "kivxml_ops.h"
#ifdef KIVXML_BENCH_PUGIXML
#include "pugixml_ops.h"
#endif
#ifdef KIVXML_BENCH_TINYXML2
#include "tinyxml2_ops.h"
#endif
#ifdef KIVXML_BENCH_LIBXML2
#include "libxml2_ops.h"
#endif

namespace kivbench {

// Every element, attribute and value, depth first from P::Root(doc).
// P::Visit(node, sum, stack) adds the first byte of each of the node's
// strings to sum, so that nothing can be skipped, and pushes the node's
// element children last to first.
template <typename P>
uint64_t Walk(typename P::Doc& doc, std::vector<typename P::Node>& stack) {
  uint64_t sum = 0;
  stack.assign(1, P::Root(doc));
  while (!stack.empty()) {
    typename P::Node node = stack.back();
    stack.pop_back();
    P::Visit(node, sum, stack);
  }
  return sum;
}

// The whole tree written once, its text dropped, as a program's save or
// debug print leaves it (kivXML keeps the root's text built, a copy shares
// it; a library that keeps no text is left as it was). False when the write
// failed.
template <typename P>
bool WriteOnce(typename P::Doc& doc) {
  typename P::Text text{};
  return P::Write(doc, text);
}

// Calls f(P{}) with the tree library named `name` (kivxml or a peer built
// in) and returns its result; `missing` when there is no such library.
template <typename F>
int WithLibrary(const std::string& name, int missing, F f) {
  if (name == Kivxml::kName) return f(Kivxml{});
#ifdef KIVXML_BENCH_PUGIXML
  if (name == Pugixml::kName) return f(Pugixml{});
#endif
#ifdef KIVXML_BENCH_TINYXML2
  if (name == Tinyxml2::kName) return f(Tinyxml2{});
#endif
#ifdef KIVXML_BENCH_LIBXML2
  if (name == Libxml2::kName) return f(Libxml2{});
#endif
  return missing;
}

// The tree libraries of this build, kivxml first.
inline std::vector<std::string> TreeLibraries() {
  return {
      Kivxml::kName,
#ifdef KIVXML_BENCH_PUGIXML
      Pugixml::kName,
#endif
#ifdef KIVXML_BENCH_TINYXML2
      Tinyxml2::kName,
#endif
#ifdef KIVXML_BENCH_LIBXML2
      Libxml2::kName,
#endif
  };
}

}  // namespace kivbench

#endif
