// libexpat's own parse of a document in pieces of `piece` bytes, then an
// empty final piece: the floor the piecewise parses are held against.
#ifndef KIVXML_BENCH_EXPAT_PIECES_H
#define KIVXML_BENCH_EXPAT_PIECES_H

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace kivbench {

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

}  // namespace kivbench

#endif
