#ifndef KIVXML_MEMORY_POISON_H
#define KIVXML_MEMORY_POISON_H

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KIVXML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVXML_ASAN 1
#endif
#endif
#if defined(KIVXML_ASAN)
#include <sanitizer/asan_interface.h>
#endif
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>) && !defined(_WIN32)
#define KIVXML_VALGRIND 1
#include <valgrind/memcheck.h>
#endif
#endif

namespace kivxml::internal {

// What the memory checkers are told about the page allocator's memory,
// which they cannot see as blocks of their own: frames come straight from
// the system and live on after their blocks are gone.
//
// Under AddressSanitizer the bytes of a frame that are not carved are
// poisoned, so that a block overrunning into them is caught as it would be
// between two heap blocks; a frame waiting for reuse is poisoned whole.
inline void PoisonBytes(const void* bytes, size_t size) noexcept {
#if defined(KIVXML_ASAN)
  ASAN_POISON_MEMORY_REGION(bytes, size);
#else
  (void)bytes;
  (void)size;
#endif
}
inline void UnpoisonBytes(const void* bytes, size_t size) noexcept {
#if defined(KIVXML_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(bytes, size);
#else
  (void)bytes;
  (void)size;
#endif
}

// Under valgrind a frame in use reads as a fresh malloc block would
// (addressable, undefined until written), and one waiting for reuse or
// given back as not addressable, so that a block used after its tree is
// gone is caught. Marked per frame only: a mark costs a few instructions
// even outside valgrind.
inline void MarkFrameInUse(void* frame, size_t size) noexcept {
#if defined(KIVXML_VALGRIND)
  VALGRIND_MAKE_MEM_UNDEFINED(frame, size);
#else
  (void)frame;
  (void)size;
#endif
}
inline void MarkFrameUnused(void* frame, size_t size) noexcept {
#if defined(KIVXML_VALGRIND)
  VALGRIND_MAKE_MEM_NOACCESS(frame, size);
#else
  (void)frame;
  (void)size;
#endif
}

}  // namespace kivxml::internal

#endif
