#ifndef KIVXML_WRITE_TEXT_BUFFER_H
#define KIVXML_WRITE_TEXT_BUFFER_H

#include <cstddef>
#include <cstring>
#include "common/byte_string.h"
#include "common/memory.h"

namespace kivxml {

// Output buffer of the writer: appends without a test per byte, grows
// geometrically, and remembers a failed allocation instead of reporting each
// one, so the writer checks once at the end.
class TextBuffer {
 public:
  TextBuffer() noexcept = default;
  ~TextBuffer() { FreeData(); }
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  bool failed() const noexcept { return failed_; }

  void append(const char* bytes, size_t n) noexcept {
    if (n == 0 || (n > capacity_ - size_ && !Grow(n))) return;
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }
  void append(char c) noexcept {
    if (size_ == capacity_ && !Grow(1)) return;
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
  // allocation failed at any point.
  bool MoveTo(ByteString& out) noexcept;

 private:
  bool Grow(size_t more) noexcept;
  void FreeData() noexcept {
    if (data_ != nullptr) Free(data_, capacity_ + 1);
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // bytes usable for text; one more is kept for the NUL
  bool failed_ = false;
};

}  // namespace kivxml

#endif
