#include "tree/xml_tag.h"

#include <cstring>

XMLTag* XMLTag::GetSubTag(uint32_t index, bool detach) noexcept {
  if (index >= subTags.size()) return nullptr;
  XMLTag* child = subTags[index];
  if (detach) {
    // Taking a child out leaves every cache as it was.
    subTags.erase(index);
    child->parent = nullptr;
  }
  return child;
}

XMLTag* XMLTag::AddSubTag(uint32_t index, XMLTag* subTag) noexcept {
  CacheEmptying emptied(*this);
  if (index >= subTags.size()) index = subTags.size();
  if (subTag == nullptr) return nullptr;
  // An element is in at most one list and its parent names it, so this is the
  // membership test without a scan.
  if (subTag->parent == this) return subTag;
  // An ancestor has at least one child, so a childless element can only make
  // a cycle with itself; this keeps building a deep chain from linear.
  if (subTag == this) return nullptr;
  if (!subTag->subTags.empty()) {
    for (XMLTag* up = parent; up != nullptr; up = up->parent) {
      if (up == subTag) return nullptr;
    }
  }
  // Make room before anything moves, so that running out of memory leaves
  // both lists as they were.
  if (!subTags.reserve_one_more()) return nullptr;
  if (subTag->parent != nullptr) subTag->parent->DetachSubTag(subTag);
  subTags.insert(index, subTag);
  subTag->parent = this;
  return subTag;
}

bool XMLTag::AdoptNewSubTags(XMLTag* const* children, uint32_t count,
                             kivxml::PageSource& pages) noexcept {
  const size_t bytes = sizeof(XMLTag*) * size_t{count};
  const kivxml::Block block = pages.Take(bytes);
  auto* room = static_cast<XMLTag**>(block.at);
  if (room == nullptr) return false;
  std::memcpy(static_cast<void*>(room), children, bytes);
  if (block.paged) {
    subTags.adopt_paged(room, count);
  } else {
    // A block of the array's own size, as reserve would have made it.
    subTags.adopt(room, count);
  }
  for (uint32_t i = 0; i < count; ++i) room[i]->parent = this;
  return true;
}

bool XMLTag::DetachSubTag(XMLTag* subTag) noexcept {
  CacheEmptying emptied(*this);
  // An element stands in a list at most once, so the search may run from
  // both ends at once: it costs twice the distance to the nearer end, and
  // taking children off either end one by one stays linear.
  uint32_t front = 0;
  uint32_t back = subTags.size();
  uint32_t at = back;  // not found
  while (front < back) {
    if (subTags[front] == subTag) {
      at = front;
      break;
    }
    if (subTags[--back] == subTag) {
      at = back;
      break;
    }
    ++front;
  }
  if (at == subTags.size()) return false;
  subTags.erase(at);
  subTag->parent = nullptr;
  return true;
}

bool XMLTag::DelSubTag(XMLTag* subTag) noexcept {
  CacheEmptying emptied(*this);
  if (subTag == nullptr || subTag->parent != this) return false;
  if (!DetachSubTag(subTag)) return false;
  FreeTree(subTag);
  return true;
}

bool XMLTag::ClearSubTag() noexcept {
  FreeDescendants();
  return true;
}
