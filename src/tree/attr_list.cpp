#include "tree/attr_list.h"

#include <cstring>
#include <new>
#include <utility>

#include "memory/memory.h"

#include "tree/name_hash.h"
#include "tree/xml_tag.h"

namespace kivxml::internal {

namespace {

// The fixed hash: FNV-1a, then mixed so that the low bits depend on every
// byte.
inline uint32_t FixedHash(const char* name, size_t n) noexcept {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) {
    h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  }
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

}  // namespace

// The bound and the hash's kind ride in the word of the size: an index
// costs what it did.
static_assert(sizeof(AttrIndex) == sizeof(uint32_t),
              "one word before the slots");

inline uint32_t AttrIndex::Hash(const char* name, size_t n) const noexcept {
  return Keyed() ? KeyedNameHash(name, n) : FixedHash(name, n);
}

AttrIndex* AttrIndex::Create(uint32_t names) noexcept {
  uint32_t log2 = 4;
  while (log2 < 31 && (uint64_t{1} << log2) < uint64_t{names} * 2) ++log2;
  const uint64_t slots = uint64_t{1} << log2;
  const uint64_t bytes = sizeof(AttrIndex) + slots * sizeof(Slot);
  if (slots < uint64_t{names} * 2 || bytes > SIZE_MAX) return nullptr;
  void* block = Allocate(static_cast<size_t>(bytes));
  if (block == nullptr) return nullptr;
  AttrIndex* index = new (block) AttrIndex();
  index->shape_ = log2;
  std::memset(static_cast<void*>(index->Table()), 0,
              static_cast<size_t>(slots) * sizeof(Slot));
  return index;
}

void AttrIndex::Destroy(AttrIndex* index) noexcept {
  if (index == nullptr) return;
  Free(index, sizeof(AttrIndex) + size_t{index->Slots()} * sizeof(Slot));
}

bool AttrIndex::Place(const AttrList& list, uint32_t position) noexcept {
  const ByteString& name = list[position].name;
  const uint32_t hash = Hash(name.c_str(), name.size());
  const uint32_t mask = Slots() - 1;
  const uint32_t home = hash & mask;
  Slot* table = Table();
  for (uint32_t i = home;; i = (i + 1) & mask) {
    Slot& slot = table[i];
    if (slot.first == 0) {
      // How far from home it lands: only the keyed hash goes past the
      // bound, the fixed one is given up for it.
      const uint32_t probe = (i - home) & mask;
      if (probe > LongestProbe()) {
        if (probe > kLongestProbe && !Keyed()) return false;
        const uint32_t kept = probe < kUnbounded ? probe : kUnbounded;
        shape_ = (shape_ & (kSizeBits | kKeyedBit)) | kept << kLongestShift;
      }
      slot.hash = hash;
      slot.first = position + 1;
      return true;
    }
    // A name already there keeps its first position.
    if (slot.hash == hash &&
        list[slot.first - 1].name.equals(name.c_str(), name.size())) {
      return true;
    }
  }
}

void AttrIndex::Rebuild(const AttrList& list) noexcept {
  for (;;) {
    std::memset(static_cast<void*>(Table()), 0, size_t{Slots()} * sizeof(Slot));
    shape_ &= kSizeBits | kKeyedBit;
    uint32_t i = 0;
    while (i < list.size() && Place(list, i)) ++i;
    if (i == list.size()) return;
    // The keyed hash places every entry: once round again at most.
    shape_ |= kKeyedBit;
  }
}

void AttrIndex::Added(const AttrList& list, uint32_t position) noexcept {
  if (Place(list, position)) return;
  shape_ |= kKeyedBit;
  Rebuild(list);
}

int64_t AttrIndex::Find(const AttrList& list, const char* name,
                        size_t n) const noexcept {
  const uint32_t hash = Hash(name, n);
  const uint32_t mask = Slots() - 1;
  const uint32_t home = hash & mask;
  // No entry lies further from its home than the longest probe: the search
  // stops at the slot after that, or (kUnbounded) at an empty slot, which a
  // table at most half full always has; no slot is at `mask + 1`.
  const uint32_t longest = LongestProbe();
  const uint32_t stop =
      longest < kUnbounded ? (home + longest + 1) & mask : mask + 1;
  const Slot* table = Table();
  uint32_t i = home;
  do {
    const Slot& slot = table[i];
    if (slot.first == 0) return -1;
    if (slot.hash == hash && list[slot.first - 1].name.equals(name, n)) {
      return slot.first - 1;
    }
    i = (i + 1) & mask;
  } while (i != stop);
  return -1;
}

int64_t AttrList::Scan(const char* name, size_t n) const noexcept {
  for (uint32_t i = 0; i < items_.size(); ++i) {
    if (items_[i].name.equals(name, n)) return i;
  }
  return -1;
}

const char* AttrList::Get(const char* name,
                          const AttrIndex* index) const noexcept {
  int64_t at = Find(name, std::strlen(name), index);
  return at < 0 ? nullptr : items_[static_cast<uint32_t>(at)].value.c_str();
}

bool AttrList::Replace(int64_t at, const char* value) noexcept {
  if (at < 0) return false;
  // assign() reads the argument before letting go of the old bytes, so a
  // pointer into this very entry is fine.
  return items_[static_cast<uint32_t>(at)].value.assign(value);
}

bool AttrList::Add(const char* name, size_t nameLength, const char* value,
                   size_t valueLength) noexcept {
  // Build the entry completely before the list grows, so a failure leaves no
  // half entry behind. The arguments may point into the list's storage, which
  // growing may give back: copy them first.
  XMLAttr entry;
  if (!entry.name.assign(name, nameLength)) return false;
  if (!entry.value.assign(value, valueLength)) return false;
  return items_.push_back(std::move(entry));
}

const char* AttrList::NameAt(uint32_t index) const noexcept {
  return index < items_.size() ? items_[index].name.c_str() : nullptr;
}

const char* AttrList::ValueAt(uint32_t index) const noexcept {
  return index < items_.size() ? items_[index].value.c_str() : nullptr;
}

bool AttrList::SetAt(uint32_t index, const char* name,
                     const char* value) noexcept {
  if (index >= items_.size()) return false;
  // Both new strings are made before either is stored: the arguments may be
  // this entry's own strings (swapping name and value, say), and a failure
  // must leave the entry whole.
  ByteString newName;
  ByteString newValue;
  if (!newName.assign(name) || !newValue.assign(value)) return false;
  items_[index].name = std::move(newName);
  items_[index].value = std::move(newValue);
  return true;
}

bool AttrList::RemoveAt(uint32_t index) noexcept {
  if (index >= items_.size()) return false;
  items_.erase(index);
  return true;
}

bool AttrList::AppendCopies(const AttrList& source, PageSource& pages,
                            ShareBatch& shared) noexcept {
  if (!items_.reserve(items_.size() + source.size())) return false;
  for (const XMLAttr& from : source.items_) {
    // Made in place: a whole entry read back from a temporary just stored in
    // pieces stalls the copy on every attribute. A half entry stays in the
    // list, so that a string it shares is not given back before `shared`
    // has counted it.
    XMLAttr& entry = items_.emplace_back_reserved();
    if (!entry.name.assign(from.name, pages, shared) ||
        !entry.value.assign(from.value, pages, shared)) {
      return false;
    }
  }
  return true;
}

}  // namespace kivxml::internal

