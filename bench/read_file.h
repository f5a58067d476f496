// Reads a whole input file before any timing starts; shared by the benchmark
// programs, each of which is its own executable.
#ifndef KIVXML_BENCH_READ_FILE_H
#define KIVXML_BENCH_READ_FILE_H

#include <cstdio>
#include <string>

namespace kivbench {

// Replaces `out` with the file's bytes; false when it cannot be opened.
inline bool ReadFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

}  // namespace kivbench

#endif
