#ifndef KIVXML_COMMON_PAGE_SOURCE_H
#define KIVXML_COMMON_PAGE_SOURCE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/frame_pool.h"

namespace kivxml {

// Blocks carved from frames by bumping a pointer, for the records, strings
// and lists one parse or one copy makes in a row. It saves the allocator's
// per-block header and call, and above all the memory touched: blocks of one
// tree lie side by side, exactly sized.
//
// A frame (frame_pool.h) is kFrame bytes at a kFrame-aligned address and
// starts with its header, so a block finds its frame by masking its own
// address. The frame counts its live blocks atomically, since the blocks of
// one frame may end up in trees that are freed on different threads (a
// moved subtree keeps its frame alive after its first tree is gone). The
// frame goes back to the pool when its last block does, on its own: a block
// kept from a large tree holds one frame.
//
// A block's owner keeps a flag that says the block lives in a frame and has
// to go back through ReleaseBlock; every block the library makes later (the
// edits after a parse) comes from Allocate as before.

class PageSource {
 public:
  // The frame: the alignment a block's page pointer is found at.
  static constexpr size_t kFrame = kFrameSize;
  // Larger blocks are not worth a page's room: Take answers them from
  // Allocate (as it does all blocks while the source is small).
  static constexpr size_t kLargestPaged = size_t{4} << 10;

  PageSource() noexcept = default;
  ~PageSource() { Close(); }
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;

  // A block of `size` bytes, aligned for a pointer, or null when memory runs
  // out. `*paged` tells where it came from: true, it goes back through
  // ReleaseBlock; false, through Free with `size`.
  void* Take(size_t size, bool* paged) noexcept;
  // Gives up the current frame: it goes back once its blocks have. Take may
  // still be called afterwards.
  void Close() noexcept;

  // The room Take would give a block of `size`, so that a string may use
  // the padding as capacity.
  static size_t Rounded(size_t size) noexcept {
    return (size + kAlign - 1) & ~(kAlign - 1);
  }

 private:
  static constexpr size_t kAlign = sizeof(void*);

  bool NextFrame() noexcept;

  FrameHeader* frame_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  // Blocks taken from the current frame, added to its count when it is let
  // go.
  uint32_t taken_ = 0;
  size_t direct_ = 0;
  size_t directBound_ = DirectBound();

  static size_t DirectBound() noexcept;
};

// Bytes a source hands out from Allocate before it takes its first page: a
// small document or copy costs no more than it did without pages.
constexpr size_t kDirectBytes = size_t{16} << 10;
// For the white-box tests: another bound in place of kDirectBytes (0: every
// source takes pages at once), for sources created afterwards. Set it while
// no other thread uses the library.
void SetDirectBytesForTesting(size_t bytes) noexcept;

// The frame a block from Take lives in.
inline FrameHeader* PageOf(const void* block) noexcept {
  return reinterpret_cast<FrameHeader*>(reinterpret_cast<uintptr_t>(block) &
                                        ~uintptr_t{PageSource::kFrame - 1});
}

// Gives back a block Take answered with `*paged` true.
void ReleaseBlock(void* block) noexcept;

// Gives back many blocks of a teardown with one atomic step per run of
// blocks in the same frame (tree order is mostly carving order).
class ReleaseBatch {
 public:
  ReleaseBatch() noexcept = default;
  ~ReleaseBatch() { Flush(); }
  ReleaseBatch(const ReleaseBatch&) = delete;
  ReleaseBatch& operator=(const ReleaseBatch&) = delete;

  void Release(void* block) noexcept {
    FrameHeader* page = PageOf(block);
    if (page != page_) {
      Flush();
      page_ = page;
    }
    ++count_;
  }
  void Flush() noexcept;

 private:
  FrameHeader* page_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace kivxml

#endif
