#ifndef KIVXML_MEMORY_BLOCK_CACHE_H
#define KIVXML_MEMORY_BLOCK_CACHE_H

#include <cstddef>
#include <cstdint>

namespace kivxml::internal {

// Blocks over 4 KiB and under the spare's sizes (large_spare.h) kept after
// their free for the next Allocate of about their size: the long values of
// a document of long paragraphs, which the page source answers from
// Allocate. Without it their memory goes back to the system with the tree
// (malloc gives back the top of its heap once a large part of it is free)
// and every parse after faults it in again, as the frames did before the
// reserve: a loop over 50 MB of 5-20 KiB paragraphs took twice libexpat's
// page faults per parse. Kept only while the trimmer runs (trim_hook.h),
// which gives them back once nothing has taken one for a period; elsewhere
// a block goes back at once, as before.
//
// A kept block is filed under the size malloc says it holds, where it
// says so (Linux), else under the size its owner gave back, which may be
// less than it has (a block taken for a smaller size than it was), never
// more: so it only ever serves sizes it holds.
constexpr size_t kCachedAbove = size_t{4} << 10;
constexpr size_t kCachedBelow = size_t{4} << 20;

inline bool Cached(size_t size) noexcept {
  return size > kCachedAbove && size < kCachedBelow;
}

// A kept block of at least `size` bytes, or null.
void* TakeCachedBlock(size_t size) noexcept;
// Keeps `block`, one from malloc of at least `size` bytes; false when it is
// not kept, and the caller frees it.
bool KeepCachedBlock(void* block, size_t size) noexcept;

// For the trimmer: how often a block was taken so far, whether any is
// kept, and giving them all back.
uint64_t CachedBlockTakes() noexcept;
bool CachedBlocksHeld() noexcept;
void FreeCachedBlocks() noexcept;
// Holds the cache's lock across a fork, so that the child gets it free.
void HoldBlockCacheForFork() noexcept;
void LetGoBlockCacheAfterFork() noexcept;

}  // namespace kivxml::internal

#endif
