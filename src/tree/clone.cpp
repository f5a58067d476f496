#include "tree/xml_tag.h"

#include <cstdint>
#include <new>

namespace {

// Siblings of the source asked for ahead of the walk: reading the source's
// records is what the copy waits on (those of a large tree are not in the
// cache, and those of a text-heavy one lie far apart), and asking early
// lets those waits overlap.
constexpr uint32_t kCopyAhead = 4;

// Both cache lines a record may span.
inline void PrefetchRecord(const XMLTag* tag) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(tag);
  __builtin_prefetch(reinterpret_cast<const char*>(tag) + sizeof(XMLTag) - 1);
#else
  (void)tag;
#endif
}

}  // namespace

// A copy of one element without its children: strings, the cache and the
// attributes, with room for exactly as many children as the source has, all
// in the record's own block, and that block from the copy's frames. Long
// strings in the source's frames are shared (never written, counted in
// their frames through `shared`), other long ones copied into the frames.
XMLTag* XMLTag::CopyWithoutChildren(
    kivxml::internal::PageSource& pages,
    kivxml::internal::ShareBatch& shared) const noexcept {
  using kivxml::internal::XMLAttr;
  const uint32_t attrCount = attrs->size();
  const uint32_t childCount = subTags->size();
  // The block NewRecord would make for this room: in a frame, the record
  // with its lists' room; otherwise the record alone, its lists in blocks
  // of their own.
  const uint64_t total = sizeof(XMLTag) +
                         uint64_t{attrCount} * sizeof(XMLAttr) +
                         uint64_t{childCount} * sizeof(XMLTag*);
  const bool withRoom =
      total <= SIZE_MAX && pages.WouldPage(static_cast<size_t>(total));
  const kivxml::internal::Block taken =
      pages.Take(withRoom ? static_cast<size_t>(total) : sizeof(XMLTag));
  if (taken.at == nullptr) return nullptr;
  // Default-initialised, not value-initialised: the members' own
  // initialisers run, without the block being cleared first, a good share
  // of a small element's copy.
  XMLTag* copy = new (taken.at) XMLTag;
  if (taken.paged) copy->attrs.Build(Building{}).SetMarked(true);
  if (withRoom) {
    char* room = static_cast<char*>(taken.at) + sizeof(XMLTag);
    copy->attrs.Build(Building{}).Borrow(room, attrCount);
    copy->subTags.Build(Building{})
        .borrow(room + size_t{attrCount} * sizeof(XMLAttr), childCount);
  } else if (!copy->attrs.Build(Building{}).Reserve(attrCount) ||
             !copy->subTags.Build(Building{}).reserve(childCount)) {
    FreeTree(copy);
    return nullptr;
  }
  // A built cache is shared, never copied: it is not written while shared.
  if (parent.Marked()) copy->ShareCacheOf(*this);
  // Elements without attributes skip those calls.
  if (!copy->name.Build(Building{}).assign(*name, pages, shared) ||
      !copy->value.Build(Building{}).assign(*value, pages, shared) ||

      (attrCount > 0 &&
       !copy->attrs.Build(Building{}).AppendCopies(*attrs, pages, shared)) ||
      (attrCount >= kivxml::internal::AttrIndex::kThreshold &&
       !copy->IndexWideAttrs())) {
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
    const uint32_t next = copy->subTags->size();
    const uint32_t count = source->subTags->size();
    if (next < count) {
      if (next == 0) {
        for (uint32_t ahead = 1; ahead < kCopyAhead && ahead < count; ++ahead) {
          PrefetchRecord((*source->subTags)[ahead]);
        }
      }
      if (next + kCopyAhead < count) {
        PrefetchRecord((*source->subTags)[next + kCopyAhead]);
      }
      const XMLTag* sourceChild = (*source->subTags)[next];
      XMLTag* child = sourceChild->CopyWithoutChildren(pages, shared);
      if (child == nullptr) {
        shared.Flush();
        FreeTree(top);
        return nullptr;
      }
      // Adopted into the room the copy was made with, without emptying the
      // copied cache as a change would.
      child->parent = copy;
      copy->subTags.Build(Building{}).push_back_reserved(child);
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
