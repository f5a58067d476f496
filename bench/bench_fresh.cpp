// One parse of a file in a process of its own, as the kivxml tool and most
// programs parse: nothing warmed, every page of the tree touched for the
// first time. scripts/run-bench starts it anew for each repetition.
//
//   kivxml_bench_fresh LIBRARY FILE
//
// LIBRARY is expat (the floor: empty handlers), kivxml, or a peer that was
// built in. The file is read whole first, outside the timing; the parse is
// timed and its minor and major page faults counted with getrusage. The tree
// is left for the exit to reclaim, as a program that ends would. Prints one
// line: "parse_ns minor_faults major_faults max_rss_bytes".

#include <expat.h>
#include <kivxml.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>

#include "peer_headers.h"
#include "read_file.h"

namespace {

void XMLCALL OnStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL OnEnd(void*, const XML_Char*) {}
void XMLCALL OnText(void*, const XML_Char*, int) {}

// Parses `text` with `library`; the tree stays alive. 0: parsed, 1: the
// library refused the document, 2: no such library in this build.
int ParseWith(const std::string& library, const std::string& text) {
  if (library == "expat") {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnText);
    bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) ==
              XML_STATUS_OK;
    XML_ParserFree(p);
    return ok ? 0 : 1;
  }
  if (library == "kivxml") {
    return kivXMLFromString(text.c_str()) != nullptr ? 0 : 1;
  }
#ifdef KIVXML_BENCH_PUGIXML
  if (library == "pugixml") {
    auto* doc = new pugi::xml_document;
    return doc->load_buffer(text.data(), text.size()) ? 0 : 1;
  }
#endif
#ifdef KIVXML_BENCH_TINYXML2
  if (library == "tinyxml2") {
    auto* doc = new tinyxml2::XMLDocument;
    return doc->Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS ? 0
                                                                         : 1;
  }
#endif
#ifdef KIVXML_BENCH_LIBXML2
  if (library == "libxml2") {
    return xmlReadMemory(text.data(), static_cast<int>(text.size()),
                         "corpus.xml", nullptr,
                         XML_PARSE_HUGE | XML_PARSE_NONET) != nullptr
               ? 0
               : 1;
  }
#endif
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LIBRARY FILE\n", argv[0]);
    return 2;
  }
  std::string text;
  if (!kivbench::ReadFile(argv[2], text)) {
    std::fprintf(stderr, "%s: cannot read\n", argv[2]);
    return 2;
  }
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  int status = ParseWith(argv[1], text);
  auto end = std::chrono::steady_clock::now();
  getrusage(RUSAGE_SELF, &after);
  if (status == 2) {
    std::fprintf(stderr, "%s: not built in\n", argv[1]);
    return 2;
  }
  if (status == 1) {
    std::fprintf(stderr, "%s: %s rejected the document\n", argv[2], argv[1]);
    return 1;
  }
  long long ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
  std::printf("%lld %ld %ld %lld\n", ns, after.ru_minflt - before.ru_minflt,
              after.ru_majflt - before.ru_majflt,
              static_cast<long long>(after.ru_maxrss) * 1024);
  return 0;
}
