#ifndef KIVXML_MEMORY_PAGE_SOURCE_H
#define KIVXML_MEMORY_PAGE_SOURCE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "memory/frame_pool.h"
#include "memory/poison.h"

namespace kivxml::internal {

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
// Only final-size blocks are carved: records with their attribute room,
// exact child lists, and names and values assigned once. Strings of up to
// kGroupedBytes are carved byte-exact, one after the other, from runs of
// kStringRun bytes cut from the frame as any block is, so that none is
// padded to a pointer's size (on records of 50 MB that padding was 0.7
// bytes an element) and each lies a few records before the one that reads
// it; longer strings lie among the records. When a block fits the current
// frame no more, the frame with the most room left stays open beside the
// new one and takes every later block that fits it, so that a frame's gap
// is not left empty because one record did not fit there (on those records
// the gaps were 0.47 bytes an element). Blocks over kLargestPaged and the
// first kDirectBytes of every source come from Allocate, so a small
// document or copy costs what it did without frames; every block made later
// (the edits after a parse) comes from Allocate too, and a change that needs
// more room moves a block out of its frame.
//
// A source that gathers a set (GatherAsOneSet, before its first block) takes
// every block from frames, the first one included: the frames are then what
// the tree holds, and the tree's root frees it frame by frame without
// reading a record. The set stays whole through the tree's changes, each of
// which keeps its bookkeeping on the way (the tree's records do it through
// the calls below, in the same step as the change):
// - a record that holds blocks from Allocate (an edit's, a cache, an
//   index, a block over kLargestPaged) is listed, and the set's free gives
//   those back (ListInSet);
// - a block a record of the set gives back early comes off its frame's
//   count of carved blocks, so the set's free does not take it off again
//   (ReturnsForSet);
// - a subtree that leaves the set takes its blocks out of it at a cost
//   proportional to its own size, so that they go back on their own
//   (DisownBlock); one that joins it from elsewhere is listed, and the set's
//   free hands it back to be freed as a tree of its own.
// Only a part of the tree freed on its own (a failed parse's) or memory
// running out for that bookkeeping ends the set (EndSet); the tree is then
// freed record by record as any other. A copy that shares
// strings with the tree leaves the set whole: each frame counts the copy's
// blocks, and FreeWholeSet takes off only the tree's own, so a frame with
// shared strings stays until the copy lets them go.
//
// The owner of a block keeps one bit that says the block is in a frame and
// goes back through ReturnBlock (or a ReturnBatch), not through Free. Each
// owner draws its bits beside its own fields: XMLTag's in its lists' owner's
// marks (tree/xml_tag.h), ByteString's size and capacity words
// (common/byte_string.h), CompactArray's capacity and size words
// (common/compact_array.h).

struct FrameSet;

// A frame a source carves: the pool's header, then the source's part. The
// count is as wide as a pointer: each deep copy that shares a block counts
// it once more, and every such count stands for a string of 16 bytes
// somewhere in memory.
struct SourceFrame {
  FrameHeader pool;
  // Live blocks (page_source.cpp), atomically.
  std::atomic<size_t> live;
  // The set of frames whose tree may be freed in one go, null when there is
  // none; the next frame of that set; and the blocks the source carved here
  // that the set's free takes off.
  std::atomic<FrameSet*> set;
  SourceFrame* nextInSet;
  uint32_t carved;
};

// A block from PageSource::Take: where it is, and whether it is in a frame
// (then it goes back through ReturnBlock; otherwise through Free with its
// size). Null `at` when memory ran out.
struct Block {
  void* at;
  bool paged;
};

class PageSource {
 public:
  // The frame: the alignment at which a block finds its frame's header.
  static constexpr size_t kFrame = kFrameSize;
  // Larger blocks are not worth a frame's room: Take answers them from
  // Allocate (as it does all blocks while the source is small).
  static constexpr size_t kLargestPaged = size_t{4} << 10;

  PageSource() noexcept = default;
  ~PageSource() { Close(); }
  PageSource(const PageSource&) = delete;
  PageSource& operator=(const PageSource&) = delete;

