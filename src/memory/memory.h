#ifndef KIVXML_MEMORY_MEMORY_H
#define KIVXML_MEMORY_MEMORY_H

#include <cstddef>

namespace kivxml::internal {

// The one way the library gets and gives back memory: records, strings,
// arrays, text buffers and the parser object all come from here. It sits over
// malloc and free and never goes near operator new, whose failure path may
// need the C++ exception machinery, and that in turn may need memory (the
// statically linked MinGW runtime does). Both are sized so that an allocator
// that wants the size back can sit behind them later.

// A block of `size` bytes aligned for any object, or null when memory runs
// out.
void* Allocate(std::size_t size) noexcept;
// The same for a block the caller writes from its start on, at once (the
// output of a write). `*fresh` says whether its memory is new from the
// system (a large block where no freed one of about its size was kept): the
// caller then brings its pages in together rather than one fault at a time,
// a part at a time as it writes them, with PopulateAligned.
void* AllocateFilled(std::size_t size, bool* fresh) noexcept;
// Gives back a block from Allocate or AllocateFilled; `size` is the size it was
// asked for. A null block is a no-op.
void Free(void* block, std::size_t size) noexcept;

// Whole frames for the page allocator: `size` bytes aligned to `alignment`
// (both powers of two, size a multiple of alignment), straight from the
// system (mmap, VirtualAlloc), so that the page allocator can hand frames
// back to the system on their own; or null when memory runs out. While hooks
// are set they come from the hook instead (a larger block, aligned inside;
// `*fromHooks` says so), so that the failure-injection test sees and fails
// them too.
void* AllocateAligned(std::size_t size, std::size_t alignment,
                      bool* fromHooks) noexcept;
// Gives back a block from AllocateAligned, with its size, alignment and
// origin.
void FreeAligned(void* block, std::size_t size, std::size_t alignment,
                 bool fromHooks) noexcept;
// Whether a part of a block from the system may go back on its own with
// DiscardAligned: not on Windows, where a frame is a reservation of its own
// and is freed instead.
constexpr bool kCanDiscard =
#if defined(_WIN32)
    false;
#else
    true;
#endif
// Lets the memory of a part of a block from the system (not from the hooks)
// go back while its addresses stay (they read as zeros afterwards).
void DiscardAligned(void* bytes, std::size_t size) noexcept;
// Faults in a part of a block from the system in one call, where the system
// can (Linux's MADV_POPULATE_WRITE, from 5.14): a third cheaper than a fault
// per page. Elsewhere nothing happens, and the pages fault in as used.
// `bytes` is page-aligned.
void PopulateAligned(void* bytes, std::size_t size) noexcept;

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
// Whether hooks are set now.
bool AllocatorHooked() noexcept;

}  // namespace kivxml::internal

#endif
