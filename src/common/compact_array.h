#ifndef KIVXML_COMMON_COMPACT_ARRAY_H
#define KIVXML_COMMON_COMPACT_ARRAY_H

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "memory/memory.h"
#include "memory/page_source.h"

namespace kivxml::internal {

// A contiguous array with 32-bit size and capacity (16 bytes on 64-bit
// targets; two bits of the capacity say where the storage lives, so up to
// 2^30 - 1 entries) that never throws: growing returns false when memory runs
// out and leaves the array as it was. Elements are relocated with memcpy, so T
// must not point into itself (pointers and ByteString qualify).
//
// The storage may keep free room in front of the entries as well as behind
// them, so that inserting or removing moves whichever side of the position is
// shorter: at either end that costs amortised constant time. The capacity
// counts the slots from the first entry to the end of the storage; the top
// bit of the size says there is room in front, and the free slot just before
// the first entry then holds how many slots that room has.
//
// One more bit of the size is the owner's: a mark it sets and reads, which no
// operation of the array changes (the element record keeps one of its own
// bits in each of its lists).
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

  uint32_t size() const noexcept { return size_ & kCountMask; }
  // The owner's bit, kept through every operation.
  bool marked() const noexcept { return (size_ & kMark) != 0; }
  void set_marked(bool on) noexcept {
    size_ = on ? size_ | kMark : size_ & ~kMark;
  }
  uint32_t capacity() const noexcept { return capacity_ & kCapacityMask; }
  bool empty() const noexcept { return size() == 0; }
  T& operator[](uint32_t i) noexcept { return items_[i]; }
  const T& operator[](uint32_t i) const noexcept { return items_[i]; }
  T* begin() noexcept { return items_; }
  T* end() noexcept { return items_ + size(); }
  const T* begin() const noexcept { return items_; }
  const T* end() const noexcept { return items_ + size(); }
  T& back() noexcept { return items_[size() - 1]; }

  // Room for n entries in all, exactly.
  bool reserve(uint32_t n) noexcept {
    if (n <= capacity()) return true;
    // The byte count must fit a 32-bit size_t too.
    if (n > kMaxSize || n > SIZE_MAX / sizeof(T)) return false;
    T* fresh = static_cast<T*>(Allocate(sizeof(T) * n));
    if (fresh == nullptr) return false;
    const uint32_t count = size();
    if (count > 0)
      std::memcpy(static_cast<void*>(fresh), items_, sizeof(T) * count);
    FreeStorage();
    items_ = fresh;
    size_ = count | (size_ & kMark);
    capacity_ = n;
    return true;
  }
  // Starts an empty array on room for n entries that lives in the owner's
  // own block (one allocation for a record and its lists). Growing beyond it
  // moves to storage of the array's own; the borrowed room is never freed.
  void borrow(void* room, uint32_t n) noexcept {
    items_ = n == 0 ? nullptr : static_cast<T*>(room);
    size_ &= kMark;
    capacity_ = n == 0 ? 0 : n | kBorrowed;
  }
  // Takes over `n` entries already built in `room`, a block from a page that
  // goes back through ReturnBlock once the array no longer needs it.
  void adopt_paged(T* room, uint32_t n) noexcept {
    reset();
    items_ = room;
    size_ = n | (size_ & kMark);
    capacity_ = n | kPaged;
  }
  // Takes over `n` entries already built in `room`, a block of exactly
  // `n` entries from Allocate.
  void adopt(T* room, uint32_t n) noexcept {
    reset();
    items_ = room;
    size_ = n | (size_ & kMark);
    capacity_ = n;
  }
  // The block in a frame the entries lie in, or null (borrowed room, or a
  // block from Allocate).
  const void* paged_block() const noexcept {
    return (capacity_ & kPaged) != 0 ? items_ - Front() : nullptr;
  }
  // Whether the entries lie in a block from Allocate.
  bool owns_allocated() const noexcept {
    return items_ != nullptr && (capacity_ & (kPaged | kBorrowed)) == 0;
  }
  // Destroys every entry and gives the storage back, a page's block through
  // `batch`.
  void free_into(ReturnBatch& batch) noexcept {
    DestroyAll();
    if ((capacity_ & kPaged) != 0) {
      batch.Add(items_ - Front());
    } else {
      FreeStorage();
    }
    items_ = nullptr;
    size_ &= kMark;
    capacity_ = 0;
  }
  // Room for one more, growing geometrically.
  bool reserve_one_more() noexcept {
    if (size() < capacity()) return true;
    if (size() >= kMaxSize) return false;
    return reserve(Grown());
  }

