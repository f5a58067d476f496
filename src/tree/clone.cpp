#include "tree/xml_tag.h"

#include "tree/read_ahead.h"

#include <cstdint>
#include <new>

namespace {

// Reading the source's records is what the copy waits on: those of a large
// tree are not in the cache. Two ways of asking for them ahead of time:
//
// A parsed tree, and a copy, lie in their frames in the order this walk
// meets them: each record after the one before, values and child lists in
// between. The walk then reads forward through memory, but in steps too
// long and too uneven for the processor to foresee (a text element's value
// lies between two records), so it asks for every line of a window past the
// record it reads (SourceStream). Where the records lie close together the
// processor's own prefetch keeps up and the requests would only cost, so
// there it asks for none.
//
// Records that lie anywhere (a tree built or edited by hand) end the stream;
// then the walk asks for siblings, in stages: a sibling's record first, then
// its child list (from the record, arrived by then), then its first child
// (from the list), so that those waits overlap instead of following one
// another as the walk goes down. The later stages cost reads of their own,
// so they run only while one of the last records copied had children (a
// wide list of leaves skips them).
constexpr uint32_t kRecordAhead = 8;
constexpr uint32_t kListAhead = 4;
constexpr uint32_t kFirstChildAhead = 3;
static_assert(kFirstChildAhead < kListAhead && kListAhead < kRecordAhead,
              "each stage reads what the one before asked for");

// Both cache lines a record may span.
inline void PrefetchRecord(const XMLTag* tag) {
  kivxml::internal::PrefetchLine(tag);
  kivxml::internal::PrefetchLine(reinterpret_cast<const char*>(tag) +
                                 sizeof(XMLTag) - 1);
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
  if (taken.paged) copy->MarkPagedRecord();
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
  if (parent.HasExtras()) copy->ShareCacheOf(*this);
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
  kivxml::internal::SourceStream stream;
  // One bit for each of the last eight records copied out of address
  // order: it had children.
  uint8_t recentParents = 0;
  for (;;) {
    const uint32_t next = copy->subTags->size();
    const uint32_t count = source->subTags->size();
    if (next < count) {
      const XMLTag* const* siblings = &(*source->subTags)[0];
      const XMLTag* sourceChild = siblings[next];
      const bool inOrder = stream.Reading(sourceChild);
      if (!inOrder) {
        if (next == 0) {
          for (uint32_t ahead = 1; ahead < kRecordAhead && ahead < count;
               ++ahead) {
            PrefetchRecord(siblings[ahead]);
          }
        }
        if (next + kRecordAhead < count) {
          PrefetchRecord(siblings[next + kRecordAhead]);
        }
        if (recentParents != 0) {
          if (next + kListAhead < count) {
            const XMLTag* later = siblings[next + kListAhead];
            if (later->subTags->size() > 0) {
              kivxml::internal::PrefetchLine(&(*later->subTags)[0]);
            }
          }
          if (next + kFirstChildAhead < count) {
            const XMLTag* later = siblings[next + kFirstChildAhead];
            if (later->subTags->size() > 0) {
              PrefetchRecord((*later->subTags)[0]);
            }
          }
        }
      }
      XMLTag* child = sourceChild->CopyWithoutChildren(pages, shared);
      if (child == nullptr) {
        shared.Flush();
        FreeTree(top);
        return nullptr;
      }
      if (!inOrder) {
        recentParents = static_cast<uint8_t>(
            (recentParents << 1) | (sourceChild->subTags->size() > 0 ? 1 : 0));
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
