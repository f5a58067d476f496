// Parse and write: the input is a document, parsed whole and fed in pieces
// split at points the input itself chooses. Both must agree; a tree that
// parses must write text that parses back to the same tree and writes back to
// the same text.
//
// One exception, libexpat's own: it takes the Latin-1 letters ª, µ and º
// (0xAA, 0xB5, 0xBA) in the names of a Latin-1 document but refuses the same
// characters in UTF-8 names, so a tree with such a name is written faithfully
// and still cannot be parsed back.
//
// Input layout: byte 0 = control (bits 0-2: number of split points, bit 3: end
// with an empty final piece instead of flagging the last piece), then two
// bytes per split point, then the document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kivxml.h"

namespace {

struct Result {
  bool ok = false;
  XMLTag* tree = nullptr;
};

Result FeedPieces(const char* doc, size_t size, std::vector<size_t> cuts,
                  bool emptyFinal) {
  Result r;
  XMLParser* p = kivCreateXMLParser();
  FUZZ_CHECK(p != nullptr);
  cuts.push_back(size);
  bool ok = true;
  size_t at = 0;
  for (size_t i = 0; i < cuts.size(); ++i) {
    size_t end = cuts[i];
    bool last = i + 1 == cuts.size();
    int fin = last && !emptyFinal ? 1 : 0;
    int got = kivParserXMLBuffer(p, doc + at, static_cast<int>(end - at), fin);
    FUZZ_CHECK(got == 0 || got == 1);
    // Once a feed has failed, every later one fails too.
    if (!ok) FUZZ_CHECK(got == 0);
    if (got == 0) {
      ok = false;
      FUZZ_CHECK(kivGetParserXML(p, 0) == nullptr);
    }
    at = end;
  }
  if (emptyFinal) {
    int got = kivParserXMLBuffer(p, doc + size, 0, 1);
    FUZZ_CHECK(got == 0 || got == 1);
    if (!ok) FUZZ_CHECK(got == 0);
    if (got == 0) ok = false;
  }
  r.ok = ok;
  r.tree = kivGetParserXML(p, 1);
  // A document that was accepted to the end has its element; a failed one
  // has none.
  FUZZ_CHECK(ok == (r.tree != nullptr));
  FUZZ_CHECK(kivGetParserXML(p, 0) == nullptr);
  // Input after the end is refused and leaves the detached tree alone.
  FUZZ_CHECK(kivParserXMLBuffer(p, "x", 1, 1) == 0);
  kivDeleteXMLParser(p);
  return r;
}

// Whether an element or attribute name holds U+00AA, U+00B5 or U+00BA, which
// libexpat refuses in UTF-8 names (though not in Latin-1 ones).
bool HasNameUtf8Refuses(XMLTag* root) {
  auto refused = [](const char* name) {
    for (const char* p = name; p[0] != '\0'; ++p) {
      if (p[0] == '\xC2' &&
          (p[1] == '\xAA' || p[1] == '\xB5' || p[1] == '\xBA'))
        return true;
    }
    return false;
  };
  std::vector<XMLTag*> stack{root};
  while (!stack.empty()) {
    XMLTag* t = stack.back();
    stack.pop_back();
    if (refused(kivGetXMLTagName(t))) return true;
    for (int i = 0; i < kivGetXMLTagAttrCount(t); ++i) {
      if (refused(kivGetXMLTagAttrName(t, i))) return true;
    }
    for (int i = 0; i < kivGetXMLTagSubTagCount(t); ++i) {
      stack.push_back(kivGetXMLTagSubTag(t, i, 0));
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned control = data[0];
  const size_t nCuts = control & 7u;
  const bool emptyFinal = (control & 8u) != 0;
  size_t header = 1 + 2 * nCuts;
  if (size < header) return 0;
  const char* doc = reinterpret_cast<const char*>(data + header);
  const size_t docSize = size - header;

  std::vector<size_t> cuts;
  for (size_t i = 0; i < nCuts; ++i) {
    size_t v = static_cast<size_t>(data[1 + 2 * i]) << 8 | data[2 + 2 * i];
    cuts.push_back(docSize == 0 ? 0 : v % (docSize + 1));
  }
  std::sort(cuts.begin(), cuts.end());

  Result whole = FeedPieces(doc, docSize, {}, false);
  Result split = FeedPieces(doc, docSize, cuts, emptyFinal);
  FUZZ_CHECK(whole.ok == split.ok);
  std::string dump = kivfuzz::Dump(whole.tree);
  FUZZ_CHECK(dump == kivfuzz::Dump(split.tree));
  kivDeleteXMLTag(split.tree);

  // The one-call parse sees the document up to its first NUL.
  if (std::memchr(doc, 0, docSize) == nullptr) {
    std::string text(doc, docSize);
    XMLTag* one = kivXMLFromString(text.c_str());
    FUZZ_CHECK((one != nullptr) == whole.ok);
    FUZZ_CHECK(kivfuzz::Dump(one) == dump);
    kivDeleteXMLTag(one);
  }

  if (whole.tree != nullptr) {
    const char* written = kivXMLToString(whole.tree);
    FUZZ_CHECK(written != nullptr);
    FUZZ_CHECK(kivXMLToString(whole.tree) == written);
    std::string first = written;

    if (!HasNameUtf8Refuses(whole.tree)) {
      XMLTag* again = kivXMLFromString(first.c_str());
      FUZZ_CHECK(again != nullptr);
      FUZZ_CHECK(kivfuzz::Dump(again) == dump);
      const char* rewritten = kivXMLToString(again);
      FUZZ_CHECK(rewritten != nullptr && first == rewritten);
      kivDeleteXMLTag(again);
    }

    // A copy carries the built text over at a pointer of its own.
    XMLTag* copy = kivCloneXMLTag(whole.tree);
    FUZZ_CHECK(copy != nullptr);
    FUZZ_CHECK(kivfuzz::Dump(copy) == dump);
    const char* copied = kivXMLToString(copy);
    FUZZ_CHECK(copied != nullptr && copied != written && first == copied);
    kivDeleteXMLTag(copy);
    kivDeleteXMLTag(whole.tree);
  }
  return 0;
}
