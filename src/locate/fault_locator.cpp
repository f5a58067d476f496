// The public fault locator over FaultFinder, and the plain locate calls.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kivxml_fault.hpp"
#include "locate/fault_finder.h"

namespace kivxml {

// Create may give null. Each method checks for that, so such a locator refuses all input and
// reports nothing found.
FaultLocator::FaultLocator() noexcept
    : finder_(internal::locate::FaultFinder::Create()) {}

FaultLocator::~FaultLocator() {
  internal::locate::FaultFinder::Destroy(finder_);
}

bool FaultLocator::Feed(const char* data, std::size_t size,
                        bool last) noexcept {
  return finder_ != nullptr && finder_->Feed(data, size, last);
}

std::optional<Fault> FaultLocator::Found() const {
  if (!found()) return std::nullopt;
  Fault fault;
  fault.line = line();
  fault.column = column();
  fault.reason = reason();
  return fault;
}

bool FaultLocator::found() const noexcept {
  return finder_ != nullptr && finder_->found();
}
unsigned long long FaultLocator::line() const noexcept {
  return finder_ != nullptr ? finder_->line() : 0;
}
unsigned long long FaultLocator::column() const noexcept {
  return finder_ != nullptr ? finder_->column() : 0;
}
const char* FaultLocator::reason() const noexcept {
  return finder_ != nullptr ? finder_->reason() : "";
}

namespace {
constexpr std::size_t kPiece = 64 * 1024;
}  // namespace

std::optional<Fault> LocateFault(std::istream& in) {
  std::string piece(kPiece, '\0');
  FaultLocator locator;
  for (;;) {
    in.read(&piece[0], static_cast<std::streamsize>(kPiece));
    std::size_t got = static_cast<std::size_t>(in.gcount());
    // A short read marks the end. Input of exactly 131072 bytes takes a third read of 0 bytes,
    // which feeds an empty last piece.
    bool last = got < kPiece;
    if (!locator.Feed(piece.data(), got, last) || last) break;
  }
  // Empty both for a document without a fault and when the locator ran out of memory.
  return locator.Found();
}

std::optional<Fault> LocateFaultInFile(const char* path) {
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    Fault fault;
    // errno is read before any other call can change it. A file that cannot be opened is reported
    // as a Fault with only its reason set.
    fault.reason = path != nullptr ? std::strerror(errno) : "no file name";
    return fault;
  }
  std::string piece(kPiece, '\0');
  FaultLocator locator;
  bool unreadable = false;
  for (;;) {
    std::size_t got = std::fread(&piece[0], 1, kPiece, file);
    // Checked before feeding: a read cut short by an error would otherwise pass for the end of the
    // document and be reported as malformed XML.
    if (got < kPiece && std::ferror(file)) {
      unreadable = true;
      break;
    }
    bool last = got < kPiece;
    if (!locator.Feed(piece.data(), got, last) || last) break;
  }
  // Saved first, since fclose may change errno.
  int error = errno;
  std::fclose(file);
  if (unreadable) {
    Fault fault;
    fault.reason = std::strerror(error != 0 ? error : EIO);
    return fault;
  }
  return locator.Found();
}

ExpatVersion LocatorExpatVersion() noexcept {
  ExpatVersion version;
  // These three are fixed when this code is compiled, while `running` comes from the libexpat in
  // use, which may differ when it is a shared library.
  version.major = XML_MAJOR_VERSION;
  version.minor = XML_MINOR_VERSION;
  version.micro = XML_MICRO_VERSION;
  const XML_LChar* running = XML_ExpatVersion();
  version.running = running != nullptr ? running : "";
  return version;
}

}  // namespace kivxml
