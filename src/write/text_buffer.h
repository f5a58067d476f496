#ifndef KIVXML_WRITE_TEXT_BUFFER_H
#define KIVXML_WRITE_TEXT_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include "common/byte_string.h"
#include "common/memory.h"

namespace kivxml::internal {

// Output buffer of the writer, sized before the text is written. Appends test
// for room once each, not per byte. The first append that does not fit grows
// the buffer once, to the size forecast from the part written so far (bytes
// per element written, times the elements of the whole text, and a
// sixteenth more). An append that still does not fit is only counted and
// marks the buffer overflowed, so that the writer can stop and write again
// into a buffer of the exact size. A failed allocation is remembered instead of
// reported at each append, so the writer checks once at the end.
class TextBuffer {
 public:
  TextBuffer() noexcept = default;
  ~TextBuffer() { FreeData(); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  bool failed() const noexcept { return failed_; }
  // Whether some appends did not fit.
  bool overflowed() const noexcept { return missing_ != 0; }

  // For the forecast: the elements of the whole text, and one more written.
  void set_elements(uint64_t total) noexcept { elements_ = total; }
  void count_element() noexcept { ++written_; }

  // Empties the buffer and gives it room for `n` bytes of text in one
  // allocation, plus a block's worth of slack so that every short string
  // goes out as one fixed-size move up to the last byte; with `growOnce`,
  // the first append that does not fit grows it by the forecast. False (and
  // the buffer failed) when memory runs out or n is longer than a string can
  // be.
  bool reserve(uint64_t n, bool growOnce) noexcept;

  void append(const char* bytes, size_t n) noexcept {
    if (n > capacity_ - size_ && !Overflow(n)) return;
    if (n == 0) return;
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }
  void append(char c) noexcept {
    if (size_ == capacity_ && !Overflow(1)) return;
    data_[size_++] = c;
  }
  // A stored string; a short one goes as one block copy.
  void append(const ByteString& s) noexcept {
    if (capacity_ - size_ >= ByteString::kInlineBlock &&
        s.copy_inline_block(data_ + size_)) {
      size_ += s.size();
      return;
    }
    append(s.c_str(), s.size());
  }
  template <size_t N>
  void append_literal(const char (&text)[N]) noexcept {
    append(text, N - 1);
  }

  // Hands the bytes over to `out` (with a NUL after them); false when an
  // allocation failed or some appends did not fit.
  bool move_to(ByteString& out) noexcept;

 private:
  // An append of n bytes did not fit: true when the buffer grew to take it,
  // false when it was counted as missing.
  bool Overflow(size_t n) noexcept;
  void FreeData() noexcept {
    if (data_ != nullptr) Free(data_, capacity_ + 1);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;   // bytes usable for text; one more is kept for the NUL
  uint64_t missing_ = 0;  // bytes of the appends that did not fit
  uint64_t elements_ = 0;
  uint64_t written_ = 0;
  bool grown_ = false;
  bool failed_ = false;
};

}  // namespace kivxml::internal

#endif
