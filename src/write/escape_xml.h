#ifndef KIVXML_WRITE_ESCAPE_XML_H
#define KIVXML_WRITE_ESCAPE_XML_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/byte_string.h"
#include "write/escape_search.h"

namespace kivxml::internal {

// The escaping of stored strings on the way out, in steps that agree to the
// byte: CountEscapes and EscapeExtra give the length it adds, so that the
// writer can size its block, and WriteEscaped writes the bytes. All find the
// special bytes with SpecialBytes16 (escape_search.h). Every other byte,
// UTF-8 and control bytes included, is copied as it is.
//
// WriteEscaped writes at `out` and returns the end of what it wrote; it may
// store up to 16 bytes beyond that end (the rest of a 16-byte move), which
// the next write overwrites: the block needs 16 bytes of slack after the
// text.

// The room a block keeps for what the escapes of long strings (those not
// kept inline) add: those counted before, and a share for the element values
// the first walk left unread, whose escapes the writer counts as it writes
// them instead of reading every long value once more before. An escape that
// would pass the room goes out as its own byte instead, and `used` goes on
// counting: a text that did not fit then knows what its long strings need,
// exactly, and is written again into a block of that size. 64-bit: a string of
// quotes grows sixfold, past what a 32-bit size_t holds.
struct EscapeRoom {
  uint64_t room = 0;
  uint64_t used = 0;

  // Counts `extra` more; whether it still fits.
  bool Take(uint32_t extra) noexcept {
    used += extra;
    return used <= room;
  }
  bool Overflowed() const noexcept { return used > room; }
};

namespace escape_detail {

// What each special byte becomes, padded to 8 bytes so that it goes out as
// one fixed-size move, and its length.
struct Entity {
  char text[8];
  uint8_t length;
};

// Index 0 for a byte copied as it is; the others in the order of kCodes.
inline constexpr Entity kEntities[] = {
    {"", 0},     {"&amp;", 5}, {"&apos;", 6}, {"&quot;", 6}, {"&lt;", 4},
    {"&gt;", 4}, {"&#9;", 4},  {"&#10;", 5},  {"&#13;", 5},
};

struct EntityCodes {
  uint8_t of[256];
};
constexpr EntityCodes MakeCodes() noexcept {
  EntityCodes t{};
  const char specials[] = "&'\"<>\t\n\r";
  for (int i = 0; specials[i] != '\0'; ++i) {
    t.of[static_cast<unsigned char>(specials[i])] = static_cast<uint8_t>(i + 1);
  }
  return t;
}
inline constexpr EntityCodes kCodes = MakeCodes();

// Each byte's entity in one table, so that an escape waits on one load, not
// two.
struct EntityTable {
  Entity of[256];
};
constexpr EntityTable MakeEntityTable() noexcept {
  EntityTable t{};
  for (int c = 0; c < 256; ++c) t.of[c] = kEntities[kCodes.of[c]];
  return t;
}
inline constexpr EntityTable kEntityOf = MakeEntityTable();

// The entity of a special byte: both kinds of escaping write the same one
// for a byte they both replace.
inline const Entity& EntityOf(unsigned char c) noexcept {
  return kEntityOf.of[c];
}

// The bytes that `mask` marks in `bytes` add beyond their own one (at most
// 16 times 5).
inline uint32_t ExtraOf(const unsigned char* bytes, uint32_t mask) noexcept {
  uint32_t extra = 0;
  for (; mask != 0; mask &= mask - 1) {
    extra += EntityOf(bytes[__builtin_ctz(mask)]).length - 1u;
  }
  return extra;
}

inline char* PutEntity(char* out, unsigned char c) noexcept {
  const Entity& e = EntityOf(c);
  std::memcpy(out, e.text, sizeof e.text);
  return out + e.length;
}

// A string of 16 bytes or more, from its own bytes. Counted in 64 bits: a
// string of quotes grows sixfold, past what a 32-bit size_t holds.
template <Escapes K>
uint64_t LongExtra(const char* bytes, size_t n) noexcept;
template <Escapes K>
char* WriteLong(char* out, const char* bytes, size_t n,
                EscapeRoom& room) noexcept;

// Up to 15 bytes at the front of a block of 32 readable ones (bytes past n
// are scratch, written out and then overwritten), whose special bytes
// `mask` (not zero) marks, already cut to n bytes. The block's first 16
// bytes are at `out` already.
char* WriteShortEscaped(char* out, const unsigned char* block, size_t n,
                        uint32_t mask) noexcept;

inline uint32_t FirstBits(size_t n) noexcept {
  return (uint32_t{1} << n) - 1;  // n < 16
}

}  // namespace escape_detail

// What a walk over strings learns of their escapes before writing them: what
// escaping adds to the short strings, exactly (their bytes are in the record
// the walk reads anyway), and to the long ones it counts: attribute values
// (rarely long, and when long often dense with quotes and markup, past any
// room short of their worst case) and element values of kCountFrom bytes or
// more (one string that large is the text, and its room alone would be a
// large block); and the bytes of the other element values, left unread.
struct EscapeCount {
  static constexpr size_t kCountFrom = size_t{1} << 20;

  uint64_t shortExtra = 0;
  uint64_t longExtra = 0;
  uint64_t uncounted = 0;
};

// Adds what `s` tells of its escapes to `count`. kCountLong: false leaves
// every long string unread, its bytes uncounted.
template <Escapes K, bool kCountLong = true>
inline void CountEscapes(const ByteString& s, EscapeCount& count) noexcept {
  unsigned char block[ByteString::kInlineBlock];
  const size_t n = s.size();
  if (s.copy_inline_block(reinterpret_cast<char*>(block))) {
    const uint32_t mask =
        SpecialBytes16<K>(block) & escape_detail::FirstBits(n);
    if (mask != 0) count.shortExtra += escape_detail::ExtraOf(block, mask);
  } else if (kCountLong &&
             (K == Escapes::kAttribute || n >= EscapeCount::kCountFrom)) {
    count.longExtra += escape_detail::LongExtra<K>(s.c_str(), n);
  } else {
    count.uncounted += n;
  }
}

// Writes `s` escaped at `out`; returns the end. A short string without
// special bytes goes out as one 16-byte move. A short string's escapes were
// counted before (CountEscapes); a long string's take their bytes from
// `room`. kShort: whether any short string has special bytes, which a walk
// found before; if none has, short strings go out without a search.
template <Escapes K, bool kShort = true>
inline char* WriteEscaped(char* out, const ByteString& s,
                          EscapeRoom& room) noexcept {
  unsigned char block[2 * ByteString::kInlineBlock];
  const size_t n = s.size();
  if (!kShort) {
    if (s.copy_inline_block(out)) return out + n;
    return escape_detail::WriteLong<K>(out, s.c_str(), n, room);
  }
  if (!s.copy_inline_block(reinterpret_cast<char*>(block))) {
    return escape_detail::WriteLong<K>(out, s.c_str(), n, room);
  }
  uint32_t mask = SpecialBytes16<K>(block) & escape_detail::FirstBits(n);
  std::memcpy(out, block, ByteString::kInlineBlock);
  if (mask == 0) return out + n;
  return escape_detail::WriteShortEscaped(out, block, n, mask);
}

// Writes `s` as it is (names are stored as they are written); returns the
// end. A short one is one 16-byte move.
inline char* WritePlain(char* out, const ByteString& s) noexcept {
  const size_t n = s.size();
  if (!s.copy_inline_block(out)) std::memcpy(out, s.c_str(), n);
  return out + n;
}

}  // namespace kivxml::internal

#endif
