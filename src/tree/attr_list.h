#ifndef KIVXML_TREE_ATTR_LIST_H
#define KIVXML_TREE_ATTR_LIST_H

#include <cstddef>
#include <cstdint>

#include "common/byte_string.h"
#include "common/compact_array.h"

namespace kivxml {

// One attribute: a name and a value, both non-empty once stored in a list.
struct XMLAttr {
  ByteString name;
  ByteString value;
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
  void borrow(void* room, uint32_t n) noexcept { items_.borrow(room, n); }

  // Value of the first entry named `name`, or null.
  const char* Get(const char* name) const noexcept;
  // Replaces the value of the first entry named `name`, else appends.
  bool Set(const char* name, const char* value) noexcept;
  // Appends without a search.
  bool Add(const char* name, size_t nameLength, const char* value,
           size_t valueLength) noexcept;
  // Appends into room reserved before, the long strings from `pages`.
  bool AddInto(const char* name, size_t nameLength, const char* value,
               size_t valueLength, PageSource& pages) noexcept;
  // Removes the first entry named `name`; false when there is none.
  bool RemoveNamed(const char* name) noexcept;
  // Removes every entry and gives the storage back.
  void Clear() noexcept { items_.reset(); }
  // The same for a teardown: blocks in pages go back through `batch`.
  void Release(ReleaseBatch& batch) noexcept {
    for (XMLAttr& entry : items_) {
      entry.name.release(batch);
      entry.value.release(batch);
    }
    items_.release(batch);
  }
  // Name or value at `index`, or null when the index is out of range.
  const char* NameAt(uint32_t index) const noexcept;
  const char* ValueAt(uint32_t index) const noexcept;
  // Replaces both strings at `index`.
  bool SetAt(uint32_t index, const char* name, const char* value) noexcept;
  // Removes the entry at `index`.
  bool RemoveAt(uint32_t index) noexcept;
  // Appends a copy of every entry of `source`, which must be another list,
  // the long strings from `pages` or shared through `shared`.
  bool AppendCopies(const AttrList& source, PageSource& pages,
                    ShareBatch& shared) noexcept;

 private:
  // Position of the first entry named exactly `name` (length `n`), or -1.
  int64_t Find(const char* name, size_t n) const noexcept;

  CompactArray<XMLAttr> items_;
};

}  // namespace kivxml

#endif
