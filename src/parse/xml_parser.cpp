#include "parse/xml_parser.h"

#include <cstring>
#include <new>

#include "memory/memory.h"

namespace {

void XMLCALL OnStartElement(void* userData, const XML_Char* name,
                            const XML_Char** attributes) {
  static_cast<XMLParser*>(userData)->StartElement(name, attributes);
}

void XMLCALL OnEndElement(void* userData, const XML_Char* /*name*/) {
  static_cast<XMLParser*>(userData)->EndElement();
}

void XMLCALL OnCharacterData(void* userData, const XML_Char* bytes,
                             int length) {
  static_cast<XMLParser*>(userData)->CharacterData(bytes, length);
}

// kivXMLFromString gives libexpat a string in pieces of this size. libexpat
// copies whatever it is given into a buffer of its own, so a whole document
// in one call would be held twice while it is parsed, and its copy faulted in
// page by page. Each call but the final one costs libexpat a second scan of
// its bytes for the line count, which in a fresh process costs about what
// the large copy's faults cost (50 MB of records parse 3% slower in pieces,
// of text as fast); pieces of 64 KiB, 256 KiB and 1 MiB parse equally fast,
// and the smallest keeps libexpat's buffer inside the allocator's heap.
constexpr size_t kStringPiece = size_t{64} << 10;
size_t g_stringPiece = kStringPiece;

}  // namespace

void kivxml::internal::SetStringPieceForTesting(size_t bytes) noexcept {
  g_stringPiece = bytes > 0 ? bytes : kStringPiece;
}

XMLParser* XMLParser::Create() noexcept {
  void* block = kivxml::internal::Allocate(sizeof(XMLParser));
  if (block == nullptr) return nullptr;
  XMLParser* parser = new (block) XMLParser();
  parser->expatParser = XML_ParserCreate(nullptr);
  if (parser->expatParser == nullptr || !parser->text.reserve(128)) {
    Free(parser);
    return nullptr;
  }
  XML_SetUserData(parser->expatParser, parser);
  XML_SetElementHandler(parser->expatParser, OnStartElement, OnEndElement);
  XML_SetCharacterDataHandler(parser->expatParser, OnCharacterData);
  parser->entityGuard.Install<&XMLParser::GuardOf>(parser->expatParser);
  return parser;
}

void XMLParser::Free(XMLParser* parser) noexcept {
  if (parser->expatParser != nullptr) XML_ParserFree(parser->expatParser);
  parser->expatParser = nullptr;
  parser->FreeOpenElements();
  if (parser->root != nullptr) {
    if (parser->root->IsLent()) {
      // Lent and still held: the caller's from now on.
      parser->root->EndLoan();
    } else {
      // Nobody else can reach a document element that was never handed out.
      XMLTag::FreeTree(parser->root);
    }
  }
  parser->~XMLParser();
  kivxml::internal::Free(parser, sizeof(XMLParser));
}

bool XMLParser::Feed(const char* buffer, int length, bool final) noexcept {
  if (failed) return false;
  // A document that starts with a large piece (past what a source answers
  // from Allocate) gets its blocks in frames from the first one, so that its
  // tree can go back frame by frame.
  if (length >= 0 && static_cast<size_t>(length) >=
                         kivxml::internal::PageSource::DirectBound()) {
    pages.GatherAsOneSet();
  }
  // A negative length is refused, as libexpat refuses it.
  const bool parsed =
      length >= 0 &&
      firstByte.Feed(buffer, static_cast<size_t>(length), final,
                     [this](const char* data, size_t size, bool last) {
                       return XML_Parse(expatParser, data,
                                        static_cast<int>(size),
                                        last ? 1 : 0) != XML_STATUS_ERROR;
                     });
  if (!parsed) {
    failed = true;
    FailureCleanup();
    return false;
  }
  return true;
}

void XMLParser::FreeOpenElements() noexcept {
  // Every element of the document so far is the outermost open one, one in
  // `children` or in the list of one of those. Those in `children` are in no
  // list, so each goes as a root of its own.
  if (openTags.empty()) return;
  XMLTag::FreeTree(openTags[0].tag);
  openTags.clear();
  for (XMLTag* tag : children) XMLTag::FreeTree(tag);
  children.clear();
}

void XMLParser::FailureCleanup() noexcept {
  if (!openTags.empty()) {
    FreeOpenElements();
  } else if (root != nullptr) {
    // Still held, lent or not: a lent root that changed hands emptied `root`
    // as it went.
    XMLTag::FreeTree(root);
    root = nullptr;
  }
}

XMLTag* XMLParser::TakeRoot(bool detach) noexcept {
  XMLTag* result = root;
  if (result == nullptr) return nullptr;
  if (detach) {
    result->EndLoan();
    root = nullptr;
  } else {
    result->Lend(&root);
  }
  return result;
}

XMLTag* XMLParser::ParseString(const char* text) noexcept {
  XMLParser* parser = Create();
  if (parser == nullptr) return nullptr;
  // The tree goes in frames when the whole document is large, whatever the
  // pieces are.
  const size_t gatherFrom = kivxml::internal::PageSource::DirectBound();
  if (strnlen(text, gatherFrom) == gatherFrom) parser->pages.GatherAsOneSet();
  // The string's end is found a piece at a time, one piece ahead of the
  // parse, so that libexpat copies bytes just read rather than making a
  // second pass over the whole string from memory.
  const size_t pieceSize = g_stringPiece;
  size_t piece = strnlen(text, pieceSize);
  for (;;) {
    const char* next = text + piece;
    const size_t after = piece == pieceSize ? strnlen(next, pieceSize) : 0;
    const bool last = after == 0;
    if (!parser->Feed(text, static_cast<int>(piece), last) || last) break;
    text = next;
    piece = after;
  }
  XMLTag* tree = parser->TakeRoot(true);
  Free(parser);
  return tree;
}
