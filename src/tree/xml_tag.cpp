#include "tree/xml_tag.h"

#include <cstring>
#include <new>

XMLTag* XMLTag::Create(const char* name) noexcept {
  return Create(name, name == nullptr ? 0 : std::strlen(name));
}

XMLTag* XMLTag::Create(const char* name, size_t length, uint32_t attrRoom,
                       uint32_t childRoom) noexcept {
  // The lists' room follows the record; every part is pointer-aligned.
  static_assert(sizeof(XMLTag) % alignof(XMLTag*) == 0, "list alignment");
  static_assert(sizeof(kivxml::XMLAttr) % alignof(XMLTag*) == 0,
                "list alignment");
  // Counted in 64 bits: on a 32-bit target the sum could wrap.
  const uint64_t attrBytes = uint64_t{attrRoom} * sizeof(kivxml::XMLAttr);
  const uint64_t childBytes = uint64_t{childRoom} * sizeof(XMLTag*);
  const uint64_t total = sizeof(XMLTag) + attrBytes + childBytes;
  if (total > SIZE_MAX) return nullptr;
  void* block = ::operator new(static_cast<size_t>(total), std::nothrow);
  if (block == nullptr) return nullptr;
  XMLTag* tag = new (block) XMLTag();
  char* room = static_cast<char*>(block) + sizeof(XMLTag);
  tag->attrs.borrow(room, attrRoom);
  tag->subTags.borrow(room + static_cast<size_t>(attrBytes), childRoom);
  if (length > 0 && !tag->name.assign(name, length)) {
    Release(tag);
    return nullptr;
  }
  return tag;
}

void XMLTag::Release(XMLTag* tag) noexcept {
  tag->~XMLTag();
  ::operator delete(tag);
}

void XMLTag::Delete(XMLTag* tag) noexcept {
  tag->DeleteDescendants();
  Release(tag);
}

void XMLTag::Destroy(XMLTag* tag) noexcept {
  if (tag->parent != nullptr) tag->parent->DetachSubTag(tag);
  Delete(tag);
}

void XMLTag::DeleteDescendants() noexcept {
  xmlText.reset();
  if (subTags.empty()) return;
  // Each list is reversed once, on the way down, so that popping from its
  // back visits the children first to last. A child is popped before it is
  // entered; its parent link leads back up.
  subTags.reverse();
  XMLTag* current = this;
  for (;;) {
    if (!current->subTags.empty()) {
      XMLTag* child = current->subTags.back();
      current->subTags.pop_back();
      if (child->subTags.empty()) {
        Release(child);
      } else {
        child->subTags.reverse();
        current = child;
      }
    } else {
      if (current == this) break;
      XMLTag* up = current->parent;
      Release(current);
      current = up;
    }
  }
  subTags.release();
}

bool XMLTag::SetValue(const char* text) noexcept {
  CacheEmptying emptied(*this);
  if (text == nullptr || text[0] == '\0') {
    value.reset();
    return true;
  }
  return value.assign(text);
}

bool XMLTag::AppendValue(const char* run, size_t count) noexcept {
  if (run == nullptr) return false;
  CacheEmptying emptied(*this);
  return value.append(run, count);
}
