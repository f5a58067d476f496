#ifndef KIVXML_WRITE_XML_WRITER_H
#define KIVXML_WRITE_XML_WRITER_H

#include "common/byte_string.h"
#include "tree/xml_tag.h"

namespace kivxml::internal {

// Writes the compact XML text of `tag`'s subtree into `out`, from the fields
// alone: no element's cache is read or written. A first walk sums the
// length exactly, escapes included, so the text takes one allocation of its
// final size (and 16 bytes of slack); the walks use one explicit stack, so
// depth costs no call stack and the time is linear in the output. False when
// memory runs out (out is then unchanged).
bool BuildXMLText(const XMLTag& tag, ByteString& out) noexcept;

// The cached XML text of `tag`, built and stored first when the cache is
// empty; null when memory runs out. The record keeps the text until its next
// change; the writer is the one that fills it.
const char* XMLText(XMLTag& tag) noexcept;

}  // namespace kivxml::internal

#endif
