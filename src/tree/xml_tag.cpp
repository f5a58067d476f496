#include "tree/xml_tag.h"

#include <cstring>
#include <new>

#include "memory/memory.h"

namespace {

// Counted in 64 bits: on a 32-bit target the sum could wrap.
uint64_t BlockSize(uint32_t attrRoom, uint32_t childRoom) {
  return sizeof(XMLTag) +
         uint64_t{attrRoom} * sizeof(kivxml::internal::XMLAttr) +
         uint64_t{childRoom} * sizeof(XMLTag*);
}

// Siblings asked for ahead of a teardown's walk.
constexpr uint32_t kFreeAhead = 4;

inline void Prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace

XMLTag* XMLTag::Create(const char* name) noexcept {
  return Create(name, name == nullptr ? 0 : std::strlen(name));
}

XMLTag* XMLTag::Create(const char* name, size_t length, uint32_t attrRoom,
                       uint32_t childRoom,
                       kivxml::internal::PageSource* pages) noexcept {
  XMLTag* tag = NewRecord(attrRoom, childRoom, pages);
  if (tag == nullptr || length == 0) return tag;
  const bool named = pages == nullptr ? tag->name.assign(name, length)
                                      : tag->name.assign(name, length, *pages);
  if (!named) {
    kivxml::internal::ReturnBatch batch;
    FreeRecord(tag, batch);
    return nullptr;
  }
  return tag;
}

XMLTag* XMLTag::CreateParsed(const char* name, uint32_t attrRoom,
                             kivxml::internal::PageSource& pages) noexcept {
  XMLTag* tag = NewRecord(attrRoom, 0, &pages);
  if (tag != nullptr && !tag->name.assign_parsed(name, pages)) {
    kivxml::internal::ReturnBatch batch;
    FreeRecord(tag, batch);
    return nullptr;
  }
  return tag;
}

XMLTag* XMLTag::NewRecord(uint32_t attrRoom, uint32_t childRoom,
                          kivxml::internal::PageSource* pages) noexcept {
  // The lists' room follows the record; every part is pointer-aligned.
  static_assert(sizeof(XMLTag) % alignof(XMLTag*) == 0, "list alignment");
  static_assert(sizeof(kivxml::internal::XMLAttr) % alignof(XMLTag*) == 0,
                "list alignment");
  const uint64_t total = BlockSize(attrRoom, childRoom);
  // Only a block in a frame holds the lists' room: it goes back without its
  // size, which the record does not keep.
  const bool withRoom = pages != nullptr && total <= SIZE_MAX &&
                        pages->WouldPage(static_cast<size_t>(total));
  const kivxml::internal::Block taken =
      withRoom ? pages->Take(static_cast<size_t>(total))
      : pages != nullptr
          ? pages->Take(sizeof(XMLTag))
          : kivxml::internal::Block{kivxml::internal::Allocate(sizeof(XMLTag)),
                                    false};
  void* block = taken.at;
  if (block == nullptr) return nullptr;
  // A record outside the frames, or one whose lists are outside them, cannot
  // be freed with the set: its tree is freed record by record.
  if (pages != nullptr && (!taken.paged || !withRoom)) pages->EndSet();
  // Default-initialised: each member is set once, with no clearing of the
  // whole block first.
  XMLTag* tag = new (block) XMLTag;
  if (taken.paged) tag->xmlText = kPagedRecord;
  if (withRoom) {
    char* room = static_cast<char*>(block) + sizeof(XMLTag);
    tag->attrs.Borrow(room, attrRoom);
    tag->subTags.borrow(
        room + size_t{attrRoom} * sizeof(kivxml::internal::XMLAttr), childRoom);
  } else if (!tag->attrs.Reserve(attrRoom) ||
             !tag->subTags.reserve(childRoom)) {
    kivxml::internal::ReturnBatch batch;
    FreeRecord(tag, batch);
    return nullptr;
  }
  return tag;
}

void XMLTag::FreeRecord(XMLTag* tag,
                        kivxml::internal::ReturnBatch& batch) noexcept {
  // Every part lets go of its storage here, blocks in pages through the
  // batch, which leaves the destructor nothing to do.
  const bool paged = (tag->xmlText & kPagedRecord) != 0;
  // Before any block goes back: a tree freed in part is no longer whole.
  if (paged) kivxml::internal::EndSetOf(tag);
  tag->value.free_into(batch);
  tag->name.free_into(batch);
  tag->attrs.FreeInto(batch);
  tag->subTags.free_into(batch);
  tag->FreeCache();
  tag->~XMLTag();
  if (paged) {
    batch.Add(tag);
  } else {
    kivxml::internal::Free(tag, sizeof(XMLTag));
  }
}

void XMLTag::FreeTree(XMLTag* root) noexcept {
  // A parsed tree nothing has changed goes back frame by frame.
  if ((root->xmlText & kPagedRecord) != 0 &&
      kivxml::internal::FreeWholeSet(root)) {
    return;
  }
  root->FreeDescendants();
  kivxml::internal::ReturnBatch batch;
  FreeRecord(root, batch);
}

void XMLTag::DetachAndFree(XMLTag* tag) noexcept {
  tag->TakeFromLender();
  if (tag->parent != nullptr) tag->parent->DetachSubTag(tag);
  FreeTree(tag);
}

void XMLTag::Lend(XMLTag** holder) noexcept {
  parent = reinterpret_cast<XMLTag*>(reinterpret_cast<uintptr_t>(holder) | 1u);
}

void XMLTag::TakeFromLender() noexcept {
  if (!IsLent()) return;
  *reinterpret_cast<XMLTag**>(reinterpret_cast<uintptr_t>(parent) &
                              ~uintptr_t{1}) = nullptr;
  parent = nullptr;
}

void XMLTag::EndSetOfTree() const noexcept {
  if ((xmlText & kPagedRecord) != 0) kivxml::internal::EndSetOf(this);
}

bool XMLTag::StoreText(kivxml::internal::ByteString&& text) noexcept {
  // The cache is a block of its own.
  EndSetOfTree();
  if (Cache() == nullptr) {
    void* block =
        kivxml::internal::Allocate(sizeof(kivxml::internal::ByteString));
    if (block == nullptr) return false;
    SetCacheWord(reinterpret_cast<uintptr_t>(
        new (block) kivxml::internal::ByteString()));
  }
  *Cache() = std::move(text);
  return true;
}

bool XMLTag::CopyCacheFrom(const XMLTag& source) noexcept {
  const char* text = source.CachedText();
  if (text == nullptr) return true;
  kivxml::internal::ByteString copy;
  return copy.assign(*source.Cache()) && StoreText(std::move(copy));
}

void XMLTag::FreeCache() noexcept {
  if (IsWide()) {
    Wide()->text.reset();
    return;
  }
  kivxml::internal::ByteString* text = Cache();
  if (text == nullptr) return;
  text->~ByteString();
  kivxml::internal::Free(text, sizeof(kivxml::internal::ByteString));
  SetCacheWord(0);
}

bool XMLTag::MakeWide() noexcept {
  if (IsWide()) return true;
  EndSetOfTree();
  void* block = kivxml::internal::Allocate(sizeof(WideExtras));
  if (block == nullptr) return false;
  WideExtras* wide = new (block) WideExtras();
  if (Cache() != nullptr) {
    wide->text = std::move(*Cache());
    FreeCache();
  }
  SetCacheWord(reinterpret_cast<uintptr_t>(wide) | kWideExtras);
  return true;
}

void XMLTag::FreeWide() noexcept {
  if (!IsWide()) return;
  WideExtras* wide = Wide();
  kivxml::internal::AttrIndex::Destroy(wide->index);
  wide->~WideExtras();
  kivxml::internal::Free(wide, sizeof(WideExtras));
  SetCacheWord(0);
}

void XMLTag::FreeDescendants() noexcept {
  FreeCache();
  // A walk over the parent links, which costs no memory (freeing must work
  // when none is left): down to the last child, and up again once a record
  // has no children left, freeing it and taking it off its parent's list.
  // Each record is reached once on the way down and left once on the way
  // up, and only the records on the way are touched. The order of the frees
  // (children before their parent, last child first) is not observable.
  kivxml::internal::ReturnBatch batch;
  XMLTag* tag = this;
  for (;;) {
    const uint32_t children = tag->subTags.size();
    if (children > 0) {
      // The walk waits on each record it reaches; asking early for the next
      // siblings lets those waits overlap.
      for (uint32_t ahead = 2; ahead <= kFreeAhead && ahead <= children;
           ++ahead) {
        Prefetch(tag->subTags[children - ahead]);
      }
      tag = tag->subTags[children - 1];
      continue;
    }
    if (tag == this) break;
    XMLTag* up = tag->parent;
    FreeRecord(tag, batch);
    up->subTags.pop_back();
    tag = up;
  }
  subTags.free_into(batch);
}

bool XMLTag::SetValue(const char* text) noexcept {
  EndSetOfTree();
  CacheEmptying emptied(*this);
  if (text == nullptr || text[0] == '\0') {
    value.reset();
    return true;
  }
  return value.assign(text);
}
