#include "memory/block_cache.h"

#include <cstdlib>

#if defined(__linux__)
#include <malloc.h>
#endif

#include "memory/poison.h"
#include "memory/spin_lock.h"
#include "memory/trim_hook.h"

namespace kivxml::internal {

namespace {

// Four classes for each doubling from 4 KiB to 4 MiB: a class holds the
// blocks whose size is over its lower end and at most its upper one.
constexpr int kFirstShift = 12;
constexpr int kSteps = 4;
constexpr int kClasses = (22 - kFirstShift) * kSteps;

int ClassOf(size_t size) {
  int shift = kFirstShift;
  while ((size_t{2} << shift) < size) ++shift;
  const size_t low = size_t{1} << shift;
  const size_t step = low / kSteps;
  const size_t steps = (size - low + step - 1) / step;  // 1 to kSteps
  return (shift - kFirstShift) * kSteps + static_cast<int>(steps) - 1;
}

// What a kept block says of itself, in its first bytes.
struct Kept {
  Kept* next;
  size_t size;
};
static_assert(sizeof(Kept) <= kCachedAbove, "a kept block holds its fields");

// Under it: a few loads and stores, and the checkers' marks of the block it
// keeps or hands out; malloc and free outside it.
SpinLock g_lock;
Kept* g_kept[kClasses] = {};
size_t g_keptBytes = 0;
uint64_t g_takes = 0;
// In a 32-bit process what is kept is address space too.
constexpr size_t kMostKept = sizeof(void*) < 8 ? size_t{32} << 20 : ~size_t{0};

// The bytes after a kept block's fields, which no one reads while it is
// kept.
char* Rest(Kept* block) {
  return reinterpret_cast<char*>(block) + sizeof(Kept);
}

// Takes out the kept block after `before` (the first when null).
Kept* Unlink(int index, Kept* before) {
  Kept*& link = before != nullptr ? before->next : g_kept[index];
  Kept* block = link;
  link = block->next;
  g_keptBytes -= block->size;
  UnpoisonBytes(Rest(block), block->size - sizeof(Kept));
  MarkFrameInUse(block, block->size);
  return block;
}

// The first of a class's few most recent blocks that holds `size`, or
// null: the blocks of one class differ by up to a quarter, and a few steps
// find the one a parse before gave back for the same request.
Kept* Fitting(int index, size_t size) {
  constexpr int kLooks = 8;
  Kept* before = nullptr;
  Kept* block = g_kept[index];
  for (int i = 0; i < kLooks && block != nullptr; ++i) {
    if (block->size >= size) return Unlink(index, before);
    before = block;
    block = block->next;
  }
  return nullptr;
}

}  // namespace

void* TakeCachedBlock(size_t size) noexcept {
  if (!TrimsLater()) return nullptr;
  const int index = ClassOf(size);
  Locked locked(g_lock);
  // A block of the class may be smaller than asked; any of the next is not.
  Kept* block = Fitting(index, size);
  if (block == nullptr && index + 1 < kClasses &&
      g_kept[index + 1] != nullptr) {
    block = Unlink(index + 1, nullptr);
  }
  if (block == nullptr) return nullptr;
  ++g_takes;
  return block;
}

bool KeepCachedBlock(void* kept, size_t size) noexcept {
  if (!TrimsLater()) return false;
  auto* block = static_cast<Kept*>(kept);
#if defined(__linux__)
  // Filed under all it holds: a block grown into by steps and given back
  // with the size its owner used would not serve the same step again.
  const size_t usable = malloc_usable_size(kept);
  if (usable > size && usable < kCachedBelow) size = usable;
#endif
  bool first;
  {
    Locked locked(g_lock);
    if (g_keptBytes + size > kMostKept) return false;
    first = g_keptBytes == 0;
    const int index = ClassOf(size);
    block->next = g_kept[index];
    block->size = size;
    PoisonBytes(Rest(block), size - sizeof(Kept));
    MarkFrameUnused(Rest(block), size - sizeof(Kept));
    g_kept[index] = block;
    g_keptBytes += size;
  }
  // The trimmer's loop runs while anything is kept: asked once, as the
  // cache fills.
  if (first && !AskTrimLater()) FreeCachedBlocks();
  return true;
}

uint64_t CachedBlockTakes() noexcept {
  Locked locked(g_lock);
  return g_takes;
}

bool CachedBlocksHeld() noexcept {
  Locked locked(g_lock);
  return g_keptBytes > 0;
}

void FreeCachedBlocks() noexcept {
  for (int index = 0; index < kClasses; ++index) {
    for (;;) {
      Kept* block;
      {
        Locked locked(g_lock);
        if (g_kept[index] == nullptr) break;
        block = Unlink(index, nullptr);
      }
      std::free(block);
    }
  }
}

void HoldBlockCacheForFork() noexcept {
  g_lock.lock();
}

void LetGoBlockCacheAfterFork() noexcept {
  g_lock.unlock();
}

}  // namespace kivxml::internal
