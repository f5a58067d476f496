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
// is learnt of the escapes goes to `escapes`.
uint64_t OwnSize(const XMLTag& tag, EscapeCount& escapes) noexcept {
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
      CountEscapes<Escapes::kAttribute>(attr->value, escapes);
    } while (++attr != end);
  }
  if (IsShort(tag)) return n + 2;  // "/>"
  // '>' value "</" name '>'
  CountEscapes<Escapes::kText>(tag.Value(), escapes);
  return n + 4 + tag.Value().size() + name;
}

// "<name attrs" and "/>" or ">value"; `open` says whether the element stays
// open. What is read of the record is read before the first store, which
// the compiler must otherwise assume could change it.
template <bool kShort>
char* WriteStart(char* out, const XMLTag& tag, bool& open,
                 EscapeRoom& room) noexcept {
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
      out =
          WriteEscaped<Escapes::kAttribute, kShort>(out + 2, attr->value, room);
      *out++ = '"';
    } while (++attr != end);
  }
  if (!open) {
    std::memcpy(out, "/>", 2);
    return out + 2;
  }
  *out = '>';
  return WriteEscaped<Escapes::kText, kShort>(out + 1, tag.Value(), room);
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

// The measuring walk reads the records alone, and where each element keeps
// a long value its records lie far apart (a record, then its value, in the
// order of the document), too far for the processor to see the next coming:
// the walk asks for the record kAhead children on before it needs it, all
// of its lines, while it sums the ones between. The writing walk reads the
// values in between and needs no such help.
constexpr uint32_t kAhead = 4;
inline void Prefetch(const XMLTag* tag) noexcept {
  const char* p = reinterpret_cast<const char*>(tag);
  for (size_t line = 0; line < sizeof(XMLTag); line += 64) {
    __builtin_prefetch(p + line);
  }
}

// The length of the subtree's text without escapes, and what is learnt of
// them; false when an allocation for the walk fails. `open` is left empty
// with its room kept.
bool MeasureText(const XMLTag& root, CompactArray<OpenElement>& open,
                 uint64_t& total, EscapeCount& escapes) noexcept {
  total = OwnSize(root, escapes);
  const XMLTag* parent = &root;
  uint32_t next = 0;
  uint32_t count = root.GetSubTagCount();
  for (;;) {
    while (next < count) {
      if (next + kAhead < count) Prefetch(parent->SubTagAt(next + kAhead));
      const XMLTag* child = parent->SubTagAt(next++);
      total += OwnSize(*child, escapes);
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
// `open` is empty before and after. The long strings' escapes take their
// bytes from `room`.
template <bool kShort>
char* WriteTree(char* out, const XMLTag& root, CompactArray<OpenElement>& open,
                EscapeRoom& room) noexcept {
  bool isOpen;
  out = WriteStart<kShort>(out, root, isOpen, room);
  if (!isOpen) return out;
  const XMLTag* parent = &root;
  uint32_t next = 0;
  uint32_t count = root.GetSubTagCount();
  for (;;) {
    while (next < count) {
      const XMLTag* child = parent->SubTagAt(next++);
      out = WriteStart<kShort>(out, *child, isOpen, room);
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
  // The text goes into one block with room for all of it instead of a
  // buffer grown by doubling, where each doubling copies what is written
  // and, for a large text, faults in fresh pages. A first walk sums the
  // sizes of the records' strings and counts the escapes of the short ones
  // (found 16 at a time, see escape_search.h), which lie in the records it
  // reads; if none has any, the writing walk copies them without a search.
  // It counts those of attribute values too (see EscapeCount). Long element
  // values are read only once, as they are written: their escapes get a
  // room of a sixteenth of their bytes (prose rarely needs more), counted
  // as they take it. A text whose values need more is written again, into a
  // block of the size that writing counted; its room is then exact.
  CompactArray<OpenElement> open;
  uint64_t plain = 0;
  EscapeCount escapes;
  if (!MeasureText(tag, open, plain, escapes)) return false;
  // Each of these is at most kMaxSize times six: no sum wraps in 64 bits.
  const uint64_t counted = plain + escapes.shortExtra;
  if (counted + escapes.longExtra > TextBuffer::kMaxText) return false;
  uint64_t room = escapes.longExtra + escapes.uncounted / 16;
  if (room > TextBuffer::kMaxText - counted) {
    room = TextBuffer::kMaxText - counted;
  }
  const bool shortEscapes = escapes.shortExtra != 0;
  TextBuffer buffer;
  EscapeRoom taken{room};
  for (int pass = 0; pass < 2; ++pass) {
    if (!buffer.reserve(counted + taken.room)) return false;
    char* end = shortEscapes
                    ? WriteTree<true>(buffer.data(), tag, open, taken)
                    : WriteTree<false>(buffer.data(), tag, open, taken);
    if (end == nullptr) return false;
    if (!taken.Overflowed()) return buffer.move_to(out, end);
    taken = EscapeRoom{taken.used};  // the exact need, which fits
  }
  return false;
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
