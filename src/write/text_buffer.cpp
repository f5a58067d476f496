#include "write/text_buffer.h"

namespace kivxml::internal {

bool TextBuffer::reserve(uint64_t n, bool growOnce) noexcept {
  FreeData();
  missing_ = 0;
  written_ = 0;
  grown_ = !growOnce;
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

bool TextBuffer::Overflow(size_t n) noexcept {
  if (grown_ || failed_ || n > ByteString::kMaxSize - size_) {
    missing_ += n;
    return false;
  }
  grown_ = true;
  uint64_t need = uint64_t{size_} + n;
  uint64_t forecast = need;
  if (written_ > 0 && elements_ > written_) {
    forecast = need * elements_ / written_;
  }
  forecast += forecast / 16 + 64;
  size_t cap = forecast < ByteString::kMaxSize - ByteString::kInlineBlock
                   ? static_cast<size_t>(forecast) + ByteString::kInlineBlock
                   : ByteString::kMaxSize;
  char* fresh = static_cast<char*>(Allocate(cap + 1));
  if (fresh == nullptr) {
    failed_ = true;
    missing_ += n;
    return false;
  }
  if (size_ > 0) std::memcpy(fresh, data_, size_);
  Free(data_, capacity_ + 1);
  data_ = fresh;
  capacity_ = cap;
  return true;
}

bool TextBuffer::move_to(ByteString& out) noexcept {
  if (failed_ || missing_ != 0 || data_ == nullptr) return false;
  data_[size_] = '\0';
  out.adopt(data_, size_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  return true;
}

}  // namespace kivxml::internal
