#ifndef KIVXML_COMMON_PAGE_SOURCE_H
#define KIVXML_COMMON_PAGE_SOURCE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kivxml {

// Blocks carved from large pages by bumping a pointer, for the records,
// strings and lists one parse or one copy makes in a row. It saves the
// allocator's per-block header and call, and above all the memory touched:
// blocks of one tree lie side by side, exactly sized.
//
// A page is one allocation from Allocate. It is cut into frames of kFrame
// bytes at kFrame-aligned addresses, each starting with a pointer to the
// page's header, so that a block finds its page by masking its own address.
// The page counts its live blocks atomically, since the blocks of one page
// may end up in trees that are freed on different threads (a moved subtree
// keeps its page alive after its first tree is gone). The page goes back
// when its last block does.
//
// A block's owner keeps a flag that says the block lives in a page and has
// to go back through ReleaseBlock; every block the library makes later (the
// edits after a parse) comes from Allocate as before.

struct PageHeader;

class PageSource {
 public:
  // The frame: the alignment a block's page pointer is found at.
  static constexpr size_t kFrame = size_t{64} << 10;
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
  // Gives up the current page: it goes back once its blocks have. Take may
  // still be called afterwards.
  void Close() noexcept;

  // The room Take would give a block of `size`, so that a string may use
  // the padding as capacity.
  static size_t Rounded(size_t size) noexcept {
    return (size + kAlign - 1) & ~(kAlign - 1);
  }

 private:
  static constexpr size_t kAlign = sizeof(void*);

  bool NextPage() noexcept;

  PageHeader* page_ = nullptr;
  char* next_ = nullptr;
  char* frameEnd_ = nullptr;
  char* pageEnd_ = nullptr;
  // Blocks taken from the current page, added to its count when it is let go.
  uint32_t taken_ = 0;
  // Pages taken so far: each is twice the one before, up to a bound.
  uint32_t pages_ = 0;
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

// The page a block from Take lives in: the pointer its frame starts with.
inline PageHeader* PageOf(const void* block) noexcept {
  const uintptr_t frame =
      reinterpret_cast<uintptr_t>(block) & ~uintptr_t{PageSource::kFrame - 1};
  PageHeader* page;
  std::memcpy(&page, reinterpret_cast<const void*>(frame), sizeof page);
  return page;
}

// Gives back a block Take answered with `*paged` true.
void ReleaseBlock(void* block) noexcept;

// Gives back many blocks of a teardown with one atomic step per run of
// blocks in the same page (tree order is mostly carving order).
class ReleaseBatch {
 public:
  ReleaseBatch() noexcept = default;
  ~ReleaseBatch() { Flush(); }
  ReleaseBatch(const ReleaseBatch&) = delete;
  ReleaseBatch& operator=(const ReleaseBatch&) = delete;

  void Release(void* block) noexcept {
    PageHeader* page = PageOf(block);
    if (page != page_) {
      Flush();
      page_ = page;
    }
    ++count_;
  }
  void Flush() noexcept;

 private:
  PageHeader* page_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace kivxml

#endif
