#include "common/page_source.h"

#include "common/memory.h"
#include "common/poison.h"

namespace kivxml::internal {

namespace {

// Until its source lets go of it, a frame's count holds kBias less the
// blocks given back; letting go takes off kBias less the blocks taken, so
// no atomic step is needed per block carved.
constexpr size_t kBias = size_t{1} << 30;
// Blocks start past the frame's header.
constexpr size_t kFirstBlock =
    (sizeof(FrameHeader) + sizeof(void*) - 1) & ~(sizeof(void*) - 1);

static_assert(PageSource::kLargestPaged + kFirstBlock <= PageSource::kFrame,
              "a largest block fits a frame after its header");
static_assert(kBias > PageSource::kFrame / sizeof(void*),
              "the bias exceeds any frame's block count");

// True when the frame went back.
bool Drop(FrameHeader* frame, size_t count) {
  if (frame->live.fetch_sub(count, std::memory_order_acq_rel) != count) {
    return false;
  }
  GiveBackFrame(frame);
  return true;
}

size_t g_directBytes = kDirectBytes;

}  // namespace

size_t PageSource::DirectBound() noexcept {
  return g_directBytes;
}

void SetDirectBytesForTesting(size_t bytes) noexcept {
  g_directBytes = bytes;
}

Block PageSource::Take(size_t size) noexcept {
  if (!WouldPage(size)) {
    if (size <= kLargestPaged) direct_ += size;
    return Block{Allocate(size), false};
  }
  size = size == 0 ? kAlign : Rounded(size);
  if (size > static_cast<size_t>(end_ - next_) && !NextFrame()) {
    return Block{nullptr, false};
  }
  void* block = next_;
  UnpoisonBytes(block, size);
  next_ += size;
  ++taken_;
  return Block{block, true};
}

bool PageSource::NextFrame() noexcept {
  FrameHeader* frame = TakeFrame();
  if (frame == nullptr) return false;
  Close();
  frame->live.store(kBias, std::memory_order_relaxed);
  frame_ = frame;
  next_ = reinterpret_cast<char*>(frame) + kFirstBlock;
  end_ = reinterpret_cast<char*>(frame) + kFrame;
  PoisonBytes(next_, static_cast<size_t>(end_ - next_));
  return true;
}

void PageSource::Close() noexcept {
  if (frame_ == nullptr) return;
  // The bytes not carved are left poisoned: no block of this source will
  // reach them any more.
  if (Drop(frame_, kBias - taken_)) SettleFrames();
  frame_ = nullptr;
  next_ = end_ = nullptr;
  taken_ = 0;
}

void ReturnBlock(void* block) noexcept {
  if (Drop(PageOf(block), 1)) SettleFrames();
}

void ReturnBatch::Flush() noexcept {
  if (count_ > 0) Drop(page_, count_);
  page_ = nullptr;
  count_ = 0;
}

}  // namespace kivxml::internal
