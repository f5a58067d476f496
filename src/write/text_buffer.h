#ifndef KIVXML_WRITE_TEXT_BUFFER_H
#define KIVXML_WRITE_TEXT_BUFFER_H

#include <cstddef>
#include <cstdint>

#include "common/byte_string.h"

namespace kivxml::internal {

// The writer's output: one block with room for the whole text, sized before
// the text is written, so that the text is never grown nor copied. The
// writer stores through data() with fixed-size moves that may reach up to
// kSlack bytes past the text's end; the block has that room, and the cached
// text keeps it (16 bytes beyond its room).
class TextBuffer {
 public:
  static constexpr size_t kSlack = ByteString::kInlineBlock;
  // The longest text a block can hold.
  static constexpr uint64_t kMaxText = ByteString::kMaxSize - kSlack;

  TextBuffer() noexcept = default;
  ~TextBuffer() { FreeData(); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // One block with room for `n` bytes of text, the slack and the NUL (any
  // block held before is freed). False when n is over kMaxText or memory
  // runs out. Where the block's memory is new, its pages are brought in
  // together: all at once, or with `asWritten`, as prepare() asks.
  bool reserve(uint64_t n, bool asWritten = false) noexcept;

  char* data() noexcept { return data_; }
  size_t capacity() const noexcept { return capacity_; }

  // Brings in the pages up to `end` (within the block) and a step beyond,
  // where the block's memory is new and they are not in yet: before the
  // text is written there. A room the text leaves unwritten then takes no
  // memory. Returns up to where the block may now be written as it is,
  // which a writer may keep to call again only past it.
  const char* prepare(const char* end) noexcept {
    if (end > prepared_) Prepare(end);
    return prepared_;
  }

  // Hands the text from data() to `end` over to `out`, with a NUL after
  // it. False (nothing handed over) when `end` is not within the room.
  bool move_to(ByteString& out, const char* end) noexcept;

 private:
  void FreeData() noexcept;
  void Prepare(const char* end) noexcept;

  char* data_ = nullptr;
  size_t capacity_ = 0;  // the text's room; the block has kSlack + 1 more
  // Up to where the pages are in, or may be written as they are: the end
  // of the block unless its memory is new.
  const char* prepared_ = nullptr;
};

}  // namespace kivxml::internal

#endif
