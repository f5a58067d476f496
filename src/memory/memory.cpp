#include "memory/memory.h"

#include <cstdint>
#include <cstdlib>

#include "memory/block_cache.h"
#include "memory/large_spare.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace kivxml::internal {

namespace {

const AllocatorHooks* g_hooks = nullptr;

// Whether the memory of a block from malloc is new: its first whole page not
// yet there. A block malloc gives again from its warm heap is not.
bool IsNew(void* block, std::size_t size) {
#if defined(_WIN32)
  (void)block;
  (void)size;
  return false;
#else
  constexpr uintptr_t kPage = 4096;
  const uintptr_t first =
      (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  if (first + kPage > reinterpret_cast<uintptr_t>(block) + size) return false;
  unsigned char resident = 0;
  return mincore(reinterpret_cast<void*>(first), kPage, &resident) == 0 &&
         (resident & 1) == 0;
#endif
}

}  // namespace

void* Allocate(std::size_t size) noexcept {
  // malloc(0) may answer null, which would read as running out.
  if (size == 0) size = 1;
  if (g_hooks != nullptr) return g_hooks->allocate(size);
  if (Cached(size)) {
    if (void* kept = TakeCachedBlock(size)) return kept;
  } else if (size >= kSpareFrom) {
    if (void* spare = TakeSpare(size)) return spare;
  }
  return std::malloc(size);
}

void* AllocateFilled(std::size_t size, bool* fresh) noexcept {
  *fresh = false;
  if (g_hooks != nullptr || size < kSpareFrom) return Allocate(size);
  if (void* spare = TakeSpare(size)) return spare;
  void* block = std::malloc(size);
  if (block != nullptr) *fresh = IsNew(block, size);
  return block;
}

void Free(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (size == 0) size = 1;
  if (g_hooks != nullptr) return g_hooks->free(block, size);
  if (Cached(size) && KeepCachedBlock(block, size)) return;
  if (size >= kSpareFrom && KeepSpare(block, size)) return;
  std::free(block);
}

// Frames come from the system's own mapping calls rather than malloc: a
// frame given back must leave the process's memory on its own, which a
// block inside malloc's heap cannot do, and the aligned variants of malloc
// (posix_memalign, _aligned_malloc) spend up to the alignment again on
// every block.
void* AllocateAligned(std::size_t size, std::size_t alignment,
                      bool* fromHooks) noexcept {
  *fromHooks = g_hooks != nullptr;
  if (g_hooks != nullptr) {
    // Over-sized by the alignment, which leaves room for the hook's own
    // pointer in front of the aligned start.
    auto* raw = static_cast<char*>(g_hooks->allocate(size + alignment));
    if (raw == nullptr) return nullptr;
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(raw) + alignment) & ~(alignment - 1);
    auto* aligned = reinterpret_cast<char*>(start);
    reinterpret_cast<char**>(aligned)[-1] = raw;
    return aligned;
  }
#if defined(_WIN32)
  // The system's allocation granularity (64 KiB) is the frame's alignment,
  // so a frame is one reservation of its own and goes back on its own.
  if (alignment > (std::size_t{64} << 10)) return nullptr;
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  // Mapped over-sized and cut down to the aligned part.
  void* mapped = mmap(nullptr, size + alignment, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t start = (begin + alignment - 1) & ~(alignment - 1);
  const uintptr_t end = begin + size + alignment;
  if (start > begin) munmap(mapped, start - begin);
  if (end > start + size) {
    munmap(reinterpret_cast<void*>(start + size), end - start - size);
  }
  return reinterpret_cast<void*>(start);
#endif
}

void FreeAligned(void* block, std::size_t size, std::size_t alignment,
                 bool fromHooks) noexcept {
  if (block == nullptr) return;
  if (fromHooks) {
    // The hooks may have been taken away since: a block goes back where it
    // came from, through free when no hook is set any more.
    char* raw = reinterpret_cast<char**>(block)[-1];
    if (g_hooks != nullptr) return g_hooks->free(raw, size + alignment);
    return std::free(raw);
  }
#if defined(_WIN32)
  (void)size;
  (void)alignment;
  VirtualFree(block, 0, MEM_RELEASE);
#else
  (void)alignment;
  munmap(block, size);
#endif
}

void DiscardAligned(void* bytes, std::size_t size) noexcept {
#if defined(_WIN32)
  (void)bytes;
  (void)size;
#else
  madvise(bytes, size, MADV_DONTNEED);
#endif
}

void PopulateAligned(void* bytes, std::size_t size) noexcept {
#if defined(_WIN32)
  (void)bytes;
  (void)size;
#else
  // Older kernels refuse the advice; the pages then fault in one by one.
  constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, if not defined
#if defined(MADV_POPULATE_WRITE)
  static_assert(MADV_POPULATE_WRITE == kPopulateWrite, "Linux's value");
#endif
  madvise(bytes, size, kPopulateWrite);
#endif
}

void SetAllocatorHooks(const AllocatorHooks* hooks) noexcept {
  g_hooks = hooks;
}

bool AllocatorHooked() noexcept {
  return g_hooks != nullptr;
}

}  // namespace kivxml::internal
