// The tree builder: turns libexpat's events into elements.

#include <algorithm>
#include <cstring>

#include "parse/xml_parser.h"

namespace {

bool IsTrimmed(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t g_spillBound = kivxml::internal::ByteString::kMaxSize;
size_t g_textLimit = kivxml::internal::ByteString::kMaxSize;

}  // namespace

void kivxml::internal::SetTextSpillBoundForTesting(size_t bytes) noexcept {
  g_spillBound = bytes;
}

void kivxml::internal::SetTextLimitForTesting(size_t bytes) noexcept {
  g_textLimit = bytes;
}

void XMLParser::Stop() noexcept {
  stopped = true;
  XML_StopParser(expatParser, XML_FALSE);
}

// Ends the run of text since the last tag, where it lies at the end of the
// innermost open element's value: trimmed at its end (CharacterData never
// keeps its leading white space).
void XMLParser::TrimRun() noexcept {
  spaceDropped = false;
  const size_t size = text.size();
  // Most tags follow white space only, which was never kept.
  if (size == runStart) return;
  const char* run = text.c_str() + runStart;
  const char* end = run + (size - runStart);
  while (end > run && IsTrimmed(end[-1])) --end;
  text.truncate(static_cast<size_t>(end - text.c_str()));
  runStart = text.size();
}

void XMLParser::StartElement(const char* tagName,
                             const char** attributes) noexcept {
  if (stopped) return;
  // A start tag that loses an entity reference stops the parse as memory
  // running out does: what libexpat still reports is ignored.
  if (!entityGuard.CheckStartTag(tagName, attributes)) return Stop();
  TrimRun();
  if (!openTags.reserve_one_more() || !children.reserve_one_more()) {
    return Stop();
  }
  // libexpat never reports a name twice in one start tag, so each pair is
  // appended without a search; a pair with an empty value is dropped, as
  // setting it would be refused. The list is sized exactly, inside the
  // element's own block.
  uint32_t kept = 0;
  for (const char** a = attributes; a[0] != nullptr; a += 2) {
    if (a[0][0] != '\0' && a[1][0] != '\0') ++kept;
  }
  XMLTag* tag = XMLTag::CreateParsed(
      tagName, kept, openTags.empty() ? nullptr : openTags.back().tag, pages);
  if (tag == nullptr) return Stop();
  bool ok = true;
  for (const char** a = attributes; ok && a[0] != nullptr; a += 2) {
    if (a[0][0] == '\0' || a[1][0] == '\0') continue;
    ok = tag->AddParsedAttr(a[0], a[1], pages);
  }
  if (!ok || !tag->FinishParsedAttrs()) {
    XMLTag::FreeTree(tag);
    return Stop();
  }
  // A new element can be neither in a list nor an ancestor: it waits among
  // the children of the open elements until its parent closes (naming its
  // parent already).
  if (!openTags.empty()) children.push_back_reserved(tag);
  openTags.push_back_reserved(OpenTag{tag, children.size(), text.size()});
}

void XMLParser::EndElement() noexcept {
  if (stopped) return;
  if (!entityGuard.CheckEndTag()) return Stop();
  TrimRun();
  const OpenTag open = openTags.back();
  const size_t valueSize = text.size() - open.firstText;
  if (valueSize > 0) {
    if (!open.tag->AddParsedValue(text.c_str() + open.firstText, valueSize,
                                  pages)) {
      return Stop();
    }
    text.truncate(open.firstText);
    runStart = open.firstText;
  }
  const uint32_t count = children.size() - open.firstChild;
  if (count > 0) {
    if (!open.tag->AdoptNewSubTags(&children[open.firstChild], count, pages)) {
      return Stop();
    }
    children.truncate(open.firstChild);
  }
  XMLTag* closed = open.tag;
  openTags.pop_back();
  if (openTags.empty()) {
    root = closed;
    // Nothing more is carved: the tree's set is complete.
    pages.Close();
  }
}

bool XMLParser::SpillValues() noexcept {
  // Everything before the run in progress is trimmed and final: each open
  // element's part goes to its value; the run moves to the front.
  for (uint32_t i = 0; i < openTags.size(); ++i) {
    OpenTag& open = openTags[i];
    const size_t end =
        i + 1 < openTags.size() ? openTags[i + 1].firstText : runStart;
    if (end > open.firstText &&
        !open.tag->AddParsedValue(text.c_str() + open.firstText,
                                  end - open.firstText, pages)) {
      return false;
    }
  }
  for (OpenTag& open : openTags) open.firstText = 0;
  const size_t run = text.size() - runStart;
  if (run > 0) std::memmove(text.data(), text.data() + runStart, run);
  text.truncate(run);
  runStart = 0;
  return true;
}

void XMLParser::CharacterData(const char* bytes, int length) noexcept {
  if (stopped) return;
  // libexpat reports text inside the document element only.
  size_t n = static_cast<size_t>(length);
  // White space that starts a run is trimmed away: it is not kept at all,
  // which spares most of the indentation between tags a copy. Most calls
  // are such white space (libexpat reports a line's end on its own), so
  // they end here, before the work of keeping text.
  if (text.size() == runStart) {
    while (n > 0 && IsTrimmed(*bytes)) {
      ++bytes;
      --n;
    }
    if (n == 0) return;
  }
  KeepText(bytes, n);
}

void XMLParser::KeepText(const char* bytes, size_t n) noexcept {
  // White space was dropped at the limit: only more of it keeps the run
  // within what one string holds.
  if (spaceDropped) {
    while (n > 0 && IsTrimmed(*bytes)) {
      ++bytes;
      --n;
    }
    if (n > 0) Stop();
    return;
  }
  if (runStart > 0 && n > g_spillBound - std::min(g_spillBound, text.size()) &&
      !SpillValues()) {
    return Stop();
  }
  // The limit counts the value as it is kept: white space that would end
  // the run past it is left out now, as trimming would drop it at the next
  // tag.
  if (n > g_textLimit - std::min(g_textLimit, text.size())) {
    while (n > 0 && IsTrimmed(bytes[n - 1])) {
      --n;
      spaceDropped = true;
    }
    if (n > g_textLimit - std::min(g_textLimit, text.size())) return Stop();
  }
  if (!text.append(bytes, n)) {
    Stop();
  }
}
