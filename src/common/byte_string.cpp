#include "common/byte_string.h"

#include "memory/memory.h"

namespace kivxml::internal {

void ByteString::FreeHeap() noexcept {
  if (!IsHeap()) return;
  if (IsPaged()) {
    ReturnBlock(HeapPtr());
  } else {
    Free(HeapPtr(), HeapCapacity() + 1);
  }
}

// Moves the content into new storage for `cap` bytes plus the NUL.
bool ByteString::Reallocate(size_t cap) noexcept {
  if (cap > kMaxSize) return false;
  char* p = static_cast<char*>(Allocate(cap + 1));
  if (p == nullptr) return false;
  size_t n = size();
  std::memcpy(p, c_str(), n + 1);
  FreeHeap();
  SetHeap(p, n, cap);
  return true;
}

bool ByteString::reserve(size_t n) noexcept {
  return (n <= capacity() && !IsPaged()) || Reallocate(n);
}

bool ByteString::assign(const char* bytes, size_t n) noexcept {
  // A string in a frame may be shared with copies: it is never written.
  if (n <= capacity() && !IsPaged()) {
    // memmove: the source may be a part of this very string.
    if (n > 0) std::memmove(data(), bytes, n);
    SetSize(n);
    return true;
  }
  if (n > kMaxSize) return false;
  // Copy before releasing the old storage, which may hold the source.
  char* p = static_cast<char*>(Allocate(n + 1));
  if (p == nullptr) return false;
  std::memcpy(p, bytes, n);
  p[n] = '\0';
  FreeHeap();
  SetHeap(p, n, n);
  return true;
}

bool ByteString::AssignPaged(const char* bytes, size_t n,
                             PageSource& pages) noexcept {
  if (n <= kInlineCapacity || n > kMaxSize) return assign(bytes, n);
  // Bytes need no alignment: none is padded to a pointer's size.
  const Block block = pages.TakeBytes(n + 1);
  char* p = static_cast<char*>(block.at);
  if (p == nullptr) return false;
  std::memcpy(p, bytes, n);
  p[n] = '\0';
  FreeHeap();
  SetHeap(p, n, n);
  if (block.paged) Store32(8, static_cast<uint32_t>(n) | kPagedFlag);
  return true;
}

bool ByteString::AppendMoving(const char* bytes, size_t n) noexcept {
  if (n == 0) return true;
  size_t old = size();
  if (n > kMaxSize - old) return false;
  size_t want = old + n;
  if (want > capacity() || IsPaged()) {
    // A first append takes exactly what it needs: most values are set once.
    size_t cap = old == 0 ? want : capacity() * 2;
    if (cap < want) cap = want;
    if (cap > kMaxSize) cap = kMaxSize;
    // The source may lie in the storage about to be replaced.
    char* p = static_cast<char*>(Allocate(cap + 1));
    if (p == nullptr) return false;
    std::memcpy(p, c_str(), old);
    std::memcpy(p + old, bytes, n);
    p[want] = '\0';
    FreeHeap();
    SetHeap(p, want, cap);
    return true;
  }
  std::memmove(data() + old, bytes, n);
  SetSize(want);
  return true;
}

void ByteString::adopt(char* buffer, size_t size, size_t capacity) noexcept {
  FreeHeap();
  SetHeap(buffer, size, capacity);
}

}  // namespace kivxml::internal
