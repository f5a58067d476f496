#ifndef KIVXML_MEMORY_FRAME_POOL_H
#define KIVXML_MEMORY_FRAME_POOL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "memory/memory.h"

namespace kivxml::internal {

// The frames the page sources carve their blocks from: kFrameSize bytes at a
// kFrameSize-aligned address, so that a block finds its frame by masking its
// own address. One pool for the whole process, since the blocks of a tree
// outlive the parse or copy that made them and trees are freed on any
// thread.
//
// A frame whose last block is gone is kept for reuse in a reserve, so that
// a parse after a free finds its frames mapped and warm instead of faulting
// every one of them in again (a fault costs about 2 us here: a loop that
// parsed 50 MB of records, freed the tree and parsed again took 1.39 times
// libexpat's time with half its frames faulted anew, 1.18 with none). Two
// bounds:
// - the lasting bound, the larger of kReserveFloor and the most frames the
//   process ever had in use at once divided by kReserveShare: what the
//   reserve holds for good;
// - up to the whole peak for a while: where the library's trimmer may run
//   (reserve_trimmer.h, asked through trim_hook.h), what the reserve holds
//   past the lasting bound goes back once no parse or copy has taken from
//   it for a period (kTrimPeriodMs); elsewhere the lasting bound is the
//   only one.
// Both are capped at kReserveCap, which matters only where the address
// space is small.
// So a process whose trees are all gone holds at most the lasting bound a
// period or two later. A frame past the bound goes back to the system on
// its own, so that a block kept from a large tree holds its frame, not the
// tree's memory.
//
// Why not ask malloc to keep its memory (mallopt's trim and mmap
// thresholds): those settings are the program's, not a library's, and
// would change every allocation of the process; and a frame inside malloc's
// heap cannot go back to the system on its own.

// 16 KiB where a frame's memory can go back on its own, so that a small
// subtree kept from a large tree holds 16 KiB (a survivor of a 5 MB
// document, kept 200 times over, cost 111 KiB of resident memory each with
// 64 KiB frames' 183). On Windows the system's allocation granularity is
// 64 KiB: a smaller frame would cost the same address space.
constexpr size_t kFrameSize = kCanDiscard ? size_t{16} << 10 : size_t{64} << 10;
constexpr size_t kReserveFloor = size_t{8} << 20;
constexpr size_t kReserveShare = 2;
// In a 32-bit process the frames kept are address space the program cannot
// have back (2 GiB in all, less its code and heaps): after a 200 MB tree,
// half its peak would be 600 MiB. A cap of 32 MiB keeps the loop of small
// and middling documents warm and gives a large tree's frames back to the
// system as they go.
constexpr size_t kReserveCap =
    sizeof(void*) < 8 ? size_t{32} << 20 : ~size_t{0} / 2;

struct Chunk;

// At the start of every frame in use: the pool's part of its header. The
// page source's part follows it (SourceFrame, page_source.h); the pool
// neither reads nor writes it.
struct FrameHeader {
  uint32_t index;     // of the frame in its chunk
  Chunk* chunk;       // null for a frame from the allocator hooks
  FrameHeader* next;  // in the reserve
};

// A frame, its header set; null when memory runs out.
FrameHeader* TakeFrame() noexcept;
// Takes back a frame whose blocks are all gone. Past the reserve its memory
// goes back to the system with its chunk, or at the next SettleFrames.
void GiveBackFrame(FrameHeader* frame) noexcept;
// Gives back the memory of the frames given back past the reserve whose
// chunks are still held. Called at the end of every teardown and wherever a
// single block's release lets its frame go; costs one load when there is
// nothing to do.
void SettleFrames() noexcept;

// Gives the reserve (and the spare large block and the cached blocks,
// block_cache.h) back to the system, in the
// white-box tests. Frames in use stay as they are.
void FreeReserve() noexcept;
// FreeReserve for good: when the library is unloaded or the process ends,
// so that nothing stays mapped behind it, and every frame given back later
// goes straight to the system.
void CloseReserve() noexcept;

// For the trimmer (reserve_trimmer.h): how many frames parses and copies
// have taken from the reserve so far; whether it holds more than its
// lasting bound; and giving back what it holds past that bound.
uint64_t ReserveTakes() noexcept;
bool ReserveOverLastingBound() noexcept;
void TrimReserve() noexcept;
// Holds the pool's lock across a fork, so that the child gets it free (the
// trimmer registers the handlers as the library loads).
void HoldPoolForFork() noexcept;
void LetGoPoolAfterFork() noexcept;

// For the white-box tests: the pool's counts of frames. Call while no other
// thread uses the library.
struct FrameCounts {
  size_t inUse;
  size_t mostInUse;
  size_t reserved;
};
FrameCounts FrameCountsForTesting() noexcept;
// Another floor in place of kReserveFloor (0: only the share of the peak).
void SetReserveFloorForTesting(size_t bytes) noexcept;

}  // namespace kivxml::internal

#endif
