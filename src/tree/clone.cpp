#include "tree/xml_tag.h"

// A copy of one element without its children: strings, the cache and the
// attributes, with room for exactly as many children as the source has, all
// in the record's own block, and that block from the copy's frames. Long
// strings in the source's frames are shared (never written, counted in
// their frames through `shared`), other long ones copied into the frames.
XMLTag* XMLTag::CopyWithoutChildren(
    kivxml::internal::PageSource& pages,
    kivxml::internal::ShareBatch& shared) const noexcept {
  XMLTag* copy = Create(nullptr, 0, attrs.size(), subTags.size(), &pages);
  if (copy == nullptr) return nullptr;
  if (!copy->name.assign(name, pages, shared) ||
      !copy->value.assign(value, pages, shared) ||
      !copy->CopyCacheFrom(*this) ||
      !copy->attrs.AppendCopies(attrs, pages, shared) ||
      !copy->IndexWideAttrs()) {
    // Counted before any of them goes back.
    shared.Flush();
    FreeTree(copy);
    return nullptr;
  }
  return copy;
}

XMLTag* XMLTag::Clone() const noexcept {
  // The copy's own pages: its blocks lie side by side in copying order, and
  // the source's pages are left as they are.
  kivxml::internal::PageSource pages;
  kivxml::internal::ShareBatch shared;
  XMLTag* top = CopyWithoutChildren(pages, shared);
  if (top == nullptr) return nullptr;
  // Walk the source and the copy side by side without a stack: the number of
  // children a copy has so far is the position of the next source child to
  // copy, and the parent links lead back up both trees.
  XMLTag* copy = top;
  const XMLTag* source = this;
  for (;;) {
    uint32_t next = copy->subTags.size();
    if (next < source->subTags.size()) {
      const XMLTag* sourceChild = source->subTags[next];
      XMLTag* child = sourceChild->CopyWithoutChildren(pages, shared);
      if (child == nullptr) {
        shared.Flush();
        FreeTree(top);
        return nullptr;
      }
      // Adopted into the room the copy was made with, without emptying the
      // copied cache as a change would.
      child->parent = copy;
      copy->subTags.push_back_reserved(child);
      copy = child;
      source = sourceChild;
    } else {
      if (copy == top) break;
      copy = copy->parent;
      source = source->parent;
    }
  }
  return top;
}
