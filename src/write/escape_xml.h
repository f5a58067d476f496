#ifndef KIVXML_WRITE_ESCAPE_XML_H
#define KIVXML_WRITE_ESCAPE_XML_H

#include <cstddef>
#include <cstdint>

#include "common/byte_string.h"
#include "write/text_buffer.h"

namespace kivxml {

// Which bytes become which entity: one code per byte value, 0 for "copy";
// and the special bytes as a C string, for strcspn.
struct EscapeTable {
  uint8_t code[256];
  char set[9];
};

// Attribute values: & ' " < > and also tab, line feed and carriage return as
// character references, which a parser would otherwise normalise to spaces.
const EscapeTable& AttributeEscapes() noexcept;
// Element text: & < >, and carriage return as a reference, which a parser
// would otherwise turn into a line feed. Quotes stay.
const EscapeTable& TextEscapes() noexcept;

// What AppendEscaped appends for a stored string, exactly for one of 32
// bytes or more (whose escapes strcspn finds fast) and as its length for a
// shorter one, whose escapes are rare and too dear to count byte by byte
// ahead of writing: the writer leaves room for some and learns the exact
// size when they do not fit.
size_t EscapedSizeEstimate(const ByteString& s,
                           const EscapeTable& table) noexcept;

// Appends a stored string escaped; one without special bytes goes whole.
void AppendEscaped(TextBuffer& out, const ByteString& s,
                   const EscapeTable& table) noexcept;

}  // namespace kivxml

#endif
