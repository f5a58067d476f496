#ifndef KIVXML_PARSE_XML_PARSER_H
#define KIVXML_PARSE_XML_PARSER_H

#include <expat.h>

#include <cstddef>

#include "common/byte_string.h"
#include "common/compact_array.h"
#include "memory/page_source.h"
#include "parse/entity_guard.h"
#include "parse/first_byte_hold.h"
#include "tree/xml_tag.h"

// One parse of one document: a libexpat parser and the state the tree
// builder keeps between its callbacks. Declared in the global namespace
// because the public header names it there (as an opaque type).
struct XMLParser {
 public:
  // A ready handle, or null when memory runs out or libexpat cannot create
  // its parser.
  static XMLParser* Create() noexcept;
  // Frees the handle. Open elements of an unfinished document are freed, and
  // so is a completed document element that was never handed out; one that
  // is lent becomes the caller's.
  static void Free(XMLParser* parser) noexcept;

  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  // Gives libexpat the next piece. False when it is refused, after which the
  // tree built or held so far is freed and every later piece is refused.
  bool Feed(const char* buffer, int length, bool final) noexcept;
  // The completed document element (null while it is open, and once it has
  // left the handle); with `detach` the handle lets go of it, without it is
  // lent: the handle keeps it until it is detached, becomes a child or is
  // deleted elsewhere, and frees it if a later piece fails.
  XMLTag* TakeRoot(bool detach) noexcept;
  // A whole NUL-terminated document into a new tree, or null.
  static XMLTag* ParseString(const char* text) noexcept;

  // Tree builder, called only from the libexpat callbacks.
  void StartElement(const char* tagName, const char** attributes) noexcept;
  void EndElement() noexcept;
  void CharacterData(const char* bytes, int length) noexcept;

 private:
  XMLParser() noexcept = default;
  ~XMLParser() = default;

  void FailureCleanup() noexcept;
  // Frees every element of an unfinished document.
  void FreeOpenElements() noexcept;
  void TrimRun() noexcept;
  // CharacterData's part past leading white space: `n` > 0 bytes for the
  // run in progress.
  void KeepText(const char* bytes, size_t n) noexcept;
  // Gives each open element the text collected for it so far, leaving only
  // the run in progress in `text`. False when memory runs out.
  bool SpillValues() noexcept;
  void Stop() noexcept;
  // The guard's handlers reach it through the user data, which is the parser.
  static kivxml::internal::EntityGuard* GuardOf(void* userData) noexcept {
    return &static_cast<XMLParser*>(userData)->entityGuard;
  }

  XML_Parser expatParser = nullptr;
  // The completed document element, until it leaves the handle. A lent one
  // knows this slot and empties it when it changes hands.
  XMLTag* root = nullptr;
  // The values of the open elements so far, each element's after those of
  // the elements outside it (a child's is taken off when it closes, so the
  // text after it joins its parent's). An element gets its value, exactly
  // sized, when it closes. Before the buffer outgrows one string's limit the
  // open elements take what they have collected (SpillValues), so that limit
  // applies to each element's value alone.
  kivxml::internal::ByteString text;
  // Where the run of text since the last tag starts in `text`.
  size_t runStart = 0;
  // White space at the end of the run was left out of `text`, which it
  // would have taken past one string's limit.
  bool spaceDropped = false;
  // An open element, where its children start in `children` and where its
  // value starts in `text`.
  struct OpenTag {
    XMLTag* tag;
    uint32_t firstChild;
    size_t firstText;
  };
  // The open elements, outermost first; each below the one before it.
  kivxml::internal::CompactArray<OpenTag> openTags;
  // The children of the open elements, each element's after those of the
  // elements outside it; an element gets its list, exactly sized, when it
  // closes. The open elements but the outermost are among them.
  kivxml::internal::CompactArray<XMLTag*> children;
  // Where this parse's records and long strings are carved from.
  kivxml::internal::PageSource pages;
  // libexpat refused a piece: later pieces are refused without asking it,
  // since it does not reliably keep refusing by itself.
  bool failed = false;
  // A callback stopped libexpat (memory ran out, or a reference would be
  // dropped); any callback it still makes is ignored.
  bool stopped = false;
  // Refuses a document that would lose an entity reference.
  kivxml::internal::EntityGuard entityGuard;
  // Keeps a lone first byte from settling the encoding.
  kivxml::internal::FirstByteHold firstByte;
};

namespace kivxml::internal {
// For the white-box tests: the size above which the text buffer hands the
// open elements their values (normally a string's limit). Set it while no
// other thread uses the library.
void SetTextSpillBoundForTesting(size_t bytes) noexcept;
// The same for the longest run of text the buffer takes (normally a string's
// limit).
void SetTextLimitForTesting(size_t bytes) noexcept;
// For the white-box tests: the size of the pieces kivXMLFromString feeds
// (0: the normal size). Set it while no other thread uses the library.
void SetStringPieceForTesting(size_t bytes) noexcept;
}  // namespace kivxml::internal

#endif
