#include "write/text_buffer.h"

#include "memory/memory.h"

namespace kivxml::internal {

bool TextBuffer::reserve(uint64_t n) noexcept {
  FreeData();
  if (n > ByteString::kMaxSize - kSlack) return false;
  const size_t size = static_cast<size_t>(n);
  data_ = static_cast<char*>(AllocateFilled(size + kSlack + 1));
  if (data_ == nullptr) return false;
  size_ = size;
  return true;
}

bool TextBuffer::move_to(ByteString& out, const char* end) noexcept {
  if (data_ == nullptr || end != data_ + size_) return false;
  data_[size_] = '\0';
  out.adopt(data_, size_, size_ + kSlack);
  data_ = nullptr;
  size_ = 0;
  return true;
}

void TextBuffer::FreeData() noexcept {
  if (data_ != nullptr) Free(data_, size_ + kSlack + 1);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace kivxml::internal
