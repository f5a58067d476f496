#ifndef KIVXML_TREE_ATTR_LIST_H
#define KIVXML_TREE_ATTR_LIST_H

#include <cstddef>
#include <cstdint>

#include "common/byte_string.h"
#include "common/compact_array.h"

namespace kivxml::internal {

// One attribute: a name and a value, both non-empty once stored in a list.
struct XMLAttr {
  ByteString name;
  ByteString value;
};

class AttrList;

// The index of a wide attribute list: name -> position of the first entry so
// named, an open-addressing table of (hash, position) pairs. Only lists of
// kThreshold entries or more have one, so small elements keep no bytes for
// it; it is exact after every change of the list (the element's operations
// keep it so), and its owner keeps it beside the list.
//
// No entry lies more than kLongestProbe slots past its hash's home while the
// hash is the fast, fixed one: an entry that would is the mark of names made
// to collide, and the table is built again under the process's keyed hash
// (name_hash.h), for good. A lookup goes no further than the longest probe
// any entry took, so neither placing nor finding a name costs more than that
// bound on a table of the fixed hash, whatever the names.
class AttrIndex {
 public:
  // Measured (bench/bench_scaling.cpp): a lookup costs some 21 ns at any
  // width, a scan 32 ns at 16 entries and 46 ns at 24, twice the lookup. A
  // table costs some 20 bytes per entry; below 24 entries the scan is kept,
  // and with it the bytes of every element of up to 23 attributes.
  static constexpr uint32_t kThreshold = 24;
  // Far beyond what plain names reach in a table at most half full.
  static constexpr uint32_t kLongestProbe = 32;

  // An empty table with room for `names` names; null when memory runs out.
  static AttrIndex* Create(uint32_t names) noexcept;
  static void Destroy(AttrIndex* index) noexcept;
  bool HasRoomFor(uint32_t names) const noexcept {
    return names <= Slots() / 2;
  }
  // Fills the table from `list` anew (it must have room); no allocation.
  void Rebuild(const AttrList& list) noexcept;
  // The entry at `position` was appended to `list`.
  void Added(const AttrList& list, uint32_t position) noexcept;
  // Position of the first entry named exactly `name` (length `n`), or -1.
  int64_t Find(const AttrList& list, const char* name, size_t n) const noexcept;

  // For the white-box tests: whether the keyed hash is in use, and the
  // longest probe an entry took.
  bool Keyed() const noexcept { return (shape_ & kKeyedBit) != 0; }
  uint32_t LongestProbe() const noexcept { return shape_ >> kLongestShift; }

 private:
  struct Slot {
    uint32_t hash;
    uint32_t first;  // position + 1; 0: empty
  };
  // The table's size, its hash and its longest probe, in one word, so that
  // an index costs the bytes it did with the size alone.
  static constexpr uint32_t kSizeBits = 0x1f;  // log2 of the slots
  static constexpr uint32_t kKeyedBit = 0x20;
  static constexpr uint32_t kLongestShift = 6;
  // A probe this long or longer is kept as this: a lookup then goes on to
  // an empty slot. Only the keyed hash can get there.
  static constexpr uint32_t kUnbounded = ~uint32_t{0} >> kLongestShift;

  AttrIndex() noexcept = default;
  uint32_t Slots() const noexcept {
    return uint32_t{1} << (shape_ & kSizeBits);
  }
  uint32_t Hash(const char* name, size_t n) const noexcept;
  // Enters the entry at `position`; false when the fixed hash would place
  // it past kLongestProbe.
  bool Place(const AttrList& list, uint32_t position) noexcept;
  Slot* Table() noexcept { return reinterpret_cast<Slot*>(this + 1); }
  const Slot* Table() const noexcept {
    return reinterpret_cast<const Slot*>(this + 1);
  }

  uint32_t shape_ = 0;
};

// An element's attributes, in order; a name may stand more than once.
// String arguments are NUL-terminated, non-null and (where stored) non-empty:
// the element tests that first. Every changing operation leaves the list
// exactly as it was when it returns false (memory ran out, or an index is out
// of range). The element's own attribute operations are defined beside these,
// in attr_list.cpp.
class AttrList {
 public:
  uint32_t size() const noexcept { return items_.size(); }
  const XMLAttr& operator[](uint32_t i) const noexcept { return items_[i]; }
  // Room for `n` entries inside the element's own block.
  void Borrow(void* room, uint32_t n) noexcept { items_.borrow(room, n); }
  // Room for `n` entries of the list's own; false when memory runs out.
  bool Reserve(uint32_t n) noexcept { return items_.reserve(n); }
  // The owner's bit, which no operation of the list changes.
  bool Marked() const noexcept { return items_.marked(); }
  void SetMarked(bool on) noexcept { items_.set_marked(on); }

  // Value of the first entry named `name`, or null; through `index` when
  // there is one.
  const char* Get(const char* name, const AttrIndex* index) const noexcept;
  // Replaces the value of the first entry named `name` (the element appends
  // when there is none); false when there is none or memory runs out.
  bool Replace(int64_t at, const char* value) noexcept;
  // Appends without a search.
  bool Add(const char* name, size_t nameLength, const char* value,
           size_t valueLength) noexcept;
  // Appends NUL-terminated strings into room reserved before, the long
  // ones from `pages`: the entry is built where it stays. The new entry, or
  // null when memory runs out (nothing is added); handing it back spares
  // the caller reading the list's fields just written.
  const XMLAttr* AddParsed(const char* name, const char* value,
                           PageSource& pages) noexcept {
    XMLAttr& entry = items_.emplace_back_reserved();
    if (entry.name.assign_parsed(name, pages) &&
        entry.value.assign_parsed(value, pages)) {
      return &entry;
    }
    // The entry gives its blocks back as it goes.
    items_.pop_back();
    return nullptr;
  }
  // Position of the first entry named exactly `name`, or -1.
  int64_t Find(const char* name, size_t n,
               const AttrIndex* index) const noexcept {
    return index != nullptr ? index->Find(*this, name, n) : Scan(name, n);
  }
  // Removes every entry and gives the storage back.
  void Clear() noexcept { items_.reset(); }
  // The same for a teardown: blocks in pages go back through `batch`.
  void FreeInto(ReturnBatch& batch) noexcept {
    for (XMLAttr& entry : items_) {
      entry.name.free_into(batch);
      entry.value.free_into(batch);
    }
    items_.free_into(batch);
  }
  // Name or value at `index`, or null when the index is out of range.
  const char* NameAt(uint32_t index) const noexcept;
  const char* ValueAt(uint32_t index) const noexcept;
  // Replaces both strings at `index`.
  bool SetAt(uint32_t index, const char* name, const char* value) noexcept;
  // Removes the entry at `index`.
  bool RemoveAt(uint32_t index) noexcept;
  // Appends a copy of every entry of `source`, which must be another list,
  // the long strings from `pages` or shared through `shared`. When memory
  // runs out, the entries made so far stay (the last one perhaps without its
  // value): the caller counts `shared` and then drops the whole copy.
  bool AppendCopies(const AttrList& source, PageSource& pages,
                    ShareBatch& shared) noexcept;

 private:
  // Position of the first entry named exactly `name` (length `n`), or -1,
  // by a scan from the front.
  int64_t Scan(const char* name, size_t n) const noexcept;

  CompactArray<XMLAttr> items_;
};

}  // namespace kivxml::internal

#endif
