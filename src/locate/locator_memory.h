// Where the fault library gets its memory: malloc, realloc and free, for its
// own blocks, the entity rule's and libexpat's (FaultFinder gives libexpat a
// memory suite over these), so that one hook sees every allocation for the
// failure-injection test.
#ifndef KIVXML_LOCATE_LOCATOR_MEMORY_H
#define KIVXML_LOCATE_LOCATOR_MEMORY_H

#include <cstddef>

namespace kivxml::internal::locate {

void* Allocate(std::size_t size) noexcept;
void* Reallocate(void* block, std::size_t size) noexcept;
void Free(void* block) noexcept;

// The entity rule's allocation policy.
struct GuardMemory {
  static void* Allocate(std::size_t size) noexcept {
    return locate::Allocate(size);
  }
  static void Free(void* block, std::size_t /*size*/) noexcept {
    locate::Free(block);
  }
};

// For the failure-injection test only: while set, the three calls go to the
// hooks. Null restores malloc, realloc and free. Set it while no other
// thread uses the fault library.
struct MemoryHooks {
  void* (*allocate)(std::size_t size);
  void* (*reallocate)(void* block, std::size_t size);
  void (*free)(void* block);
};
void SetMemoryHooks(const MemoryHooks* hooks) noexcept;

}  // namespace kivxml::internal::locate

#endif
