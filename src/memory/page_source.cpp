#include "memory/page_source.h"

#include <new>

#include "memory/memory.h"
#include "memory/poison.h"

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

// Fuzz builds take frames from a source's first block, so that every parse
// they make gathers its tree as a set.
#ifdef KIVXML_FRAMES_FROM_FIRST_BLOCK
size_t g_directBytes = 0;
#else
size_t g_directBytes = kDirectBytes;
#endif

}  // namespace

// A block the set's source answered from Allocate, with its size.
struct LargeBlock {
  void* at;
  size_t size;
};

// The frames of one tree (chained through their headers, each of which
// points here while the set is whole) and its listed blocks. The source
// holds it until Close (`sealed`), the tree while it is whole; whichever
// lets go last frees it. Both happen on the thread that has the tree: a
// parse hands its tree out only after Close.
struct FrameSet {
  FrameHeader* frames = nullptr;
  const void* first = nullptr;
  LargeBlock* large = nullptr;
  size_t largeCount = 0;
  size_t largeRoom = 0;
  bool sealed = false;
  bool ended = false;
};

namespace {

void FreeLargeList(FrameSet* set) {
  Free(set->large, sizeof(LargeBlock) * set->largeRoom);
  set->large = nullptr;
  set->largeCount = set->largeRoom = 0;
}

void DestroySet(FrameSet* set) {
  FreeLargeList(set);
  set->~FrameSet();
  Free(set, sizeof(FrameSet));
}

}  // namespace

void EndSet(FrameSet* set) noexcept {
  for (FrameHeader* frame = set->frames; frame != nullptr;
       frame = frame->nextInSet) {
    frame->set.store(nullptr, std::memory_order_relaxed);
  }
  set->frames = nullptr;
  FreeLargeList(set);
  set->ended = true;
  if (set->sealed) DestroySet(set);
}

bool FreedWholeForTesting(const void* root) noexcept {
  const FrameSet* set = PageOf(root)->set.load(std::memory_order_relaxed);
  return set != nullptr && set->first == root && set->sealed;
}

bool FreeWholeSet(const void* root) noexcept {
  FrameSet* set = PageOf(root)->set.load(std::memory_order_relaxed);
  if (set == nullptr || set->first != root || !set->sealed) return false;
  for (FrameHeader* frame = set->frames; frame != nullptr;) {
    FrameHeader* next = frame->nextInSet;
    frame->set.store(nullptr, std::memory_order_relaxed);
    Drop(frame, frame->carved);
    frame = next;
  }
  for (size_t i = 0; i < set->largeCount; ++i) {
    Free(set->large[i].at, set->large[i].size);
  }
  DestroySet(set);
  SettleFrames();
  return true;
}

size_t PageSource::DirectBound() noexcept {
  return g_directBytes;
}

void SetDirectBytesForTesting(size_t bytes) noexcept {
  g_directBytes = bytes;
}

void PageSource::GatherAsOneSet() noexcept {
  if (gathered_ || frame_ != nullptr || direct_ > 0) return;
  // A bound the tests raised keeps the source out of frames.
  if (directBound_ > kDirectBytes) return;
  gathered_ = true;
  void* block = Allocate(sizeof(FrameSet));
  if (block == nullptr) return;
  set_ = new (block) FrameSet();
  directBound_ = 0;
}

void PageSource::EndSet() noexcept {
  if (set_ != nullptr && !set_->ended) kivxml::internal::EndSet(set_);
}

void PageSource::ListLarge(void* block, size_t size) noexcept {
  FrameSet* set = set_;
  if (set->largeCount == set->largeRoom) {
    const size_t room = set->largeRoom == 0 ? 8 : set->largeRoom * 2;
    auto* list = static_cast<LargeBlock*>(Allocate(sizeof(LargeBlock) * room));
    if (list == nullptr) {
      EndSet();
      return;
    }
    if (set->largeCount > 0) {
      std::memcpy(static_cast<void*>(list), set->large,
                  sizeof(LargeBlock) * set->largeCount);
    }
    Free(set->large, sizeof(LargeBlock) * set->largeRoom);
    set->large = list;
    set->largeRoom = room;
  }
  set->large[set->largeCount++] = LargeBlock{block, size};
}

Block PageSource::Take(size_t size) noexcept {
  const bool gathering = set_ != nullptr && !set_->ended;
  if (!WouldPage(size)) {
    if (size <= kLargestPaged) direct_ += size;
    void* block = Allocate(size);
    if (gathering && block != nullptr) {
      // The root must be a paged block for the set to be found from it.
      if (set_->first == nullptr) {
        EndSet();
      } else {
        ListLarge(block, size);
      }
    }
    return Block{block, false};
  }
  size = size == 0 ? kAlign : Rounded(size);
  if (size > static_cast<size_t>(end_ - next_) && !NextFrame()) {
    return Block{nullptr, false};
  }
  void* block = next_;
  UnpoisonBytes(block, size);
  next_ += size;
  ++taken_;
  if (gathering && set_->first == nullptr) set_->first = block;
  return Block{block, true};
}

bool PageSource::NextFrame() noexcept {
  FrameHeader* frame = TakeFrame();
  if (frame == nullptr) return false;
  ReleaseFrame();
  frame->live.store(kBias, std::memory_order_relaxed);
  frame->carved = 0;
  frame->nextInSet = nullptr;
  if (set_ != nullptr && !set_->ended) {
    frame->set.store(set_, std::memory_order_relaxed);
    frame->nextInSet = set_->frames;
    set_->frames = frame;
  } else {
    frame->set.store(nullptr, std::memory_order_relaxed);
  }
  frame_ = frame;
  next_ = reinterpret_cast<char*>(frame) + kFirstBlock;
  end_ = reinterpret_cast<char*>(frame) + kFrame;
  PoisonBytes(next_, static_cast<size_t>(end_ - next_));
  return true;
}

void PageSource::Close() noexcept {
  ReleaseFrame();
  if (set_ == nullptr) return;
  set_->sealed = true;
  // A set no block went to has no tree to free it.
  if (set_->ended || set_->first == nullptr) DestroySet(set_);
  set_ = nullptr;
}

void PageSource::ReleaseFrame() noexcept {
  if (frame_ == nullptr) return;
  // What a whole set's free takes off again: while the set is whole none of
  // these blocks has gone back.
  frame_->carved = taken_;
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
