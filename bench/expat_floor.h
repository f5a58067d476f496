// libexpat's own parses with handlers that do nothing: the floor every tree
// over it is held against. The whole document goes in one final call, the
// cheapest way libexpat takes it: a call that is not final costs libexpat a
// second scan of its bytes for the line count, which would slow the floor
// and flatter every ratio to it.
#ifndef KIVXML_BENCH_EXPAT_FLOOR_H
#define KIVXML_BENCH_EXPAT_FLOOR_H

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace kivbench {

namespace floor_handlers {
inline void XMLCALL OnStart(void*, const XML_Char*, const XML_Char**) {}
inline void XMLCALL OnEnd(void*, const XML_Char*) {}
inline void XMLCALL OnText(void*, const XML_Char*, int) {}
}  // namespace floor_handlers

// A parser with the empty handlers; the caller frees it.
inline XML_Parser NewFloorParser() {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, floor_handlers::OnStart, floor_handlers::OnEnd);
  XML_SetCharacterDataHandler(p, floor_handlers::OnText);
  return p;
}

// The document in pieces of `piece` bytes, then an empty final piece: the
// floor the piecewise parses are held against.
inline bool FeedInPieces(XML_Parser p, const std::string& text,
                         std::size_t piece) {
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const std::size_t n = std::min(left, piece);
    if (XML_Parse(p, at, static_cast<int>(n), 0) != XML_STATUS_OK) return false;
    at += n;
    left -= n;
  }
  return XML_Parse(p, at, 0, 1) == XML_STATUS_OK;
}

// One parse of the document by a new parser: whole in one final call, or in
// pieces of `piece` bytes (0: whole). False when libexpat refused it.
inline bool FloorParse(const std::string& text, std::size_t piece) {
  XML_Parser p = NewFloorParser();
  const bool ok = piece == 0
                      ? XML_Parse(p, text.data(), static_cast<int>(text.size()),
                                  1) == XML_STATUS_OK
                      : FeedInPieces(p, text, piece);
  XML_ParserFree(p);
  return ok;
}

}  // namespace kivbench

#endif
