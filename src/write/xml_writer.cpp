#include "write/xml_writer.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/compact_array.h"
#include "write/escape_xml.h"
#include "write/text_buffer.h"

namespace kivxml::internal {

namespace {

// Where a walk goes on in an element above: its next child of `count`.
struct OpenElement {
  const XMLTag* tag;
  uint32_t next;
  uint32_t count;
};

// An element without children and value is written "<name attrs/>", any
// other "<name attrs>value" and, after its children, "</name>".
bool IsShort(const XMLTag& tag) noexcept {
  return tag.GetSubTagCount() == 0 && tag.Value().empty();
}

// The bytes WriteStart and WriteEnd give for `tag` without escapes; what
// the escapes add goes to `extra`.
uint64_t OwnSize(const XMLTag& tag, uint64_t& extra) noexcept {
  const uint64_t name = tag.Name().size();
  uint64_t n = 1 + name;  // "<name"
  const AttrList& attrs = tag.Attributes();
  if (const uint32_t count = attrs.size(); count != 0) {
    const XMLAttr* attr = &attrs[0];
    const XMLAttr* const end = attr + count;
    do {
      // ' ' name '="' value '"'; two strings of the longest size would
      // wrap a 32-bit size_t.
      n += uint64_t{4} + attr->name.size() + attr->value.size();
      extra += EscapeExtra<Escapes::kAttribute>(attr->value);
    } while (++attr != end);
  }
  if (IsShort(tag)) return n + 2;  // "/>"
  // '>' value "</" name '>'
  extra += EscapeExtra<Escapes::kText>(tag.Value());
  return n + 4 + tag.Value().size() + name;
}

// A string of a text that holds no special byte at all, which the first
// walk found, goes out as it is.
template <bool kEscapes, Escapes K>
char* WriteValue(char* out, const ByteString& s) noexcept {
  return kEscapes ? WriteEscaped<K>(out, s) : WritePlain(out, s);
}

// "<name attrs" and "/>" or ">value"; `open` says whether the element stays
// open. What is read of the record is read before the first store, which
// the compiler must otherwise assume could change it.
template <bool kEscapes>
char* WriteStart(char* out, const XMLTag& tag, bool& open) noexcept {
  const AttrList& attrs = tag.Attributes();
  const uint32_t count = attrs.size();
  open = !IsShort(tag);
  *out = '<';
  out = WritePlain(out + 1, tag.Name());
  if (count != 0) {
    const XMLAttr* attr = &attrs[0];
    const XMLAttr* const end = attr + count;
    do {
      *out = ' ';
      out = WritePlain(out + 1, attr->name);
      std::memcpy(out, "=\"", 2);
      out = WriteValue<kEscapes, Escapes::kAttribute>(out + 2, attr->value);
      *out++ = '"';
    } while (++attr != end);
  }
  if (!open) {
    std::memcpy(out, "/>", 2);
    return out + 2;
  }
  *out = '>';
  return WriteValue<kEscapes, Escapes::kText>(out + 1, tag.Value());
}

char* WriteEnd(char* out, const XMLTag& tag) noexcept {
  std::memcpy(out, "</", 2);
  out = WritePlain(out + 2, tag.Name());
  *out = '>';
  return out + 1;
}

// Both walks go through the children of one element at a time (`parent`,
// from `next` of `count`); a child with children of its own is entered at
// once. The stack keeps where to go on in each element above that has
// children left; one entered through its last child is not pushed, so a
// deep chain of single children needs no stack at all (the writing walk
// finds such an element again through the parent link, for its end tag).
// The two walks push the same entries, so the first one's room serves the
// second.

// The length of the subtree's text without escapes, and what they add;
// false when an allocation for the walk fails. `open` is left empty with
// its room kept.
bool MeasureText(const XMLTag& root, CompactArray<OpenElement>& open,
                 uint64_t& total, uint64_t& extra) noexcept {
  extra = 0;
  total = OwnSize(root, extra);
  const XMLTag* parent = &root;
  uint32_t next = 0;
  uint32_t count = root.GetSubTagCount();
  for (;;) {
    while (next < count) {
      const XMLTag* child = parent->SubTagAt(next++);
      total += OwnSize(*child, extra);
      const uint32_t children = child->GetSubTagCount();
      if (children == 0) continue;
      if (next < count && !open.push_back(OpenElement{parent, next, count})) {
        open.clear();
        return false;
      }
      parent = child;
      next = 0;
      count = children;
    }
    if (open.empty()) return true;
    const OpenElement& above = open.back();
    parent = above.tag;
    next = above.next;
    count = above.count;
    open.pop_back();
  }
}

// Writes the subtree from `out`; returns the end, or null when an allocation
// for the walk fails (it cannot after MeasureText on the same subtree).
// `open` is empty before and after.
template <bool kEscapes>
char* WriteTree(char* out, const XMLTag& root,
                CompactArray<OpenElement>& open) noexcept {
  bool isOpen;
  out = WriteStart<kEscapes>(out, root, isOpen);
  if (!isOpen) return out;
  const XMLTag* parent = &root;
  uint32_t next = 0;
  uint32_t count = root.GetSubTagCount();
  for (;;) {
    while (next < count) {
      const XMLTag* child = parent->SubTagAt(next++);
      out = WriteStart<kEscapes>(out, *child, isOpen);
      if (!isOpen) continue;
      const uint32_t children = child->GetSubTagCount();
      if (children == 0) {
        out = WriteEnd(out, *child);
        continue;
      }
      if (next < count && !open.push_back(OpenElement{parent, next, count})) {
        open.clear();
        return nullptr;
      }
      parent = child;
      next = 0;
      count = children;
    }
    // The element is done, and so is each one above it that was entered
    // through its last child, up to the one on top of the stack.
    for (;;) {
      out = WriteEnd(out, *parent);
      if (parent == &root) return out;
      const XMLTag* up = parent->GetParent();
      if (!open.empty() && open.back().tag == up) break;
      parent = up;
    }
    const OpenElement& above = open.back();
    parent = above.tag;
    next = above.next;
    count = above.count;
    open.pop_back();
  }
}

}  // namespace

bool BuildXMLText(const XMLTag& tag, ByteString& out) noexcept {
  // The text goes into one block of its exact size instead of a buffer grown
  // by doubling, where each doubling copies what is written and, for a large
  // text, faults in fresh pages. A first walk sums the sizes, escapes
  // included (found 16 bytes at a time, see escape_search.h); it reads the
  // records the writing reads next. A text without any escape, as most data
  // documents are, is then written without searching its strings again.
  CompactArray<OpenElement> open;
  uint64_t plain = 0;
  uint64_t extra = 0;
  if (!MeasureText(tag, open, plain, extra)) return false;
  TextBuffer buffer;
  if (!buffer.reserve(plain + extra)) return false;
  char* end = extra == 0 ? WriteTree<false>(buffer.data(), tag, open)
                         : WriteTree<true>(buffer.data(), tag, open);
  return buffer.move_to(out, end);
}

const char* XMLText(XMLTag& tag) noexcept {
  const char* cached = tag.CachedText();
  if (cached != nullptr) return cached;
  ByteString text;
  if (!BuildXMLText(tag, text) || !tag.StoreText(std::move(text))) {
    return nullptr;
  }
  return tag.CachedText();
}

}  // namespace kivxml::internal