// The element's attribute operations. Every changing one empties the cache
// first, before it looks at its arguments, so a refused call empties it too.

namespace {
bool Missing(const char* s) {
  return s == nullptr || s[0] == '\0';
}
}  // namespace

const char* XMLTag::GetAttr(const char* attrName) const noexcept {
  if (attrName == nullptr) return nullptr;
  return attrs->Get(attrName, AttrIndexOf());
}

bool XMLTag::SetAttr(const char* attrName, const char* attrValue) noexcept {
  Change change(*this);
  if (Missing(attrName) || Missing(attrValue)) return false;
  const size_t nameLength = std::strlen(attrName);
  const int64_t at = attrs->Find(attrName, nameLength, AttrIndexOf());
  if (at >= 0) return attrs.Edit(change).Replace(at, attrValue);
  return AppendAttr(change, attrName, nameLength, attrValue,
                    std::strlen(attrValue));
}

bool XMLTag::AppendAttr(const Change& change, const char* attrName,
                        size_t nameLength, const char* attrValue,
                        size_t valueLength) noexcept {
  using kivxml::internal::AttrIndex;
  const uint32_t count = attrs->size() + 1;
  AttrIndex* index = AttrIndexOf();
  // A list that reaches the threshold, or outgrows its table, gets a new
  // table before it changes, so that running out of memory changes nothing.
  AttrIndex* grown = nullptr;
  Extras* extras = nullptr;
  if (count >= AttrIndex::kThreshold &&
      (index == nullptr || !index->HasRoomFor(count))) {
    grown = AttrIndex::Create(count);
    extras = grown != nullptr ? OwnExtras() : nullptr;
    if (extras == nullptr) {
      AttrIndex::Destroy(grown);
      return false;
    }
  }
  if (!attrs.Edit(change).Add(attrName, nameLength, attrValue, valueLength)) {
    AttrIndex::Destroy(grown);
    // Made for the index (the change emptied the cache).
    DropEmptyExtras();
    return false;
  }
  if (grown != nullptr) {
    grown->Rebuild(*attrs);
    AttrIndex::Destroy(index);
    extras->index = grown;
  } else if (index != nullptr) {
    index->Added(*attrs, count - 1);
  }
  return true;
}

