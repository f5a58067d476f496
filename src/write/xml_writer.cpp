#include "write/xml_writer.h"

#include <utility>

#include "common/compact_array.h"
#include "write/escape_xml.h"
#include "write/text_buffer.h"

namespace kivxml {

namespace {

struct OpenElement {
  const XMLTag* tag;
  uint32_t nextChild;
};

// "<name attrs" then "/>" for an element without children and value (done),
// else ">" and the escaped value (the element stays open).
bool WriteStart(TextBuffer& out, const XMLTag& tag) noexcept {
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

}  // namespace

bool BuildXMLText(const XMLTag& tag, ByteString& out) noexcept {
  TextBuffer buffer;
  CompactArray<OpenElement> open;
  if (WriteStart(buffer, tag) && !open.push_back(OpenElement{&tag, 0})) {
    return false;
  }
  while (!open.empty() && !buffer.failed()) {
    OpenElement& top = open.back();
    if (top.nextChild < top.tag->GetSubTagCount()) {
      const XMLTag* child = top.tag->SubTagAt(top.nextChild++);
      if (WriteStart(buffer, *child) &&
          !open.push_back(OpenElement{child, 0})) {
        return false;
      }
    } else {
      WriteEnd(buffer, *top.tag);
      open.pop_back();
    }
  }
  return buffer.MoveTo(out);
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

}  // namespace kivxml
