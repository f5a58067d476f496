#include "write/escape_xml.h"

#include <cstring>

namespace kivxml {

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
  for (int c = 0; c < 256; ++c) {
    if (t.code[c] != kCopy) {
      t.word[t.specials++] = static_cast<uint64_t>(c) * 0x0101010101010101ull;
    }
  }
  return t;
}

constexpr EscapeTable kPlainTables[4] = {
    MakeTable(false, false, false, false),
    MakeTable(false, true, false, false),
    MakeTable(true, false, false, false),
    MakeTable(true, true, false, false),
};
constexpr EscapeTable kAttributeTable = MakeTable(true, true, true, true);
constexpr EscapeTable kTextTable = MakeTable(false, false, false, true);

}  // namespace

const EscapeTable& EscapeTableFor(bool apostrophe, bool quote) noexcept {
  return kPlainTables[(apostrophe ? 2 : 0) + (quote ? 1 : 0)];
}
const EscapeTable& AttributeEscapes() noexcept {
  return kAttributeTable;
}
const EscapeTable& TextEscapes() noexcept {
  return kTextTable;
}

namespace {

// Whether any of the eight bytes at `p` is special: a byte equal to the
// special one becomes zero after the xor, and the classic zero-byte test
// finds it without false alarms.
bool HasSpecial(const char* p, const EscapeTable& table) noexcept {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  uint64_t found = 0;
  for (uint32_t k = 0; k < table.specials; ++k) {
    uint64_t x = w ^ table.word[k];
    found |= (x - 0x0101010101010101ull) & ~x;
  }
  return (found & 0x8080808080808080ull) != 0;
}

// Escapes bytes[0, n) into `out`, knowing that bytes[0, i) need nothing. The
// runs between special bytes are copied whole; with `byWords` long runs are
// crossed eight bytes at a time (worth it for long text, not for the short,
// often escaped values of attributes).
void EscapeFrom(TextBuffer& out, const char* bytes, size_t n, size_t i,
                const EscapeTable& table, bool byWords) noexcept {
  size_t runStart = 0;
  while (i < n) {
    if (byWords) {
      while (n - i >= 8 && !HasSpecial(bytes + i, table)) i += 8;
    }
    size_t stop = byWords && n - i >= 8 ? i + 8 : n;
    for (; i < stop; ++i) {
      uint8_t code = table.code[static_cast<uint8_t>(bytes[i])];
      if (code == kCopy) continue;
      out.append(bytes + runStart, i - runStart);
      out.append(kEntities[code].text, kEntities[code].length);
      runStart = i + 1;
    }
  }
  out.append(bytes + runStart, n - runStart);
}

}  // namespace

void AppendEscaped(TextBuffer& out, const char* bytes, size_t n,
                   const EscapeTable& table) noexcept {
  EscapeFrom(out, bytes, n, 0, table, n >= 32);
}

void AppendEscaped(TextBuffer& out, const ByteString& s,
                   const EscapeTable& table) noexcept {
  const char* bytes = s.c_str();
  size_t n = s.size();
  if (n >= 16) return EscapeFrom(out, bytes, n, 0, table, n >= 32);
  // Short: most need no escaping and then go out as one block.
  for (size_t i = 0; i < n; ++i) {
    if (table.code[static_cast<uint8_t>(bytes[i])] != kCopy) {
      return EscapeFrom(out, bytes, n, i, table, false);
    }
  }
  out.append(s);
}

bool EscapeXML(const ByteString& in, ByteString& out, bool apostrophe,
               bool quote) noexcept {
  TextBuffer buffer;
  AppendEscaped(buffer, in.c_str(), in.size(),
                EscapeTableFor(apostrophe, quote));
  return buffer.MoveTo(out);
}

}  // namespace kivxml
