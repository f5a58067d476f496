// Small helpers shared by the tree tests: an owning handle for roots and ways
// to reach an element of a tree built from the compact notation.
#ifndef KIVXML_TESTS_TREE_UTIL_H
#define KIVXML_TESTS_TREE_UTIL_H

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kivxml.h"
#include "tree_notation.h"

namespace kivtest {

struct TagDeleter {
  void operator()(XMLTag* tag) const { kivDeleteXMLTag(tag); }
};

// Owns a root; deletes it (and its subtree) at the end of the scope.
using Tree = std::unique_ptr<XMLTag, TagDeleter>;

inline Tree Make(const std::string& notation) {
  return Tree(Build(notation));
}

inline XMLTag* Child(XMLTag* tag, int index) {
  return kivGetXMLTagSubTag(tag, index, 0);
}

// The element reached from tag by following the child positions in path.
inline XMLTag* At(XMLTag* tag, std::initializer_list<int> path) {
  for (int index : path) tag = Child(tag, index);
  return tag;
}

// The first element named `name` in tag's subtree (depth first, document
// order), or null. Test trees give their elements distinct names.
inline XMLTag* Find(XMLTag* tag, const char* name) {
  std::vector<XMLTag*> stack{tag};
  while (!stack.empty()) {
    XMLTag* t = stack.back();
    stack.pop_back();
    if (std::strcmp(kivGetXMLTagName(t), name) == 0) return t;
    for (int i = kivGetXMLTagSubTagCount(t); i-- > 0;)
      stack.push_back(Child(t, i));
  }
  return nullptr;
}

// The XML text as a string, "null" when there is none.
inline std::string Text(XMLTag* tag) {
  const char* text = kivXMLToString(tag);
  return text == nullptr ? "null" : text;
}

}  // namespace kivtest

#endif
