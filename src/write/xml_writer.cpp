#include "write/xml_writer.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/compact_array.h"
#include "tree/read_ahead.h"
#include "write/escape_xml.h"
#include "write/text_buffer.h"

namespace kivxml::internal {

namespace {

// Where a walk goes on in an element above: its next child of `count`.
struct OpenElement {
  const XMLTag* tag;
  uint32_t next;
  uint32_t count;
};

// An element without children and value is written "<name attrs/>", any
// other "<name attrs>value" and, after its children, "</name>".
bool IsShort(const XMLTag& tag) noexcept {
  return tag.GetSubTagCount() == 0 && tag.Value().empty();
}

// The bytes WriteStart and WriteEnd give for `tag` without escapes; what
// is learnt of the escapes goes to `escapes`. kCountLong: whether the long
// strings' escapes are counted too (as CountEscapes does), or only the short
// ones', the long strings' bytes left unread.
template <bool kCountLong = true>
uint64_t OwnSize(const XMLTag& tag, EscapeCount& escapes) noexcept {
  const uint64_t name = tag.Name().size();
  uint64_t n = 1 + name;  // "<name"
  const AttrList& attrs = tag.Attributes();
  if (const uint32_t count = attrs.size(); count != 0) {
    const XMLAttr* attr = &attrs[0];
    const XMLAttr* const end = attr + count;
    do {
      // ' ' name '="' value '"'; two strings of the longest size would
      // wrap a 32-bit size_t.
      n += uint64_t{4} + attr->name.size() + attr->value.size();
      CountEscapes<Escapes::kAttribute, kCountLong>(attr->value, escapes);
    } while (++attr != end);
  }
  if (IsShort(tag)) return n + 2;  // "/>"
  // '>' value "</" name '>'
  CountEscapes<Escapes::kText, kCountLong>(tag.Value(), escapes);
  return n + 4 + tag.Value().size() + name;
}

// What a first walk leaves a block for the escapes it did not count: a
// sixteenth of the long element values' bytes.
uint64_t EscapeBytes(const EscapeCount& escapes) noexcept {
  return escapes.shortExtra + escapes.longExtra + escapes.uncounted / 16;
}

// "<name attrs" and "/>" or ">value"; `open` says whether the element stays
// open. What is read of the record is read before the first store, which
// the compiler must otherwise assume could change it.
template <bool kShort>
char* WriteStart(char* out, const XMLTag& tag, bool& open,
                 EscapeRoom& room) noexcept {
  const AttrList& attrs = tag.Attributes();
  const uint32_t count = attrs.size();
  open = !IsShort(tag);
  *out = '<';
  out = WritePlain(out + 1, tag.Name());
  if (count != 0) {
    const XMLAttr* attr = &attrs[0];
    const XMLAttr* const end = attr + count;
    do {
      *out = ' ';
      out = WritePlain(out + 1, attr->name);
      std::memcpy(out, "=\"", 2);
      out =
          WriteEscaped<Escapes::kAttribute, kShort>(out + 2, attr->value, room);
      *out++ = '"';
    } while (++attr != end);
  }
  if (!open) {
    std::memcpy(out, "/>", 2);
    return out + 2;
  }
  *out = '>';
  return WriteEscaped<Escapes::kText, kShort>(out + 1, tag.Value(), room);
}

char* WriteEnd(char* out, const XMLTag& tag) noexcept {
  std::memcpy(out, "</", 2);
  out = WritePlain(out + 2, tag.Name());
  *out = '>';
  return out + 1;
}

// Both walks go through the children of one element at a time (`parent`,
// from `next` of `count`); a child with children of its own is entered at
// once. The stack keeps where to go on in each element above that has
// children left; one entered through its last child is not pushed, so a
// deep chain of single children needs no stack at all (the writing walk
// finds such an element again through the parent link, for its end tag).
// The two walks push the same entries, so the first one's room serves the
// second.

// The measuring walk reads the records alone, and where each element keeps
// a long value its records lie far apart (a record, then its value, in the
// order of the document), too far for the processor to see the next coming:
// the walk asks for the record kAhead children on before it needs it, all
// of its lines, while it sums the ones between. The writing walk reads the
// values in between, and asks ahead only on a large text of far-apart
// elements (kSparse).
constexpr uint32_t kAhead = 4;
inline void Prefetch(const XMLTag* tag) noexcept {
  const char* p = reinterpret_cast<const char*>(tag);
  for (size_t line = 0; line < sizeof(XMLTag); line += 64) {
    PrefetchLine(p + line);
  }
}

// How a walk that may stop ended.
enum class Walked { kDone, kStopped, kNoMemory };

// The length of the subtree's text without escapes, and what is learnt of
// them, reading at most `budget` elements (less those read when it stops);
// kNoMemory when an allocation for the walk fails. `open` is left empty
// with its room kept.
Walked MeasureText(const XMLTag& root, CompactArray<OpenElement>& open,
                   uint64_t& total, EscapeCount& escapes,
                   uint64_t& budget) noexcept {
  if (budget == 0) return Walked::kStopped;
  --budget;
  total = OwnSize(root, escapes);
  const XMLTag* parent = &root;
  uint32_t next = 0;
  uint32_t count = root.GetSubTagCount();
  for (;;) {
    while (next < count) {
      if (budget == 0) {
        open.clear();
        return Walked::kStopped;
      }
      --budget;
      if (next + kAhead < count) Prefetch(parent->SubTagAt(next + kAhead));
      const XMLTag* child = parent->SubTagAt(next++);
      total += OwnSize(*child, escapes);
      const uint32_t children = child->GetSubTagCount();
      if (children == 0) continue;
      if (next < count && !open.push_back(OpenElement{parent, next, count})) {
        open.clear();
        return Walked::kNoMemory;
      }
      parent = child;
      next = 0;
      count = children;
    }
    if (open.empty()) return Walked::kDone;
    const OpenElement& above = open.back();
    parent = above.tag;
    next = above.next;
    count = above.count;
    open.pop_back();
  }
}

// A large text is written without the measuring walk, whose reads of every
// record from memory cost as much as a third of the write: its block is
// sized from a sample instead, and the writing walk checks each element
// against what is left (Within). The sample: the elements below the chain
// of single children from the root (kChain at most: a deep chain is
// measured, not read twice), kSamples of them spread evenly, measured
// whole, within kSampleBudget elements; their mean, times their count, plus
// a sixteenth. A tree with fewer such elements, or larger ones,
// or whose text would be under kForecastFrom bytes (the measuring walk then
// finds the records in the cache for the writing walk), is measured. The
// block's pages come in as the walk reaches them (TextBuffer::prepare), so
// that the room it leaves unwritten takes no memory.
constexpr uint32_t kChain = 16;
constexpr uint32_t kSamples = 256;
constexpr uint64_t kSampleBudget = uint64_t{1} << 14;
constexpr uint64_t kForecastFrom = uint64_t{1} << 20;
// Elements that keep this many bytes of text each, or more, lie so far
// apart that the writing walk asks for the memory ahead of it
// (SourceStream); where they lie closer, the processor's own prefetch keeps
// up and the stream's bookkeeping would only cost.
constexpr uint64_t kSparse = 256;

// The forecast of the text's size with its room, or 0 for none, and
// whether the sample's elements keep kSparse bytes of text or more each;
// false when an allocation for the walk fails.
bool ForecastText(const XMLTag& root, CompactArray<OpenElement>& open,
                  uint64_t& forecast, bool& sparse) noexcept {
  forecast = 0;
  sparse = false;
  uint64_t budget = kSampleBudget;
  uint64_t chain = 0;  // the elements down to the sampled level's parent
  const XMLTag* level = &root;
  for (uint32_t depth = 0;; ++depth) {
    EscapeCount escapes;
    chain += OwnSize(*level, escapes) + EscapeBytes(escapes);
    if (level->GetSubTagCount() != 1) break;
    if (depth == kChain) return true;
    level = level->SubTagAt(0);
  }
  const uint32_t count = level->GetSubTagCount();
  if (count < kSamples) return true;
  uint64_t sampled = 0;
  for (uint32_t i = 0; i < kSamples; ++i) {
    const uint64_t at = (uint64_t{2} * i + 1) * count / (2 * kSamples);
    uint64_t plain = 0;
    EscapeCount escapes;
    const Walked walked =
        MeasureText(*level->SubTagAt(static_cast<uint32_t>(at)), open, plain,
                    escapes, budget);
    if (walked == Walked::kNoMemory) return false;
    if (walked == Walked::kStopped) return true;
    // Each term is under 2^51 (six times all memory): no sum wraps.
    sampled += plain + EscapeBytes(escapes);
    if (sampled > TextBuffer::kMaxText) return true;
  }
  // count < 2^30 and sampled / kSamples < 2^31: the product fits.
  const uint64_t mean = (sampled + kSamples - 1) / kSamples;
  const uint64_t whole = chain + uint64_t{count} * mean;
  if (whole < kForecastFrom || whole > TextBuffer::kMaxText) return true;
  forecast = whole + whole / 16;
  if (forecast > TextBuffer::kMaxText) forecast = TextBuffer::kMaxText;
  // Both under 2^51: the product does not wrap.
  sparse = sampled >= kSparse * (kSampleBudget - budget);
  return true;
}

// What the writing walk does at each element's start and end, in a block
// whose size was measured: the long strings' escapes take their bytes from
// one room for the whole text.
template <bool kShort>
struct Measured {
  EscapeRoom room;