  // A block of `size` bytes, aligned for a pointer; null when memory runs
  // out. Inline for the common case of a block that fits the current frame
  // and not the spare: once a frame is open the source is past its direct
  // bytes, and the set being gathered has its first block.
  Block Take(size_t size) noexcept {
    const size_t rounded = Rounded(size);
    if (size - 1 < kLargestPaged && rounded <= room_.Gap() &&
        rounded > spare_.Gap()) {
      char* block = room_.next;
      room_.next += rounded;
      ++room_.taken;
      UnpoisonBytes(block, rounded);
      return Block{block, true};
    }
    return TakeElsewhere(size);
  }
  // A block of `size` bytes with no alignment (a string's); null when memory
  // runs out.
  Block TakeBytes(size_t size) noexcept;
  // Strings up to this size are grouped in runs (TakeBytes).
  static constexpr size_t kGroupedBytes = 64;
  static constexpr size_t kStringRun = 256;
  // Whether Take(size) would carve the block from a frame.
  bool WouldPage(size_t size) const noexcept {
    return size <= kLargestPaged && direct_ >= directBound_;
  }
  // Gives up the current frame: it goes back once its blocks have. Take may
  // still be called afterwards, for blocks outside any set.
  void Close() noexcept;

  // From the first block on, every block of this source belongs to one set
  // that its first block (the tree's root) may free whole: no block comes
  // from Allocate for the source's first bytes. Without effect once a block
  // was taken, on a second call, or when memory runs out (the tree is then
  // freed record by record). Close ends the gathering.
  void GatherAsOneSet() noexcept;
  // The set this source gathers, while it is whole.
  FrameSet* Gathering() const noexcept;
  // Ends the set being gathered, if any: a block of the tree is not the
  // set's.
  void EndSet() noexcept;

  // The bytes a new source answers from Allocate before its first frame:
  // kDirectBytes, the bound the tests set, or 0 in fuzz builds. A parse whose
  // first piece reaches it gathers its tree as one set.
  static size_t DirectBound() noexcept;

  // The room Take gives a block of `size`.
  static size_t Rounded(size_t size) noexcept {
    return (size + kAlign - 1) & ~(kAlign - 1);
  }

 private:
  static constexpr size_t kAlign = sizeof(void*);

  // A frame being carved from its low end up, and the run of short strings
  // open in it.
  struct Room {
    SourceFrame* frame = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    char* run = nullptr;
    char* runEnd = nullptr;
    // Blocks taken from the frame, added to its count when it is let go.
    uint32_t taken = 0;

    size_t Gap() const noexcept { return static_cast<size_t>(end - next); }
    size_t RunGap() const noexcept { return static_cast<size_t>(runEnd - run); }
  };

  // Take's other cases: from Allocate, from the spare, or from a new frame.
  Block TakeElsewhere(size_t size) noexcept;
  // Opens a new frame as the current one; of the two open before, the one
  // with more room stays as the spare. False when memory runs out.
  bool NextFrame() noexcept;
  // Sets up a frame's header (in the set being gathered, if any) and makes
  // it `room`'s, with no run open.
  void Begin(FrameHeader* header, Room& room) noexcept;
  // Lets go of a frame, which goes back once its blocks have.
  void ReleaseFrame(Room& room) noexcept;

