#include "write/text_buffer.h"

#include "memory/memory.h"

namespace kivxml::internal {

bool TextBuffer::reserve(uint64_t n) noexcept {
  FreeData();
  if (n > kMaxText) return false;
  const size_t capacity = static_cast<size_t>(n);
  data_ = static_cast<char*>(AllocateFilled(capacity + kSlack + 1));
  if (data_ == nullptr) return false;
  capacity_ = capacity;
  return true;
}

bool TextBuffer::move_to(ByteString& out, const char* end) noexcept {
  if (data_ == nullptr || end < data_ || end > data_ + capacity_) return false;
  const size_t size = static_cast<size_t>(end - data_);
  data_[size] = '\0';
  out.adopt(data_, size, capacity_ + kSlack);
  data_ = nullptr;
  capacity_ = 0;
  return true;
}

void TextBuffer::FreeData() noexcept {
  if (data_ != nullptr) Free(data_, capacity_ + kSlack + 1);
  data_ = nullptr;
  capacity_ = 0;
}

}  // namespace kivxml::internal
