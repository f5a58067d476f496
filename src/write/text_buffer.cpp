#include "write/text_buffer.h"

namespace kivxml {

bool TextBuffer::Reserve(uint64_t n) noexcept {
  FreeData();
  missing_ = 0;
  if (failed_) return false;
  if (n > ByteString::kMaxSize) {
    failed_ = true;
    return false;
  }
  // Near the longest string the slack shrinks; appends still check room.
  size_t cap = n < ByteString::kMaxSize - ByteString::kInlineBlock
                   ? static_cast<size_t>(n) + ByteString::kInlineBlock
                   : ByteString::kMaxSize;
  data_ = static_cast<char*>(Allocate(cap + 1));
  if (data_ == nullptr) {
    failed_ = true;
    return false;
  }
  capacity_ = cap;
  return true;
}

bool TextBuffer::MoveTo(ByteString& out) noexcept {
  if (failed_ || missing_ != 0 || data_ == nullptr) return false;
  data_[size_] = '\0';
  out.adopt(data_, size_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  return true;
}

}  // namespace kivxml
