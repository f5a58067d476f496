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
    (sizeof(SourceFrame) + sizeof(void*) - 1) & ~(sizeof(void*) - 1);

static_assert(PageSource::kLargestPaged + kFirstBlock <= PageSource::kFrame,
              "a largest block fits a frame after its header");
static_assert(PageSource::kGroupedBytes <= PageSource::kStringRun &&
                  PageSource::kStringRun % sizeof(void*) == 0,
              "a run holds a grouped string and leaves the next block aligned");
// A string's block may be a single byte.
static_assert(kBias > PageSource::kFrame,
              "the bias exceeds any frame's block count");

// True when the frame went back.
bool Drop(SourceFrame* frame, size_t count) {
  if (frame->live.fetch_sub(count, std::memory_order_acq_rel) != count) {
    return false;
  }
  GiveBackFrame(&frame->pool);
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

// The records of one tree whose own blocks the frames do not cover (they
// are freed one by one when the set goes) and the roots of subtrees from
// elsewhere hung into it: an open-addressing table of addresses, linear
// probing, at most half full.
struct ListedTable {
  const void** slots = nullptr;
  size_t room = 0;  // a power of two, or 0
  size_t count = 0;
};

// The frames of one tree (chained through their headers, each of which
// points here while the set is whole) and what the tree holds outside them.
// The source holds it until Close (`sealed`), the tree while it is whole;
// whichever lets go last frees it. Both happen on the thread that has the
// tree: a parse hands its tree out only after Close.
struct FrameSet {
  SourceFrame* frames = nullptr;
  size_t frameCount = 0;
  const void* first = nullptr;
  ListedTable listed;
  bool sealed = false;
  bool ended = false;
};

namespace {

thread_local FrameSet* t_returningFor = nullptr;

// The most records a whole set lists, per frame and in any case.
constexpr size_t kListedPerFrame = 2;
constexpr size_t kListedAlways = 64;

size_t SlotOf(const void* entry, size_t room) {
  // Blocks are pointer-aligned: the low bits say nothing.
  const uint64_t bits = reinterpret_cast<uintptr_t>(entry) >> 3;
  return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20) & (room - 1);
}

void FreeListed(FrameSet* set) {
  Free(set->listed.slots, sizeof(const void*) * set->listed.room);
  set->listed = ListedTable{};
}

void DestroySet(FrameSet* set) {
  FreeListed(set);
  set->~FrameSet();
  Free(set, sizeof(FrameSet));
}

// Puts `entry` (not yet in it) into a table with room for it.
void Place(ListedTable& table, const void* entry) {
  size_t i = SlotOf(entry, table.room);
  while (table.slots[i] != nullptr) i = (i + 1) & (table.room - 1);
  table.slots[i] = entry;
  ++table.count;
}

bool GrowListed(ListedTable& table) {
  const size_t room = table.room == 0 ? 16 : table.room * 2;
  if (room > SIZE_MAX / sizeof(const void*)) return false;
  auto* slots = static_cast<const void**>(Allocate(sizeof(const void*) * room));
  if (slots == nullptr) return false;
  for (size_t i = 0; i < room; ++i) slots[i] = nullptr;
  ListedTable grown{slots, room, 0};
  for (size_t i = 0; i < table.room; ++i) {
    if (table.slots[i] != nullptr) Place(grown, table.slots[i]);
  }
  Free(table.slots, sizeof(const void*) * table.room);
  table = grown;
  return true;
}

// The slot holding `entry`, or room when it is not listed.
size_t Find(const ListedTable& table, const void* entry) {
  if (table.count == 0) return table.room;
  for (size_t i = SlotOf(entry, table.room);; i = (i + 1) & (table.room - 1)) {
    if (table.slots[i] == entry) return i;
    if (table.slots[i] == nullptr) return table.room;
  }
}

}  // namespace

bool ListInSet(FrameSet* set, const void* entry) noexcept {
  ListedTable& table = set->listed;
  if (Find(table, entry) != table.room) return true;
  // Listed records are visited in no order, each a cache miss and a free of
  // its own: past a few per frame the walk, which meets records in memory
  // order, costs less. Measured on a 50 MB records tree with every n-th
  // child of the root edited: 4 per frame freed in about the walk's time,
  // so the bound is half that.
  if (table.count >= kListedPerFrame * set->frameCount + kListedAlways) {
    return false;
  }
  if ((table.count + 1) * 2 > table.room && !GrowListed(table)) return false;
  Place(table, entry);
  return true;
}

