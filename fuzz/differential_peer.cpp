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

using kivfuzz::ReadAll;
using kivfuzz::WriteAll;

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
