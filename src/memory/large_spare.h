#ifndef KIVXML_MEMORY_LARGE_SPARE_H
#define KIVXML_MEMORY_LARGE_SPARE_H

#include <cstddef>
#include <cstdint>

namespace kivxml::internal {

// One large block kept after it is freed, for the next allocation of about
// its size: a program that writes a large tree again and again (the text of
// 50 MB of records or prose) gets the memory of the text before instead of
// a fresh mapping whose every page faults in (half of such a write's time).
// malloc cannot keep it: blocks that large are mapped anew each time. The
// block goes back once nothing has taken it for a while (the trimmer, asked
// through trim_hook.h); where no trimmer runs, nothing is kept. It sits
// beside Allocate and Free (memory.h), which are its only users, and calls
// nothing above them.
constexpr size_t kSpareFrom = size_t{4} << 20;

// The spare if it fits `size` (kSpareFrom or more) without wasting more
// than a quarter of it; null otherwise.
void* TakeSpare(size_t size) noexcept;
// Keeps a block from malloc of `size` bytes (kSpareFrom or more) as the
// spare; false when it is not kept, and the caller frees it.
bool KeepSpare(void* block, size_t size) noexcept;

// For the trimmer: how often the spare was taken so far, whether one is
// held, and giving it back.
uint64_t SpareTakes() noexcept;
bool SpareHeld() noexcept;
void FreeSpare() noexcept;
// Holds the spare's lock across a fork, so that the child gets it free.
void HoldSpareForFork() noexcept;
void LetGoSpareAfterFork() noexcept;

}  // namespace kivxml::internal

#endif
