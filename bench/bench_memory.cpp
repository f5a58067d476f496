// Memory per element: each library parses one document in a child process of
// its own (with --warm, after parsing and freeing it once there), and the child
// reports what the tree keeps and the peak (getrusage's maximum resident
// size), both against a baseline taken after the document was read into
// memory (and, with --warm, before the first parse). What the tree keeps is
// malloc's bytes in use (mallinfo2) plus the address space mapped outside
// malloc (the process's mapped size, less the heap's growth and malloc's own
// mappings): a library may map its memory itself, as kivXML maps its frames.
// With --warm that also counts what the first parse left mapped and the
// second did not reuse.
//
//   kivxml_bench_memory [--warm] FILE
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

#include "library_ops.h"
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

// What the process holds, up to a constant that cancels in a difference:
// malloc's bytes in use (uordblks, plus hblkhd for malloc's own mappings),
// and the address space mapped outside malloc (the mapped size, less the
// heap's end, whose growth is no use by itself, less hblkhd again).
int64_t Held() {
  struct mallinfo2 info = mallinfo2();
  unsigned long long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const auto mapped = static_cast<int64_t>(pages * sysconf(_SC_PAGESIZE));
  const auto heapEnd =
      static_cast<int64_t>(reinterpret_cast<intptr_t>(sbrk(0)));
  return static_cast<int64_t>(info.uordblks) + mapped - heapEnd;
}

uint64_t MaxRss() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // reported in KiB
}

// Parses the corpus with `library` and leaves the tree alive, or (with
// `thenFree`) frees it; false on failure.
bool ParseWith(const std::string& library, const kivbench::Corpus& corpus,
               bool thenFree = false) {
  return kivbench::WithLibrary(library, 0, [&](auto lib) {
           using P = decltype(lib);
           typename P::Doc doc = P::Load(corpus);
           if (!doc) return 0;
           if (thenFree) {
             P::Free(doc);
           } else {
             new typename P::Doc(std::move(doc));
           }
           return 1;
         }) == 1;
}

// The child: never returns. The tree is left for the exit to reclaim.
// With `warm`, the document is parsed and freed once before the baseline, as
// in a process that parses document after document.
[[noreturn]] void Measure(const std::string& library, const char* path,
                          bool warm, int out) {
  kivbench::Corpus corpus;
  if (!kivbench::ReadFile(path, corpus.text)) _exit(3);
  // Touch the library once on a tiny document so that its own first-use
  // allocations fall into the baseline.
  kivbench::Corpus tiny;
  tiny.text = "<a b=\"c\">d</a>";
  (void)ParseWith(library, tiny);
  const int64_t held0 = Held();
  uint64_t rss0 = MaxRss();
  if (warm && !ParseWith(library, corpus, true)) _exit(4);
  if (!ParseWith(library, corpus)) _exit(4);
  const int64_t grown = Held() - held0;
  uint64_t kept = grown > 0 ? static_cast<uint64_t>(grown) : 0;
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
  bool warm = argc == 3 && std::strcmp(argv[1], "--warm") == 0;
  if (argc != 2 && !warm) {
    std::fprintf(stderr, "usage: %s [--warm] FILE\n", argv[0]);
    return 2;
  }
  const char* path = argv[argc - 1];
  uint64_t elements = 0;
  if (!CountElements(path, elements) || elements == 0) {
    std::fprintf(stderr, "%s: not a well-formed document\n", path);
    return 1;
  }
  int status = 0;
  for (const std::string& library : kivbench::TreeLibraries()) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 1;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      close(pipeFds[0]);
      Measure(library, path, warm, pipeFds[1]);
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
      std::fprintf(stderr, "%s: measurement failed\n", library.c_str());
      status = 1;
      continue;
    }
    std::printf("%s %llu %llu %llu\n", library.c_str(),
                static_cast<unsigned long long>(elements), kept, peak);
  }
  return status;
}
