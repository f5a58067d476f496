// kivxml_fault.hpp: where and why kivXML refused a document.
//
// The library answers a document it refuses with a bare failure. A
// FaultLocator runs libexpat alone over the same pieces, with the same rule
// against dropped entity references (kivxml_entities.hpp), and gives the line,
// the column and a reason. It is header-only and needs libexpat's header and
// library (link EXPAT::EXPAT or -lexpat); it is not part of the C library.
//
// An empty result after the library refused the same bytes means the library
// ran out of memory: libexpat finds nothing wrong with them (or ran out of
// memory itself while looking).
#ifndef KIVXML_FAULT_HPP
#define KIVXML_FAULT_HPP

#include <expat.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <optional>
#include <string>

#include "kivxml_entities.hpp"

namespace kivxml {

struct Fault {
  unsigned long long line = 0;    // counts from 1
  unsigned long long column = 0;  // counts from 1
  std::string reason;  // libexpat's reason, or one that names a dropped entity
};

// Runs libexpat alone over the pieces a kivXML parser got, in the same order
// and with the same final flag. Feed and the plain accessors never throw and
// allocate only through malloc, so a program short of memory can use them;
// Found builds a std::string.
class FaultLocator {
 public:
  FaultLocator() noexcept : parser_(XML_ParserCreate(nullptr)) {
    if (parser_ == nullptr) return;
    XML_SetUserData(parser_, this);
    XML_SetStartElementHandler(parser_, &OnStart);
    guard_.Install<&GuardOf>(parser_);
  }
  ~FaultLocator() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
    std::free(reason_);
  }
  FaultLocator(const FaultLocator&) = delete;
  FaultLocator& operator=(const FaultLocator&) = delete;

  // Feeds one piece; false once the fault is found, or when libexpat could
  // not be set up or ran out of memory (found() then stays false).
  bool Feed(const char* data, std::size_t size, bool last) noexcept {
    if (parser_ == nullptr || done_) return false;
    // libexpat takes an int length: longer pieces go in slices.
    constexpr std::size_t kSlice = std::size_t{1} << 30;
    do {
      std::size_t slice = size < kSlice ? size : kSlice;
      size -= slice;
      bool final = last && size == 0;
      if (XML_Parse(parser_, data, static_cast<int>(slice), final ? 1 : 0) ==
          XML_STATUS_ERROR) {
        Record();
        return false;
      }
      data += slice;
    } while (size > 0);
    return true;
  }

  std::optional<Fault> Found() const {
    if (!found_) return std::nullopt;
    Fault fault;
    fault.line = line_;
    fault.column = column_;
    fault.reason = reason();
    return fault;
  }

  // The same without allocating: found() says whether there is a fault.
  bool found() const noexcept { return found_; }
  unsigned long long line() const noexcept { return line_; }
  unsigned long long column() const noexcept { return column_; }
  const char* reason() const noexcept {
    return reason_ != nullptr ? reason_ : fixedReason_;
  }

 private:
  using Guard = entities::Guard<>;

  static Guard* GuardOf(void* user) {
    return &static_cast<FaultLocator*>(user)->guard_;
  }
  static void XMLCALL OnStart(void* user, const XML_Char* name,
                              const XML_Char** atts) {
    static_cast<FaultLocator*>(user)->guard_.CheckStartTag(name, atts);
  }

  void Record() noexcept {
    done_ = true;
    const char* fixed = nullptr;
    const char* format = nullptr;
    switch (guard_.problem()) {
      case entities::Problem::kOutOfMemory:
        return;
      case entities::Problem::kNoContext:
        fixed =
            "cannot check entity references: libexpat keeps no input "
            "context";
        break;
      case entities::Problem::kUndeclared:
        format =
            "reference to entity '%.*s' would be dropped: no declaration "
            "of it is read";
        fixed =
            "reference to an entity would be dropped: no declaration of "
            "it is read";
        break;
      case entities::Problem::kExternal:
        format =
            "reference to external entity '%.*s' would be dropped: "
            "external entities are never read";
        fixed =
            "reference to an external entity would be dropped: external "
            "entities are never read";
        break;
      case entities::Problem::kNone: {
        XML_Error code = XML_GetErrorCode(parser_);
        if (code == XML_ERROR_NO_MEMORY) return;
        const XML_LChar* text = XML_ErrorString(code);
        fixed = text != nullptr ? text : "not well-formed";
        break;
      }
    }
    found_ = true;
    if (guard_.problem() == entities::Problem::kNone) {
      // Columns count from 0 in libexpat; people and editors count from 1.
      line_ = XML_GetCurrentLineNumber(parser_);
      column_ =
          static_cast<unsigned long long>(XML_GetCurrentColumnNumber(parser_)) +
          1;
    } else {
      line_ = guard_.line();
      column_ = static_cast<unsigned long long>(guard_.column()) + 1;
    }
    fixedReason_ = fixed;
    std::size_t nameSize = guard_.nameSize();
    if (format == nullptr || nameSize == 0 || nameSize > INT_MAX) return;
    std::size_t room = std::strlen(format) + nameSize + 1;
    reason_ = static_cast<char*>(std::malloc(room));
    if (reason_ == nullptr) return;
    std::snprintf(reason_, room, format, static_cast<int>(nameSize),
                  guard_.name());
  }

  XML_Parser parser_;
  Guard guard_;
  bool done_ = false;
  bool found_ = false;
  unsigned long long line_ = 0;
  unsigned long long column_ = 0;
  char* reason_ = nullptr;
  const char* fixedReason_ = "";
};

// Reads the stream to its end (or to the fault) in 64 KiB pieces.
inline std::optional<Fault> LocateFault(std::istream& in) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::string piece(kPiece, '\0');
  FaultLocator locator;
  for (;;) {
    in.read(&piece[0], static_cast<std::streamsize>(kPiece));
    std::size_t got = static_cast<std::size_t>(in.gcount());
    bool last = got < kPiece;
    if (!locator.Feed(piece.data(), got, last) || last) break;
  }
  return locator.Found();
}

// The same for a file; one that cannot be read gives a fault at line 0,
// column 0, with the system's reason.
inline std::optional<Fault> LocateFaultInFile(const char* path) {
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    Fault fault;
    fault.reason = path != nullptr ? std::strerror(errno) : "no file name";
    return fault;
  }
  constexpr std::size_t kPiece = 64 * 1024;
  std::string piece(kPiece, '\0');
  FaultLocator locator;
  bool unreadable = false;
  for (;;) {
    std::size_t got = std::fread(&piece[0], 1, kPiece, file);
    if (got < kPiece && std::ferror(file)) {
      unreadable = true;
      break;
    }
    bool last = got < kPiece;
    if (!locator.Feed(piece.data(), got, last) || last) break;
  }
  int error = errno;
  std::fclose(file);
  if (unreadable) {
    Fault fault;
    fault.reason = std::strerror(error != 0 ? error : EIO);
    return fault;
  }
  return locator.Found();
}

}  // namespace kivxml

#endif
