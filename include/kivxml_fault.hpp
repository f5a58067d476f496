// kivxml_fault.hpp: where and why kivXML refused a document, and one call
// that parses a document or explains why it cannot.
//
// This is the header of kivXMLfaultcxx, a small static library beside kivXML
// (CMake: kivXML::fault_cxx; pkg-config: kivxml-fault-cxx); kivxml_fault.h is
// the same locator for C, in a shared library. The library answers a
// document it refuses with a bare failure; the fault locator runs libexpat
// over the same pieces, with the same rule against dropped entity references,
// and gives the line, the column and a reason. kivXMLfaultcxx carries or
// links its own libexpat: nothing of libexpat is needed to compile against this
// header, and the link line the package gives is all it needs.
//
// An empty result after the library refused the same bytes means the library
// ran out of memory: libexpat finds nothing wrong with them (or ran out of
// memory itself while looking).
#ifndef KIVXML_FAULT_HPP
#define KIVXML_FAULT_HPP

#include <cstddef>
#include <cstdio>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "kivxml.hpp"

namespace kivxml {

struct Fault {
  unsigned long long line = 0;    // counts from 1 (0: the input was unreadable)
  unsigned long long column = 0;  // counts from 1
  std::string reason;  // libexpat's reason, or one that names a dropped entity
};

namespace internal::locate {
class FaultFinder;
struct ResultBuilder;
}  // namespace internal::locate

// Runs libexpat alone over the pieces a kivXML parser got, in the same order
// and with the same final flag. Feed and the plain accessors never throw and
// allocate only through malloc, so a program short of memory can use them;
// Found builds a std::string.
class FaultLocator {
 public:
  FaultLocator() noexcept;
  ~FaultLocator();
  FaultLocator(const FaultLocator&) = delete;
  FaultLocator& operator=(const FaultLocator&) = delete;

  // Feeds one piece; false once the fault is found, or when libexpat could
  // not be set up or ran out of memory (found() then stays false).
  bool Feed(const char* data, std::size_t size, bool last) noexcept;

  std::optional<Fault> Found() const;

  // The same without allocating: found() says whether there is a fault.
  bool found() const noexcept;
  unsigned long long line() const noexcept;
  unsigned long long column() const noexcept;
  const char* reason() const noexcept;

 private:
  internal::locate::FaultFinder* finder_;
};

// Reads the stream to its end (or to the fault) in 64 KiB pieces.
std::optional<Fault> LocateFault(std::istream& in);

// The same for a file; one that cannot be read gives a fault at line 0,
// column 0, with the system's reason.
std::optional<Fault> LocateFaultInFile(const char* path);

// The outcome of one of the ParseOrExplain calls: the tree, or why there is
// none. Move-only; its accessors never throw or allocate.
class ParseResult {
 public:
  enum class Status {
    kParsed,       // tree() holds the document
    kMalformed,    // not well-formed, or refused for a dropped entity
    kUnreadable,   // the input could not be read (reason() is the system's),
                   // or a file changed between the parse and the search
    kOutOfMemory,  // memory ran out (in the library or in the locator)
  };

  ParseResult() noexcept = default;
  ParseResult(ParseResult&& other) noexcept;
  ParseResult& operator=(ParseResult&& other) noexcept;
  ParseResult(const ParseResult&) = delete;
  ParseResult& operator=(const ParseResult&) = delete;
  ~ParseResult();

  explicit operator bool() const noexcept { return status_ == Status::kParsed; }
  Status status() const noexcept { return status_; }
  Tree& tree() noexcept { return tree_; }
  // kMalformed: where (from 1) and why; kUnreadable: line and column 0 and
  // the system's reason; otherwise nothing.
  std::optional<Fault> fault() const;
  unsigned long long line() const noexcept { return line_; }
  unsigned long long column() const noexcept { return column_; }
  const char* reason() const noexcept {
    return ownedReason_ != nullptr ? ownedReason_ : fixedReason_;
  }

 private:
  friend struct internal::locate::ResultBuilder;

  Status status_ = Status::kOutOfMemory;
  Tree tree_;
  unsigned long long line_ = 0;
  unsigned long long column_ = 0;
  char* ownedReason_ = nullptr;  // the fault library's own block
  const char* fixedReason_ = "";
};

// Parse or explain in one call, never opening an input twice: the locator
// stays out of the way while the parser accepts, so a document that parses
// costs the plain parse. Text in memory and a regular file are gone over again
// only after a refusal (the file through the same handle, from where the parse
// began). A stream that cannot be read again is kept for the locator up to 4
// MiB; past that the locator follows the parser piece by piece (a second
// libexpat pass over the rest), so such a stream is never held whole.
//
// A whole document in memory (need not be NUL-terminated).
ParseResult ParseOrExplain(std::string_view text) noexcept;
// The rest of an open stream (standard input, a pipe, a file), in 64 KiB
// pieces; one that cannot be read again is read once and never held whole.
ParseResult ParseOrExplain(std::FILE* file) noexcept;
// The same for the rest of a C++ stream; exceptions the stream was told to
// throw pass through. A stream that fails (badbit) is unreadable.
ParseResult ParseOrExplain(std::istream& in);
// A file by its path (as std::fopen takes it): a FIFO or /dev/fd/N works as
// a regular file does.
ParseResult ParseFileOrExplain(const char* path) noexcept;

// The libexpat that kivXMLfault was built with, and the one it runs with (a
// shared system libexpat can be updated without rebuilding).
struct ExpatVersion {
  int major = 0;
  int minor = 0;
  int micro = 0;
  const char* running = "";  // libexpat's own "expat_X.Y.Z"
};
ExpatVersion LocatorExpatVersion() noexcept;

}  // namespace kivxml

#endif
