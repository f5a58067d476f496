#include "write/text_buffer.h"

namespace kivxml {

bool TextBuffer::Grow(size_t more) noexcept {
  if (failed_) return false;
  if (more > ByteString::kMaxSize - size_) {
    failed_ = true;
    return false;
  }
  size_t want = size_ + more;
  size_t cap = capacity_ < 64 ? 64 : capacity_ * 2;
  if (cap < want) cap = want;
  if (cap > ByteString::kMaxSize) cap = ByteString::kMaxSize;
  char* fresh = static_cast<char*>(Allocate(cap + 1));
  if (fresh == nullptr) {
    failed_ = true;
    return false;
  }
  if (size_ > 0) std::memcpy(fresh, data_, size_);
  FreeData();
  data_ = fresh;
  capacity_ = cap;
  return true;
}

bool TextBuffer::MoveTo(ByteString& out) noexcept {
  if (failed_) return false;
  if (data_ == nullptr) {
    out.reset();
    return true;
  }
  data_[size_] = '\0';
  out.adopt(data_, size_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  return true;
}

}  // namespace kivxml
