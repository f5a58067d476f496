#include "memory/frame_pool.h"

#include <new>

#include "memory/block_cache.h"
#include "memory/large_spare.h"
#include "memory/memory.h"
#include "memory/poison.h"
#include "memory/spin_lock.h"
#include "memory/trim_hook.h"

namespace kivxml::internal {

namespace {

// Frames are mapped in chunks of 32, aligned to the chunk's size, where a
// frame can go back to the system on its own (DiscardAligned) and the chunk
// once all its frames have: fewer calls into the system. On Windows a frame
// is a reservation of its own (the system's allocation granularity is
// 64 KiB): its address space goes back with it, which the 2 GiB of a 32-bit
// process need.
constexpr uint32_t kChunkFrames = kCanDiscard ? 32 : 1;
constexpr size_t kChunkSize = kChunkFrames * kFrameSize;
constexpr uint32_t kAllFrames =
    kChunkFrames == 32 ? ~uint32_t{0} : (uint32_t{1} << kChunkFrames) - 1;

static_assert(kChunkFrames <= 32, "a chunk's frames fit a 32-bit mask");
static_assert((kFrameSize & (kFrameSize - 1)) == 0,
              "frames are a power of two");

}  // namespace

struct Chunk;

// A chunk's place in one of the pool's doubly linked lists.
struct Links {
  Chunk* prev;
  Chunk* next;
};

struct Chunk {
  char* base;
  // Frames neither in use nor in the reserve: never touched, given back,
  // or (those in `resident` too) waiting to be given back.
  uint32_t idle;
  uint32_t resident;
  // Frames in use or in the reserve; at zero the chunk goes back.
  uint32_t held;
  // In the list of chunks with idle frames.
  Links idleLinks;
  // In the list of all chunks, which keeps every record reachable from the
  // pool itself (leak checkers do not look inside the frames).
  Links allLinks;
  // In the list of chunks with resident idle frames.
  bool unsettled;
  Links unsettledLinks;
};
namespace {

struct Pool {
  SpinLock lock;
  FrameHeader* reserve = nullptr;
  size_t reserved = 0;
  Chunk* withIdle = nullptr;
  Chunk* all = nullptr;
  Chunk* unsettled = nullptr;
  size_t inUse = 0;
  size_t mostInUse = 0;
  // Frames taken from the reserve so far, the trimmer's sign of its use.
  uint64_t takes = 0;
};
Pool g_pool;
// Whether the unsettled list may hold a chunk: read without the lock, so
// that a teardown that gave nothing back past the reserve costs one load.
std::atomic<bool> g_unsettled{false};
// Whether a teardown left the reserve past its lasting bound, so that the
// end of the teardown asks for a trim.
std::atomic<bool> g_overLasting{false};

// The three lists, each through its own Links of the chunk.
void Link(Chunk*& head, Links Chunk::*links, Chunk* chunk) {
  (chunk->*links).prev = nullptr;
  (chunk->*links).next = head;
  if (head != nullptr) (head->*links).prev = chunk;
  head = chunk;
}

void Unlink(Chunk*& head, Links Chunk::*links, Chunk* chunk) {
  const Links own = chunk->*links;
  if (own.prev != nullptr) {
    (own.prev->*links).next = own.next;
  } else {
    head = own.next;
  }
  if (own.next != nullptr) (own.next->*links).prev = own.prev;
}

void LinkIdle(Chunk* chunk) {
  Link(g_pool.withIdle, &Chunk::idleLinks, chunk);
}

void UnlinkIdle(Chunk* chunk) {
  Unlink(g_pool.withIdle, &Chunk::idleLinks, chunk);
}

size_t g_reserveFloor = kReserveFloor;
// Set once the reserve was given back for good (the library is unloaded or
// the process ends): whatever comes back later goes to the system.
std::atomic<bool> g_closed{false};

size_t Capped(size_t frames) {
  if (g_closed.load(std::memory_order_relaxed)) return 0;
  constexpr size_t cap = kReserveCap / kFrameSize;
  return frames < cap ? frames : cap;
}

// What the reserve may hold for good.
size_t LastingBound() {
  const size_t floor = g_reserveFloor / kFrameSize;
  const size_t share = g_pool.mostInUse / kReserveShare;
  return Capped(share > floor ? share : floor);
}

// What it may hold until the trimmer's next look: the whole peak, where a
// trimmer gives the excess back later.
size_t ReserveBound() {
  if (!TrimsLater()) return LastingBound();
  const size_t floor = g_reserveFloor / kFrameSize;
  return Capped(g_pool.mostInUse > floor ? g_pool.mostInUse : floor);
}

void CountInUse() {
  if (++g_pool.inUse > g_pool.mostInUse) g_pool.mostInUse = g_pool.inUse;
}

// The bytes after the header, which the pool never reads.
void MarkUnused(FrameHeader* frame) {
  char* bytes = reinterpret_cast<char*>(frame) + sizeof(FrameHeader);
  PoisonBytes(bytes, kFrameSize - sizeof(FrameHeader));
  MarkFrameUnused(bytes, kFrameSize - sizeof(FrameHeader));
}

FrameHeader* StartFrame(char* at, Chunk* chunk, uint32_t index) {
  MarkFrameInUse(at, kFrameSize);
  auto* frame = new (at) FrameHeader();
  frame->index = index;
  frame->chunk = chunk;
  frame->next = nullptr;
  return frame;
}

void LinkUnsettled(Chunk* chunk) {
  if (chunk->unsettled) return;
  chunk->unsettled = true;
  Link(g_pool.unsettled, &Chunk::unsettledLinks, chunk);
  g_unsettled.store(true, std::memory_order_relaxed);
}

void UnlinkUnsettled(Chunk* chunk) {
  if (!chunk->unsettled) return;
  chunk->unsettled = false;
  Unlink(g_pool.unsettled, &Chunk::unsettledLinks, chunk);
}

// Under the lock.
void LinkAll(Chunk* chunk) {
  Link(g_pool.all, &Chunk::allLinks, chunk);
}

void UnlinkAll(Chunk* chunk) {
  Unlink(g_pool.all, &Chunk::allLinks, chunk);
}

// A chunk no one holds any more, already out of the lists.
void FreeChunk(Chunk* chunk) {
  UnpoisonBytes(chunk->base, kChunkSize);
  FreeAligned(chunk->base, kChunkSize, kChunkSize, false);
  Free(chunk, sizeof(Chunk));
}

FrameHeader* NewChunk() {
  void* record = Allocate(sizeof(Chunk));
  if (record == nullptr) return nullptr;
  bool fromHooks = false;
  auto* base =
      static_cast<char*>(AllocateAligned(kChunkSize, kChunkSize, &fromHooks));
  if (base == nullptr) {
    Free(record, sizeof(Chunk));
    return nullptr;
  }
  // Not marked for transparent huge pages (MADV_HUGEPAGE), by
  // measurement: 2 MiB chunks so marked cut a fresh parse of 160 MB of
  // records from 51,000 faults to 13,700, but took 850-1,000 ms instead of
  // 520-730 on a busy machine, where the kernel compacts memory to find each
  // large page (its defrag setting is "madvise"), and a frame given back on
  // its own splits its large page.
  auto* chunk = new (record) Chunk();
  chunk->base = base;
  chunk->idle = kAllFrames & ~uint32_t{1};
  chunk->held = 1;
  for (uint32_t i = 1; i < kChunkFrames; ++i) {
    MarkUnused(reinterpret_cast<FrameHeader*>(base + i * kFrameSize));
  }
  // Where trees are large (a chunk's worth of frames in use already), the
  // whole chunk is faulted in at once: a fresh parse of 50 MB of records
  // takes its 37,000 faults about 5% faster so. Its frames are then
  // resident, and go back like any others whose memory is there.
  bool large;
  {
    Locked locked(g_pool.lock);
    large = kCanDiscard && g_pool.inUse >= kChunkFrames;
  }
  if (large) {
    PopulateAligned(base, kChunkSize);
    chunk->resident = chunk->idle;
  }
  {
    Locked locked(g_pool.lock);
    CountInUse();
    LinkAll(chunk);
    if (chunk->idle != 0) LinkIdle(chunk);
  }
  return StartFrame(base, chunk, 0);
}

uint32_t LowestBit(uint32_t mask) {
  uint32_t i = 0;
  while ((mask & (uint32_t{1} << i)) == 0) ++i;
  return i;
}

// Gives a frame back to the system: with its chunk when it was the chunk's
// last, else at the next SettleFrames (the end of the teardown), so that
// a teardown gives most chunks back whole, in one call each, rather than
// frame by frame.
void FreeFrame(FrameHeader* frame) {
  Chunk* chunk = frame->chunk;
  const uint32_t bit = uint32_t{1} << frame->index;
  bool whole = false;
  {
    Locked locked(g_pool.lock);
    if (chunk->held == 1) {
      chunk->held = 0;
      if (chunk->idle != 0) UnlinkIdle(chunk);
      UnlinkUnsettled(chunk);
      UnlinkAll(chunk);
      whole = true;
    } else {
      if (chunk->idle == 0) LinkIdle(chunk);
      chunk->idle |= bit;
      chunk->resident |= bit;
      --chunk->held;
      LinkUnsettled(chunk);
    }
  }
  if (whole) FreeChunk(chunk);
}

uint32_t Count(uint32_t mask) {
  uint32_t n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

}  // namespace

FrameHeader* TakeFrame() noexcept {
  if (AllocatorHooked()) {
    // Under the hooks every frame is taken and given back on its own, so
    // that the failure-injection sweep sees the same calls on every run.
    bool fromHooks = false;
    void* at = AllocateAligned(kFrameSize, kFrameSize, &fromHooks);
    if (at == nullptr) return nullptr;
    return StartFrame(static_cast<char*>(at), nullptr, 0);
  }
  {
    Locked locked(g_pool.lock);
    if (FrameHeader* frame = g_pool.reserve) {
      g_pool.reserve = frame->next;
      --g_pool.reserved;
      ++g_pool.takes;
      CountInUse();
      MarkFrameInUse(frame + 1, kFrameSize - sizeof(FrameHeader));
      frame->next = nullptr;
      return frame;
    }
    if (Chunk* chunk = g_pool.withIdle) {
      // A frame whose memory is still there first.
      const uint32_t index =
          LowestBit(chunk->resident != 0 ? chunk->resident : chunk->idle);
      chunk->idle &= ~(uint32_t{1} << index);
      chunk->resident &= ~(uint32_t{1} << index);
      ++chunk->held;
      if (chunk->idle == 0) UnlinkIdle(chunk);
      CountInUse();
      return StartFrame(chunk->base + index * kFrameSize, chunk, index);
    }
  }
  return NewChunk();
}

void GiveBackFrame(FrameHeader* frame) noexcept {
  if (frame->chunk == nullptr) {
    UnpoisonBytes(frame, kFrameSize);
    FreeAligned(frame, kFrameSize, kFrameSize, true);
    return;
  }
  MarkUnused(frame);
  {
    Locked locked(g_pool.lock);
    --g_pool.inUse;
    if (g_pool.reserved < ReserveBound()) {
      frame->next = g_pool.reserve;
      g_pool.reserve = frame;
      ++g_pool.reserved;
      if (g_pool.reserved > LastingBound()) {
        g_overLasting.store(true, std::memory_order_relaxed);
      }
      return;
    }
  }
  FreeFrame(frame);
}

void SettleFrames() noexcept {
  if (g_overLasting.load(std::memory_order_relaxed) &&
      g_overLasting.exchange(false, std::memory_order_relaxed) &&
      !AskTrimLater()) {
    TrimReserve();
  }
  if (!g_unsettled.load(std::memory_order_relaxed)) return;
  for (;;) {
    Chunk* chunk;
    uint32_t going;
    {
      Locked locked(g_pool.lock);
      chunk = g_pool.unsettled;
      if (chunk == nullptr) {
        g_unsettled.store(false, std::memory_order_relaxed);
        return;
      }
      UnlinkUnsettled(chunk);
      // Held while they go, so that no one takes them and the chunk stays.
      going = chunk->resident;
      chunk->resident = 0;
      chunk->idle &= ~going;
      chunk->held += Count(going);
      if (chunk->idle == 0 && going != 0) UnlinkIdle(chunk);
    }
    // Runs of neighbouring frames in one call each.
    for (uint32_t i = 0; i < kChunkFrames;) {
      if ((going & (uint32_t{1} << i)) == 0) {
        ++i;
        continue;
      }
      uint32_t end = i;
      while (end < kChunkFrames && (going & (uint32_t{1} << end)) != 0) ++end;
      DiscardAligned(chunk->base + i * kFrameSize, (end - i) * kFrameSize);
      i = end;
    }
    bool whole = false;
    {
      Locked locked(g_pool.lock);
      if (chunk->idle == 0 && going != 0) LinkIdle(chunk);
      chunk->idle |= going;
      chunk->held -= Count(going);
      if (chunk->held == 0) {
        if (chunk->idle != 0) UnlinkIdle(chunk);
        UnlinkUnsettled(chunk);
        UnlinkAll(chunk);
        whole = true;
      }
    }
    if (whole) FreeChunk(chunk);
  }
}

uint64_t ReserveTakes() noexcept {
  Locked locked(g_pool.lock);
  return g_pool.takes;
}

bool ReserveOverLastingBound() noexcept {
  Locked locked(g_pool.lock);
  return g_pool.reserved > LastingBound();
}

void TrimReserve() noexcept {
  // A few frames at a time, so that a parse on another thread waits for a
  // short run of loads and stores, never for a whole trim.
  constexpr size_t kFramesPerHold = 64;
  for (bool more = true; more;) {
    FrameHeader* going = nullptr;
    {
      Locked locked(g_pool.lock);
      const size_t bound = LastingBound();
      for (size_t n = 0; n < kFramesPerHold && g_pool.reserved > bound; ++n) {
        FrameHeader* frame = g_pool.reserve;
        g_pool.reserve = frame->next;
        --g_pool.reserved;
        frame->next = going;
        going = frame;
      }
      more = g_pool.reserved > bound;
    }
    while (going != nullptr) {
      FrameHeader* next = going->next;
      FreeFrame(going);
      going = next;
    }
    SettleFrames();
  }
}

void HoldPoolForFork() noexcept {
  g_pool.lock.lock();
}

void LetGoPoolAfterFork() noexcept {
  g_pool.lock.unlock();
}

void SetReserveFloorForTesting(size_t bytes) noexcept {
  Locked locked(g_pool.lock);
  g_reserveFloor = bytes;
}

FrameCounts FrameCountsForTesting() noexcept {
  Locked locked(g_pool.lock);
  return FrameCounts{g_pool.inUse, g_pool.mostInUse, g_pool.reserved};
}

void CloseReserve() noexcept {
  g_closed.store(true, std::memory_order_relaxed);
  FreeReserve();
}

void FreeReserve() noexcept {
  FreeSpare();
  FreeCachedBlocks();
  for (;;) {
    FrameHeader* frame;
    {
      Locked locked(g_pool.lock);
      frame = g_pool.reserve;
      if (frame == nullptr) return;
      g_pool.reserve = frame->next;
      --g_pool.reserved;
    }
    FreeFrame(frame);
    SettleFrames();
  }
}

}  // namespace kivxml::internal
