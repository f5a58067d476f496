// kivxml: reads XML documents through kivXML and prints each one as compact
// XML text on a line of its own.
//
// The library answers a bad document with a bare failure, so when a document
// is refused the tool runs libexpat by itself over the same bytes, in the same
// pieces, to tell the user where and why (kivxml_fault.hpp).
//
// Memory running out never ends the tool: its own buffers come from malloc,
// which reports failure, and nothing here relies on catching an exception
// (under memory exhaustion throwing one can itself fail).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kivxml.h"
#include "kivxml_fault.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr std::size_t kPieceSize = 64 * 1024;

// Exit statuses; when several inputs fail, the highest one is returned.
constexpr int kExitOk = 0;
constexpr int kExitMalformed = 1;
constexpr int kExitUnreadable = 2;
constexpr int kExitOutOfMemory = 4;

// The man page (docs/kivxml.1) describes the same options and exit statuses;
// tests/tool/check_manual.cmake keeps the two in step.
const char kUsage[] =
    "Usage: kivxml [FILE ...]\n"
    "       kivxml -h | --help | --version\n"
    "Reads each XML document FILE (standard input when no FILE is given, or\n"
    "for a FILE of -) and prints it as compact XML on one line: no\n"
    "declaration, comments, processing instructions or indentation; the text\n"
    "of each element trimmed and written before its child elements.\n"
    "\n"
    "A document that is not well-formed prints nothing on standard output and\n"
    "  kivxml: FILE:LINE:COLUMN: REASON\n"
    "on standard error (LINE and COLUMN count from 1; standard input is named\n"
    "<stdin>). A file that cannot be read prints\n"
    "  kivxml: FILE: REASON\n"
    "Either way the remaining files are still processed.\n"
    "\n"
    "Options:\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the versions of kivXML and libexpat and exit\n"
    "  --          treat every later argument as a file name\n"
    "\n"
    "Exit status:\n"
    "  0  every document was printed\n"
    "  1  a document was not well-formed, or was refused because an entity\n"
    "     reference in it would be dropped\n"
    "  2  a file could not be read, the output could not be written, or an\n"
    "     option is unknown\n"
    "  4  out of memory (kivxml: FILE: out of memory)\n"
    "With several failures the highest status is returned.\n";

#if !defined(KIVXML_VERSION)
#error "the build passes the project's version as KIVXML_VERSION"
#endif

// The libexpat the tool was compiled against, and the one it runs with: a
// shared libexpat can be updated without rebuilding the tool.
int PrintVersion() {
  std::printf("kivxml %s\nlibexpat %d.%d.%d (running %s)\n", KIVXML_VERSION,
              XML_MAJOR_VERSION, XML_MINOR_VERSION, XML_MICRO_VERSION,
              XML_ExpatVersion());
  return std::fflush(stdout) == 0 ? kExitOk : kExitUnreadable;
}

void Report(const char* label, const char* reason) {
  std::fprintf(stderr, "kivxml: %s: %s\n", label, reason);
}

int ReportOutOfMemory(const char* label) {
  Report(label, "out of memory");
  return kExitOutOfMemory;
}

