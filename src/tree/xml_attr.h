#ifndef KIVXML_TREE_XML_ATTR_H
#define KIVXML_TREE_XML_ATTR_H

#include <cstdint>

#include "tree/byte_string.h"
#include "tree/compact_array.h"

namespace kivxml {

// One attribute: a name and a value, both non-empty once stored in a list.
struct XMLAttr {
  ByteString name;
  ByteString value;
};

using AttrList = CompactArray<XMLAttr>;

// The attribute list's own work, knowing nothing of the element that holds
// it. String arguments are NUL-terminated, non-null and (where stored)
// non-empty: the element's operations test that first. Every changing
// function leaves the list exactly as it was when it returns false.

// Position of the first entry named exactly `name` (length `n`), or -1.
int64_t FindAttr(const AttrList& list, const char* name, size_t n) noexcept;
// Value of the first entry named `name`, or null.
const char* GetAttrIn(const AttrList& list, const char* name) noexcept;
// Replaces the value of the first entry named `name`, else appends.
bool SetAttrIn(AttrList& list, const char* name, const char* value) noexcept;
// Appends without a search.
bool AddAttrIn(AttrList& list, const char* name, size_t nameLength,
               const char* value, size_t valueLength) noexcept;
// Removes the first entry named `name`; false when there is none.
bool DelAttrIn(AttrList& list, const char* name) noexcept;
void ClearAttrIn(AttrList& list) noexcept;
uint32_t AttrCountIn(const AttrList& list) noexcept;
// Name or value at `index`, or null when the index is out of range.
const char* AttrNameIn(const AttrList& list, uint32_t index) noexcept;
const char* AttrValueIn(const AttrList& list, uint32_t index) noexcept;
// Replaces both strings at `index`; false when out of range.
bool SetAttrNameValueIn(AttrList& list, uint32_t index, const char* name,
                        const char* value) noexcept;
// Removes the entry at `index`; false when out of range.
bool RemoveAttrIn(AttrList& list, uint32_t index) noexcept;

}  // namespace kivxml

#endif
