// The outcome of one input for the differential target, computed the same
// way in the fuzzer and in its peer process: the input is laid out as for
// kivxml_fuzz_parse_write (byte 0: bits 0-2 the number of split points,
// bit 3 an empty final piece; two bytes per point; then the document), and
// the document is parsed whole and fed in those pieces. The outcome names,
// for each, whether it was accepted and the exact tree.
#ifndef KIVXML_FUZZ_DIFFERENTIAL_H
#define KIVXML_FUZZ_DIFFERENTIAL_H

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kivxml.h"

namespace kivfuzz {

// Accepted ("1" and the tree's dump) or refused ("0").
inline std::string FeedOutcome(const char* doc, size_t size,
                               std::vector<size_t> cuts, bool emptyFinal) {
  XMLParser* p = kivCreateXMLParser();
  FUZZ_CHECK(p != nullptr);
  cuts.push_back(size);
  bool ok = true;
  size_t at = 0;
  for (size_t i = 0; i < cuts.size() && ok; ++i) {
    const bool last = i + 1 == cuts.size();
    const int fin = last && !emptyFinal ? 1 : 0;
    ok = kivParserXMLBuffer(p, doc + at, static_cast<int>(cuts[i] - at), fin) ==
         1;
    at = cuts[i];
  }
  if (ok && emptyFinal) ok = kivParserXMLBuffer(p, doc + size, 0, 1) == 1;
  XMLTag* tree = kivGetParserXML(p, 1);
  kivDeleteXMLParser(p);
  std::string out = ok ? "1" + Dump(tree) : "0";
  kivDeleteXMLTag(tree);
  return out;
}

inline std::string Outcome(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  const unsigned control = data[0];
  const size_t nCuts = control & 7u;
  const size_t header = 1 + 2 * nCuts;
  if (size < header) return "";
  const char* doc = reinterpret_cast<const char*>(data + header);
  const size_t docSize = size - header;
  std::vector<size_t> cuts;
  for (size_t i = 0; i < nCuts; ++i) {
    const size_t v =
        static_cast<size_t>(data[1 + 2 * i]) << 8 | data[2 + 2 * i];
    cuts.push_back(docSize == 0 ? 0 : v % (docSize + 1));
  }
  std::sort(cuts.begin(), cuts.end());
  return "whole " + FeedOutcome(doc, docSize, {}, false) + "\npieces " +
         FeedOutcome(doc, docSize, cuts, (control & 8u) != 0);
}

// Whole reads and writes over the pipe between the fuzzer and its peer. A
// signal (libFuzzer's timer, in the fuzzer) may cut a wait short.
inline bool ReadAll(int fd, void* to, size_t n) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

inline bool WriteAll(int fd, const void* from, size_t n) {
  const char* p = static_cast<const char*>(from);
  while (n > 0) {
    const ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace kivfuzz

#endif
