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

// kivXMLFromString gives libexpat a string of up to kWholeString bytes in one
// final call. libexpat copies what it is given either way, but it rescans
// every byte of a call that is not final to keep its line count, which costs
// more than the copy (on text, some 60% more instructions). The bound keeps
// that copy's memory moderate. Longer strings go in pieces of kStringPiece (an
// int could not hold their whole length).
constexpr size_t kWholeString = size_t{64} << 20;
constexpr size_t kStringPiece = size_t{1} << 20;

}  // namespace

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
  // `children` or in the list of one of those.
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
  size_t left = std::strlen(text);
  const size_t pieceSize = left <= kWholeString ? left : kStringPiece;
  bool ok = true;
  do {
    size_t piece = left < pieceSize ? left : pieceSize;
    left -= piece;
    ok = parser->Feed(text, static_cast<int>(piece), left == 0);
    text += piece;
  } while (ok && left > 0);
  XMLTag* tree = parser->TakeRoot(true);
  Free(parser);
  return tree;
}
