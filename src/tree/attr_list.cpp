#include "tree/attr_list.h"

#include <cstring>
#include <utility>

#include "tree/xml_tag.h"

namespace kivxml {

int64_t AttrList::Find(const char* name, size_t n) const noexcept {
  for (uint32_t i = 0; i < items_.size(); ++i) {
    if (items_[i].name.equals(name, n)) return i;
  }
  return -1;
}

const char* AttrList::Get(const char* name) const noexcept {
  int64_t at = Find(name, std::strlen(name));
  return at < 0 ? nullptr : items_[static_cast<uint32_t>(at)].value.c_str();
}

bool AttrList::Set(const char* name, const char* value) noexcept {
  size_t nameLength = std::strlen(name);
  int64_t at = Find(name, nameLength);
  if (at >= 0) {
    // assign() reads the argument before letting go of the old bytes, so a
    // pointer into this very entry is fine.
    return items_[static_cast<uint32_t>(at)].value.assign(value);
  }
  return Add(name, nameLength, value, std::strlen(value));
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

bool AttrList::AddInto(const char* name, size_t nameLength, const char* value,
                       size_t valueLength, PageSource& pages) noexcept {
  XMLAttr entry;
  if (!entry.name.assign(name, nameLength, pages) ||
      !entry.value.assign(value, valueLength, pages)) {
    // The entry gives its blocks back as it goes.
    return false;
  }
  items_.push_back_reserved(std::move(entry));
  return true;
}

bool AttrList::RemoveNamed(const char* name) noexcept {
  int64_t at = Find(name, std::strlen(name));
  if (at < 0) return false;
  items_.erase(static_cast<uint32_t>(at));
  return true;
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
  for (const XMLAttr& from : source.items_) {
    XMLAttr entry;
    if (!entry.name.assign(from.name, pages, shared) ||
        !entry.value.assign(from.value, pages, shared) ||
        !items_.push_back(std::move(entry))) {
      return false;
    }
  }
  return true;
}

}  // namespace kivxml

// The element's attribute operations. Every changing one empties the cache
// first, before it looks at its arguments, so a refused call empties it too.

namespace {
bool Missing(const char* s) {
  return s == nullptr || s[0] == '\0';
}
}  // namespace

const char* XMLTag::GetAttr(const char* attrName) const noexcept {
  if (attrName == nullptr) return nullptr;
  return attrs.Get(attrName);
}

bool XMLTag::SetAttr(const char* attrName, const char* attrValue) noexcept {
  CacheEmptying emptied(*this);
  if (Missing(attrName) || Missing(attrValue)) return false;
  return attrs.Set(attrName, attrValue);
}

bool XMLTag::DelAttr(const char* attrName) noexcept {
  CacheEmptying emptied(*this);
  if (attrName == nullptr) return false;
  return attrs.RemoveNamed(attrName);
}

bool XMLTag::ClearAttr() noexcept {
  CacheEmptying emptied(*this);
  attrs.Clear();
  return true;
}

bool XMLTag::SetAttrNameValue(uint32_t index, const char* attrName,
                              const char* attrValue) noexcept {
  CacheEmptying emptied(*this);
  if (Missing(attrName) || Missing(attrValue)) return false;
  return attrs.SetAt(index, attrName, attrValue);
}

bool XMLTag::AddAttr(const char* attrName, const char* attrValue) noexcept {
  CacheEmptying emptied(*this);
  if (Missing(attrName) || Missing(attrValue)) return false;
  return attrs.Add(attrName, std::strlen(attrName), attrValue,
                   std::strlen(attrValue));
}

bool XMLTag::AddParsedAttr(const char* attrName, const char* attrValue,
                           kivxml::PageSource& pages) noexcept {
  return attrs.AddInto(attrName, std::strlen(attrName), attrValue,
                       std::strlen(attrValue), pages);
}

bool XMLTag::RemoveAttr(uint32_t index) noexcept {
  CacheEmptying emptied(*this);
  return attrs.RemoveAt(index);
}