void XMLTag::ReindexAttrs() noexcept {
  kivxml::internal::AttrIndex* index = AttrIndexOf();
  if (index == nullptr) return;
  if (attrs->size() < kivxml::internal::AttrIndex::kThreshold) {
    kivxml::internal::AttrIndex::Destroy(index);
    ExtrasIfAny()->index = nullptr;
    DropEmptyExtras();
  } else {
    index->Rebuild(*attrs);
  }
}

bool XMLTag::IndexWideAttrs() noexcept {
  if (attrs->size() < kivxml::internal::AttrIndex::kThreshold ||
      AttrIndexOf() != nullptr)
    return true;
  kivxml::internal::AttrIndex* index =
      kivxml::internal::AttrIndex::Create(attrs->size());
  Extras* extras = index != nullptr ? OwnExtras() : nullptr;
  if (extras == nullptr) {
    kivxml::internal::AttrIndex::Destroy(index);
    return false;
  }
  index->Rebuild(*attrs);
  extras->index = index;
  return true;
}

bool XMLTag::DelAttr(const char* attrName) noexcept {
  Change change(*this);
  if (attrName == nullptr) return false;
  const int64_t at =
      attrs->Find(attrName, std::strlen(attrName), AttrIndexOf());
  if (at < 0) return false;
  attrs.Edit(change).RemoveAt(static_cast<uint32_t>(at));
  ReindexAttrs();
  return true;
}

bool XMLTag::ClearAttr() noexcept {
  Change change(*this);
  attrs.Edit(change).Clear();
  ReindexAttrs();
  return true;
}

bool XMLTag::SetAttrNameValue(uint32_t index, const char* attrName,
                              const char* attrValue) noexcept {
  Change change(*this);
  if (Missing(attrName) || Missing(attrValue)) return false;
  if (!attrs.Edit(change).SetAt(index, attrName, attrValue)) return false;
  ReindexAttrs();
  return true;
}

bool XMLTag::AddAttr(const char* attrName, const char* attrValue) noexcept {
  Change change(*this);
  if (Missing(attrName) || Missing(attrValue)) return false;
  return AppendAttr(change, attrName, std::strlen(attrName), attrValue,
                    std::strlen(attrValue));
}

bool XMLTag::RemoveAttr(uint32_t index) noexcept {
  Change change(*this);
  if (!attrs.Edit(change).RemoveAt(index)) return false;
  ReindexAttrs();
  return true;
}
