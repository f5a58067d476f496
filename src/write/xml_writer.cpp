#include "write/xml_writer.h"

#include <cstdint>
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

// "<name attrs" then "/>" for an element without children and value (done),
// else ">" and the escaped value (the element stays open).
bool WriteStart(TextBuffer& out, const XMLTag& tag) noexcept {
  out.count_element();
  out.append('<');
  out.append(tag.Name());
  const EscapeTable& attrTable = AttributeEscapes();
  const AttrList& attrs = tag.Attributes();
  for (uint32_t i = 0; i < attrs.size(); ++i) {
    const XMLAttr& attr = attrs[i];
    out.append(' ');
    out.append(attr.name);
    out.append_literal("=\"");
    AppendEscaped(out, attr.value, attrTable);
    out.append('"');
  }
  if (tag.GetSubTagCount() == 0 && tag.Value().empty()) {
    out.append_literal("/>");
    return false;
  }
  out.append('>');
  AppendEscaped(out, tag.Value(), TextEscapes());
  return true;
}

void WriteEnd(TextBuffer& out, const XMLTag& tag) noexcept {
  out.append_literal("</");
  out.append(tag.Name());
  out.append('>');
}

// The bytes WriteStart and WriteEnd give for `tag`: exactly, or with short
// strings' escapes left out (EscapedSizeEstimate).
template <size_t (*kEscapedSize)(const ByteString&, const EscapeTable&)>
uint64_t OwnSize(const XMLTag& tag) noexcept {
  const uint64_t name = tag.Name().size();
  uint64_t n = 1 + name;  // "<name"
  const EscapeTable& attrTable = AttributeEscapes();
  const AttrList& attrs = tag.Attributes();
  for (uint32_t i = 0; i < attrs.size(); ++i) {
    const XMLAttr& attr = attrs[i];
    // ' ' name '="' value '"'
    n += 4 + attr.name.size() + kEscapedSize(attr.value, attrTable);
  }
  if (tag.GetSubTagCount() == 0 && tag.Value().empty()) return n + 2;  // "/>"
  // '>' value "</" name '>'
  return n + 4 + kEscapedSize(tag.Value(), TextEscapes()) + name;
}

// The length of the subtree's text (as OwnSize sums it), by the same walk as
// the writing; false when an allocation for the walk fails.
// `open` is left empty with its room kept: the writing walk pushes the same
// elements (those with children), so it does not grow it again.
template <size_t (*kEscapedSize)(const ByteString&, const EscapeTable&)>
bool MeasureText(const XMLTag& tag, CompactArray<OpenElement>& open,
                 uint64_t& total, uint64_t& elements) noexcept {
  total = OwnSize<kEscapedSize>(tag);
  elements = 1;
  if (tag.GetSubTagCount() == 0) return true;
  if (!open.push_back(OpenElement{&tag, 0})) return false;
  while (!open.empty()) {
    OpenElement& top = open.back();
    if (top.nextChild < top.tag->GetSubTagCount()) {
      const XMLTag* child = top.tag->SubTagAt(top.nextChild++);
      total += OwnSize<kEscapedSize>(*child);
      ++elements;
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

// Writes the subtree into `out`; false when an allocation for the walk fails.
// Stops early once `out` has overflowed. `open` is empty before and after.
// Only elements with children go on the stack; one with just a value is
// closed at once.
bool WriteTree(TextBuffer& out, const XMLTag& tag,
               CompactArray<OpenElement>& open) noexcept {
  if (WriteStart(out, tag)) {
    if (tag.GetSubTagCount() == 0) {
      WriteEnd(out, tag);
      return true;
    }
    if (!open.push_back(OpenElement{&tag, 0})) return false;
  }
  while (!open.empty()) {
    OpenElement& top = open.back();
    if (top.nextChild < top.tag->GetSubTagCount()) {
      if (out.overflowed()) {
        open.clear();
        return true;
      }
      const XMLTag* child = top.tag->SubTagAt(top.nextChild++);
      if (!WriteStart(out, *child)) continue;
      if (child->GetSubTagCount() == 0) {
        WriteEnd(out, *child);
      } else if (!open.push_back(OpenElement{child, 0})) {
        open.clear();
        return false;
      }
    } else {
      WriteEnd(out, *top.tag);
      open.pop_back();
    }
  }
  return true;
}

}  // namespace

bool BuildXMLText(const XMLTag& tag, ByteString& out) noexcept {
  // The text goes into one block of (nearly) its final size instead of a
  // buffer grown by doubling, where each doubling copies what is written and,
  // for a large text, faults in fresh pages. A first walk sums the sizes; it
  // reads the records the writing reads next, and skips the byte-by-byte
  // search for escapes in short strings, the costly part of counting exactly.
  // Room for a few of those is left. When they need more, the buffer grows
  // once, early, to the size forecast from what was written; should even
  // that fall short (a document whose escapes bunch up late), the writing
  // stops there, a walk counts exactly, and the text is written anew.
  CompactArray<OpenElement> open;
  uint64_t estimate = 0;
  uint64_t elements = 0;
  if (!MeasureText<EscapedSizeEstimate>(tag, open, estimate, elements)) {
    return false;
  }
  TextBuffer buffer;
  buffer.set_elements(elements);
  uint64_t room = estimate + estimate / 128 + 64;
  if (room > ByteString::kMaxSize && estimate <= ByteString::kMaxSize) {
    room = ByteString::kMaxSize;
  }
  if (!buffer.reserve(room, true) || !WriteTree(buffer, tag, open)) {
    return false;
  }
  if (buffer.overflowed()) {
    uint64_t exact = 0;
    if (!MeasureText<EscapedSize>(tag, open, exact, elements) ||
        !buffer.reserve(exact, false) || !WriteTree(buffer, tag, open)) {
      return false;
    }
  }
  return buffer.move_to(out);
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
