#ifndef KIVXML_COMMON_BYTE_STRING_H
#define KIVXML_COMMON_BYTE_STRING_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "memory/page_source.h"

namespace kivxml::internal {

// An owned run of bytes, always NUL-terminated so that it can be handed out as
// a C string at any moment. 16 bytes in all: up to 15 bytes are kept inline,
// longer strings on the heap. Most names and attribute values in real
// documents are short, so most strings never allocate. A parse puts its
// longer strings in its frames, exactly sized, and a deep copy shares them
// (the frame counts each sharer as a block of its own): a string in a frame
// is never written, every change moves it to a block of its own first.
//
// Nothing here throws: every operation that may allocate returns false when
// memory runs out and then leaves the string exactly as it was.
//
// The object holds no pointer to itself, so it may be relocated with memcpy
// (the compact arrays rely on that).
class ByteString {
 public:
  static constexpr uint32_t kInlineCapacity = 15;
  // Lengths and capacities are kept in 31 bits.
  static constexpr size_t kMaxSize = 0x7FFFFFFEu;

  ByteString() noexcept { SetInlineSize(0); }
  ~ByteString() {
    if (IsHeap()) FreeHeap();
  }

  ByteString(ByteString&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.SetInlineSize(0);
  }
  ByteString& operator=(ByteString&& other) noexcept {
    if (this != &other) {
      FreeHeap();
      std::memcpy(raw_, other.raw_, sizeof raw_);
      other.SetInlineSize(0);
    }
    return *this;
  }
  ByteString(const ByteString&) = delete;
  ByteString& operator=(const ByteString&) = delete;

  const char* c_str() const noexcept { return IsHeap() ? HeapPtr() : raw_; }
  char* data() noexcept { return IsHeap() ? HeapPtr() : raw_; }
  size_t size() const noexcept {
    return IsHeap() ? HeapSize() : kInlineCapacity - Tag();
  }
  bool empty() const noexcept { return size() == 0; }
  // The bytes the string may hold without moving (a string in a frame
  // holds just its own: it is never written).
  size_t capacity() const noexcept {
    return IsHeap() ? HeapCapacity() : kInlineCapacity;
  }

  // Length 0; the storage is kept for later appends (a block in a frame is
  // let go).
  void clear() noexcept {
    if (IsPaged()) return reset();
    SetSize(0);
  }
  // Keeps the first `n` <= size() bytes; the storage is kept. Not for a
  // string in a frame (only the parser's buffers are truncated).
  void truncate(size_t n) noexcept { SetSize(n); }
  // Length 0 and the storage given back.
  void reset() noexcept {
    FreeHeap();
    SetInlineSize(0);
  }

  // Replaces the content. `bytes` may point into this string's own content.
  bool assign(const char* bytes, size_t n) noexcept;
  bool assign(const char* cstr) noexcept {
    return assign(cstr, cstr == nullptr ? 0 : std::strlen(cstr));
  }
  bool assign(const ByteString& other) noexcept {
    // Inline into inline: the 16 bytes as they are (deep copies do this for
    // most strings).
    if (!IsHeap() && !other.IsHeap()) {
      if (this != &other) std::memcpy(raw_, other.raw_, sizeof raw_);
      return true;
    }
    return assign(other.c_str(), other.size());
  }
  // Appends; grows geometrically so that many appends stay linear. `bytes`
  // may point into this string's own content. Bytes that fit the room of a
  // block of its own are copied without a call of the string's (the
  // parser's text buffer takes most of its runs so).
  bool append(const char* bytes, size_t n) noexcept {
    if (IsHeap()) {
      const uint32_t sizeWord = Load32(8);
      const size_t old = sizeWord;
      // Not in a frame (the flag clear), and room enough: capacity is never
      // below size, so the difference does not wrap.
      if ((sizeWord & kPagedFlag) == 0 && n <= HeapCapacity() - old) {
        char* p = HeapPtr();
        std::memmove(p + old, bytes, n);
        p[old + n] = '\0';
        Store32(8, static_cast<uint32_t>(old + n));
        return true;
      }
    }
    return AppendMoving(bytes, n);
  }
  bool reserve(size_t n) noexcept;

  // Replaces the content with a block from `pages` (only long strings take
  // one). `bytes` must not point into this string.
  bool assign(const char* bytes, size_t n, PageSource& pages) noexcept {
    if (n <= kInlineCapacity && !IsHeap()) {
      // The parser's values are mostly short: copied without a call.
      CopyShort(raw_, bytes, n);
      SetInlineSize(n);
      return true;
    }
    return AssignPaged(bytes, n, pages);
  }
  // A NUL-terminated `cstr` into this empty string, a long one into `pages`
  // (libexpat's names and attribute values): measured as it is copied, so
  // that a short one costs no call.
  bool assign_parsed(const char* cstr, PageSource& pages) noexcept {
    for (uint32_t i = 0; i < kInlineCapacity; ++i) {
      const char c = cstr[i];
      raw_[i] = c;
      if (c == '\0') {
        raw_[15] = static_cast<char>(kInlineCapacity - i);
        return true;
      }
    }
    if (cstr[kInlineCapacity] == '\0') {
      // Full: the tag byte is the NUL.
      raw_[15] = 0;
      return true;
    }
    SetInlineSize(0);
    return AssignPaged(
        cstr, kInlineCapacity + 1 + std::strlen(cstr + kInlineCapacity + 1),
        pages);
  }
  // A copy of `other` into this empty string for a deep copy: a string in
  // a frame is shared (counted through `shared`), another long one copied
  // into `pages`.
  bool assign(const ByteString& other, PageSource& pages,
              ShareBatch& shared) noexcept {
    if (!other.IsHeap() || other.IsPaged()) {
      std::memcpy(raw_, other.raw_, sizeof raw_);
      if (other.IsHeap()) shared.Share(HeapPtr());
      return true;
    }
    return assign(other.c_str(), other.size(), pages);
  }
  // The block in a frame the bytes lie in, or null (inline, or from
  // Allocate).
  const void* paged_block() const noexcept {
    return IsPaged() ? HeapPtr() : nullptr;
  }
  // Whether the bytes are a block from Allocate.
  bool owns_allocated() const noexcept { return IsHeap() && !IsPaged(); }
  // Empties the string; a block in a page goes back through `batch`.
  void free_into(ReturnBatch& batch) noexcept {
    if (IsPaged()) {
      batch.Add(HeapPtr());
      SetInlineSize(0);
    } else {
      reset();
    }
  }