bool ListedInSet(const FrameSet* set, const void* entry) noexcept {
  return Find(set->listed, entry) != set->listed.room;
}

void UnlistFromSet(FrameSet* set, const void* entry) noexcept {
  ListedTable& table = set->listed;
  size_t hole = Find(table, entry);
  if (hole == table.room) return;
  // Backward shift: every later entry of the run that may move into the
  // hole does, so that no search stops early.
  const size_t mask = table.room - 1;
  for (size_t i = (hole + 1) & mask; table.slots[i] != nullptr;
       i = (i + 1) & mask) {
    const size_t home = SlotOf(table.slots[i], table.room);
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      table.slots[hole] = table.slots[i];
      hole = i;
    }
  }
  table.slots[hole] = nullptr;
  --table.count;
}

void ForEachListed(const FrameSet* set, void (*visit)(const void*, void*),
                   void* context) noexcept {
  const ListedTable& table = set->listed;
  for (size_t i = 0; i < table.room; ++i) {
    if (table.slots[i] != nullptr) visit(table.slots[i], context);
  }
}

bool IsWholeRootOf(const FrameSet* set, const void* root) noexcept {
  return set->first == root && set->sealed && !set->ended;
}

void EndSet(FrameSet* set) noexcept {
  for (SourceFrame* frame = set->frames; frame != nullptr;) {
    SourceFrame* next = frame->nextInSet;
    frame->set.store(nullptr, std::memory_order_relaxed);
    // The set's own hold on the frame.
    Drop(frame, 1);
    frame = next;
  }
  set->frames = nullptr;
  FreeListed(set);
  set->ended = true;
  if (set->sealed) DestroySet(set);
  SettleFrames();
}

void FreeWholeSet(FrameSet* set) noexcept {
  for (SourceFrame* frame = set->frames; frame != nullptr;) {
    SourceFrame* next = frame->nextInSet;
    frame->set.store(nullptr, std::memory_order_relaxed);
    Drop(frame, size_t{frame->carved} + 1);
    frame = next;
  }
  DestroySet(set);
  SettleFrames();
}

ReturnsForSet::ReturnsForSet(FrameSet* set) noexcept
    : previous_(t_returningFor) {
  t_returningFor = set;
}

ReturnsForSet::~ReturnsForSet() {
  t_returningFor = previous_;
}

size_t PageSource::DirectBound() noexcept {
  return g_directBytes;
}

void SetDirectBytesForTesting(size_t bytes) noexcept {
  g_directBytes = bytes;
}

void PageSource::GatherAsOneSet() noexcept {
  if (gathered_ || room_.frame != nullptr || direct_ > 0) return;
  // A bound the tests raised keeps the source out of frames.
  if (directBound_ > kDirectBytes) return;
  gathered_ = true;
  void* block = Allocate(sizeof(FrameSet));
  if (block == nullptr) return;
  set_ = new (block) FrameSet();
  directBound_ = 0;
}

FrameSet* PageSource::Gathering() const noexcept {
  return set_ != nullptr && !set_->ended ? set_ : nullptr;
}

void PageSource::EndSet() noexcept {
  if (set_ != nullptr && !set_->ended) kivxml::internal::EndSet(set_);
}

Block PageSource::TakeElsewhere(size_t size) noexcept {
  const bool gathering = set_ != nullptr && !set_->ended;
  if (!WouldPage(size)) {
    if (size <= kLargestPaged) direct_ += size;
    void* block = Allocate(size);
    // The root must be a paged block for the set to be found from it. Any
    // later block from Allocate is its record's to list (ListInSet).
    if (gathering && block != nullptr && set_->first == nullptr) EndSet();
    return Block{block, false};
  }
  size = size == 0 ? kAlign : Rounded(size);
  // The spare's gap first, while the block fits it: it is used up to less
  // than the smallest block before a third frame is opened.
  Room* room = size <= spare_.Gap() ? &spare_ : &room_;
  if (size > room->Gap()) {
    if (!NextFrame()) return Block{nullptr, false};
    room = &room_;
  }
  char* block = room->next;
  room->next += size;
  UnpoisonBytes(block, size);
  ++room->taken;
  if (gathering && set_->first == nullptr) set_->first = block;
  return Block{block, true};
}

