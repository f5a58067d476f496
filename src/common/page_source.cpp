#include "common/page_source.h"

#include <cstring>
#include <new>

#include "common/memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define KIVXML_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVXML_ASAN 1
#endif
#endif
#if defined(KIVXML_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace kivxml {

// At the start of a page's allocation. Until its source lets go of it, the
// count holds kBias less the blocks given back; letting go takes off kBias
// less the blocks taken, so no atomic step is needed per block carved.
struct PageHeader {
  std::atomic<uint32_t> live;
  size_t size;  // of the allocation, for Free
};

namespace {

constexpr uint32_t kBias = uint32_t{1} << 30;
// Page sizes in frames: the first pages are small, so that a document just
// past the direct bytes takes little more than it needs.
constexpr size_t kFirstFrames = 4;
constexpr size_t kMostFrames = 32;

static_assert((PageSource::kFrame & (PageSource::kFrame - 1)) == 0,
              "frames are a power of two");
static_assert(PageSource::kLargestPaged + sizeof(void*) <= PageSource::kFrame,
              "a largest block fits a frame after its page pointer");
static_assert(kBias > kMostFrames * PageSource::kFrame / sizeof(void*),
              "the bias exceeds any page's block count");

// Under AddressSanitizer the bytes of a page that are not yet carved are
// poisoned, so that a block overrunning into them is caught as it would be
// between two heap blocks.
void Poison(const void* bytes, size_t size) {
#if defined(KIVXML_ASAN)
  ASAN_POISON_MEMORY_REGION(bytes, size);
#else
  (void)bytes;
  (void)size;
#endif
}
void Unpoison(const void* bytes, size_t size) {
#if defined(KIVXML_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(bytes, size);
#else
  (void)bytes;
  (void)size;
#endif
}

void Drop(PageHeader* page, uint32_t count) {
  if (page->live.fetch_sub(count, std::memory_order_acq_rel) == count) {
    const size_t size = page->size;
    page->~PageHeader();
    Unpoison(page, size);
    Free(page, size);
  }
}

size_t g_directBytes = kDirectBytes;

}  // namespace

size_t PageSource::DirectBound() noexcept {
  return g_directBytes;
}

void SetDirectBytesForTesting(size_t bytes) noexcept {
  g_directBytes = bytes;
}

void* PageSource::Take(size_t size, bool* paged) noexcept {
  if (size > kLargestPaged || direct_ < directBound_) {
    if (size <= kLargestPaged) direct_ += size;
    *paged = false;
    return Allocate(size);
  }
  size = size == 0 ? kAlign : Rounded(size);
  for (;;) {
    if (size <= static_cast<size_t>(frameEnd_ - next_)) {
      void* block = next_;
      Unpoison(block, size);
      next_ += size;
      ++taken_;
      *paged = true;
      return block;
    }
    if (frameEnd_ != pageEnd_) {
      // On into the page's next frame, which starts with the page pointer.
      char* frame = frameEnd_;
      Unpoison(frame, sizeof page_);
      std::memcpy(frame, &page_, sizeof page_);
      next_ = frame + kAlign;
      frameEnd_ = static_cast<size_t>(pageEnd_ - frame) > kFrame
                      ? frame + kFrame
                      : pageEnd_;
      continue;
    }
    if (!NextPage()) return nullptr;
  }
}

bool PageSource::NextPage() noexcept {
  size_t frames = kFirstFrames << (pages_ < 3 ? pages_ : 3);
  if (frames > kMostFrames) frames = kMostFrames;
  const size_t size = frames * kFrame;
  void* block = Allocate(size);
  if (block == nullptr) return false;
  Close();
  ++pages_;
  auto* page = new (block) PageHeader();
  page->live.store(kBias, std::memory_order_relaxed);
  page->size = size;
  page_ = page;
  // Blocks start at the first frame boundary past the header; the bytes
  // before it are never touched.
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first =
      (start + sizeof(PageHeader) + kFrame - 1) & ~uintptr_t{kFrame - 1};
  pageEnd_ = static_cast<char*>(block) + size;
  next_ = frameEnd_ = reinterpret_cast<char*>(first);
  Poison(next_, static_cast<size_t>(pageEnd_ - next_));
  return true;
}

void PageSource::Close() noexcept {
  if (page_ == nullptr) return;
  Drop(page_, kBias - taken_);
  page_ = nullptr;
  next_ = frameEnd_ = pageEnd_ = nullptr;
  taken_ = 0;
}

void ReleaseBlock(void* block) noexcept {
  Drop(PageOf(block), 1);
}

void ReleaseBatch::Flush() noexcept {
  if (count_ > 0) Drop(page_, count_);
  page_ = nullptr;
  count_ = 0;
}

}  // namespace kivxml