  // Takes over a buffer of `capacity` + 1 bytes from kivxml::internal::Allocate
  // that holds `size` bytes and a NUL.
  void adopt(char* buffer, size_t size, size_t capacity) noexcept;

  bool equals(const char* bytes, size_t n) const noexcept {
    return size() == n && std::memcmp(c_str(), bytes, n) == 0;
  }

  // A string kept inline is copied to `dest` as its whole 16-byte storage:
  // one fixed-size move instead of a memcpy call of variable length, which
  // pays for the many short names and values a writer copies. `dest` needs
  // room for kInlineBlock bytes; those after size() are scratch. False (and
  // nothing copied) for a string on the heap.
  static constexpr size_t kInlineBlock = kInlineCapacity + 1;
  bool copy_inline_block(char* dest) const noexcept {
    if (IsHeap()) return false;
    std::memcpy(dest, raw_, kInlineBlock);
    return true;
  }

 private:
  // A string not kept inline: bytes 8-11 and 12-15
  //   size word                            capacity word (byte 15's top bit)
  //   31 30                          0     31 30                          0
  //  +--+----------------------------+    +--+----------------------------+
  //  |P |            size            |    |H |          capacity          |
  //  +--+----------------------------+    +--+----------------------------+
  //   P = kPagedFlag: the bytes are a block in a frame (memory/page_source.h)
  //   H = kHeapWord: not inline (an inline string keeps 15 - size in
  //       byte 15, which leaves the bit clear)
  static constexpr uint32_t kPagedFlag = uint32_t{1} << 31;
  static constexpr uint32_t kHeapWord = uint32_t{1} << 31;
  // The heap bit as it stands in byte 15, the capacity word's last byte.
  static constexpr uint8_t kHeapFlag = static_cast<uint8_t>(kHeapWord >> 24);

  // raw_[15] tells the mode: inline strings keep 15 - size there (so a full
  // inline string has its NUL there), heap strings set the top bit.
  uint8_t Tag() const noexcept { return static_cast<uint8_t>(raw_[15]); }
  bool IsHeap() const noexcept { return (Tag() & kHeapFlag) != 0; }
  void SetInlineSize(size_t n) noexcept {
    raw_[n] = '\0';
    raw_[15] = static_cast<char>(kInlineCapacity - n);
  }

  // The length within the current storage, with the NUL after it.
  void SetSize(size_t n) noexcept {
    if (IsHeap()) {
      HeapPtr()[n] = '\0';
      SetHeapSize(n);
    } else {
      SetInlineSize(n);
    }
  }

  char* HeapPtr() const noexcept {
    char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  size_t HeapSize() const noexcept { return Load32(8) & ~kPagedFlag; }
  bool IsPaged() const noexcept {
    return IsHeap() && (Load32(8) & kPagedFlag) != 0;
  }
  size_t HeapCapacity() const noexcept { return Load32(12) & ~kHeapWord; }
  void SetHeapSize(size_t n) noexcept {
    Store32(8, static_cast<uint32_t>(n) | (Load32(8) & kPagedFlag));
  }
  void SetHeap(char* p, size_t n, size_t cap) noexcept {
    std::memcpy(raw_, &p, sizeof p);
    Store32(8, static_cast<uint32_t>(n));
    Store32(12, static_cast<uint32_t>(cap) | kHeapWord);
  }
  // Little-endian by byte so that the flag bit of the capacity is raw_[15]'s.
  uint32_t Load32(int at) const noexcept {
    const auto* b = reinterpret_cast<const unsigned char*>(raw_ + at);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
           uint32_t{b[3]} << 24;
  }
  void Store32(int at, uint32_t v) noexcept {
    auto* b = reinterpret_cast<unsigned char*>(raw_ + at);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
  }
  void FreeHeap() noexcept;
  bool Reallocate(size_t cap) noexcept;
  bool AssignPaged(const char* bytes, size_t n, PageSource& pages) noexcept;
  // The rest of append: an inline string, or storage that must move.
  bool AppendMoving(const char* bytes, size_t n) noexcept;
  // Copies `n` <= 16 bytes with a few moves that may overlap, instead of a
  // call of variable length.
  static void CopyShort(char* to, const char* from, size_t n) noexcept {
    if (n >= 8) {
      Move<8>(to, from);
      Move<8>(to + n - 8, from + n - 8);
    } else if (n >= 4) {
      Move<4>(to, from);
      Move<4>(to + n - 4, from + n - 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }
  template <size_t kBytes>
  static void Move(char* to, const char* from) noexcept {
    char word[kBytes];
    std::memcpy(word, from, kBytes);
    std::memcpy(to, word, kBytes);
  }

  static_assert(sizeof(char*) <= 8, "pointer must fit in front of the size");
  char raw_[16];
};

}  // namespace kivxml::internal

#endif
