#ifndef KIVXML_COMMON_COMPACT_ARRAY_H
#define KIVXML_COMMON_COMPACT_ARRAY_H

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "common/memory.h"
#include "common/page_source.h"

namespace kivxml {

// A contiguous array with 32-bit size and capacity (16 bytes on 64-bit
// targets; two bits of the capacity say where the storage lives, so up to
// 2^30 - 1 entries) that never throws: growing returns false when memory runs
// out and leaves the array as it was. Elements are relocated with memcpy, so T
// must not point into itself (pointers and ByteString qualify).
template <typename T>
class CompactArray {
 public:
  static constexpr uint32_t kMaxSize = 0x3FFFFFFFu;

  CompactArray() noexcept = default;
  ~CompactArray() {
    DestroyAll();
    FreeStorage();
  }
  CompactArray(const CompactArray&) = delete;
  CompactArray& operator=(const CompactArray&) = delete;

  uint32_t size() const noexcept { return size_; }
  uint32_t capacity() const noexcept { return capacity_ & kCapacityMask; }
  bool empty() const noexcept { return size_ == 0; }
  T& operator[](uint32_t i) noexcept { return items_[i]; }
  const T& operator[](uint32_t i) const noexcept { return items_[i]; }
  T* begin() noexcept { return items_; }
  T* end() noexcept { return items_ + size_; }
  const T* begin() const noexcept { return items_; }
  const T* end() const noexcept { return items_ + size_; }
  T& back() noexcept { return items_[size_ - 1]; }

  // Room for n entries in all, exactly.
  bool reserve(uint32_t n) noexcept {
    if (n <= capacity()) return true;
    // The byte count must fit a 32-bit size_t too.
    if (n > kMaxSize || n > SIZE_MAX / sizeof(T)) return false;
    T* fresh = static_cast<T*>(Allocate(sizeof(T) * n));
    if (fresh == nullptr) return false;
    if (size_ > 0)
      std::memcpy(static_cast<void*>(fresh), items_, sizeof(T) * size_);
    FreeStorage();
    items_ = fresh;
    capacity_ = n;
    return true;
  }
  // Starts an empty array on room for n entries that lives in the owner's
  // own block (one allocation for a record and its lists). Growing beyond it
  // moves to storage of the array's own; the borrowed room is never freed.
  void borrow(void* room, uint32_t n) noexcept {
    items_ = n == 0 ? nullptr : static_cast<T*>(room);
    size_ = 0;
    capacity_ = n == 0 ? 0 : n | kBorrowed;
  }
  // Takes over `n` entries already built in `room`, a block from a page that
  // goes back through ReleaseBlock once the array no longer needs it.
  void adopt_paged(T* room, uint32_t n) noexcept {
    reset();
    items_ = room;
    size_ = capacity_ = n;
    capacity_ |= kPaged;
  }
  // Takes over `n` entries already built in `room`, a block of exactly
  // `n` entries from Allocate.
  void adopt(T* room, uint32_t n) noexcept {
    reset();
    items_ = room;
    size_ = capacity_ = n;
  }
  // Destroys every entry and gives the storage back, a page's block through
  // `batch`.
  void release(ReleaseBatch& batch) noexcept {
    DestroyAll();
    if ((capacity_ & kPaged) != 0) {
      batch.Release(items_);
    } else {
      FreeStorage();
    }
    items_ = nullptr;
    size_ = capacity_ = 0;
  }
  // Room for one more, growing geometrically.
  bool reserve_one_more() noexcept {
    uint32_t cap = capacity();
    if (size_ < cap) return true;
    if (size_ >= kMaxSize) return false;
    uint32_t grown = cap < 4 ? 4 : cap + cap / 2 + 1;
    if (grown > kMaxSize) grown = kMaxSize;
    return reserve(grown);
  }

  // Appends into reserved room; the caller has made room first.
  void push_back_reserved(T&& item) noexcept {
    new (&items_[size_]) T(std::move(item));
    ++size_;
  }
  void push_back_reserved(const T& item) noexcept {
    new (&items_[size_]) T(item);
    ++size_;
  }
  bool push_back(T&& item) noexcept {
    if (!reserve_one_more()) return false;
    push_back_reserved(std::move(item));
    return true;
  }
  bool push_back(const T& item) noexcept {
    if (!reserve_one_more()) return false;
    push_back_reserved(item);
    return true;
  }
  // Inserts at `at` (<= size), moving the later entries one place on.
  bool insert(uint32_t at, T&& item) noexcept {
    if (!reserve_one_more()) return false;
    if (at < size_) {
      std::memmove(static_cast<void*>(items_ + at + 1), items_ + at,
                   sizeof(T) * (size_ - at));
    }
    new (&items_[at]) T(std::move(item));
    ++size_;
    return true;
  }
  bool insert(uint32_t at, const T& item) noexcept {
    T copy(item);
    return insert(at, std::move(copy));
  }
  // Removes the entry at `at`, moving the later entries one place back.
  void erase(uint32_t at) noexcept {
    items_[at].~T();
    if (at + 1 < size_) {
      std::memmove(static_cast<void*>(items_ + at), items_ + at + 1,
                   sizeof(T) * (size_ - at - 1));
    }
    --size_;
  }
  // Destroys the entries from `n` on.
  void truncate(uint32_t n) noexcept {
    while (size_ > n) pop_back();
  }
  void pop_back() noexcept {
    --size_;
    items_[size_].~T();
  }
  // Destroys every entry and keeps the storage.
  void clear() noexcept { DestroyAll(); }
  // Destroys every entry and gives the storage back.
  void reset() noexcept {
    DestroyAll();
    FreeStorage();
    items_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  // The bits of the capacity word (page_source.h shows them).
  static constexpr uint32_t kBorrowed = block_bits::kArrayBorrowed;
  static constexpr uint32_t kPaged = block_bits::kArrayPaged;
  static constexpr uint32_t kCapacityMask = ~(kBorrowed | kPaged);

  void FreeStorage() noexcept {
    if ((capacity_ & kPaged) != 0) {
      ReleaseBlock(items_);
    } else if ((capacity_ & kBorrowed) == 0) {
      Free(items_, sizeof(T) * capacity());
    }
  }
  void DestroyAll() noexcept {
    if (!std::is_trivially_destructible<T>::value) {
      for (uint32_t i = 0; i < size_; ++i) items_[i].~T();
    }
    size_ = 0;
  }

  T* items_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace kivxml

#endif
