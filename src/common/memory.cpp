#include "common/memory.h"

#include <cstdlib>

namespace kivxml {

namespace {
const AllocatorHooks* g_hooks = nullptr;
}  // namespace

void* Allocate(std::size_t size) noexcept {
  // malloc(0) may answer null, which would read as running out.
  if (size == 0) size = 1;
  if (g_hooks != nullptr) return g_hooks->allocate(size);
  return std::malloc(size);
}

void Free(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (size == 0) size = 1;
  if (g_hooks != nullptr) return g_hooks->free(block, size);
  std::free(block);
}

void SetAllocatorHooks(const AllocatorHooks* hooks) noexcept {
  g_hooks = hooks;
}

}  // namespace kivxml
