#include "memory/large_mapping.h"

#include <cstdint>
#include <cstdlib>

#include "memory/poison.h"

#if defined(__SANITIZE_THREAD__)
#define KIVXML_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIVXML_TSAN 1
#endif
#endif

#if defined(__linux__) && !defined(KIVXML_ASAN) && !defined(KIVXML_TSAN)
#define KIVXML_MAPS_LARGE 1
#endif
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace kivxml::internal {

#if !defined(_WIN32)
void* MapAligned(size_t size, size_t alignment) noexcept {
  if (size > SIZE_MAX - alignment) return nullptr;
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
}
#endif

#if defined(KIVXML_MAPS_LARGE)

namespace {

constexpr size_t kPage = size_t{4} << 10;
constexpr size_t kLargePage = size_t{2} << 20;
// Linux's values, for headers older than the calls.
constexpr int kHugePage = 14;       // MADV_HUGEPAGE
constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE
#if defined(MADV_HUGEPAGE)
static_assert(MADV_HUGEPAGE == kHugePage, "Linux's value");
#endif
#if defined(MADV_POPULATE_WRITE)
static_assert(MADV_POPULATE_WRITE == kPopulateWrite, "Linux's value");
#endif

// The whole pages a block of `size` bytes spans; 0 when that wraps.
size_t Pages(size_t size) {
  if (size > SIZE_MAX - kLargePage - kPage) return 0;
  return (size + kPage - 1) & ~(kPage - 1);
}

}  // namespace

void* MapLarge(size_t size) noexcept {
  const size_t length = Pages(size);
  if (length == 0) return nullptr;
  // 2 MiB-aligned, so that every whole 2 MiB of the block can be one
  // large page.
  return MapAligned(length, kLargePage);
}

void* MapLargeFilled(size_t size) noexcept {
  const size_t length = Pages(size);
  if (length == 0) return nullptr;
  void* block = MapAligned(length, kLargePage);
  if (block == nullptr) return nullptr;
  // Both asked for, by measurement (a fresh compact write of 50 MB, 5 runs
  // each): large pages alone came in at the first touch of each and took
  // 88-128 ms on records, against 51-53 with no advice; populating alone
  // took 42-43; both 28-30 in every run. A kernel that refuses either
  // leaves the pages to come in as they are touched.
  madvise(block, length, kHugePage);
  madvise(block, length, kPopulateWrite);
  return block;
}

void UnmapLarge(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  munmap(block, Pages(size));
}

#else

void* MapLarge(size_t size) noexcept {
  return std::malloc(size);
}

void* MapLargeFilled(size_t size) noexcept {
  return std::malloc(size);
}

void UnmapLarge(void* block, size_t) noexcept {
  std::free(block);
}

#endif

}  // namespace kivxml::internal
