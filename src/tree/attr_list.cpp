#include <cstring>
#include <utility>

#include "tree/xml_attr.h"

namespace kivxml {

int64_t FindAttr(const AttrList& list, const char* name, size_t n) noexcept {
  for (uint32_t i = 0; i < list.size(); ++i) {
    if (list[i].name.equals(name, n)) return i;
  }
  return -1;
}

const char* GetAttrIn(const AttrList& list, const char* name) noexcept {
  int64_t at = FindAttr(list, name, std::strlen(name));
  return at < 0 ? nullptr : list[static_cast<uint32_t>(at)].value.c_str();
}

bool SetAttrIn(AttrList& list, const char* name, const char* value) noexcept {
  size_t nameLength = std::strlen(name);
  int64_t at = FindAttr(list, name, nameLength);
  if (at >= 0) {
    // assign() reads the argument before letting go of the old bytes, so a
    // pointer into this very entry is fine.
    return list[static_cast<uint32_t>(at)].value.assign(value);
  }
  return AddAttrIn(list, name, nameLength, value, std::strlen(value));
}

bool AddAttrIn(AttrList& list, const char* name, size_t nameLength,
               const char* value, size_t valueLength) noexcept {
  // Build the entry completely before the list grows, so a failure leaves no
  // half entry behind. The arguments may point into the list's storage, which
  // growing may release: copy them first.
  XMLAttr entry;
  if (!entry.name.assign(name, nameLength)) return false;
  if (!entry.value.assign(value, valueLength)) return false;
  return list.push_back(std::move(entry));
}

bool DelAttrIn(AttrList& list, const char* name) noexcept {
  int64_t at = FindAttr(list, name, std::strlen(name));
  if (at < 0) return false;
  list.erase(static_cast<uint32_t>(at));
  return true;
}

void ClearAttrIn(AttrList& list) noexcept {
  list.release();
}

uint32_t AttrCountIn(const AttrList& list) noexcept {
  return list.size();
}

const char* AttrNameIn(const AttrList& list, uint32_t index) noexcept {
  return index < list.size() ? list[index].name.c_str() : nullptr;
}

const char* AttrValueIn(const AttrList& list, uint32_t index) noexcept {
  return index < list.size() ? list[index].value.c_str() : nullptr;
}

bool SetAttrNameValueIn(AttrList& list, uint32_t index, const char* name,
                        const char* value) noexcept {
  if (index >= list.size()) return false;
  // Both new strings are made before either is stored: the arguments may be
  // this entry's own strings (swapping name and value, say), and a failure
  // must leave the entry whole.
  ByteString newName;
  ByteString newValue;
  if (!newName.assign(name) || !newValue.assign(value)) return false;
  list[index].name = std::move(newName);
  list[index].value = std::move(newValue);
  return true;
}

bool RemoveAttrIn(AttrList& list, uint32_t index) noexcept {
  if (index >= list.size()) return false;
  list.erase(index);
  return true;
}

}  // namespace kivxml
