#ifndef KIVXML_WRITE_SPECIAL_BYTES_H
#define KIVXML_WRITE_SPECIAL_BYTES_H

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define KIVXML_SPECIAL_BYTES_SSE2 1
#endif

namespace kivxml::internal {

// Which bytes a string's escaping replaces. Attribute values: & ' " < > and
// tab, line feed and carriage return, which a parser would otherwise
// normalise to spaces. Element text: & < >, and carriage return, which a
// parser would otherwise turn into a line feed; quotes stay.
enum class Escapes { kAttribute, kText };

// Whether byte `c` is one that `K` replaces: the definition the faster
// searches below must agree with.
template <Escapes K>
constexpr bool IsSpecial(unsigned char c) noexcept {
  if (c == '&' || c == '<' || c == '>' || c == '\r') return true;
  return K == Escapes::kAttribute &&
         (c == '\'' || c == '"' || c == '\t' || c == '\n');
}

// The search for those bytes, 16 at a time: bit i of the result is set when
// p[i] is special. All 16 bytes at p must be readable. Most strings hold
// none, and then one test of the mask lets the whole block go out as it is.
// Three ways, all exact: SSE2 where the compiler targets it (x86-64 always;
// a 32-bit build only when told), else a word at a time, else a byte at a
// time. escape_search_test checks each against IsSpecial.
namespace escape_search {

template <Escapes K>
inline uint32_t ByBytes(const unsigned char* p) noexcept {
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) {
    mask |= static_cast<uint32_t>(IsSpecial<K>(p[i])) << i;
  }
  return mask;
}

// A word of W bytes: the high bit of each byte of the result is set where the
// byte is special. Each special value c is found as a zero byte of x ^ c;
// the test for zero adds within each byte's low seven bits only, so no carry
// crosses into the next byte and every flag is exact. Pairs that differ in
// one bit are found together: & and ' as (x | 1) == ', < and > as
// (x | 2) == >.
template <typename W>
struct Word {
  static constexpr W kOnes = static_cast<W>(~W{0}) / 0xFF;  // 0x0101...
  static constexpr W kLow7 = kOnes * 0x7F;
  static constexpr W kHigh = kOnes * 0x80;

  // The high bit of each byte set where the byte of x is not zero.
  static W NonZero(W x) noexcept { return ((x & kLow7) + kLow7) | x; }
  static W Equal(W x, unsigned char c) noexcept { return x ^ (kOnes * c); }

  template <Escapes K>
  static W Special(W x) noexcept {
    W any = NonZero(Equal(x | (kOnes * 2), '>')) & NonZero(Equal(x, '\r'));
    if (K == Escapes::kAttribute) {
      any &= NonZero(Equal(x | kOnes, '\'')) & NonZero(Equal(x, '"')) &
             NonZero(Equal(x, '\t')) & NonZero(Equal(x, '\n'));
    } else {
      any &= NonZero(Equal(x, '&'));
    }
    return ~any & kHigh;
  }

  // The byte flags (high bits) as one bit per byte, byte i as bit i, on a
  // little-endian machine: a multiplication gathers the bits into the top
  // byte, each product term landing on a bit of its own.
  static uint32_t Gather(W flags) noexcept {
    constexpr int kBits = 8 * sizeof(W);
    W gather = 0;
    for (int k = 0; k < static_cast<int>(sizeof(W)); ++k) {
      gather |= W{1} << (kBits - 8 - 7 * k);
    }
    return static_cast<uint32_t>(((flags >> 7) * gather) >> (kBits - 8));
  }
};

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define KIVXML_SPECIAL_BYTES_WORDS 1
template <Escapes K, typename W>
inline uint32_t ByWords(const unsigned char* p) noexcept {
  uint32_t mask = 0;
  for (unsigned at = 0; at < 16; at += sizeof(W)) {
    W x;
    std::memcpy(&x, p + at, sizeof x);
    mask |= Word<W>::Gather(Word<W>::template Special<K>(x)) << at;
  }
  return mask;
}
#endif

#if defined(KIVXML_SPECIAL_BYTES_SSE2)
template <Escapes K>
inline uint32_t InVector(__m128i c) noexcept {
  auto eq = [c](int v) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(v)); };
  auto orEq = [c](int bit, int v) {
    return _mm_cmpeq_epi8(_mm_or_si128(c, _mm_set1_epi8(bit)),
                          _mm_set1_epi8(v));
  };
  __m128i m = _mm_or_si128(orEq(2, '>'), eq('\r'));
  if (K == Escapes::kAttribute) {
    m = _mm_or_si128(m, _mm_or_si128(orEq(1, '\''), eq('"')));
    m = _mm_or_si128(m, _mm_or_si128(eq('\t'), eq('\n')));
  } else {
    m = _mm_or_si128(m, eq('&'));
  }
  return static_cast<uint32_t>(_mm_movemask_epi8(m));
}

template <Escapes K>
inline uint32_t BySse2(const unsigned char* p) noexcept {
  return InVector<K>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
#endif

}  // namespace escape_search

template <Escapes K>
inline uint32_t SpecialBytes16(const unsigned char* p) noexcept {
#if defined(KIVXML_SPECIAL_BYTES_SSE2)
  return escape_search::BySse2<K>(p);
#elif defined(KIVXML_SPECIAL_BYTES_WORDS)
  return escape_search::ByWords<K, uintptr_t>(p);
#else
  return escape_search::ByBytes<K>(p);
#endif
}

}  // namespace kivxml::internal

#endif