  // The frame opened last, and the one kept for the blocks that still fit
  // its gap (its frame null when there is none).
  Room room_;
  Room spare_;
  FrameSet* set_ = nullptr;
  // GatherAsOneSet was called: once per source.
  bool gathered_ = false;
  size_t direct_ = 0;
  size_t directBound_ = DirectBound();
};

// Bytes a source hands out from Allocate before it takes its first frame: a
// small document or copy costs no more than it did without pages.
constexpr size_t kDirectBytes = size_t{16} << 10;
// For the white-box tests: another bound in place of kDirectBytes (0: every
// source takes frames at once), for sources created afterwards. Set it while
// no other thread uses the library.
void SetDirectBytesForTesting(size_t bytes) noexcept;

// The frame a block from Take lives in.
inline SourceFrame* PageOf(const void* block) noexcept {
  return reinterpret_cast<SourceFrame*>(reinterpret_cast<uintptr_t>(block) &
                                        ~uintptr_t{PageSource::kFrame - 1});
}

// Gives back a block Take answered as paged.
void ReturnBlock(void* block) noexcept;

// A whole set's bookkeeping, all of it on the thread that has the tree
// (calls on one tree do not overlap, and the set's frames hold only that
// tree's own blocks besides the ones copies share and subtrees taken out
// count once more):
//
// - The frame of `block` while its set is whole; costs one load.
inline FrameSet* SetOf(const void* block) noexcept {
  return PageOf(block)->set.load(std::memory_order_relaxed);
}
// - Lists an entry of the tree's (a record that holds blocks from Allocate,
//   or the root of a subtree from elsewhere): the set's free hands it back
//   through ForEachListed. False when memory runs out, or when the set
//   lists so many that the walk would free the tree for less (the caller
//   then ends the set); listing twice lists once.
bool ListInSet(FrameSet* set, const void* entry) noexcept;
bool ListedInSet(const FrameSet* set, const void* entry) noexcept;
void UnlistFromSet(FrameSet* set, const void* entry) noexcept;
void ForEachListed(const FrameSet* set, void (*visit)(const void*, void*),
                   void* context) noexcept;
// - A block of a record that leaves the set (a subtree taken out): the set
//   no longer takes it off its frame, it goes back on its own.
inline void DisownBlock(const void* block) noexcept {
  --PageOf(block)->carved;
}
// - While one lives, ReturnBlock of a block in `set`'s frames is a block of
//   one of its records given back early: the set's free no longer takes it
//   off. Null: plain returns (nested scopes restore the outer one).
class ReturnsForSet {
 public:
  explicit ReturnsForSet(FrameSet* set) noexcept;
  ~ReturnsForSet();
  ReturnsForSet(const ReturnsForSet&) = delete;
  ReturnsForSet& operator=(const ReturnsForSet&) = delete;

 private:
  FrameSet* previous_;
};
// - Whether `root` is the first block of `set`, gathered to its end and
//   still whole: FreeWholeSet may then give the tree back.
bool IsWholeRootOf(const FrameSet* set, const void* root) noexcept;
// - Ends the set: from then on its tree is freed record by record.
void EndSet(FrameSet* set) noexcept;
// - Gives back every frame of a whole set, less the blocks copies and
//   subtrees taken out still hold (their frames go when those do). No
//   record is read: the caller has freed the listed entries first.
void FreeWholeSet(FrameSet* set) noexcept;

// Gives back many blocks of a teardown with one atomic step per run of
// blocks in the same frame (tree order is mostly carving order).
class ReturnBatch {
 public:
  ReturnBatch() noexcept = default;
  // With `dropping` false the blocks are only forgotten: their frames go
  // whole (FreeWholeSet).
  explicit ReturnBatch(bool dropping) noexcept : dropping_(dropping) {}
  ~ReturnBatch() {
    Flush();
    SettleFrames();
  }
  ReturnBatch(const ReturnBatch&) = delete;
  ReturnBatch& operator=(const ReturnBatch&) = delete;

  void Add(void* block) noexcept {
    SourceFrame* page = PageOf(block);
    if (page != page_) {
      Flush();
      page_ = page;
    }
    ++count_;
  }
  void Flush() noexcept;

 private:
  SourceFrame* page_ = nullptr;
  uint32_t count_ = 0;
  bool dropping_ = true;
};

// Counts the blocks a deep copy shares with its source (strings in frames,
// which are never written), with one atomic step per run of blocks in the
// same frame. The source keeps every such frame alive while the copy is
// made; Flush before any shared block may go back.
class ShareBatch {
 public:
  ShareBatch() noexcept = default;
  ~ShareBatch() { Flush(); }
  ShareBatch(const ShareBatch&) = delete;
  ShareBatch& operator=(const ShareBatch&) = delete;

  void Share(const void* block) noexcept {
    SourceFrame* page = PageOf(block);
    if (page != page_) {
      Flush();
      page_ = page;
    }
    ++count_;
  }
  void Flush() noexcept {
    if (count_ > 0) page_->live.fetch_add(count_, std::memory_order_relaxed);
    page_ = nullptr;
    count_ = 0;
  }

 private:
  SourceFrame* page_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace kivxml::internal

#endif
