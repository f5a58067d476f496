// Helpers shared by the fuzz targets: an exact dump of a tree for comparing
// two trees, and a check that every check failure stops the run loudly.
#ifndef KIVXML_FUZZ_SUPPORT_H
#define KIVXML_FUZZ_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kivxml.h"

// libFuzzer reports an abort as a finding and keeps the input.
#define FUZZ_CHECK(cond)                                                    \
  do {                                                                      \
    if (!(cond)) {                                                          \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #cond);                                                  \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

namespace kivfuzz {

inline void AppendField(std::string& out, const char* s) {
  size_t n = std::strlen(s);
  out += std::to_string(n);
  out += ':';
  out.append(s, n);
}

// Names, values and attributes of a subtree in document order, each string
// length-prefixed so that no two different trees give the same dump. Also
// checks that every child names its parent. Walks with an explicit stack.
inline std::string Dump(XMLTag* root) {
  std::string out;
  if (root == nullptr) return "null";
  std::vector<std::pair<XMLTag*, int>> stack;
  auto open = [&out](XMLTag* t) {
    out += '<';
    AppendField(out, kivGetXMLTagName(t));
    AppendField(out, kivGetXMLTagValue(t));
    int n = kivGetXMLTagAttrCount(t);
    for (int i = 0; i < n; ++i) {
      const char* name = kivGetXMLTagAttrName(t, i);
      const char* value = kivGetXMLTagAttrValue(t, i);
      FUZZ_CHECK(name != nullptr && value != nullptr);
      FUZZ_CHECK(name[0] != '\0' && value[0] != '\0');
      out += '@';
      AppendField(out, name);
      AppendField(out, value);
    }
    FUZZ_CHECK(kivGetXMLTagAttrName(t, n) == nullptr);
  };
  open(root);
  stack.emplace_back(root, 0);
  while (!stack.empty()) {
    auto& top = stack.back();
    XMLTag* t = top.first;
    if (top.second < kivGetXMLTagSubTagCount(t)) {
      XMLTag* child = kivGetXMLTagSubTag(t, top.second++, 0);
      FUZZ_CHECK(child != nullptr);
      FUZZ_CHECK(kivGetXMLTagParentTag(child) == t);
      open(child);
      stack.emplace_back(child, 0);
    } else {
      FUZZ_CHECK(kivGetXMLTagSubTag(t, top.second, 0) == nullptr);
      out += '>';
      stack.pop_back();
    }
  }
  return out;
}

}  // namespace kivfuzz

#endif