// A growing byte buffer over malloc: Append reports failure instead of
// throwing.
class Bytes {
 public:
  Bytes() = default;
  ~Bytes() { std::free(data_); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;

  bool Reserve(std::size_t n) {
    if (n <= capacity_) return true;
    std::size_t grown = capacity_ < 4096 ? 4096 : capacity_;
    while (grown < n) {
      if (grown > static_cast<std::size_t>(-1) / 2) return false;
      grown *= 2;
    }
    void* fresh = std::realloc(data_, grown);
    if (fresh == nullptr) return false;
    data_ = static_cast<char*>(fresh);
    capacity_ = grown;
    return true;
  }
  bool Append(const char* bytes, std::size_t n) {
    if (n > static_cast<std::size_t>(-1) - size_ || !Reserve(size_ + n))
      return false;
    if (n > 0) std::memcpy(data_ + size_, bytes, n);
    size_ += n;
    return true;
  }
  void Resize(std::size_t n) { size_ = n; }  // within the reserved room
  char* data() { return data_; }
  const char* data() const { return data_ != nullptr ? data_ : ""; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void Swap(Bytes& other) {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Hands out a stream in pieces of kPieceSize bytes and looks one piece ahead,
// so that the last piece of the input can carry the final flag.
class PieceReader {
 public:
  explicit PieceReader(std::FILE* file) : file_(file) {}

  // The next piece in data/size, with last set on the final one (which may be
  // empty). False on a read error or when memory runs out; error() then holds
  // errno (ENOMEM for memory).
  bool Next(const char*& data, std::size_t& size, bool& last) {
    if (!primed_) {
      primed_ = true;
      if (!Fill(ahead_)) return false;
    }
    current_.Swap(ahead_);
    last = current_.size() < kPieceSize;
    if (!last) {
      if (!Fill(ahead_)) return false;
      last = ahead_.empty();
    }
    // Never null: the library refuses a null buffer.
    data = current_.data();
    size = current_.size();
    return true;
  }

  int error() const { return error_; }

 private:
  // A short read means the end of the stream or an error; ferror tells which.
  bool Fill(Bytes& piece) {
    if (!piece.Reserve(kPieceSize)) {
      error_ = ENOMEM;
      return false;
    }
    std::size_t got = std::fread(piece.data(), 1, kPieceSize, file_);
    piece.Resize(got);
    if (got < kPieceSize && std::ferror(file_)) {
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  }

  std::FILE* file_;
  bool primed_ = false;
  Bytes current_;
  Bytes ahead_;
  int error_ = 0;
};

// Tells why the library refused a document, with the place when libexpat
// finds the fault again in the bytes the library was given; when it finds
// none, the library ran out of memory.
int ReportRefusal(const char* label, const kivxml::FaultLocator& locator) {
  if (!locator.found()) return ReportOutOfMemory(label);
  std::fprintf(stderr, "kivxml: %s:%llu:%llu: %s\n", label, locator.line(),
               locator.column(), locator.reason());
  return kExitMalformed;
}

struct Outcome {
  int status = kExitOk;
  bool readAll = false;  // every byte up to the end of the stream was fed
};

// Parses one stream through the library and prints it. `kept` collects the
// bytes fed when the stream cannot be read a second time (standard input).
Outcome ParseStream(std::FILE* file, const char* label, Bytes* kept,
                    bool& refused) {
  Outcome outcome;
  refused = false;
  XMLParser* parser = kivCreateXMLParser();
  if (parser == nullptr) {
    outcome.status = ReportOutOfMemory(label);
    return outcome;
  }
  PieceReader reader(file);
  bool accepted = true;
  bool last = false;
  while (accepted && !last) {
    const char* data = nullptr;
    std::size_t size = 0;
    if (!reader.Next(data, size, last)) {
      kivDeleteXMLParser(parser);  // frees whatever was built
      if (reader.error() == ENOMEM) {
        outcome.status = ReportOutOfMemory(label);
      } else {
        Report(label, std::strerror(reader.error()));
        outcome.status = kExitUnreadable;
      }
      return outcome;
    }
    if (kept != nullptr && !kept->Append(data, size)) {
      kivDeleteXMLParser(parser);
      outcome.status = ReportOutOfMemory(label);
      return outcome;
    }
    accepted = kivParserXMLBuffer(parser, data, static_cast<int>(size),
                                  last ? 1 : 0) == 1;
  }
  outcome.readAll = last;
  XMLTag* root = accepted ? kivGetParserXML(parser, 1) : nullptr;
  kivDeleteXMLParser(parser);
  if (!accepted) {
    refused = true;
    outcome.status = kExitMalformed;
    return outcome;
  }
  if (root == nullptr) {
    // Accepted to the end, yet no document element: never so for a sound
    // library, but nothing may be printed for it.
    Report(label, "no document element");
    outcome.status = kExitMalformed;
    return outcome;
  }
  const char* text = kivXMLToString(root);
  if (text == nullptr) {
    outcome.status = ReportOutOfMemory(label);
  } else {
    std::fwrite(text, 1, std::strlen(text), stdout);
    std::fputc('\n', stdout);
  }
  kivDeleteXMLTag(root);
  return outcome;
}

int ProcessStdin() {
  const char* label = "<stdin>";
  Bytes kept;
  bool refused = false;
  Outcome outcome = ParseStream(stdin, label, &kept, refused);
  if (!refused) return outcome.status;
  kivxml::FaultLocator locator;
  std::size_t offset = 0;
  bool more = true;
  while (more) {
    std::size_t left = kept.size() - offset;
    std::size_t size = left < kPieceSize ? left : kPieceSize;
    bool last = offset + size == kept.size();
    more = locator.Feed(kept.data() + offset, size, last && outcome.readAll) &&
           !last;
    offset += size;
  }
  return ReportRefusal(label, locator);
}

int ProcessFile(const char* path) {
  const char* label = path;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    Report(label, std::strerror(errno));
    return kExitUnreadable;
  }
  bool refused = false;
  Outcome outcome = ParseStream(file, label, nullptr, refused);
  std::fclose(file);
  if (!refused) return outcome.status;

  // A file can be read again: no need to keep its bytes in memory meanwhile.
  file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr,
                 "kivxml: %s: not well-formed (cannot read it again: %s)\n",
                 label, std::strerror(errno));
    return outcome.status;
  }
  kivxml::FaultLocator locator;
  PieceReader reader(file);
  bool last = false;
  bool readable = true;
  while (!last) {
    const char* data = nullptr;
    std::size_t size = 0;
    if (!reader.Next(data, size, last)) {
      readable = false;
      break;
    }
    if (!locator.Feed(data, size, last)) break;
  }
  std::fclose(file);
  if (!readable && reader.error() == ENOMEM) return ReportOutOfMemory(label);
  return ReportRefusal(label, locator);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // The file names are gathered at the front of argv itself: no allocation.
  int inputCount = 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options && std::strcmp(arg, "--") == 0) {
      options = false;
    } else if (options && (std::strcmp(arg, "--help") == 0 ||
                           std::strcmp(arg, "-h") == 0)) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? kExitOk : kExitUnreadable;
    } else if (options && std::strcmp(arg, "--version") == 0) {
      return PrintVersion();
    } else if (options && arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr,
                   "kivxml: unknown option '%s'\n"
                   "Try 'kivxml --help'.\n",
                   arg);
      return kExitUnreadable;
    } else {
      argv[inputCount++] = argv[i];
    }
  }
  static char kStdin[] = "-";
  if (inputCount == 0) argv[inputCount++] = kStdin;

  int status = kExitOk;
  for (int i = 0; i < inputCount; ++i) {
    const char* input = argv[i];
    int one =
        std::strcmp(input, "-") == 0 ? ProcessStdin() : ProcessFile(input);
    if (one > status) status = one;
    // Keep standard output in step with the messages on standard error.
    std::fflush(stdout);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kivxml: cannot write the output: %s\n",
                 std::strerror(errno));
    status = kExitUnreadable;
  }
  return status;
}
