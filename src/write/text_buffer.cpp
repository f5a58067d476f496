#include "write/text_buffer.h"

#include <cstdint>

#include "memory/memory.h"

namespace kivxml::internal {

namespace {

constexpr uintptr_t kPage = 4096;
// How far beyond what the writer asks for the pages come in, in one call.
constexpr size_t kPrepareStep = size_t{2} << 20;

}  // namespace

bool TextBuffer::reserve(uint64_t n, bool asWritten) noexcept {
  FreeData();
  if (n > kMaxText) return false;
  const size_t capacity = static_cast<size_t>(n);
  bool fresh = false;
  data_ = static_cast<char*>(AllocateFilled(capacity + kSlack + 1, &fresh));
  if (data_ == nullptr) return false;
  capacity_ = capacity;
  // Measured on a fresh compact write of 50 MB: 10,750 faults and 45-54 ms
  // with no advice, populated 39-43 ms. Large pages as well gave 25-30 ms
  // in most runs but 90-130 ms in the others (in one report run, 4 of 5):
  // not taken (see bench/notes.md).
  prepared_ = fresh ? data_ : data_ + capacity_ + kSlack + 1;
  if (fresh && !asWritten) Prepare(data_ + capacity_);
  return true;
}

void TextBuffer::Prepare(const char* end) noexcept {
  // Whole pages only: the first and last may hold other blocks' bytes.
  const char* blockEnd = data_ + capacity_ + kSlack + 1;
  const size_t left = static_cast<size_t>(blockEnd - end);
  const char* to = end + (left < kPrepareStep ? left : kPrepareStep);
  const uintptr_t begin =
      (reinterpret_cast<uintptr_t>(prepared_) + kPage - 1) & ~(kPage - 1);
  const uintptr_t stop = reinterpret_cast<uintptr_t>(to) & ~(kPage - 1);
  // A kernel that refuses leaves the pages to come in as touched.
  if (stop > begin) {
    PopulateAligned(reinterpret_cast<void*>(begin), stop - begin);
  }
  prepared_ = to;
}

bool TextBuffer::move_to(ByteString& out, const char* end) noexcept {
  if (data_ == nullptr || end < data_ || end > data_ + capacity_) return false;
  const size_t size = static_cast<size_t>(end - data_);
  data_[size] = '\0';
  out.adopt(data_, size, capacity_ + kSlack);
  data_ = nullptr;
  capacity_ = 0;
  prepared_ = nullptr;
  return true;
}

void TextBuffer::FreeData() noexcept {
  if (data_ != nullptr) Free(data_, capacity_ + kSlack + 1);
  data_ = nullptr;
  capacity_ = 0;
  prepared_ = nullptr;
}

}  // namespace kivxml::internal
