// ParseOrExplain: one pass over the input that gives the tree, or where and
// why there is none.
//
// The locator stays out of the way while the parser accepts, so a document
// that parses costs no second libexpat run:
//  - text in memory and a regular file are gone over again only when the
//    parser refused them (the file through the same handle, from where the
//    parse began: never opened twice);
//  - a stream that cannot be read again (a pipe, a FIFO, a terminal, a C++
//    stream) is kept for the locator up to kKeptLimit bytes; past that the
//    locator catches up over what was kept and from then on gets each piece
//    after the parser, until a fault is known. Such a stream is read once
//    and never held whole, at the price of a second libexpat pass over what
//    comes after its first kKeptLimit bytes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/stat.h>

#include "kivxml_fault.hpp"
#include "locate/fault_finder.h"

namespace kivxml {
namespace internal::locate {

namespace {

constexpr std::size_t kPiece = 64 * 1024;
constexpr std::size_t kKeptLimit = 4 * 1024 * 1024;
// Pieces of a document in memory: within what a parser takes in one call.
constexpr std::size_t kSlice = std::size_t{1} << 30;

const char kNoRoot[] = "no document element";
const char kCannotRead[] = "cannot read the input";
const char kChanged[] = "the file changed while it was read";

char* CopyText(const char* text) noexcept {
  std::size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(Allocate(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

}  // namespace

struct ResultBuilder {
  static void Reset(ParseResult& r) noexcept {
    Free(r.ownedReason_);
    r.ownedReason_ = nullptr;
    r.fixedReason_ = "";
    r.line_ = r.column_ = 0;
    r.tree_.Reset();
  }
  static void Parsed(ParseResult& r, Tree&& tree) noexcept {
    Reset(r);
    r.status_ = ParseResult::Status::kParsed;
    r.tree_ = std::move(tree);
  }
  static void Plain(ParseResult& r, ParseResult::Status status,
                    const char* fixed) noexcept {
    Reset(r);
    r.status_ = status;
    r.fixedReason_ = fixed;
  }
  static void Unreadable(ParseResult& r, int error) noexcept {
    Plain(r, ParseResult::Status::kUnreadable, kCannotRead);
    // strerror's text may be overwritten by a later call: keep a copy.
    r.ownedReason_ = CopyText(std::strerror(error != 0 ? error : EIO));
  }
  static void Found(ParseResult& r, FaultFinder& finder) noexcept {
    Reset(r);
    r.status_ = ParseResult::Status::kMalformed;
    r.line_ = finder.line();
    r.column_ = finder.column();
    finder.TakeReason(r.ownedReason_, r.fixedReason_);
  }
};

namespace {

// The parser and, once needed, the locator over one input.
class OnePass {
 public:
  OnePass() noexcept = default;
  ~OnePass() {
    FaultFinder::Destroy(finder_);
    Free(kept_);
  }
  OnePass(const OnePass&) = delete;
  OnePass& operator=(const OnePass&) = delete;

  // Feeds one piece to the parser; false once it refused. With `again`
  // the input can be gone over again, and nothing is kept or followed.
  bool Step(const char* data, std::size_t size, bool last,
            bool again) noexcept {
    bool accepted = parser_.Feed(std::string_view(data, size), last);
    if (again) return accepted;
    if (following_) {
      // Only while no fault is known: Feed is false from then on.
      if (finder_ != nullptr) finder_->Feed(data, size, last);
      return accepted;
    }
    if (accepted && (last || Keep(data, size))) return true;
    // Refused, or too much to keep: the locator takes over.
    Follow();
    if (finder_ != nullptr) finder_->Feed(data, size, last);
    return accepted;
  }

  // The outcome once Step refused or accepted the last piece.
  void Finish(ParseResult& result, bool refused) noexcept {
    if (!refused) {
      Tree tree = parser_.TakeRoot();
      if (tree) {
        ResultBuilder::Parsed(result, std::move(tree));
      } else {
        // Accepted to the end, yet no document: never so for a sound
        // library, but no tree can be given for it.
        ResultBuilder::Plain(result, ParseResult::Status::kMalformed, kNoRoot);
      }
      return;
    }
    if (finder_ != nullptr && finder_->found()) {
      ResultBuilder::Found(result, *finder_);
    } else {
      ResultBuilder::Plain(result, ParseResult::Status::kOutOfMemory,
                           "out of memory");
    }
  }

  // A slice of a document held whole in `text`: on a refusal the locator
  // goes over the whole text, in the same slices, up to the fault.
  bool StepWhole(const char* data, std::size_t size, bool last,
                 std::string_view text) noexcept {
    if (parser_.Feed(std::string_view(data, size), last)) return true;
    following_ = true;
    finder_ = FaultFinder::Create();
    if (finder_ == nullptr) return false;
    const char* at = text.data() != nullptr ? text.data() : "";
    std::size_t left = text.size();
    do {
      std::size_t slice = left < kSlice ? left : kSlice;
      left -= slice;
      if (!finder_->Feed(at, slice, left == 0)) break;
      at += slice;
    } while (left > 0);
    return false;
  }

  bool ready() const noexcept { return static_cast<bool>(parser_); }

  // The locator for a second pass over an input the parser refused; null
  // when memory runs out.
  FaultFinder* StartOver() noexcept {
    following_ = true;
    FaultFinder::Destroy(finder_);
    finder_ = FaultFinder::Create();
    return finder_;
  }

 private:
  bool Keep(const char* data, std::size_t size) noexcept {
    if (size > kKeptLimit - keptSize_) return false;
    if (keptSize_ + size > keptRoom_) {
      std::size_t room = keptRoom_ < kPiece ? kPiece : keptRoom_ * 2;
      while (room < keptSize_ + size) room *= 2;
      if (room > kKeptLimit) room = kKeptLimit;
      void* grown = Reallocate(kept_, room);
      if (grown == nullptr) return false;
      kept_ = static_cast<char*>(grown);
      keptRoom_ = room;
    }
    if (size > 0) std::memcpy(kept_ + keptSize_, data, size);
    keptSize_ += size;
    return true;
  }

  // Starts the locator over what was kept; without memory for it the parse
  // goes on, and a refusal is then reported as memory running out.
  void Follow() noexcept {
    following_ = true;
    finder_ = FaultFinder::Create();
    if (finder_ != nullptr && keptSize_ > 0)
      finder_->Feed(kept_, keptSize_, false);
    Free(kept_);
    kept_ = nullptr;
    keptSize_ = keptRoom_ = 0;
  }

  Parser parser_;
  FaultFinder* finder_ = nullptr;
  bool following_ = false;
  char* kept_ = nullptr;
  std::size_t keptSize_ = 0;
  std::size_t keptRoom_ = 0;
};

// Only a regular file is sure to give the same bytes again.
bool IsRegularFile(std::FILE* file) noexcept {
#if defined(_WIN32)
  struct _stat status;
  return _fstat(_fileno(file), &status) == 0 &&
         (status.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat status;
  return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
#endif
}

// What a regular file was like when the parse began: a second pass that
// finds it otherwise read something else.
struct FileStamp {
  unsigned long long size = 0;
  long long modified = 0;
  long long modifiedNanoseconds = 0;
  bool known = false;
};

FileStamp StampOf(std::FILE* file) noexcept {
  FileStamp stamp;
#if defined(_WIN32)
  struct _stat64 status;
  if (_fstat64(_fileno(file), &status) != 0) return stamp;
  stamp.modified = status.st_mtime;
#else
  struct stat status;
  if (fstat(fileno(file), &status) != 0) return stamp;
  stamp.modified = status.st_mtim.tv_sec;
  stamp.modifiedNanoseconds = status.st_mtim.tv_nsec;
#endif
  stamp.size = static_cast<unsigned long long>(status.st_size);
  stamp.known = true;
  return stamp;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) noexcept {
  return a.known && b.known && a.size == b.size && a.modified == b.modified &&
         a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Reads with read(buffer, got, error), which fills at most kPiece bytes and
// is false on a read error; fewer than kPiece bytes mean the end. With
// `again`, rewind() brings the input back to where it began (true on
// success), and the locator reads it again only after a refusal; changed()
// then says whether the input is still what the parse read (a second pass
// over other bytes proves nothing about the first).
template <typename Read, typename Rewind, typename Changed>
ParseResult Run(Read read, Rewind rewind, Changed changed, bool again) {
  ParseResult result;
  OnePass pass;
  struct Buffer {
    char* data = static_cast<char*>(Allocate(kPiece));
    ~Buffer() { Free(data); }
  } piece;
  if (!pass.ready() || piece.data == nullptr) return result;  // no memory
  unsigned long long parsed = 0;  // the bytes the parse read
  for (;;) {
    std::size_t got = 0;
    int error = 0;
    if (!read(piece.data, got, error)) {
      ResultBuilder::Unreadable(result, error);
      return result;
    }
    parsed += got;
    bool last = got < kPiece;
    bool accepted = pass.Step(piece.data, got, last, again);
    if (accepted && !last) continue;
    if (!accepted && again) {
      // The same pieces again, up to the fault.
      FaultFinder* finder = pass.StartOver();
      if (finder != nullptr && rewind()) {
        unsigned long long reread = 0;
        do {
          if (!read(piece.data, got, error)) {
            ResultBuilder::Unreadable(result, error);
            return result;
          }
          reread += got;
          last = got < kPiece;
        } while (finder->Feed(piece.data, got, last) && !last);
        if ((last && reread < parsed) || changed()) {
          ResultBuilder::Plain(result, ParseResult::Status::kUnreadable,
                               kChanged);
          return result;
        }
      }
    }
    pass.Finish(result, !accepted);
    return result;
  }
}

}  // namespace
}  // namespace internal::locate

ParseResult::ParseResult(ParseResult&& other) noexcept
    : status_(other.status_),
      tree_(std::move(other.tree_)),
      line_(other.line_),
      column_(other.column_),
      ownedReason_(other.ownedReason_),
      fixedReason_(other.fixedReason_) {
  other.ownedReason_ = nullptr;
  other.status_ = Status::kOutOfMemory;
}

ParseResult& ParseResult::operator=(ParseResult&& other) noexcept {
  if (this != &other) {
    internal::locate::Free(ownedReason_);
    status_ = other.status_;
    tree_ = std::move(other.tree_);
    line_ = other.line_;
    column_ = other.column_;
    ownedReason_ = other.ownedReason_;
    fixedReason_ = other.fixedReason_;
    other.ownedReason_ = nullptr;
    other.status_ = Status::kOutOfMemory;
  }
  return *this;
}

ParseResult::~ParseResult() {
  internal::locate::Free(ownedReason_);
}

std::optional<Fault> ParseResult::fault() const {
  if (status_ != Status::kMalformed && status_ != Status::kUnreadable)
    return std::nullopt;
  Fault fault;
  fault.line = line_;
  fault.column = column_;
  fault.reason = reason();
  return fault;
}

ParseResult ParseOrExplain(std::string_view text) noexcept {
  ParseResult result;
  internal::locate::OnePass pass;
  if (!pass.ready()) return result;
  // Held whole already: the locator needs nothing kept, and runs only when
  // the parser refuses.
  const char* data = text.data() != nullptr ? text.data() : "";
  std::size_t left = text.size();
  bool accepted = true;
  do {
    std::size_t slice =
        left < internal::locate::kSlice ? left : internal::locate::kSlice;
    left -= slice;
    accepted = pass.StepWhole(data, slice, left == 0, text);
    data += slice;
  } while (accepted && left > 0);
  pass.Finish(result, !accepted);
  return result;
}

ParseResult ParseOrExplain(std::FILE* file) noexcept {
  if (file == nullptr) {
    ParseResult result;
    internal::locate::ResultBuilder::Unreadable(result, EBADF);
    return result;
  }
  std::fpos_t start;
  bool again =
      internal::locate::IsRegularFile(file) && std::fgetpos(file, &start) == 0;
  const internal::locate::FileStamp stamp =
      again ? internal::locate::StampOf(file) : internal::locate::FileStamp{};
  return internal::locate::Run(
      [file](char* buffer, std::size_t& got, int& error) {
        errno = 0;
        got = std::fread(buffer, 1, internal::locate::kPiece, file);
        if (got < internal::locate::kPiece && std::ferror(file)) {
          error = errno;
          return false;
        }
        return true;
      },
      [file, &start] { return std::fsetpos(file, &start) == 0; },
      [file, &stamp] {
        return stamp.known && !internal::locate::SameStamp(
                                  stamp, internal::locate::StampOf(file));
      },
      again);
}

ParseResult ParseOrExplain(std::istream& in) {
  return internal::locate::Run(
      [&in](char* buffer, std::size_t& got, int& error) {
        in.read(buffer, static_cast<std::streamsize>(internal::locate::kPiece));
        got = static_cast<std::size_t>(in.gcount());
        // A short read sets failbit together with eofbit; failbit alone
        // means the stream was failing before it got here.
        if (in.bad() || (got < internal::locate::kPiece && !in.eof())) {
          error = EIO;
          return false;
        }
        return true;
      },
      [] { return false; }, [] { return false; }, false);
}

ParseResult ParseFileOrExplain(const char* path) noexcept {
  ParseResult result;
  if (path == nullptr) {
    internal::locate::ResultBuilder::Unreadable(result, EINVAL);
    return result;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    internal::locate::ResultBuilder::Unreadable(result, errno);
    return result;
  }
  result = ParseOrExplain(file);
  std::fclose(file);
  return result;
}

}  // namespace kivxml
