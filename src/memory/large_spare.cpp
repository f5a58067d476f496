#include "memory/large_spare.h"

#include <cstdlib>

#include "memory/poison.h"
#include "memory/spin_lock.h"
#include "memory/trim_hook.h"

namespace kivxml::internal {

namespace {

// Under it: a few loads and stores, and the checkers' marks of the block it
// publishes or takes (so that no other thread can take a block before it is
// hidden, nor see it shown after it was handed out); malloc and free
// outside it.
SpinLock g_lock;

struct Held {
  void* block = nullptr;
  size_t size = 0;
};
// The spare, and the one spare handed out last, whose size may be larger
// than its owner asked for (its free then says the smaller size).
Held g_spare;
Held g_lent;
uint64_t g_takes = 0;

void Hide(void* block, size_t size) {
  PoisonBytes(block, size);
  MarkFrameUnused(block, size);
}

void Show(void* block, size_t size) {
  UnpoisonBytes(block, size);
  MarkFrameInUse(block, size);
}

}  // namespace

void* TakeSpare(size_t size) noexcept {
  if (!TrimsLater()) return nullptr;
  Locked locked(g_lock);
  if (g_spare.block == nullptr || g_spare.size < size ||
      g_spare.size - size > g_spare.size / 4) {
    return nullptr;
  }
  const Held taken = g_spare;
  g_spare = Held{};
  g_lent = taken;
  ++g_takes;
  Show(taken.block, taken.size);
  return taken.block;
}

bool KeepSpare(void* block, size_t size) noexcept {
  if (!TrimsLater()) return false;
  Held other;
  {
    Locked locked(g_lock);
    if (block == g_lent.block) {
      size = g_lent.size;
      g_lent = Held{};
    }
    // The larger of the two is kept.
    if (g_spare.block != nullptr && g_spare.size >= size) return false;
    other = g_spare;
    if (other.block != nullptr) Show(other.block, other.size);
    Hide(block, size);
    g_spare = Held{block, size};
  }
  std::free(other.block);
  if (!AskTrimLater()) FreeSpare();
  return true;
}

uint64_t SpareTakes() noexcept {
  Locked locked(g_lock);
  return g_takes;
}

bool SpareHeld() noexcept {
  Locked locked(g_lock);
  return g_spare.block != nullptr;
}

void FreeSpare() noexcept {
  Held spare;
  {
    Locked locked(g_lock);
    spare = g_spare;
    g_spare = Held{};
    if (spare.block != nullptr) Show(spare.block, spare.size);
  }
  std::free(spare.block);
}

void HoldSpareForFork() noexcept {
  g_lock.lock();
}

void LetGoSpareAfterFork() noexcept {
  g_lock.unlock();
}

}  // namespace kivxml::internal
