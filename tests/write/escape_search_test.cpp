// The searches for the bytes that escaping replaces, white-box: each way
// this machine can build (16 bytes at once with SSE2, a word of 8 or 4 bytes
// at a time, a byte at a time) gives exactly the bytes the rule names, for
// every byte value at every position of a block, over every other byte
// value beside it and over random blocks. A 32-bit build that targets no
// SSE2 uses a search this test also runs on the 64-bit machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "write/escape_search.h"

namespace {

using kivxml::internal::Escapes;
namespace sb = kivxml::internal::escape_search;

template <Escapes K>
uint32_t Expected(const unsigned char* p) {
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) {
    if (kivxml::internal::IsSpecial<K>(p[i])) mask |= uint32_t{1} << i;
  }
  return mask;
}

// Each search this build has, by name.
template <Escapes K>
std::vector<std::pair<const char*, uint32_t (*)(const unsigned char*)>>
Searches() {
  std::vector<std::pair<const char*, uint32_t (*)(const unsigned char*)>> s;
  s.emplace_back("bytes", &sb::ByBytes<K>);
#if defined(KIVXML_SPECIAL_BYTES_WORDS)
  s.emplace_back("words of 8", &sb::ByWords<K, uint64_t>);
  s.emplace_back("words of 4", &sb::ByWords<K, uint32_t>);
#endif
#if defined(KIVXML_SPECIAL_BYTES_SSE2)
  s.emplace_back("sse2", &sb::BySse2<K>);
#endif
  s.emplace_back("chosen", &kivxml::internal::SpecialBytes16<K>);
  return s;
}

const int kBackgrounds[] = {0x00, 0x01, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                            0x0E, 0x0F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                            0x26, 0x27, 0x28, 0x2E, 0x3B, 0x3C, 0x3D, 0x3E,
                            0x3F, 0x78, 0x7F, 0x80, 0xA6, 0xBC, 0xBE, 0xFF};

template <Escapes K>
void CheckAll(const char* kind) {
  std::mt19937 rng(7);
  unsigned char block[16];
  for (const auto& [name, search] : Searches<K>()) {
    SCOPED_TRACE(std::string(kind) + ", " + name);
    // Every value at every position, over backgrounds of each special byte,
    // the values next to them (one bit or one step away, where the
    // searches' tricks could slip) and the extremes.
    for (int background : kBackgrounds) {
      for (int value = 0; value < 256; ++value) {
        for (int at = 0; at < 16; ++at) {
          for (unsigned char& b : block)
            b = static_cast<unsigned char>(background);
          block[at] = static_cast<unsigned char>(value);
          if (search(block) != Expected<K>(block)) {
            char where[64];
            std::snprintf(where, sizeof where, "0x%02X at %d over 0x%02X",
                          value, at, background);
            FAIL() << where;
          }
        }
      }
    }
    // Random blocks, half their bytes drawn from the special ones.
    const unsigned char specials[] = "&<>\"'\t\n\r";
    for (int round = 0; round < 20000; ++round) {
      for (unsigned char& b : block) {
        b = rng() % 2 ? specials[rng() % 8] : static_cast<unsigned char>(rng());
      }
      ASSERT_EQ(search(block), Expected<K>(block)) << "round " << round;
    }
  }
}

TEST(SpecialBytes, AttributeValues) {
  CheckAll<Escapes::kAttribute>("attribute");
}
TEST(SpecialBytes, ElementText) {
  CheckAll<Escapes::kText>("text");
}

// The rule itself, as the writer's documentation states it.
TEST(SpecialBytes, TheRule) {
  for (int c = 0; c < 256; ++c) {
    const bool text = c == '&' || c == '<' || c == '>' || c == '\r';
    const bool attribute =
        text || c == '"' || c == '\'' || c == '\t' || c == '\n';
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_EQ(kivxml::internal::IsSpecial<Escapes::kText>(byte), text) << c;
    EXPECT_EQ(kivxml::internal::IsSpecial<Escapes::kAttribute>(byte), attribute)
        << c;
  }
}

}  // namespace
