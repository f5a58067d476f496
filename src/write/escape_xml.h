#ifndef KIVXML_WRITE_ESCAPE_XML_H
#define KIVXML_WRITE_ESCAPE_XML_H

#include <cstddef>
#include <cstdint>

#include "common/byte_string.h"
#include "write/text_buffer.h"

namespace kivxml::internal {

// Which bytes become which entity: one code per byte value, 0 for "copy";
// what each byte value adds to the length once escaped; and the special
// bytes as a C string, for strcspn.
struct EscapeTable {
  uint8_t code[256];
  uint8_t extra[256];
  char set[9];
};

// Attribute values: & ' " < > and also tab, line feed and carriage return as
// character references, which a parser would otherwise normalise to spaces.
const EscapeTable& AttributeEscapes() noexcept;
// Element text: & < >, and carriage return as a reference, which a parser
// would otherwise turn into a line feed. Quotes stay.
const EscapeTable& TextEscapes() noexcept;

// The length of what AppendEscaped appends for a stored string.
size_t EscapedSize(const ByteString& s, const EscapeTable& table) noexcept;
// The same, exact for a string of 32 bytes or more (whose escapes strcspn
// finds fast), and the plain length for a shorter one, whose escapes are
// rare in most documents and dear to count byte by byte ahead of writing.
size_t EscapedSizeEstimate(const ByteString& s,
                           const EscapeTable& table) noexcept;

// Appends a stored string escaped; one without special bytes goes whole.
void AppendEscaped(TextBuffer& out, const ByteString& s,
                   const EscapeTable& table) noexcept;

}  // namespace kivxml::internal

#endif
