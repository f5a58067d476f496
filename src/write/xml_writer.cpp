#include "write/xml_writer.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/compact_array.h"
#include "write/escape_xml.h"
#include "write/text_buffer.h"

namespace kivxml::internal {

namespace {

struct OpenElement {
  const XMLTag* tag;
  uint32_t nextChild;
};

// An element without children and value is written "<name attrs/>", any
// other "<name attrs>value" and, after its children, "</name>".
bool IsShort(const XMLTag& tag) noexcept {
  return tag.GetSubTagCount() == 0 && tag.Value().empty();
}

// The bytes WriteStart and WriteEnd give for `tag`, exactly.
uint64_t OwnSize(const XMLTag& tag) noexcept {
  const uint64_t name = tag.Name().size();
  uint64_t n = 1 + name;  // "<name"
  const AttrList& attrs = tag.Attributes();
  for (uint32_t i = 0; i < attrs.size(); ++i) {
    const XMLAttr& attr = attrs[i];
    // ' ' name '="' value '"'
    n += 4 + attr.name.size() + EscapedSize<Escapes::kAttribute>(attr.value);
  }
  if (IsShort(tag)) return n + 2;  // "/>"
  // '>' value "</" name '>'
  return n + 4 + EscapedSize<Escapes::kText>(tag.Value()) + name;
}

// "<name attrs" and "/>" or ">value"; true when the element stays open.
char* WriteStart(char* out, const XMLTag& tag, bool& open) noexcept {
  *out = '<';
  out = WritePlain(out + 1, tag.Name());
  const AttrList& attrs = tag.Attributes();
  for (uint32_t i = 0; i < attrs.size(); ++i) {
    const XMLAttr& attr = attrs[i];
    *out = ' ';
    out = WritePlain(out + 1, attr.name);
    std::memcpy(out, "=\"", 2);
    out = WriteEscaped<Escapes::kAttribute>(out + 2, attr.value);
    *out++ = '"';
  }
  open = !IsShort(tag);
  if (!open) {
    std::memcpy(out, "/>", 2);
    return out + 2;
  }
  *out = '>';
  return WriteEscaped<Escapes::kText>(out + 1, tag.Value());
}

char* WriteEnd(char* out, const XMLTag& tag) noexcept {
  std::memcpy(out, "</", 2);
  out = WritePlain(out + 2, tag.Name());
  *out = '>';
  return out + 1;
}

// The length of the subtree's text, by the same walk as the writing; false
// when an allocation for the walk fails. `open` is left empty with its room
// kept: the writing walk pushes the same elements (those with children), so
// it does not grow it again.
bool MeasureText(const XMLTag& tag, CompactArray<OpenElement>& open,
                 uint64_t& total) noexcept {
  total = OwnSize(tag);
  if (tag.GetSubTagCount() == 0) return true;
  if (!open.push_back(OpenElement{&tag, 0})) return false;
  while (!open.empty()) {
    OpenElement& top = open.back();
    if (top.nextChild < top.tag->GetSubTagCount()) {
      const XMLTag* child = top.tag->SubTagAt(top.nextChild++);
      total += OwnSize(*child);
      if (child->GetSubTagCount() != 0 &&
          !open.push_back(OpenElement{child, 0})) {
        open.clear();
        return false;
      }
    } else {
      open.pop_back();
    }
  }
  return true;
}

// Writes the subtree from `out`; returns the end, or null when an allocation
// for the walk fails (it cannot after MeasureText on the same subtree, which
// leaves `open` the room for the same pushes). `open` is empty before and
// after. Only elements with children go on the stack; one with just a value
// is closed at once.
char* WriteTree(char* out, const XMLTag& tag,
                CompactArray<OpenElement>& open) noexcept {
  bool isOpen;
  out = WriteStart(out, tag, isOpen);
  if (!isOpen) return out;
  if (tag.GetSubTagCount() == 0) return WriteEnd(out, tag);
  if (!open.push_back(OpenElement{&tag, 0})) return nullptr;
  while (!open.empty()) {
    OpenElement& top = open.back();
    if (top.nextChild < top.tag->GetSubTagCount()) {
      const XMLTag* child = top.tag->SubTagAt(top.nextChild++);
      out = WriteStart(out, *child, isOpen);
      if (!isOpen) continue;
      if (child->GetSubTagCount() == 0) {
        out = WriteEnd(out, *child);
      } else if (!open.push_back(OpenElement{child, 0})) {
        open.clear();
        return nullptr;
      }
    } else {
      out = WriteEnd(out, *top.tag);
      open.pop_back();
    }
  }
  return out;
}

}  // namespace

bool BuildXMLText(const XMLTag& tag, ByteString& out) noexcept {
  // The text goes into one block of its exact size instead of a buffer grown
  // by doubling, where each doubling copies what is written and, for a large
  // text, faults in fresh pages. A first walk sums the sizes, escapes
  // included (found 16 bytes at a time, see special_bytes.h); it reads the
  // records the writing reads next.
  CompactArray<OpenElement> open;
  uint64_t total = 0;
  if (!MeasureText(tag, open, total)) return false;
  TextBuffer buffer;
  if (!buffer.reserve(total)) return false;
  char* end = WriteTree(buffer.data(), tag, open);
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
