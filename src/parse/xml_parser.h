#ifndef KIVXML_PARSE_XML_PARSER_H
#define KIVXML_PARSE_XML_PARSER_H

#include <expat.h>

#include <cstddef>

#include "parse/entity_guard.h"
#include "tree/byte_string.h"
#include "tree/compact_array.h"
#include "tree/xml_tag.h"

// One parse of one document: a libexpat parser and the state the tree
// builder keeps between its callbacks. Declared in the global namespace
// because the public header names it there (as an opaque type).
struct XMLParser {
 public:
  // A ready handle, or null when memory runs out or libexpat cannot create
  // its parser.
  static XMLParser* Create() noexcept;
  // Releases the handle. Open elements of an unfinished document are freed,
  // and so is a completed document element that was never handed out; one
  // that was handed out is the caller's.
  static void Destroy(XMLParser* parser) noexcept;

  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  // Gives libexpat the next piece. False when it is refused, after which the
  // tree built or held so far is freed and every later piece is refused.
  bool Feed(const char* buffer, int length, bool final) noexcept;
  // The completed document element (null while it is open); with `detach`
  // the handle lets go of it.
  XMLTag* TakeRoot(bool detach) noexcept;
  // A whole NUL-terminated document into a new tree, or null.
  static XMLTag* ParseString(const char* text) noexcept;

  // Tree builder, called from the libexpat callbacks.
  void StartElement(const char* tagName, const char** attributes) noexcept;
  void EndElement() noexcept;
  void CharacterData(const char* bytes, int length) noexcept;

  // Fields, in the record's documented order, then the handle's own flags.
  XML_Parser expatParser = nullptr;
  XMLTag* root = nullptr;
  kivxml::ByteString pendingText;
  kivxml::CompactArray<XMLTag*> openTags;
  // libexpat refused a piece: later pieces are refused without asking it,
  // since it does not reliably keep refusing by itself.
  bool failed = false;
  // Memory ran out inside a callback; libexpat was told to stop, and any
  // callback it still makes is ignored.
  bool outOfMemory = false;
  // `root` went to a caller through TakeRoot.
  bool rootHandedOut = false;
  // Refuses a document that would lose an entity reference.
  kivxml::EntityGuard entityGuard;

 private:
  XMLParser() noexcept = default;
  ~XMLParser() = default;

  void FailureCleanup() noexcept;
  bool FlushText() noexcept;
  void StopForMemory() noexcept;
};

#endif
