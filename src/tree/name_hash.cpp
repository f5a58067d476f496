#if defined(_WIN32)
// rand_s, the C runtime's call of the system's random source.
#define _CRT_RAND_S
#include <stdlib.h>
#else
#include <sys/random.h>
#include <time.h>
#include <unistd.h>
#endif

#include "tree/name_hash.h"

#include <cstring>

namespace kivxml::internal {

namespace {

struct Key {
  uint32_t k0;
  uint32_t k1;
};

// One word of the system's randomness; without it (a sandbox that refuses
// the call), what differs from run to run: the clock and the addresses the
// system chose.
uint32_t RandomWord(uint32_t fallback) noexcept {
#if defined(_WIN32)
  unsigned int word = 0;
  if (rand_s(&word) == 0) return word;
#else
  uint32_t word = 0;
  if (getrandom(&word, sizeof word, GRND_NONBLOCK) ==
      static_cast<ssize_t>(sizeof word)) {
    return word;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  fallback ^= static_cast<uint32_t>(now.tv_nsec) ^
              static_cast<uint32_t>(now.tv_sec) * 0x9e3779b9u ^
              static_cast<uint32_t>(getpid()) * 0x85ebca6bu;
#endif
  return fallback ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&word));
}

Key DrawKey() noexcept {
  static const char here = 0;
  const uint32_t seed =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&here));
  return Key{RandomWord(seed), RandomWord(seed * 0xc2b2ae35u)};
}

const Key& ProcessKey() noexcept {
  // Made once, whichever thread comes first; the others wait for it.
  static const Key key = DrawKey();
  return key;
}

#if !defined(_WIN32)
// Drawn as the library loads, before any thread of the program can be
// drawing it: a child forked during the draw would wait on its guard for
// good. (Windows has no fork; its DLL draws on first use, outside the
// loader's lock.)
const bool g_keyDrawn = (ProcessKey(), true);
#endif

uint32_t Rotl(uint32_t x, int b) noexcept {
  return (x << b) | (x >> (32 - b));
}

struct State {
  uint32_t v0, v1, v2, v3;
  void Round() noexcept {
    v0 += v1;
    v1 = Rotl(v1, 5);
    v1 ^= v0;
    v0 = Rotl(v0, 16);
    v2 += v3;
    v3 = Rotl(v3, 8);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotl(v3, 7);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotl(v1, 13);
    v1 ^= v2;
    v2 = Rotl(v2, 16);
  }
  void Absorb(uint32_t m) noexcept {
    v3 ^= m;
    Round();
    v0 ^= m;
  }
};

}  // namespace

uint32_t KeyedNameHash(const char* name, size_t n) noexcept {
  const Key& key = ProcessKey();
  State s{key.k0, key.k1, 0x6c796765u ^ key.k0, 0x74656462u ^ key.k1};
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  size_t left = n;
  for (; left >= 4; left -= 4, p += 4) {
    uint32_t m;
    std::memcpy(&m, p, 4);
    s.Absorb(m);
  }
  uint32_t last = static_cast<uint32_t>(n) << 24;
  switch (left) {
    case 3:
      last |= uint32_t{p[2]} << 16;
      [[fallthrough]];
    case 2:
      last |= uint32_t{p[1]} << 8;
      [[fallthrough]];
    case 1:
      last |= p[0];
      break;
    default:
      break;
  }
  s.Absorb(last);
  s.v2 ^= 0xff;
  s.Round();
  s.Round();
  s.Round();
  return s.v1 ^ s.v3;
}

}  // namespace kivxml::internal
