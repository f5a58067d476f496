// The tree builder: turns libexpat's events into elements.

#include <cstring>

#include "parse/xml_parser.h"

namespace {

bool IsTrimmed(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

void XMLParser::Stop() noexcept {
  stopped = true;
  XML_StopParser(expatParser, XML_FALSE);
}

// Gives the text collected since the last tag, trimmed at both ends, to the
// innermost open element.
bool XMLParser::FlushText() noexcept {
  if (openTags.empty()) return true;
  const char* begin = pendingText.c_str();
  const char* end = begin + pendingText.size();
  while (begin < end && IsTrimmed(*begin)) ++begin;
  while (end > begin && IsTrimmed(end[-1])) --end;
  bool ok = true;
  if (begin < end) {
    ok = openTags.back()->AppendValue(begin, static_cast<size_t>(end - begin));
  }
  pendingText.clear();
  return ok;
}

void XMLParser::StartElement(const char* tagName,
                             const char** attributes) noexcept {
  if (stopped) return;
  // A start tag that loses an entity reference stops the parse as memory
  // running out does: what libexpat still reports is ignored.
  if (!entityGuard.CheckStartTag(tagName, attributes)) return Stop();
  if (!FlushText() || !openTags.reserve_one_more()) return Stop();
  // libexpat never reports a name twice in one start tag, so each pair is
  // appended without a search; a pair with an empty value is dropped, as
  // setting it would be refused. The list is sized exactly, inside the
  // element's own block.
  uint32_t kept = 0;
  for (const char** a = attributes; a[0] != nullptr; a += 2) {
    if (a[0][0] != '\0' && a[1][0] != '\0') ++kept;
  }
  XMLTag* tag = XMLTag::Create(tagName, std::strlen(tagName), kept);
  if (tag == nullptr) return Stop();
  bool ok = true;
  for (const char** a = attributes; ok && a[0] != nullptr; a += 2) {
    if (a[0][0] == '\0' || a[1][0] == '\0') continue;
    ok = tag->AddAttr(a[0], a[1]);
  }
  // A new element can be neither in a list nor an ancestor: append it
  // directly.
  if (!ok || (!openTags.empty() && !openTags.back()->AppendNewSubTag(tag))) {
    XMLTag::FreeTree(tag);
    return Stop();
  }
  openTags.push_back_reserved(tag);
}

void XMLParser::EndElement() noexcept {
  if (stopped) return;
  if (!FlushText()) return Stop();
  XMLTag* closed = openTags.back();
  openTags.pop_back();
  if (openTags.empty()) root = closed;
}

void XMLParser::CharacterData(const char* bytes, int length) noexcept {
  if (stopped) return;
  if (!pendingText.append(bytes, static_cast<size_t>(length))) {
    Stop();
  }
}
