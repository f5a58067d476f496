#include "tree/extras_table.h"

#include <cstdint>
#include <cstring>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "memory/memory.h"
#include "memory/spin_lock.h"
#include "tree/name_hash.h"

namespace kivxml::internal {

namespace {

struct Slot {
  const void* record;  // null: empty
  void* extras;
};

constexpr size_t kSmallest = 16;

// An odd multiplier, drawn once per process through the keyed hash.
uint64_t DrawMultiplier() noexcept {
  const uint64_t high = KeyedNameHash("extras", 6);
  const uint64_t low = KeyedNameHash("table", 5);
  return (high << 32 | low) | 1u;
}

uint64_t Multiplier() noexcept {
  // Made once, whichever thread comes first; the others wait for it.
  static const uint64_t multiplier = DrawMultiplier();
  return multiplier;
}

SpinLock g_lock;
Slot* g_slots = nullptr;
size_t g_size = 0;  // a power of two, or 0
size_t g_entries = 0;

// The home slot of `record` in a table of `size` slots (a power of two):
// the top 32 bits of the product, which every bit of the address moves.
size_t Home(const void* record, size_t size, uint64_t multiplier) noexcept {
  const auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record));
  return static_cast<size_t>((key * multiplier) >> 32) & (size - 1);
}

// Under the lock: the slot of `record`, or the empty slot where it would go.
size_t Find(const Slot* slots, size_t size, const void* record,
            uint64_t multiplier) noexcept {
  size_t at = Home(record, size, multiplier);
  while (slots[at].record != nullptr && slots[at].record != record) {
    at = (at + 1) & (size - 1);
  }
  return at;
}

void Place(Slot* slots, size_t size, const Slot& entry,
           uint64_t multiplier) noexcept {
  slots[Find(slots, size, entry.record, multiplier)] = entry;
}

// Under the lock: moves every entry into `fresh` (`size` slots, all empty)
// and hands back the old table, to be given back outside the lock.
Slot* MoveInto(Slot* fresh, size_t size, uint64_t multiplier) noexcept {
  for (size_t i = 0; i < g_size; ++i) {
    if (g_slots[i].record != nullptr)
      Place(fresh, size, g_slots[i], multiplier);
  }
  Slot* old = g_slots;
  g_slots = fresh;
  g_size = size;
  return old;
}

// `size` empty slots from Allocate; null when memory runs out or the bytes
// would not fit a size_t.
Slot* NewSlots(size_t size) noexcept {
  if (size > SIZE_MAX / sizeof(Slot)) return nullptr;
  void* block = Allocate(size * sizeof(Slot));
  if (block != nullptr) std::memset(block, 0, size * sizeof(Slot));
  return static_cast<Slot*>(block);
}

// Resizes to `size` slots unless another call changed the table first
// (`seen` is the size this call saw); false when memory runs out.
bool Resize(size_t seen, size_t size, uint64_t multiplier) noexcept {
  Slot* fresh = NewSlots(size);
  if (fresh == nullptr) return false;
  Slot* old = fresh;
  size_t oldSize = size;
  {
    Locked hold(g_lock);
    // Another call may have resized first, or (for a smaller table) entered
    // more since.
    if (g_size == seen && g_entries < size / 2) {
      oldSize = g_size;
      old = MoveInto(fresh, size, multiplier);
    }
  }
  if (old != nullptr) Free(old, oldSize * sizeof(Slot));
  return true;
}

#if !defined(_WIN32)
// A child forked while another thread held the lock would wait for it for
// good: the fork waits for the lock instead.
void BeforeFork() {
  g_lock.lock();
}
void AfterFork() {
  g_lock.unlock();
}

struct ForkGuard {
  ForkGuard() {
    // Drawn now, as the library loads: a child forked while another thread
    // was drawing it would wait on the draw's guard for good.
    (void)Multiplier();
    pthread_atfork(BeforeFork, AfterFork, AfterFork);
  }
};
ForkGuard g_forkGuard;
#endif

}  // namespace

bool EnterExtras(const void* record, void* extras) noexcept {
  const uint64_t multiplier = Multiplier();
  for (;;) {
    size_t seen;
    {
      Locked hold(g_lock);
      seen = g_size;
      // At most half full, so that probes stay short.
      if (g_entries < g_size / 2) {
        Place(g_slots, g_size, Slot{record, extras}, multiplier);
        ++g_entries;
        return true;
      }
    }
    // At most twice as many slots as the records in memory could have
    // entries for: the doubling never wraps.
    const size_t size = seen == 0 ? kSmallest : seen * 2;
    if (size < seen || !Resize(seen, size, multiplier)) return false;
  }
}

void* ExtrasOf(const void* record) noexcept {
  const uint64_t multiplier = Multiplier();
  Locked hold(g_lock);
  return g_slots[Find(g_slots, g_size, record, multiplier)].extras;
}

void* RemoveExtras(const void* record) noexcept {
  const uint64_t multiplier = Multiplier();
  void* extras;
  Slot* emptied = nullptr;
  size_t emptiedSize = 0;
  bool shrink = false;
  size_t seen;
  {
    Locked hold(g_lock);
    const size_t mask = g_size - 1;
    size_t hole = Find(g_slots, g_size, record, multiplier);
    extras = g_slots[hole].extras;
    // Backward shift: every entry after the hole whose probe passed it moves
    // into it, so that no lookup stops short at the hole.
    for (size_t at = (hole + 1) & mask; g_slots[at].record != nullptr;
         at = (at + 1) & mask) {
      const size_t home = Home(g_slots[at].record, g_size, multiplier);
      if (((at - home) & mask) >= ((at - hole) & mask)) {
        g_slots[hole] = g_slots[at];
        hole = at;
      }
    }
    g_slots[hole] = Slot{nullptr, nullptr};
    --g_entries;
    seen = g_size;
    if (g_entries == 0) {
      emptied = g_slots;
      emptiedSize = g_size;
      g_slots = nullptr;
      g_size = 0;
    } else {
      shrink = g_size > kSmallest && g_entries < g_size / 8;
    }
  }
  if (emptied != nullptr) Free(emptied, emptiedSize * sizeof(Slot));
  // A smaller table when memory allows; the larger one serves as well.
  if (shrink) (void)Resize(seen, seen / 2, multiplier);
  return extras;
}

size_t ExtrasEntriesForTesting() noexcept {
  Locked hold(g_lock);
  return g_entries;
}

size_t ExtrasSlotsForTesting() noexcept {
  Locked hold(g_lock);
  return g_size;
}

}  // namespace kivxml::internal
