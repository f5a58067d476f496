#include "write/escape_xml.h"

#include <cstring>

namespace kivxml::internal {

namespace {

struct Entity {
  const char* text;
  size_t length;
};

enum : uint8_t { kCopy, kAmp, kApos, kQuot, kLt, kGt, kTab, kLf, kCr };

constexpr Entity kEntities[] = {
    {"", 0},     {"&amp;", 5}, {"&apos;", 6}, {"&quot;", 6}, {"&lt;", 4},
    {"&gt;", 4}, {"&#9;", 4},  {"&#10;", 5},  {"&#13;", 5},
};

// From this length on a string is scanned with strcspn (see AppendEscaped).
constexpr size_t kScanFrom = 32;

// What each code adds to the length: the entity less the byte it replaces.
constexpr uint8_t kExtra[] = {0, 4, 5, 5, 3, 3, 3, 4, 4};

constexpr bool ExtrasMatchEntities() {
  for (size_t c = 1; c < sizeof kExtra; ++c) {
    if (kExtra[c] + size_t{1} != kEntities[c].length) return false;
  }
  return sizeof kExtra == sizeof kEntities / sizeof kEntities[0];
}
static_assert(ExtrasMatchEntities(), "kExtra must follow kEntities");

constexpr EscapeTable MakeTable(bool apostrophe, bool quote, bool whitespace,
                                bool carriageReturn) {
  EscapeTable t{};
  t.code[static_cast<uint8_t>('&')] = kAmp;
  t.code[static_cast<uint8_t>('<')] = kLt;
  t.code[static_cast<uint8_t>('>')] = kGt;
  if (apostrophe) t.code[static_cast<uint8_t>('\'')] = kApos;
  if (quote) t.code[static_cast<uint8_t>('"')] = kQuot;
  if (whitespace) {
    t.code[static_cast<uint8_t>('\t')] = kTab;
    t.code[static_cast<uint8_t>('\n')] = kLf;
  }
  if (carriageReturn) t.code[static_cast<uint8_t>('\r')] = kCr;
  int specials = 0;
  for (int c = 1; c < 256; ++c) {
    if (t.code[c] != kCopy) t.set[specials++] = static_cast<char>(c);
    t.extra[c] = kExtra[t.code[c]];
  }
  return t;
}

constexpr EscapeTable kAttributeTable = MakeTable(true, true, true, true);
constexpr EscapeTable kTextTable = MakeTable(false, false, false, true);

}  // namespace

const EscapeTable& AttributeEscapes() noexcept {
  return kAttributeTable;
}
const EscapeTable& TextEscapes() noexcept {
  return kTextTable;
}

namespace {

// Escapes bytes[i, n) into `out`; bytes[0, i) need nothing. Runs between
// special bytes are copied whole.
void EscapeFrom(TextBuffer& out, const char* bytes, size_t n, size_t i,
                const EscapeTable& table) noexcept {
  size_t runStart = 0;
  for (; i < n; ++i) {
    uint8_t code = table.code[static_cast<uint8_t>(bytes[i])];
    if (code == kCopy) continue;
    out.append(bytes + runStart, i - runStart);
    out.append(kEntities[code].text, kEntities[code].length);
    runStart = i + 1;
  }
  out.append(bytes + runStart, n - runStart);
}

// The same for a long string followed by a NUL, as stored strings are: the C
// library's strcspn finds the next special byte fastest. A NUL inside the
// string (never produced by parsing, but not ruled out) is copied like any
// other byte.
void EscapeTerminated(TextBuffer& out, const char* bytes, size_t n,
                      const EscapeTable& table) noexcept {
  size_t runStart = 0;
  size_t i = 0;
  for (;;) {
    i += std::strcspn(bytes + i, table.set);
    if (i >= n) break;
    uint8_t code = table.code[static_cast<uint8_t>(bytes[i])];
    if (code != kCopy) {
      out.append(bytes + runStart, i - runStart);
      out.append(kEntities[code].text, kEntities[code].length);
      runStart = i + 1;
    }
    ++i;
  }
  out.append(bytes + runStart, n - runStart);
}

}  // namespace

namespace {

// The escapes' extra bytes in a long string, as EscapeTerminated walks it: a
// NUL inside the string stops strcspn and adds nothing, since the writer
// copies it.
size_t LongExtra(const char* bytes, size_t n,
                 const EscapeTable& table) noexcept {
  size_t extra = 0;
  for (size_t i = 0;; ++i) {
    i += std::strcspn(bytes + i, table.set);
    if (i >= n) break;
    extra += table.extra[static_cast<uint8_t>(bytes[i])];
  }
  return extra;
}

}  // namespace

size_t EscapedSizeEstimate(const ByteString& s,
                           const EscapeTable& table) noexcept {
  size_t n = s.size();
  return n < kScanFrom ? n : n + LongExtra(s.c_str(), n, table);
}

size_t EscapedSize(const ByteString& s, const EscapeTable& table) noexcept {
  const char* bytes = s.c_str();
  size_t n = s.size();
  if (n >= kScanFrom) return n + LongExtra(bytes, n, table);
  size_t extra = 0;
  for (size_t i = 0; i < n; ++i) {
    extra += table.extra[static_cast<uint8_t>(bytes[i])];
  }
  return n + extra;
}

void AppendEscaped(TextBuffer& out, const ByteString& s,
                   const EscapeTable& table) noexcept {
  const char* bytes = s.c_str();
  size_t n = s.size();
  // A call to strcspn has a fixed cost before it scans (it prepares the set),
  // which a short string does not win back; the byte loop below also lets a
  // short string with nothing to escape go out in one block copy. 32 bytes,
  // two inline strings' worth, is where the scan takes over. Both paths write
  // the same bytes: the cutoff is a speed choice only, for the writer
  // benchmarks to tune.
  if (n >= kScanFrom) return EscapeTerminated(out, bytes, n, table);
  // Short: most need no escaping and then go out as one block.
  for (size_t i = 0; i < n; ++i) {
    if (table.code[static_cast<uint8_t>(bytes[i])] != kCopy) {
      return EscapeFrom(out, bytes, n, i, table);
    }
  }
  out.append(s);
}

}  // namespace kivxml::internal