Block PageSource::TakeBytes(size_t size) noexcept {
  // A long string's padding is little beside it: it lies among the
  // records.
  if (size > kGroupedBytes || !WouldPage(size)) return Take(size);
  if (size == 0) size = 1;
  Room* room = size <= spare_.RunGap() ? &spare_ : &room_;
  if (size > room->RunGap()) {
    // A run for this string and the next ones, cut from the current frame
    // like any block, so that the strings lie a few records before those
    // that read them.
    room = &room_;
    if (size > room_.Gap() && !NextFrame()) return Block{nullptr, false};
    const size_t run = room_.Gap() < kStringRun ? room_.Gap() : kStringRun;
    room_.run = room_.next;
    room_.runEnd = room_.next + run;
    room_.next += run;
  }
  char* block = room->run;
  room->run += size;
  UnpoisonBytes(block, size);
  ++room->taken;
  if (set_ != nullptr && !set_->ended && set_->first == nullptr) {
    set_->first = block;
  }
  return Block{block, true};
}

bool PageSource::NextFrame() noexcept {
  FrameHeader* header = TakeFrame();
  if (header == nullptr) return false;
  // Of the frame left and the spare, the one with more room (its gap and
  // what is left of its run) stays the spare; the other is let go.
  if (room_.Gap() + room_.RunGap() > spare_.Gap() + spare_.RunGap()) {
    const Room current = room_;
    room_ = spare_;
    spare_ = current;
  }
  ReleaseFrame(room_);
  Begin(header, room_);
  return true;
}

void PageSource::Begin(FrameHeader* header, Room& room) noexcept {
  // The source's part of the header lies past the pool's, in bytes the pool
  // leaves poisoned.
  UnpoisonBytes(header + 1, sizeof(SourceFrame) - sizeof(FrameHeader));
  auto* frame = reinterpret_cast<SourceFrame*>(header);
  new (&frame->live) std::atomic<size_t>(kBias);
  new (&frame->set) std::atomic<FrameSet*>(nullptr);
  frame->carved = 0;
  frame->nextInSet = nullptr;
  if (set_ != nullptr && !set_->ended) {
    // The set holds the frame (one count) until it ends or goes whole, so
    // that a frame whose blocks all went back one by one stays chained.
    frame->live.fetch_add(1, std::memory_order_relaxed);
    frame->set.store(set_, std::memory_order_relaxed);
    frame->nextInSet = set_->frames;
    set_->frames = frame;
    ++set_->frameCount;
  } else {
    frame->set.store(nullptr, std::memory_order_relaxed);
  }
  room.frame = frame;
  room.next = reinterpret_cast<char*>(frame) + kFirstBlock;
  room.end = reinterpret_cast<char*>(frame) + kFrame;
  room.run = room.runEnd = nullptr;
  PoisonBytes(room.next, room.Gap());
}

void PageSource::Close() noexcept {
  ReleaseFrame(room_);
  ReleaseFrame(spare_);
  if (set_ == nullptr) return;
  set_->sealed = true;
  // A set no block went to has no tree to free it.
  if (set_->ended || set_->first == nullptr) DestroySet(set_);
  set_ = nullptr;
}

void PageSource::ReleaseFrame(Room& room) noexcept {
  if (room.frame == nullptr) return;
  // What a whole set's free takes off again: the blocks carved here, less
  // those its records gave back one by one (counted down as they went).
  room.frame->carved += room.taken;
  // The bytes not carved are left poisoned: no block of this source will
  // reach them any more.
  if (Drop(room.frame, kBias - room.taken)) SettleFrames();
  room = Room{};
}

void ReturnBlock(void* block) noexcept {
  SourceFrame* frame = PageOf(block);
  // A block of a whole set's record: the set's free no longer takes it off.
  // Only that record's own thread changes it, as it does the set.
  FrameSet* set = t_returningFor;
  if (set != nullptr && frame->set.load(std::memory_order_relaxed) == set) {
    --frame->carved;
  }
  if (Drop(frame, 1)) SettleFrames();
}

void ReturnBatch::Flush() noexcept {
  if (count_ > 0 && dropping_) Drop(page_, count_);
  page_ = nullptr;
  count_ = 0;
}

}  // namespace kivxml::internal
