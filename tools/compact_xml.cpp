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
#include <cstdlib>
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
    "  1  a document was not well-formed, was refused because an entity\n"
    "     reference in it would be dropped, or has a text longer than one\n"
    "     string holds (kivxml: FILE: PATH: REASON)\n"
    "  2  a file could not be read, or changed while it was read, the\n"
    "     output could not be written, or an option is unknown\n"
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

// The longest compact text the library makes: one string, less the room
// its writer keeps after the text.
constexpr unsigned long long kLongestText = 2147483646ull - 16;

// The bytes `s` takes in the compact text, escaped as the library escapes
// it: in an attribute value, quotes and white space other than the space
// too.
unsigned long long EscapedSize(const char* s, bool attribute) {
  unsigned long long n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
       *p != '\0'; ++p) {
    switch (*p) {
      case '&':
      case '\r':
        n += 5;
        break;
      case '<':
      case '>':
        n += 4;
        break;
      case '\'':
      case '"':
        n += attribute ? 6 : 1;
        break;
      case '\t':
        n += attribute ? 4 : 1;
        break;
      case '\n':
        n += attribute ? 5 : 1;
        break;
      default:
        n += 1;
    }
  }
  return n;
}

// "<name attrs" and what ends the start tag, with the value and the end tag:
// all of an element's text but its children's.
unsigned long long OwnSize(XMLTag* tag) {
  const unsigned long long name = std::strlen(kivGetXMLTagName(tag));
  unsigned long long n = 1 + name;
  const int count = kivGetXMLTagAttrCount(tag);
  for (int i = 0; i < count; ++i) {
    n += 4 + std::strlen(kivGetXMLTagAttrName(tag, i)) +
         EscapedSize(kivGetXMLTagAttrValue(tag, i), true);
  }
  const char* value = kivGetXMLTagValue(tag);
  if (kivGetXMLTagSubTagCount(tag) == 0 && value[0] == '\0') return n + 2;
  return n + 4 + EscapedSize(value, false) + name;
}

// Where a text too long for one string is: the path of the first element,
// in document order of their ends, whose own text is too long (none of its
// children's is), as /name[k]/name[k]..., k counting the elements of that
// name among the siblings from 1. False when no text is too long, or when
// memory runs out for the walk (the caller then says memory ran out).
struct Level {
  XMLTag* tag;
  int next;  // the next child to measure
  unsigned long long size;
};

void PrintPath(const Level* levels, int depth) {
  for (int d = 0; d < depth; ++d) {
    XMLTag* tag = levels[d].tag;
    const char* name = kivGetXMLTagName(tag);
    int k = 1;
    if (d > 0) {
      XMLTag* parent = levels[d - 1].tag;
      for (int i = 0; i < levels[d - 1].next - 1; ++i) {
        if (std::strcmp(kivGetXMLTagName(kivGetXMLTagSubTag(parent, i, 0)),
                        name) == 0)
          ++k;
      }
    }
    std::fprintf(stderr, "/%s[%d]", name, k);
  }
}

bool ReportTooLong(const char* label, XMLTag* root) {
  int room = 64;
  Level* levels = static_cast<Level*>(std::malloc(room * sizeof(Level)));
  if (levels == nullptr) return false;
  int depth = 1;
  levels[0] = Level{root, 0, OwnSize(root)};
  bool found = false;
  while (depth > 0 && !found) {
    Level& top = levels[depth - 1];
    if (top.next < kivGetXMLTagSubTagCount(top.tag)) {
      XMLTag* child = kivGetXMLTagSubTag(top.tag, top.next++, 0);
      if (depth == room) {
        void* grown = room < (1 << 26)
                          ? std::realloc(levels, 2 * room * sizeof(Level))
                          : nullptr;
        if (grown == nullptr) break;
        levels = static_cast<Level*>(grown);
        room *= 2;
      }
      levels[depth++] = Level{child, 0, OwnSize(child)};
      continue;
    }
    if (top.size > kLongestText) {
      found = true;
      std::fprintf(stderr, "kivxml: %s: ", label);
      PrintPath(levels, depth);
      std::fprintf(stderr,
                   ": the compact text of this element is longer than the "
                   "%llu bytes one string holds\n",
                   kLongestText);
      break;
    }
    if (--depth > 0) levels[depth - 1].size += top.size;
  }
  std::free(levels);
  return found;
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
    // Refused for its length, or for want of memory.
    if (ReportTooLong(label, result.tree().Get())) return kExitMalformed;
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
