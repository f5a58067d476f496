/*
 * Sends each call to the installed hooks, or to the C heap while there are none. g_hooks is read
 * afresh every time, so a block allocated before a switch is freed by the other side after it.
 */
#include "locate/locator_memory.h"

#include <cstdlib>

namespace kivxml {
namespace internal::locate {

namespace {

const MemoryHooks* g_hooks = nullptr;

}  // namespace

void* Allocate(std::size_t size) noexcept {
  return g_hooks != nullptr ? g_hooks->allocate(size) : std::malloc(size);
}

void* Reallocate(void* block, std::size_t size) noexcept {
  return g_hooks != nullptr ? g_hooks->reallocate(block, size)
                            : std::realloc(block, size);
}

void Free(void* block) noexcept {
  if (g_hooks != nullptr) {
    g_hooks->free(block);
  } else {
    std::free(block);
  }
}

void SetMemoryHooks(const MemoryHooks* hooks) noexcept {
  // Only the pointer is kept, so the hooks must outlive their use.
  g_hooks = hooks;
}

}  // namespace internal::locate
}  // namespace kivxml
