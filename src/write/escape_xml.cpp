#include "write/escape_xml.h"

namespace kivxml::internal {

namespace escape_detail {

namespace {

static_assert(sizeof kEntities / sizeof kEntities[0] == 9,
              "one entity for each special byte and the copy");

constexpr bool EntitiesMatchBytes() {
  const char bytes[] = "&'\"<>\t\n\r";
  for (int i = 0; bytes[i] != '\0'; ++i) {
    const Entity& e =
        kEntities[kCodes.of[static_cast<unsigned char>(bytes[i])]];
    // "&#N;" for the white space, else a named entity; never the byte itself.
    if (e.length < 4 || e.text[0] != '&' || e.text[e.length - 1] != ';')
      return false;
  }
  return true;
}
static_assert(EntitiesMatchBytes(), "every special byte has its entity");

}  // namespace

namespace {

// The first n (<= 16) bytes of `block` (of 32 readable ones), which are at
// `out` already, with each special byte `mask` marks replaced by its entity
// where fits(entity) allows, else left as it is.
template <typename Fits>
char* EscapeBlock(char* out, const unsigned char* block, size_t n,
                  uint32_t mask, Fits fits) noexcept {
  size_t from = 0;  // the first byte of the block not yet written
  for (; mask != 0; mask &= mask - 1) {
    const size_t k = static_cast<size_t>(__builtin_ctz(mask));
    const unsigned char c = block[k];
    std::memcpy(out, block + from, 16);
    out += k - from;
    from = k + 1;
    out = fits(EntityOf(c)) ? PutEntity(out, c) : out + 1;
  }
  std::memcpy(out, block + from, 16);
  return out + (n - from);
}

// The last `left` (< 16) bytes of a string, copied out so that the search
// reads nothing past the string's end.
// Its escapes take their bytes from `room`; past it they go out as they are.
template <Escapes K>
char* WriteCopiedTail(char* out, const unsigned char* p, size_t left,
                      EscapeRoom& room) noexcept {
  unsigned char block[2 * ByteString::kInlineBlock] = {};
  std::memcpy(block, p, left);
  const uint32_t mask = SpecialBytes16<K>(block) & FirstBits(left);
  std::memcpy(out, block, 16);
  if (mask == 0 || !room.Take(ExtraOf(block, mask))) return out + left;
  return WriteShortEscaped(out, block, left, mask);
}

}  // namespace

// 16 bytes at a time, each block moved out before its mask is looked at: a
// block without special bytes (most of them) costs one search and one move;
// one with special bytes has each replaced in turn, from a copy of the
// block, and the search goes on with the next block. The last 1 to 16 bytes are
// searched as the string's last 16, the bytes before them known already; when
// none is special, that block goes out whole over what was just written from
// the same bytes, if no entity came between. Each entity takes its added bytes
// from `room`; one that does not fit leaves its byte as the move wrote it.
template <Escapes K>
char* WriteLong(char* out, const char* bytes, size_t n,
                EscapeRoom& room) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  if (n < 16) return WriteCopiedTail<K>(out, p, n, room);
  const char* plainFrom = out;  // from here on out holds p's bytes as they are
  size_t i = 0;
  while (n - i > 16) {
    const uint32_t mask = SpecialBytes16<K>(p + i);
    std::memcpy(out, p + i, 16);
    if (mask == 0) {
      out += 16;
      i += 16;
      continue;
    }
    // Every special byte of the block in turn, from a copy with room for
    // the 16-byte moves past its end.
    unsigned char block[2 * ByteString::kInlineBlock] = {};
    std::memcpy(block, p + i, 16);
    out = EscapeBlock(out, block, 16, mask, [&room](const Entity& e) {
      return room.Take(e.length - 1u);
    });
    i += 16;
    plainFrom = out;
  }
  const size_t left = n - i;
  if (left == 0) return out;
  const size_t before = 16 - left;
  if (static_cast<size_t>(out - plainFrom) >= before &&
      (SpecialBytes16<K>(p + n - 16) >> before) == 0) {
    std::memcpy(out - before, p + n - 16, 16);
    return out + left;
  }
  return WriteCopiedTail<K>(out, p + i, left, room);
}

template <Escapes K>
uint64_t LongExtra(const char* bytes, size_t n) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  if (n < 16) {
    unsigned char block[ByteString::kInlineBlock] = {};
    std::memcpy(block, p, n);
    const uint32_t mask = SpecialBytes16<K>(block) & FirstBits(n);
    return mask == 0 ? 0 : ExtraOf(block, mask);
  }
  uint64_t extra = 0;
  size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const uint32_t mask = SpecialBytes16<K>(p + i);
    if (mask != 0) extra += ExtraOf(p + i, mask);
  }
  const size_t left = n - i;
  if (left == 0) return extra;
  // The string's last 16 bytes, less those counted already.
  const uint32_t mask = SpecialBytes16<K>(p + n - 16) & ~FirstBits(16 - left);
  return mask == 0 ? extra : extra + ExtraOf(p + n - 16, mask);
}

char* WriteShortEscaped(char* out, const unsigned char* block, size_t n,
                        uint32_t mask) noexcept {
  return EscapeBlock(out, block, n, mask, [](const Entity&) { return true; });
}

template char* WriteLong<Escapes::kAttribute>(char*, const char*, size_t,
                                              EscapeRoom&) noexcept;
template char* WriteLong<Escapes::kText>(char*, const char*, size_t,
                                         EscapeRoom&) noexcept;
template uint64_t LongExtra<Escapes::kAttribute>(const char*, size_t) noexcept;
template uint64_t LongExtra<Escapes::kText>(const char*, size_t) noexcept;

}  // namespace escape_detail

}  // namespace kivxml::internal
