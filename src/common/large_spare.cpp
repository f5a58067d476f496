#include "common/large_spare.h"

#include <atomic>
#include <cstdlib>

#include "common/poison.h"
#include "common/reserve_trimmer.h"

namespace kivxml::internal {

namespace {

// Under a spin lock: a few loads and stores; malloc and free outside it.
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;

class Locked {
 public:
  Locked() noexcept {
    while (g_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Locked() { g_lock.clear(std::memory_order_release); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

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
  if (!kTrimsLater) return nullptr;
  Held taken;
  {
    Locked locked;
    if (g_spare.block == nullptr || g_spare.size < size ||
        g_spare.size - size > g_spare.size / 4) {
      return nullptr;
    }
    taken = g_spare;
    g_spare = Held{};
    g_lent = taken;
    ++g_takes;
  }
  Show(taken.block, taken.size);
  return taken.block;
}

bool KeepSpare(void* block, size_t size) noexcept {
  if (!kTrimsLater) return false;
  Held other;
  {
    Locked locked;
    if (block == g_lent.block) {
      size = g_lent.size;
      g_lent = Held{};
    }
    // The larger of the two is kept.
    if (g_spare.block != nullptr && g_spare.size >= size) return false;
    other = g_spare;
    g_spare = Held{block, size};
  }
  Hide(block, size);
  if (other.block != nullptr) {
    Show(other.block, other.size);
    std::free(other.block);
  }
  if (!TrimLater()) FreeSpare();
  return true;
}

uint64_t SpareTakes() noexcept {
  Locked locked;
  return g_takes;
}

bool SpareHeld() noexcept {
  Locked locked;
  return g_spare.block != nullptr;
}

void FreeSpare() noexcept {
  Held spare;
  {
    Locked locked;
    spare = g_spare;
    g_spare = Held{};
  }
  if (spare.block == nullptr) return;
  Show(spare.block, spare.size);
  std::free(spare.block);
}

}  // namespace kivxml::internal
