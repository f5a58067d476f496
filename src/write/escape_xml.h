#ifndef KIVXML_WRITE_ESCAPE_XML_H
#define KIVXML_WRITE_ESCAPE_XML_H

#include <cstddef>
#include <cstdint>

#include "tree/byte_string.h"
#include "write/text_buffer.h"

namespace kivxml {

// Which bytes become which entity: one code per byte value, 0 for "copy";
// and the special bytes as a C string, for strcspn.
struct EscapeTable {
  uint8_t code[256];
  char set[9];
};

// & < > always; ' and " as the two switches say.
const EscapeTable& EscapeTableFor(bool apostrophe, bool quote) noexcept;
// Attribute values: & ' " < > and also tab, line feed and carriage return as
// character references, which a parser would otherwise normalise to spaces.
const EscapeTable& AttributeEscapes() noexcept;
// Element text: & < >, and carriage return as a reference, which a parser
// would otherwise turn into a line feed. Quotes stay.
const EscapeTable& TextEscapes() noexcept;

// Appends a stored string escaped; one without special bytes goes whole.
void AppendEscaped(TextBuffer& out, const ByteString& s,
                   const EscapeTable& table) noexcept;

// Replaces `out` with `in` escaped: & < > always, ' and " by their switches.
// False when memory runs out (out is then unchanged).
bool EscapeXML(const ByteString& in, ByteString& out, bool apostrophe,
               bool quote) noexcept;
// Both switches on.
inline bool EscapeXML(const ByteString& in, ByteString& out) noexcept {
  return EscapeXML(in, out, true, true);
}

}  // namespace kivxml

#endif
