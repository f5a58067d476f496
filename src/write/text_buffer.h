#ifndef KIVXML_WRITE_TEXT_BUFFER_H
#define KIVXML_WRITE_TEXT_BUFFER_H

#include <cstddef>
#include <cstdint>

#include "common/byte_string.h"

namespace kivxml::internal {

// The writer's output: one block of the text's exact size, counted before
// the text is written, so that the text is never grown nor copied. The
// writer stores through data() with fixed-size moves that may reach up to
// kSlack bytes past the text's end; the block has that room, and the cached
// text keeps it (16 bytes beyond its length).
class TextBuffer {
 public:
  static constexpr size_t kSlack = ByteString::kInlineBlock;

  TextBuffer() noexcept = default;
  ~TextBuffer() { FreeData(); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  // One block for `n` bytes of text, the slack and the NUL. False when n is
  // longer than a string can be or memory runs out.
  bool reserve(uint64_t n) noexcept;

  char* data() noexcept { return data_; }
  size_t size() const noexcept { return size_; }

  // Hands the text over to `out`, with a NUL after it, once the writer has
  // written exactly size() bytes from data(): `end` is where it stopped.
  // False (nothing handed over) when it did not.
  bool move_to(ByteString& out, const char* end) noexcept;

 private:
  void FreeData() noexcept;

  char* data_ = nullptr;
  size_t size_ = 0;  // the text's length; the block has kSlack + 1 more
};

}  // namespace kivxml::internal

#endif
