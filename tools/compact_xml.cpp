// kivxml: reads XML documents through kivXML and prints each one as compact
// XML text on a line of its own.
//
// Each input is read once, in pieces, through ParseOrExplain (the fault
// library, kivxml_fault.hpp): a document the library refuses comes back with
// the line, the column and the reason, so a FIFO, a pipe or standard input
// is never read twice nor held whole.
//
// Memory running out never ends the tool: its own buffers and those of the
// one-pass parse come from malloc, which reports failure, and nothing here
// relies on catching an exception (under memory exhaustion throwing one can
// itself fail).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kivxml.h"
#include "kivxml_fault.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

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

// The libexpat the locator was compiled against, and the one it runs with: a
// shared libexpat can be updated without rebuilding the tool.
int PrintVersion() {
  kivxml::ExpatVersion expat = kivxml::LocatorExpatVersion();
  std::printf("kivxml %s\nlibexpat %d.%d.%d (running %s)\n", KIVXML_VERSION,
              expat.major, expat.minor, expat.micro, expat.running);
  return std::fflush(stdout) == 0 ? kExitOk : kExitUnreadable;
}

void Report(const char* label, const char* reason) {
  std::fprintf(stderr, "kivxml: %s: %s\n", label, reason);
}

// Prints the document, or says why there is none.
int Print(const char* label, kivxml::ParseResult& result) {
  using Status = kivxml::ParseResult::Status;
  switch (result.status()) {
    case Status::kParsed:
      break;
    case Status::kMalformed:
      if (result.line() == 0) {
        Report(label, result.reason());
      } else {
        std::fprintf(stderr, "kivxml: %s:%llu:%llu: %s\n", label, result.line(),
                     result.column(), result.reason());
      }
      return kExitMalformed;
    case Status::kUnreadable:
      Report(label, result.reason());
      return kExitUnreadable;
    case Status::kOutOfMemory:
      Report(label, "out of memory");
      return kExitOutOfMemory;
  }
  const char* text = kivXMLToString(result.tree().Get());
  if (text == nullptr) {
    Report(label, "out of memory");
    return kExitOutOfMemory;
  }
  std::fwrite(text, 1, std::strlen(text), stdout);
  std::fputc('\n', stdout);
  return kExitOk;
}

int ProcessStdin() {
  kivxml::ParseResult result = kivxml::ParseOrExplain(stdin);
  return Print("<stdin>", result);
}

int ProcessFile(const char* path) {
  kivxml::ParseResult result = kivxml::ParseFileOrExplain(path);
  return Print(path, result);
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
