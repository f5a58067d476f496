/*
 * Checks the arguments of an element's attribute operations, then hands the work to list functions
 * that know nothing of the element or its cache. Lookups leave the cached text alone. Each change
 * holds its guard to the end of the scope, so that text's storage goes back only after the list
 * call returns.
 */
#include <cstring>

#include "tree/xml_tag.h"

// Every changing operation empties the cache first, before it looks at its
// arguments, so a refused call empties it too.

namespace {
bool Missing(const char* s) {
  return s == nullptr || s[0] == '\0';
}
}  // namespace

const char* XMLTag::GetAttr(const char* attrName) const noexcept {
  if (attrName == nullptr) return nullptr;
  return kivxml::GetAttrIn(attrs, attrName);
}

// A name or value pointing at the start of the cached text already reads as "" when tested, so it
// is refused.
bool XMLTag::SetAttr(const char* attrName, const char* attrValue) noexcept {
  CacheEmptying emptied(*this);
  if (Missing(attrName) || Missing(attrValue)) return false;
  return kivxml::SetAttrIn(attrs, attrName, attrValue);
}

// An empty name passes the test but matches nothing, since stored names are non-empty.
bool XMLTag::DelAttr(const char* attrName) noexcept {
  CacheEmptying emptied(*this);
  if (attrName == nullptr) return false;
  return kivxml::DelAttrIn(attrs, attrName);
}

bool XMLTag::ClearAttr() noexcept {
  CacheEmptying emptied(*this);
  kivxml::ClearAttrIn(attrs);
  return true;
}

bool XMLTag::SetAttrNameValue(uint32_t index, const char* attrName,
                              const char* attrValue) noexcept {
  CacheEmptying emptied(*this);
  if (Missing(attrName) || Missing(attrValue)) return false;
  return kivxml::SetAttrNameValueIn(attrs, index, attrName, attrValue);
}

// Duplicates are possible: after adding a=1 and a=2, GetAttr("a") gives "1".
bool XMLTag::AddAttr(const char* attrName, const char* attrValue) noexcept {
  CacheEmptying emptied(*this);
  if (Missing(attrName) || Missing(attrValue)) return false;
  return kivxml::AddAttrIn(attrs, attrName, std::strlen(attrName), attrValue,
                           std::strlen(attrValue));
}

bool XMLTag::RemoveAttr(uint32_t index) noexcept {
  CacheEmptying emptied(*this);
  return kivxml::RemoveAttrIn(attrs, index);
}
