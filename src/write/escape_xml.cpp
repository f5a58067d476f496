#include "write/escape_xml.h"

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

void AppendEscaped(TextBuffer& out, const char* bytes, size_t n,
                   const EscapeTable& table) noexcept {
  // Copy the runs between special bytes whole.
  size_t runStart = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t code = table.code[static_cast<uint8_t>(bytes[i])];
    if (code == kCopy) continue;
    out.append(bytes + runStart, i - runStart);
    out.append(kEntities[code].text, kEntities[code].length);
    runStart = i + 1;
  }
  out.append(bytes + runStart, n - runStart);
}

bool EscapeXML(const ByteString& in, ByteString& out, bool apostrophe,
               bool quote) noexcept {
  TextBuffer buffer;
  AppendEscaped(buffer, in.c_str(), in.size(),
                EscapeTableFor(apostrophe, quote));
  return buffer.MoveTo(out);
}

}  // namespace kivxml
