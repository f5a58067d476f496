/*
 * Keeps the hook in one atomic pointer, so setting and asking need no lock.
 */
#include "memory/trim_hook.h"

#include <atomic>

namespace kivxml::internal {

namespace {
std::atomic<TrimLaterHook> g_hook{nullptr};
}  // namespace

void SetTrimLaterHook(TrimLaterHook hook) noexcept {
  g_hook.store(hook, std::memory_order_release);
}

bool TrimsLater() noexcept {
  return g_hook.load(std::memory_order_acquire) != nullptr;
}

bool AskTrimLater() noexcept {
  // Read once, so a concurrent reset cannot turn it null before the call.
  const TrimLaterHook hook = g_hook.load(std::memory_order_acquire);
  return hook != nullptr && hook();
}

}  // namespace kivxml::internal
