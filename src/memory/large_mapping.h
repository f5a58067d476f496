#ifndef KIVXML_MEMORY_LARGE_MAPPING_H
#define KIVXML_MEMORY_LARGE_MAPPING_H

#include <cstddef>

namespace kivxml::internal {

// The memory of every block of kLargeFrom bytes or more (the output of a
// large write, a long value, a root's text cache). Where the system lets a
// library choose its pages, it is a mapping of its own, 2 MiB-aligned, so
// that a block the caller fills whole can be faulted in at once
// (MapLargeFilled) instead of one fault per 4 KiB page: the page faults of
// a fresh write of 50 MB were most of its time. malloc maps blocks this
// large anyway, one page at a time. Elsewhere, and in the sanitizers'
// builds, it is malloc's: the address checker checks only its own heap's
// blocks, and under the thread checker a forked child hung, in 1 of 400
// forks, while a thread of the parent mapped and unmapped 5 MiB values.
constexpr size_t kLargeFrom = size_t{4} << 20;

// A block of `size` (kLargeFrom or more) bytes, or null when memory runs
// out. Its pages come in as they are touched.
void* MapLarge(size_t size) noexcept;
// The same for a block the caller writes whole at once: its pages come in
// together, as large pages where the system has them to spare.
void* MapLargeFilled(size_t size) noexcept;
// Gives back a block of either, with the size it was asked for.
void UnmapLarge(void* block, size_t size) noexcept;

#if !defined(_WIN32)
// `size` bytes (whole pages) at an `alignment`-aligned start (a power of
// two, a page or more) straight from the system's mapping call, or null
// when memory runs out; given back with munmap.
void* MapAligned(size_t size, size_t alignment) noexcept;
#endif

}  // namespace kivxml::internal

#endif