  char* Start(char* out, const XMLTag& tag, bool& open) noexcept {
    return WriteStart<kShort>(out, tag, open, room);
  }
  char* End(char* out, const XMLTag& tag) noexcept {
    return WriteEnd(out, tag);
  }
};

// The same in a block of a forecast size: each element is written only if
// it fits in what is left, less the end tags of the elements open around
// it (kept back as each opens), and its long strings' escapes get what is
// left after it. Null, with `ranOut` set, for one that does not fit.
struct Within {
  TextBuffer& buffer;
  char* limit;
  const char* prepared;  // as buffer.prepare() said last
  bool readAhead;        // the records lie far apart
  bool ranOut = false;

  char* Start(char* out, const XMLTag& tag, bool& open) noexcept {
    EscapeCount escapes;
    const uint64_t own = OwnSize<false>(tag, escapes) + escapes.shortExtra;
    const uint64_t end = IsShort(tag) ? 0 : 3 + uint64_t{tag.Name().size()};
    const uint64_t left = static_cast<uint64_t>(limit - out);
    if (own > left) {
      ranOut = true;
      return nullptr;
    }
    limit -= end;
    if (out + own > prepared) prepared = buffer.prepare(out + own);
    EscapeRoom room{left - own};
    out = escapes.shortExtra != 0 ? WriteStart<true>(out, tag, open, room)
                                  : WriteStart<false>(out, tag, open, room);
    if (room.Overflowed()) {
      ranOut = true;
      return nullptr;
    }
    return out;
  }
  char* End(char* out, const XMLTag& tag) noexcept {
    limit += 3 + tag.Name().size();
    return WriteEnd(out, tag);
  }
};

template <bool kShort>
constexpr bool ReadsAhead(const Measured<kShort>&) noexcept {
  return false;
}
inline bool ReadsAhead(const Within& step) noexcept {
  return step.readAhead;
}

// Writes the subtree from `out` through `step`; returns the end, or null
// when an allocation for the walk fails (it cannot after MeasureText on the
// same subtree) or a step gives null. `open` is empty before and after.
template <typename Step>
char* WriteTree(char* out, const XMLTag& root, CompactArray<OpenElement>& open,
                Step& step) noexcept {
  bool isOpen;
  out = step.Start(out, root, isOpen);
  if (out == nullptr || !isOpen) return out;
  const XMLTag* parent = &root;
  uint32_t next = 0;
  uint32_t count = root.GetSubTagCount();
  SourceStream stream;
  for (;;) {
    while (next < count) {
      const XMLTag* child = parent->SubTagAt(next++);
      if (ReadsAhead(step)) stream.Reading(child);
      out = step.Start(out, *child, isOpen);
      if (out == nullptr) {
        open.clear();
        return nullptr;
      }
      if (!isOpen) continue;
      const uint32_t children = child->GetSubTagCount();
      if (children == 0) {
        out = step.End(out, *child);
        continue;
      }
      if (next < count && !open.push_back(OpenElement{parent, next, count})) {
        open.clear();
        return nullptr;
      }
      parent = child;
      next = 0;
      count = children;
    }
    // The element is done, and so is each one above it that was entered
    // through its last child, up to the one on top of the stack.
    for (;;) {
      out = step.End(out, *parent);
      if (parent == &root) return out;
      const XMLTag* up = parent->GetParent();
      if (!open.empty() && open.back().tag == up) break;
      parent = up;
    }
    const OpenElement& above = open.back();
    parent = above.tag;
    next = above.next;
    count = above.count;
    open.pop_back();
  }
}

// The text written in one walk into a block of the forecast size; false
// with `failed` unset when it did not fit or the block could not be had
// (nothing handed over: the measured path, whose block is never larger than
// the text, writes it), with it set when memory ran out.
bool WriteForecast(const XMLTag& tag, CompactArray<OpenElement>& open,
                   uint64_t forecast, bool sparse, ByteString& out,
                   bool& failed) noexcept {
  TextBuffer buffer;
  failed = false;
  if (!buffer.reserve(forecast, true)) return false;
  failed = true;
  Within step{buffer, buffer.data() + buffer.capacity(),
              buffer.prepare(buffer.data()), sparse};
  char* end = WriteTree(buffer.data(), tag, open, step);
  if (end == nullptr) {
    failed = !step.ranOut;
    return false;
  }
  // A sample that overshot leaves room never written: no memory, but
  // address space for as long as the text is kept, which a 32-bit process
  // cannot spare. Past a quarter of the block, the text moves into a block
  // of its own size (or stays, if there is none to be had).
  const size_t written = static_cast<size_t>(end - buffer.data());
  if (written < buffer.capacity() - buffer.capacity() / 4) {
    TextBuffer exact;
    if (exact.reserve(written)) {
      std::memcpy(exact.data(), buffer.data(), written);
      return exact.move_to(out, exact.data() + written);
    }
  }
  return buffer.move_to(out, end);
}

}  // namespace

bool BuildXMLText(const XMLTag& tag, ByteString& out) noexcept {
  // The text goes into one block with room for all of it instead of a
  // buffer grown by doubling, where each doubling copies what is written
  // and, for a large text, faults in fresh pages. A large text's block is
  // sized from a sample (ForecastText), and written in one walk if it
  // fits; else, and for every other text, a first walk sums the sizes of
  // the records' strings and counts the escapes of the short ones
  // (found 16 at a time, see escape_search.h), which lie in the records it
  // reads; if none has any, the writing walk copies them without a search.
  // It counts those of attribute values too (see EscapeCount). Long element
  // values are read only once, as they are written: their escapes get a
  // room of a sixteenth of their bytes (prose rarely needs more), counted
  // as they take it. A text whose values need more is written again, into a
  // block of the size that writing counted; its room is then exact.
  CompactArray<OpenElement> open;
  uint64_t forecast = 0;
  bool sparse = false;
  if (!ForecastText(tag, open, forecast, sparse)) return false;
  if (forecast != 0) {
    bool failed = false;
    if (WriteForecast(tag, open, forecast, sparse, out, failed)) return true;
    if (failed) return false;
  }
  uint64_t plain = 0;
  EscapeCount escapes;
  uint64_t budget = UINT64_MAX;
  if (MeasureText(tag, open, plain, escapes, budget) != Walked::kDone) {
    return false;
  }
  // Each of these is at most kMaxSize times six: no sum wraps in 64 bits.
  const uint64_t counted = plain + escapes.shortExtra;
  if (counted + escapes.longExtra > TextBuffer::kMaxText) return false;
  uint64_t room = escapes.longExtra + escapes.uncounted / 16;
  if (room > TextBuffer::kMaxText - counted) {
    room = TextBuffer::kMaxText - counted;
  }
  const bool shortEscapes = escapes.shortExtra != 0;
  TextBuffer buffer;
  EscapeRoom taken{room};
  for (int pass = 0; pass < 2; ++pass) {
    if (!buffer.reserve(counted + taken.room)) return false;
    char* end;
    if (shortEscapes) {
      Measured<true> step{taken};
      end = WriteTree(buffer.data(), tag, open, step);
      taken = step.room;
    } else {
      Measured<false> step{taken};
      end = WriteTree(buffer.data(), tag, open, step);
      taken = step.room;
    }
    if (end == nullptr) return false;
    if (!taken.Overflowed()) return buffer.move_to(out, end);
    taken = EscapeRoom{taken.used};  // the exact need, which fits
  }
  return false;
}

const char* XMLText(XMLTag& tag) noexcept {
  const char* cached = tag.CachedText();
  if (cached != nullptr) return cached;
  ByteString text;
  if (!BuildXMLText(tag, text) || !tag.StoreText(std::move(text))) {
    return nullptr;
  }
  return tag.CachedText();
}

}  // namespace kivxml::internal
