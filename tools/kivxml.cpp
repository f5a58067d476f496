// kivxml: reads XML documents through kivXML and prints each one as compact
// XML text on a line of its own.
//
// The library answers a bad document with a bare failure, so when a document
// is refused the tool runs libexpat by itself over the same bytes, in the same
// pieces, to tell the user where and why.
#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kivxml.h"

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

void Report(const std::string& label, const std::string& reason) {
  std::fprintf(stderr, "kivxml: %s: %s\n", label.c_str(), reason.c_str());
}

// "kivxml: FILE:LINE:COLUMN: REASON" when the fault was located, else
// "kivxml: FILE: REASON".
void ReportRefusal(const std::string& label, const std::string& explanation,
                   bool located) {
  std::fprintf(stderr, "kivxml: %s%s%s\n", label.c_str(), located ? ":" : ": ",
               explanation.c_str());
}

// Hands out a stream in pieces of kPieceSize bytes and looks one piece ahead,
// so that the last piece of the input can carry the final flag.
class PieceReader {
 public:
  explicit PieceReader(std::FILE* file) : file_(file) {}

  // The next piece in data/size, with last set on the final one (which may be
  // empty). False on a read error; error() then holds errno.
  bool Next(const char*& data, std::size_t& size, bool& last) {
    if (!primed_) {
      primed_ = true;
      if (!Fill(ahead_)) return false;
    }
    current_.swap(ahead_);
    last = current_.size() < kPieceSize;
    if (!last) {
      if (!Fill(ahead_)) return false;
      last = ahead_.empty();
    }
    // An empty vector may have no storage; the library refuses a null buffer.
    data = current_.empty() ? "" : current_.data();
    size = current_.size();
    return true;
  }

  int error() const { return error_; }

 private:
  // A short read means the end of the stream or an error; ferror tells which.
  bool Fill(std::vector<char>& piece) {
    piece.resize(kPieceSize);
    std::size_t got = std::fread(piece.data(), 1, kPieceSize, file_);
    piece.resize(got);
    if (got < kPieceSize && std::ferror(file_)) {
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  }

  std::FILE* file_;
  bool primed_ = false;
  std::vector<char> current_;
  std::vector<char> ahead_;
  int error_ = 0;
};

// Runs libexpat alone over the pieces of a document until it finds the fault.
class FaultLocator {
 public:
  FaultLocator() : parser_(XML_ParserCreate(nullptr)) {}
  ~FaultLocator() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  FaultLocator(const FaultLocator&) = delete;
  FaultLocator& operator=(const FaultLocator&) = delete;

  // Feeds one piece; false once the fault is found (or libexpat is missing).
  bool Feed(const char* data, std::size_t size, bool last) {
    if (parser_ == nullptr || found_) return false;
    if (XML_Parse(parser_, data, static_cast<int>(size), last ? 1 : 0) ==
        XML_STATUS_ERROR) {
      found_ = true;
      // Columns count from 0 in libexpat; people and editors count from 1.
      char position[64];
      std::snprintf(
          position, sizeof position, "%llu:%llu",
          static_cast<unsigned long long>(XML_GetCurrentLineNumber(parser_)),
          static_cast<unsigned long long>(XML_GetCurrentColumnNumber(parser_)) +
              1);
      const XML_LChar* reason = XML_ErrorString(XML_GetErrorCode(parser_));
      message_ = std::string(position) + ": " +
                 (reason != nullptr ? reason : "not well-formed");
      return false;
    }
    return true;
  }

  bool found() const { return found_; }
  // "LINE:COLUMN: REASON".
  const std::string& message() const { return message_; }

 private:
  XML_Parser parser_;
  bool found_ = false;
  std::string message_;
};

// Tells why the library refused a document, with the place when libexpat
// finds the fault again in the bytes the library was given.
void ReportRefusal(const std::string& label, const FaultLocator& locator) {
  if (locator.found()) {
    ReportRefusal(label, locator.message(), true);
  } else {
    // libexpat accepts what the library refused: the library ran out of
    // memory.
    ReportRefusal(label, "cannot build the document tree (out of memory)",
                  false);
  }
}

struct Outcome {
  int status = kExitOk;
  bool readAll = false;  // every byte up to the end of the stream was fed
};

// Parses one stream through the library and prints it. `kept` collects the
// bytes fed when the stream cannot be read a second time (standard input).
Outcome ParseStream(std::FILE* file, const std::string& label,
                    std::string* kept, bool& refused) {
  Outcome outcome;
  refused = false;
  XMLParser* parser = kivCreateXMLParser();
  if (parser == nullptr) {
    Report(label, "cannot create a parser (out of memory)");
    outcome.status = kExitUnreadable;
    return outcome;
  }
  PieceReader reader(file);
  bool accepted = true;
  bool last = false;
  while (accepted && !last) {
    const char* data = nullptr;
    std::size_t size = 0;
    if (!reader.Next(data, size, last)) {
      Report(label, std::strerror(reader.error()));
      kivDeleteXMLParser(parser);  // frees whatever was built
      outcome.status = kExitUnreadable;
      return outcome;
    }
    if (kept != nullptr) kept->append(data, size);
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
    Report(label, "cannot write the document (out of memory)");
    outcome.status = kExitUnreadable;
  } else {
    std::fwrite(text, 1, std::strlen(text), stdout);
    std::fputc('\n', stdout);
  }
  kivDeleteXMLTag(root);
  return outcome;
}

int ProcessStdin() {
  const std::string label = "<stdin>";
  std::string kept;
  bool refused = false;
  Outcome outcome = ParseStream(stdin, label, &kept, refused);
  if (refused) {
    FaultLocator locator;
    std::size_t offset = 0;
    bool more = true;
    while (more) {
      std::size_t size = std::min(kPieceSize, kept.size() - offset);
      bool last = offset + size == kept.size();
      more =
          locator.Feed(kept.data() + offset, size, last && outcome.readAll) &&
          !last;
      offset += size;
    }
    ReportRefusal(label, locator);
  }
  return outcome.status;
}

int ProcessFile(const char* path) {
  const std::string label = path;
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
    Report(label, std::string("not well-formed (cannot read it again: ") +
                      std::strerror(errno) + ")");
    return outcome.status;
  }
  FaultLocator locator;
  PieceReader reader(file);
  bool last = false;
  while (!last) {
    const char* data = nullptr;
    std::size_t size = 0;
    if (!reader.Next(data, size, last)) break;
    if (!locator.Feed(data, size, last)) break;
  }
  std::fclose(file);
  ReportRefusal(label, locator);
  return outcome.status;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<const char*> inputs;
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
      inputs.push_back(arg);
    }
  }
  if (inputs.empty()) inputs.push_back("-");

  int status = kExitOk;
  for (const char* input : inputs) {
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
