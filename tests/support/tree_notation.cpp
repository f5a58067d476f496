/*
 * Turns a tag tree into a compact one-line notation and back, and checks parent links. A tag is
 * written as its name, then attributes, value and children where present: a[x=1]"hi"(b,c).
 * Describe and CheckParents walk with a stack on the heap, so deep trees do not use up the call
 * stack, while Build recurses through BuildOne once per level, with one Reader carrying the
 * position through all calls.
 */
#include "tree_notation.h"

#include <cstring>
#include <utility>
#include <vector>

namespace kivtest {

namespace {

// Nothing is escaped, so a value holding a quote, for example, does not read back as written.
void DescribeOpen(XMLTag* tag, std::string& out) {
  out += kivGetXMLTagName(tag);
  int attrs = kivGetXMLTagAttrCount(tag);
  if (attrs > 0) {
    out += '[';
    for (int i = 0; i < attrs; ++i) {
      if (i > 0) out += ',';
      out += kivGetXMLTagAttrName(tag, i);
      out += '=';
      out += kivGetXMLTagAttrValue(tag, i);
    }
    out += ']';
  }
  const char* value = kivGetXMLTagValue(tag);
  if (value[0] != '\0') {
    out += '"';
    out += value;
    out += '"';
  }
}

}  // namespace

std::string Describe(XMLTag* tag) {
  if (tag == nullptr) return "null";
  std::string out;
  // Each entry is a tag whose parenthesis is open, with the index of its next child.
  std::vector<std::pair<XMLTag*, int>> stack;
  DescribeOpen(tag, out);
  if (kivGetXMLTagSubTagCount(tag) > 0) {
    out += '(';
    stack.emplace_back(tag, 0);
  }
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.second < kivGetXMLTagSubTagCount(top.first)) {
      if (top.second > 0) out += ',';
      // The index advances before the push below, which may reallocate the stack and leave top
      // dangling. The final 0 leaves the child in its tree.
      XMLTag* child = kivGetXMLTagSubTag(top.first, top.second++, 0);
      DescribeOpen(child, out);
      if (kivGetXMLTagSubTagCount(child) > 0) {
        out += '(';
        stack.emplace_back(child, 0);
      }
    } else {
      out += ')';
      stack.pop_back();
    }
  }
  return out;
}

namespace {

struct Reader {
  const std::string& s;
  size_t pos = 0;

  bool AtAny(const char* chars) const {
    return pos < s.size() && std::strchr(chars, s[pos]) != nullptr;
  }
  // Stops on the delimiter without consuming it, or at the end of input; callers tell which with
  // AtAny.
  std::string Token(const char* stops) {
    size_t start = pos;
    while (pos < s.size() && std::strchr(stops, s[pos]) == nullptr) ++pos;
    return s.substr(start, pos - start);
  }
};

// The caller owns the result. On a failed check the partial tag is deleted, along with the
// children already attached to it.
XMLTag* BuildOne(Reader& r) {
  std::string name = r.Token("[\"(),");
  XMLTag* tag = kivCreateXMLTag(name.c_str());
  if (tag == nullptr) return nullptr;
  if (r.AtAny("[")) {
    ++r.pos;
    while (true) {
      std::string attrName = r.Token("=");
      if (!r.AtAny("=")) break;
      ++r.pos;
      std::string attrValue = r.Token(",]");
      kivAddXMLTagAttr(tag, attrName.c_str(), attrValue.c_str());
      if (r.AtAny("]")) break;
      ++r.pos;
    }
    if (!r.AtAny("]")) {
      kivDeleteXMLTag(tag);
      return nullptr;
    }
    ++r.pos;
  }
  if (r.AtAny("\"")) {
    ++r.pos;
    std::string value = r.Token("\"");
    if (!r.AtAny("\"")) {
      kivDeleteXMLTag(tag);
      return nullptr;
    }
    ++r.pos;
    kivSetXMLTagValue(tag, value.c_str());
  }
  if (r.AtAny("(")) {
    ++r.pos;
    while (true) {
      XMLTag* child = BuildOne(r);
      if (child == nullptr) {
        kivDeleteXMLTag(tag);
        return nullptr;
      }
      kivAddXMLTagSubTag(tag, -1, child);
      if (r.AtAny(")")) break;
      if (!r.AtAny(",")) {
        kivDeleteXMLTag(tag);
        return nullptr;
      }
      ++r.pos;
    }
    ++r.pos;
  }
  return tag;
}

}  // namespace

XMLTag* Build(const std::string& notation) {
  Reader r{notation};
  XMLTag* tag = BuildOne(r);
  // Leftover text is refused: "a,b" stops at position 1 of 3.
  if (tag != nullptr && r.pos != notation.size()) {
    kivDeleteXMLTag(tag);
    return nullptr;
  }
  return tag;
}

// Returns an empty string when every link holds, otherwise the first problem met.
std::string CheckParents(XMLTag* tag) {
  if (tag == nullptr) return "null tag";
  std::vector<XMLTag*> stack{tag};
  while (!stack.empty()) {
    XMLTag* t = stack.back();
    stack.pop_back();
    int n = kivGetXMLTagSubTagCount(t);
    for (int i = 0; i < n; ++i) {
      XMLTag* c = kivGetXMLTagSubTag(t, i, 0);
      if (c == nullptr) return "null child";
      if (kivGetXMLTagParentTag(c) != t)
        return std::string("bad parent of ") + kivGetXMLTagName(c);
      stack.push_back(c);
    }
  }
  return "";
}

}  // namespace kivtest
