// The benchmark runner: reads every *.xml of a corpus directory and registers
// each operation of each library on each document, named
// "<operation>/<document>/<library>".
//
//   kivxml_bench --corpus=DIR [--documents=a,b,...] [--free-iterations=N]
//                [Google Benchmark flags]
//
// The "free" benchmarks rebuild their tree outside the timing before every
// iteration, and freeing can take next to no time, so they run a fixed number
// of iterations (default 5) instead of filling the minimum time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include "bench_common.h"

#include "read_file.h"

namespace kivbench {
namespace {

const char* OpName(OpKind kind) {
  switch (kind) {
    case OpKind::kParse:
      return "parse";
    case OpKind::kParse64k:
      return "parse64k";
    case OpKind::kWrite:
      return "write";
    case OpKind::kCopy:
      return "copy";
    case OpKind::kCopyAfterWrite:
      return "copy-after-write";
    case OpKind::kFree:
      return "free";
    case OpKind::kWalk:
      return "walk";
  }
  return "?";
}

std::vector<Corpus> LoadCorpora(const std::string& dir,
                                const std::vector<std::string>& only) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) {
        names.push_back(name.substr(0, name.size() - 4));
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<Corpus> corpora;
  for (const std::string& name : names) {
    if (!only.empty() &&
        std::find(only.begin(), only.end(), name) == only.end()) {
      continue;
    }
    Corpus c;
    c.name = name;
    if (!kivbench::ReadFile(dir + "/" + name + ".xml", c.text)) {
      std::fprintf(stderr, "cannot read %s/%s.xml\n", dir.c_str(),
                   name.c_str());
      continue;
    }
    corpora.push_back(std::move(c));
  }
  return corpora;
}

// The peers parse, copy and write deep documents by recursion; give the main
// thread room for that (the kernel sizes the main stack at exec time).
void EnsureBigStack(char** argv) {
  constexpr rlim_t kWanted = rlim_t{1} << 30;
  rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kWanted) return;
  if (std::getenv("KIVXML_BENCH_REEXEC") != nullptr) return;
  rlim_t wanted = limit.rlim_max == RLIM_INFINITY
                      ? kWanted
                      : std::min(kWanted, limit.rlim_max);
  if (wanted <= limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  if (setrlimit(RLIMIT_STACK, &limit) != 0) return;
  setenv("KIVXML_BENCH_REEXEC", "1", 1);
  execv("/proc/self/exe", argv);
  // execv failing leaves the run on the ordinary stack.
}

}  // namespace
}  // namespace kivbench

int main(int argc, char** argv) {
  using namespace kivbench;
  EnsureBigStack(argv);

  std::string dir;
  std::vector<std::string> only;
  int freeIterations = 5;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--corpus=", 9) == 0) {
      dir = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--documents=", 12) == 0) {
      std::string list = argv[i] + 12;
      size_t at = 0;
      while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        if (comma > at) only.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else if (std::strncmp(argv[i], "--free-iterations=", 18) == 0) {
      freeIterations = std::max(1, std::atoi(argv[i] + 18));
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (dir.empty()) {
    if (const char* env = std::getenv("KIVXML_BENCH_CORPUS")) dir = env;
  }
  if (dir.empty()) {
    std::fprintf(stderr,
                 "usage: %s --corpus=DIR [--documents=a,b] [benchmark flags]\n"
                 "DIR holds the documents written by kivxml_gen_corpus\n",
                 argv[0]);
    return 2;
  }

  static std::vector<Corpus> corpora = LoadCorpora(dir, only);
  if (corpora.empty()) {
    std::fprintf(stderr, "no documents in %s\n", dir.c_str());
    return 2;
  }

  std::vector<Op> ops;
  AddExpat(ops);
  AddKivxml(ops);
#ifdef KIVXML_BENCH_PUGIXML
  AddPugixml(ops);
#endif
#ifdef KIVXML_BENCH_TINYXML2
  AddTinyxml2(ops);
#endif
#ifdef KIVXML_BENCH_LIBXML2
  AddLibxml2(ops);
#endif

  const OpKind kinds[] = {
      OpKind::kParse,          OpKind::kParse64k, OpKind::kWrite, OpKind::kCopy,
      OpKind::kCopyAfterWrite, OpKind::kFree,     OpKind::kWalk};
  for (const Corpus& corpus : corpora) {
    for (OpKind kind : kinds) {
      for (const Op& op : ops) {
        if (op.kind != kind) continue;
        std::string name =
            std::string(OpName(kind)) + "/" + corpus.name + "/" + op.library;
        Body body = op.body;
        const Corpus* c = &corpus;
        auto* bench = benchmark::RegisterBenchmark(
            name.c_str(),
            [body, c](benchmark::State& state) { body(state, *c); });
        bench->UseManualTime()->Unit(benchmark::kMillisecond);
        if (kind == OpKind::kFree) bench->Iterations(freeIterations);
      }
    }
  }

  int benchArgc = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  benchmark::Initialize(&benchArgc, rest.data());
  if (benchmark::ReportUnrecognizedArguments(benchArgc, rest.data())) return 2;
  benchmark::AddCustomContext("corpus", dir);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
