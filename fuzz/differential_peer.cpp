// The peer of kivxml_fuzz_differential: the same library built on the other
// libexpat. Reads inputs from stdin, each as a 4-byte length (host order) and
// the bytes, and answers each on stdout with the outcome (differential.h) in
// the same framing. Ends at the end of its input.
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstring>
#include <string>

#include "differential.h"

namespace {

bool ReadAll(int fd, void* to, size_t n) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t got = read(fd, p, n);
    // A signal (libFuzzer's timer, in the fuzzer) may cut a wait short.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const void* from, size_t n) {
  const char* p = static_cast<const char*>(from);
  while (n > 0) {
    const ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

int main() {
  std::string input;
  uint32_t size = 0;
  while (ReadAll(0, &size, sizeof size)) {
    input.resize(size);
    if (!ReadAll(0, &input[0], size)) return 1;
    const std::string out = kivfuzz::Outcome(
        reinterpret_cast<const uint8_t*>(input.data()), input.size());
    const uint32_t outSize = static_cast<uint32_t>(out.size());
    if (!WriteAll(1, &outSize, sizeof outSize) ||
        !WriteAll(1, out.data(), out.size()))
      return 1;
  }
  return 0;
}
