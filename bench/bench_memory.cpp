// Memory per element: each library parses one document in a child process of
// its own, and the child reports what the tree keeps (heap bytes in use, from
// mallinfo2) and the peak (getrusage's maximum resident size), both against a
// baseline taken after the document was read into memory.
//
//   kivxml_bench_memory FILE
//
// Prints one line per library: "library elements kept_bytes peak_bytes".

#include <expat.h>
#include <kivxml.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "peer_headers.h"
#include "read_file.h"

namespace {

void XMLCALL CountStart(void* data, const XML_Char*, const XML_Char**) {
  ++*static_cast<uint64_t*>(data);
}

// Element count, streaming the file so that this process stays small.
bool CountElements(const char* path, uint64_t& count) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &count);
  XML_SetStartElementHandler(p, CountStart);
  char buf[1 << 16];
  bool ok = true;
  size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    ok = XML_Parse(p, buf, static_cast<int>(n), 0) == XML_STATUS_OK;
  }
  ok = ok && XML_Parse(p, buf, 0, 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  std::fclose(f);
  return ok;
}

uint64_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

uint64_t MaxRss() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // reported in KiB
}

// Parses `text` with `library` and leaves the tree alive; false on failure.
bool ParseWith(const std::string& library, const std::string& text) {
  if (library == "kivxml") return kivXMLFromString(text.c_str()) != nullptr;
#ifdef KIVXML_BENCH_PUGIXML
  if (library == "pugixml") {
    auto* doc = new pugi::xml_document;
    return static_cast<bool>(doc->load_buffer(text.data(), text.size()));
  }
#endif
#ifdef KIVXML_BENCH_TINYXML2
  if (library == "tinyxml2") {
    auto* doc = new tinyxml2::XMLDocument;
    return doc->Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
  }
#endif
#ifdef KIVXML_BENCH_LIBXML2
  if (library == "libxml2") {
    return xmlReadMemory(text.data(), static_cast<int>(text.size()),
                         "corpus.xml", nullptr,
                         XML_PARSE_HUGE | XML_PARSE_NONET) != nullptr;
  }
#endif
  return false;
}

// The child: never returns. The tree is left for the exit to reclaim.
[[noreturn]] void Measure(const std::string& library, const char* path,
                          int out) {
  std::string text;
  if (!kivbench::ReadFile(path, text)) _exit(3);
  // Touch the library once on a tiny document so that its own first-use
  // allocations fall into the baseline.
  std::string warm = "<a b=\"c\">d</a>";
  (void)ParseWith(library, warm);
  uint64_t heap0 = HeapInUse();
  uint64_t rss0 = MaxRss();
  if (!ParseWith(library, text)) _exit(4);
  uint64_t kept = HeapInUse() - heap0;
  uint64_t peak = MaxRss() - rss0;
  char line[128];
  int n = std::snprintf(line, sizeof line, "%llu %llu\n",
                        static_cast<unsigned long long>(kept),
                        static_cast<unsigned long long>(peak));
  if (write(out, line, static_cast<size_t>(n)) != n) _exit(5);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  uint64_t elements = 0;
  if (!CountElements(path, elements) || elements == 0) {
    std::fprintf(stderr, "%s: not a well-formed document\n", path);
    return 1;
  }
  const char* libraries[] = {
      "kivxml",
#ifdef KIVXML_BENCH_PUGIXML
      "pugixml",
#endif
#ifdef KIVXML_BENCH_TINYXML2
      "tinyxml2",
#endif
#ifdef KIVXML_BENCH_LIBXML2
      "libxml2",
#endif
  };
  int status = 0;
  for (const char* library : libraries) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      close(pipeFds[0]);
      Measure(library, path, pipeFds[1]);
    }
    close(pipeFds[1]);
    char line[128] = {};
    ssize_t got = read(pipeFds[0], line, sizeof line - 1);
    close(pipeFds[0]);
    int childStatus = 0;
    waitpid(pid, &childStatus, 0);
    unsigned long long kept = 0, peak = 0;
    if (got <= 0 || !WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0 ||
        std::sscanf(line, "%llu %llu", &kept, &peak) != 2) {
      std::fprintf(stderr, "%s: measurement failed\n", library);
      status = 1;
      continue;
    }
    std::printf("%s %llu %llu %llu\n", library,
                static_cast<unsigned long long>(elements), kept, peak);
  }
  return status;
}
