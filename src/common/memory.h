#ifndef KIVXML_COMMON_MEMORY_H
#define KIVXML_COMMON_MEMORY_H

#include <cstddef>

namespace kivxml {

// The one way the library gets and gives back memory: records, strings,
// arrays, text buffers and the parser object all come from here. It sits over
// malloc and free and never goes near operator new, whose failure path may
// need the C++ exception machinery, and that in turn may need memory (the
// statically linked MinGW runtime does). Both are sized so that an allocator
// that wants the size back can sit behind them later.

// A block of `size` bytes aligned for any object, or null when memory runs
// out.
void* Allocate(std::size_t size) noexcept;
// Gives back a block from Allocate; `size` is the size it was asked for. A
// null block is a no-op.
void Free(void* block, std::size_t size) noexcept;

// For the white-box failure-injection test: while hooks are set, Allocate and
// Free call them instead of malloc and free. Null restores malloc and free.
// Set it while no other thread uses the library. It is not part of the
// shared library's or the DLL's exports (those are the kiv functions only);
// a test reaches it by linking the library's objects.
struct AllocatorHooks {
  void* (*allocate)(std::size_t size);
  void (*free)(void* block, std::size_t size);
};
void SetAllocatorHooks(const AllocatorHooks* hooks) noexcept;

}  // namespace kivxml

#endif
