// The C functions of kivxml_fault.h: thin shells over FaultFinder that turn
// its outcome into the header's results and copy the reason out.
#include "kivxml_fault.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "locate/fault_finder.h"
#include "locate/locator_memory.h"

namespace kivxml::internal::locate {
namespace {

constexpr std::size_t kFilePiece = 64 * 1024;
// libexpat takes an int length; the finder slices longer pieces itself, but
// a document held whole goes in pieces of this size all the same, as the
// fault layer's one-pass parse feeds it.
constexpr std::size_t kTextSlice = std::size_t{1} << 30;

int ClampToInt(unsigned long long value) {
  return value > static_cast<unsigned long long>(INT_MAX)
             ? INT_MAX
             : static_cast<int>(value);
}

// Copies `text` into `reason`, cut to `size` bytes with the NUL and never
// inside a UTF-8 sequence.
void CopyReason(const char* text, char* reason, std::size_t size) {
  if (reason == nullptr || size == 0) return;
  std::size_t length = std::strlen(text);
  if (length >= size) {
    length = size - 1;
    // Back over continuation bytes to the start of the cut sequence.
    while (length > 0 &&
           (static_cast<unsigned char>(text[length]) & 0xC0u) == 0x80u)
      --length;
  }
  std::memcpy(reason, text, length);
  reason[length] = '\0';
}

struct Outputs {
  int* line;
  int* column;
  char* reason;
  std::size_t reasonSize;

  int Fault(const FaultFinder& finder) const {
    if (line != nullptr) *line = ClampToInt(finder.line());
    if (column != nullptr) *column = ClampToInt(finder.column());
    CopyReason(finder.reason(), reason, reasonSize);
    return 1;
  }
  int Failure(const char* why) const {
    if (line != nullptr) *line = 0;
    if (column != nullptr) *column = 0;
    CopyReason(why, reason, reasonSize);
    return -1;
  }
  // The outcome once the finder stopped (`going` false) or took the last
  // piece (`going` true).
  int Outcome(const FaultFinder& finder, bool going) const {
    if (finder.found()) return Fault(finder);
    return going ? 0 : Failure("out of memory");
  }
};

const char kBadArgument[] = "bad argument";
const char kOutOfMemory[] = "out of memory";

int LocateInText(const char* text, std::size_t length, const Outputs& out) {
  FaultFinder* finder = FaultFinder::Create();
  if (finder == nullptr) return out.Failure(kOutOfMemory);
  bool going = true;
  do {
    std::size_t slice = length < kTextSlice ? length : kTextSlice;
    length -= slice;
    going = finder->Feed(text, slice, length == 0);
    text += slice;
  } while (going && length > 0);
  int result = out.Outcome(*finder, going);
  FaultFinder::Destroy(finder);
  return result;
}

int LocateInFile(std::FILE* file, const Outputs& out) {
  char* piece = static_cast<char*>(Allocate(kFilePiece));
  FaultFinder* finder = piece != nullptr ? FaultFinder::Create() : nullptr;
  int result = 0;
  if (finder == nullptr) {
    result = out.Failure(kOutOfMemory);
  } else {
    for (;;) {
      errno = 0;
      std::size_t got = std::fread(piece, 1, kFilePiece, file);
      if (got < kFilePiece && std::ferror(file)) {
        result = out.Failure(std::strerror(errno != 0 ? errno : EIO));
        break;
      }
      bool last = got < kFilePiece;
      bool going = finder->Feed(piece, got, last);
      if (!going || last) {
        result = out.Outcome(*finder, going);
        break;
      }
    }
  }
  FaultFinder::Destroy(finder);
  Free(piece);
  return result;
}

}  // namespace
}  // namespace kivxml::internal::locate

extern "C" {

int KIVXML_FAULT_CALL kivLocateXMLFault(const char* text, size_t length,
                                        int* line, int* column, char* reason,
                                        size_t reasonSize) {
  using namespace kivxml::internal::locate;
  const Outputs out{line, column, reason, reasonSize};
  if (text == nullptr) return out.Failure(kBadArgument);
  return LocateInText(text, length, out);
}

int KIVXML_FAULT_CALL kivLocateXMLFaultInFile(const char* path, int* line,
                                              int* column, char* reason,
                                              size_t reasonSize) {
  using namespace kivxml::internal::locate;
  const Outputs out{line, column, reason, reasonSize};
  if (path == nullptr) return out.Failure(kBadArgument);
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return out.Failure(std::strerror(errno));
  int result = LocateInFile(file, out);
  std::fclose(file);
  return result;
}

}  // extern "C"
