#ifndef KIVXML_WRITE_XML_WRITER_H
#define KIVXML_WRITE_XML_WRITER_H

#include "common/byte_string.h"
#include "tree/xml_tag.h"

namespace kivxml::internal {

// Writes the compact XML text of `tag`'s subtree into `out`, from the fields
// alone: no element's cache is read or written. The text takes one
// allocation with room for it (and 16 bytes of slack). A text of a megabyte
// or more: a block sized from a sample of its elements, written in one walk
// if it fits. Else a first walk sums the length, the short strings' escapes
// included: the block is exact, or with a room for the escapes of long
// element values of a sixteenth of their bytes; a text whose long values
// need more is written once more into a block of its exact size. The walks
// use one explicit stack, so depth costs no call stack and the time is
// linear in the output (a text past its forecast is written at most three
// times). False when memory runs out or the text is longer than a string can
// be (out is then unchanged).
bool BuildXMLText(const XMLTag& tag, ByteString& out) noexcept;

// The cached XML text of `tag`, built and stored first when the cache is
// empty; null when memory runs out. The record keeps the text until its next
// change; the writer is the one that fills it.
const char* XMLText(XMLTag& tag) noexcept;

}  // namespace kivxml::internal

#endif
