#ifndef KIVXML_TREE_READ_AHEAD_H
#define KIVXML_TREE_READ_AHEAD_H

#include <cstdint>

namespace kivxml::internal {

// Asks for the cache line at `at`, which need not be mapped.
inline void PrefetchLine(const void* at) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at);
#else
  (void)at;
#endif
}

// A parsed tree, and a copy, lie in their frames in the order of a walk
// through the document: each record after the one before, values and child
// lists in between. A walk that reads them reads forward through memory,
// but in steps too long and too uneven for the processor to foresee (a text
// element's value lies between two records). SourceStream asks for every
// line of a window past the record the walk reads; where the records lie
// close together the processor's own prefetch keeps up, and it asks for
// none. Addresses are only compared and asked for, never read through, so
// a window that runs past a frame's end asks for nothing harmful.
class SourceStream {
 public:
  // The walk is about to read `record`. True while the records come in
  // address order, each within a window of the one before.
  bool Reading(const void* record) noexcept {
    const uintptr_t at = reinterpret_cast<uintptr_t>(record);
    // A record before the last one wraps to a large gap.
    const uintptr_t gap = at - last_;
    last_ = at;
    if (gap > kWindow) {
      asked_ = at;
      records_ = 0;
      return false;
    }
    ++records_;
    // The lines asked for reach less than half a window past the record
    // (or the walk has overtaken them): top the window up.
    const uintptr_t lead = asked_ - at;
    if (lead < kWindow / 2 || lead > kWindow) {
      const uintptr_t from = lead > kWindow ? at : asked_;
      const uintptr_t lines = (kWindow - (from - at)) / kLine;
      if (records_ <= kCloseRecords) {
        for (uintptr_t i = 0; i < lines; ++i) {
          PrefetchLine(reinterpret_cast<const void*>(from + i * kLine));
        }
      }
      asked_ = from + lines * kLine;
      records_ = 0;
    }
    return true;
  }

 private:
  static constexpr uintptr_t kLine = 64;
  static constexpr uintptr_t kWindow = 8192;

  // More records than this in half a window (one every 170 bytes or less)
  // lie close enough for the processor's prefetch.
  static constexpr uint32_t kCloseRecords = 24;

  uintptr_t last_ = 0;
  uintptr_t asked_ = 0;
  // Records read since the window was last topped up.
  uint32_t records_ = 0;
};

}  // namespace kivxml::internal

#endif  // KIVXML_TREE_READ_AHEAD_H