  // Appends into reserved room; the caller has made room first.
  void push_back_reserved(T&& item) noexcept {
    new (&items_[size()]) T(std::move(item));
    ++size_;
  }
  void push_back_reserved(const T& item) noexcept {
    new (&items_[size()]) T(item);
    ++size_;
  }
  // Makes a default-initialised entry in reserved room, in place, for the
  // caller to fill; the caller has made room first.
  T& emplace_back_reserved() noexcept {
    T* item = new (&items_[size()]) T;
    ++size_;
    return *item;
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
  // Makes sure that insert_reserved(at, ...) needs no memory: room on the
  // side of `at` that it moves. False when memory runs out (nothing changes).
  bool make_room(uint32_t at) noexcept {
    const uint32_t count = size();
    if (count >= kMaxSize) return false;
    const bool front = MovesFront(at, count);
    const uint32_t before = Front();
    const uint32_t after = capacity() - count;
    if (front ? before > 0 : after > 0) return true;
    // Moving the entries within the storage pays when that gives the side a
    // share of the count; otherwise the storage grows.
    const uint32_t spare = before + after;
    if (spare > 0 && spare >= count / 4) {
      const uint32_t side = spare - spare / 2;
      Place(items_ - before, front ? side : spare - side, before + capacity(),
            false);
      return true;
    }
    const uint32_t grown = Grown();
    if (grown <= count || grown > SIZE_MAX / sizeof(T)) return false;
    T* fresh = static_cast<T*>(Allocate(sizeof(T) * grown));
    if (fresh == nullptr) return false;
    // The new room goes to the side that asked for it: a list that only
    // grows at its back keeps all of it there.
    Place(fresh, front ? grown - count : 0, grown, true);
    return true;
  }
  // Inserts at `at` (<= size) into room that make_room(at) made, moving the
  // entries on the shorter side of `at` one place outwards.
  void insert_reserved(uint32_t at, T&& item) noexcept {
    const uint32_t count = size();
    const uint32_t before = Front();
    if (before > 0 && (MovesFront(at, count) || capacity() == count)) {
      --items_;
      ++capacity_;
      if (at > 0) {
        std::memmove(static_cast<void*>(items_), items_ + 1, sizeof(T) * at);
      }
      SetFront(before - 1);
    } else if (at < count) {
      std::memmove(static_cast<void*>(items_ + at + 1), items_ + at,
                   sizeof(T) * (count - at));
    }
    new (&items_[at]) T(std::move(item));
    ++size_;
  }
  void insert_reserved(uint32_t at, const T& item) noexcept {
    T copy(item);
    insert_reserved(at, std::move(copy));
  }
  // Inserts at `at` (<= size).
  bool insert(uint32_t at, T&& item) noexcept {
    if (!make_room(at)) return false;
    insert_reserved(at, std::move(item));
    return true;
  }
  bool insert(uint32_t at, const T& item) noexcept {
    T copy(item);
    return insert(at, std::move(copy));
  }
  // Removes the entry at `at`, moving the entries on its shorter side one
  // place inwards. Never needs memory.
  void erase(uint32_t at) noexcept {
    items_[at].~T();
    const uint32_t count = size();
    if (at < count - 1 - at) {
      const uint32_t before = Front();
      if (at > 0) {
        std::memmove(static_cast<void*>(items_ + 1), items_, sizeof(T) * at);
      }
      ++items_;
      --capacity_;
      --size_;
      SetFront(before + 1);
      return;
    }
    if (at + 1 < count) {
      std::memmove(static_cast<void*>(items_ + at), items_ + at + 1,
                   sizeof(T) * (count - at - 1));
    }
    --size_;
  }
  // Destroys the entries from `n` on.
  void truncate(uint32_t n) noexcept {
    while (size() > n) pop_back();
  }
  void pop_back() noexcept {
    --size_;
    items_[size()].~T();
  }
  // Destroys every entry and keeps the storage.
  void clear() noexcept { DestroyAll(); }
  // Destroys every entry and gives the storage back.
  void reset() noexcept {
    DestroyAll();
    FreeStorage();
    items_ = nullptr;
    size_ &= kMark;
    capacity_ = 0;
  }

 private:
  // capacity_
  //   31 30 29                                                           0
  //  +--+--+-------------------------------------------------------------+
  //  |B |P |                         capacity                            |
  //  +--+--+-------------------------------------------------------------+
  //   B = kBorrowed: the room is in the owner's block, never freed
  //   P = kPaged: the room is a block in a frame (memory/page_source.h)
  //
  // size_
  //   31 30 29                                                           0
  //  +--+--+-------------------------------------------------------------+
  //  |F |M |                          entries                            |
  //  +--+--+-------------------------------------------------------------+
  //   F = kFrontRoom: free slots before the first entry, counted in the
  //       slot just before it (the block starts that many slots lower)
  //   M = kMark: the owner's (marked)
  static constexpr uint32_t kBorrowed = uint32_t{1} << 31;
  static constexpr uint32_t kPaged = uint32_t{1} << 30;
  static constexpr uint32_t kCapacityMask = ~(kBorrowed | kPaged);
  static constexpr uint32_t kFrontRoom = uint32_t{1} << 31;
  static constexpr uint32_t kMark = uint32_t{1} << 30;
  static constexpr uint32_t kCountMask = ~(kFrontRoom | kMark);
  static_assert(kMaxSize <= kCountMask, "the count stays clear of the flags");
  static_assert(sizeof(T) >= sizeof(uint32_t), "a slot holds the front room");

  // Whether inserting at `at` moves the entries before it (fewer than those
  // from `at` on).
  static bool MovesFront(uint32_t at, uint32_t count) noexcept {
    return at < count - at;
  }
  // Free slots in front of the first entry.
  uint32_t Front() const noexcept {
    if ((size_ & kFrontRoom) == 0) return 0;
    uint32_t room;
    std::memcpy(&room, reinterpret_cast<const char*>(items_) - sizeof(T),
                sizeof room);
    return room;
  }
  void SetFront(uint32_t room) noexcept {
    if (room == 0) {
      size_ &= ~kFrontRoom;
      return;
    }
    std::memcpy(reinterpret_cast<char*>(items_) - sizeof(T), &room,
                sizeof room);
    size_ |= kFrontRoom;
  }
  // Total slots, room in front included, grown geometrically.
  uint32_t Grown() const noexcept {
    const uint32_t total = Front() + capacity();
    const uint32_t grown = total < 4 ? 4 : total + total / 2 + 1;
    return grown > kMaxSize ? kMaxSize : grown;
  }
  // Moves the entries to `storage` (`slots` in all) with `front` free slots
  // before them. A fresh block of the array's own replaces the old storage;
  // otherwise `storage` is the current one and the entries move within it.
  void Place(T* storage, uint32_t front, uint32_t slots, bool fresh) noexcept {
    const uint32_t count = size();
    T* first = storage + front;
    if (count > 0) {
      std::memmove(static_cast<void*>(first), items_, sizeof(T) * count);
    }
    uint32_t flags = capacity_ & ~kCapacityMask;
    if (fresh) {
      FreeStorage();
      flags = 0;
    }
    items_ = first;
    capacity_ = (slots - front) | flags;
    size_ = count | (size_ & kMark);
    SetFront(front);
  }

  void FreeStorage() noexcept {
    T* const start = items_ - Front();
    if ((capacity_ & kPaged) != 0) {
      ReturnBlock(start);
    } else if ((capacity_ & kBorrowed) == 0) {
      Free(start, sizeof(T) * (Front() + capacity()));
    }
  }
  void DestroyAll() noexcept {
    if (!std::is_trivially_destructible<T>::value) {
      for (uint32_t i = 0; i < size(); ++i) items_[i].~T();
    }
    size_ &= kFrontRoom | kMark;
  }

  T* items_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace kivxml::internal

#endif
