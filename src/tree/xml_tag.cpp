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
  XMLTag* tag = NewRecord(0, 0, nullptr);
  if (tag != nullptr && name != nullptr &&
      !tag->name.Build(Building{}).assign(name)) {
    FreeTree(tag);
    return nullptr;
  }
  return tag;
}

XMLTag* XMLTag::CreateParsed(const char* name, uint32_t attrRoom,
                             XMLTag* parent,
                             kivxml::internal::PageSource& pages) noexcept {
  XMLTag* tag = NewRecord(attrRoom, 0, &pages);
  // Set while the record is fresh in the cache; FreeTree ignores a root's
  // parent link, so a failed parse frees it all the same.
  if (tag != nullptr) tag->parent.InitFresh(parent);
  if (tag != nullptr &&
      !tag->name.Build(Building{}).assign_parsed(name, pages)) {
    FreeTree(tag);
    return nullptr;
  }
  if (tag != nullptr && tag->name->owns_allocated()) tag->ListOwnBlocks();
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
  // A record outside the frames cannot be found from them: its tree is
  // freed record by record.
  if (pages != nullptr && !taken.paged) pages->EndSet();
  // Default-initialised: each member is set once, with no clearing of the
  // whole block first.
  XMLTag* tag = new (block) XMLTag;
  if (taken.paged) {
    tag->MarkPagedRecord();
    if (pages->Gathering() != nullptr) {
      tag->SetOneOfOwnSet(true);
    }
  }
  if (withRoom) {
    char* room = static_cast<char*>(block) + sizeof(XMLTag);
    tag->attrs.Build(Building{}).Borrow(room, attrRoom);
    tag->subTags.Build(Building{})
        .borrow(room + size_t{attrRoom} * sizeof(kivxml::internal::XMLAttr),
                childRoom);
  } else {
    // The lists' blocks of their own are the set's to free.
    tag->ListOwnBlocks();
    if (!tag->attrs.Build(Building{}).Reserve(attrRoom) ||
        !tag->subTags.Build(Building{}).reserve(childRoom)) {
      FreeTree(tag);
      return nullptr;
    }
  }
  return tag;
}

void XMLTag::FreeRecord(XMLTag* tag,
                        kivxml::internal::ReturnBatch& batch) noexcept {
  // Every part lets go of its storage here, blocks in pages through the
  // batch, which leaves the destructor nothing to do.
  const bool paged = tag->PagedRecord();
  tag->value.Build(Building{}).free_into(batch);
  tag->name.Build(Building{}).free_into(batch);
  tag->attrs.Build(Building{}).FreeInto(batch);
  tag->subTags.Build(Building{}).free_into(batch);
  tag->FreeExtras();
  tag->~XMLTag();
  if (paged) {
    batch.Add(tag);
  } else {
    kivxml::internal::Free(tag, sizeof(XMLTag));
  }
}

void XMLTag::FreeTree(XMLTag* root) noexcept {
  // Blocks go back through batches here, never as a record's early return.
  kivxml::internal::ReturnsForSet plain(nullptr);
  // The roots still to free, linked through their parent links: a whole
  // tree hung into another is freed whole, without recursion.
  root->parent = nullptr;
  XMLTag* pending = root;
  while (pending != nullptr) {
    XMLTag* tag = pending;
    pending = tag->parent;
    tag->parent = nullptr;
    if (kivxml::internal::FrameSet* set = tag->OwnSet()) {
      if (kivxml::internal::IsWholeRootOf(set, tag)) {
        FreeWhole(set, &pending);
        continue;
      }
      // A part of a tree (a failed parse's) is freed record by record.
      kivxml::internal::EndSet(set);
    }
    tag->FreeDescendants(&pending);
    kivxml::internal::ReturnBatch batch;
    FreeRecord(tag, batch);
  }
}

namespace {

struct WholeFree {
  kivxml::internal::FrameSet* set;
  XMLTag** pending;
};

}  // namespace

void XMLTag::FreeWhole(kivxml::internal::FrameSet* set,
                       XMLTag** pending) noexcept {
  WholeFree context{set, pending};
  kivxml::internal::ForEachListed(
      set,
      [](const void* entry, void* raw) {
        auto* whole = static_cast<WholeFree*>(raw);
        auto* tag = static_cast<XMLTag*>(const_cast<void*>(entry));
        if (tag->OwnSet() == whole->set) {
          // The record stays in its frame; only its blocks from Allocate go.
          kivxml::internal::ReturnBatch forget(false);
          FreeRecord(tag, forget);
        } else {
          tag->parent = *whole->pending;
          *whole->pending = tag;
        }
      },
      &context);
  kivxml::internal::FreeWholeSet(set);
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
  *reinterpret_cast<XMLTag**>(
      reinterpret_cast<uintptr_t>(static_cast<XMLTag*>(parent)) &
      ~uintptr_t{1}) = nullptr;
  parent = nullptr;
}

void XMLTag::ListOwnBlocks() noexcept {
  kivxml::internal::FrameSet* set = OwnSet();
  if (set != nullptr && !kivxml::internal::ListInSet(set, this)) {
    kivxml::internal::EndSet(set);
  }
}

namespace {

template <typename Shared>
Shared* NewShared(kivxml::internal::ByteString&& text, const XMLTag* owner) {
  void* block = kivxml::internal::Allocate(sizeof(Shared));
  if (block == nullptr) return nullptr;
  Shared* shared = new (block) Shared();
  shared->holders.store(1, std::memory_order_relaxed);
  shared->owner.store(owner, std::memory_order_relaxed);
  shared->text = std::move(text);
  return shared;
}

}  // namespace

bool XMLTag::StoreText(kivxml::internal::ByteString&& text) noexcept {
  SharedText* cache = Cache();
  if (cache != nullptr && cache->holders.load(std::memory_order_acquire) == 1) {
    cache->text = std::move(text);
    cache->owner.store(this, std::memory_order_relaxed);
    return true;
  }
  // The cache is a block of its own, in the extras' block.
  Extras* extras = OwnExtras();
  SharedText* fresh = extras != nullptr
                          ? NewShared<SharedText>(std::move(text), this)
                          : nullptr;
  if (fresh == nullptr) {
    DropEmptyExtras();
    return false;
  }
  if (extras->text != nullptr) Release(extras->text, this);
  extras->text = fresh;
  return true;
}

const char* XMLTag::CachedText() noexcept {
  SharedText* cache = Cache();
  if (cache == nullptr || cache->text.empty()) return nullptr;
  if (cache->owner.load(std::memory_order_acquire) != this) {
    if (cache->holders.load(std::memory_order_acquire) == 1) {
      // The others let go: it is this record's alone now.
      cache->owner.store(this, std::memory_order_relaxed);
    } else {
      // A copy's first request: bytes of its own.
      kivxml::internal::ByteString own;
      SharedText* fresh = nullptr;
      if (own.assign(cache->text)) {
        fresh = NewShared<SharedText>(std::move(own), this);
      }
      if (fresh == nullptr) return cache->text.c_str();
      ExtrasIfAny()->text = fresh;
      Release(cache, this);
      cache = fresh;
    }
  }
  return cache->text.c_str();
}

void XMLTag::ShareCacheOf(const XMLTag& source) noexcept {
  SharedText* cache = source.Cache();
  if (cache == nullptr || cache->text.empty()) return;
  // Without memory for the extras the copy has no cache: it builds its own
  // text when asked, as after any change.
  Extras* extras = OwnExtras();
  if (extras == nullptr) return;
  cache->holders.fetch_add(1, std::memory_order_relaxed);
  extras->text = cache;
}

void XMLTag::Release(SharedText* text, const XMLTag* holder) noexcept {
  const XMLTag* owner = holder;
  // The owner's pointer is not handed out again: a later record at its
  // address must not take the text for its own.
  text->owner.compare_exchange_strong(owner, nullptr,
                                      std::memory_order_relaxed);
  if (text->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    text->~SharedText();
    kivxml::internal::Free(text, sizeof(SharedText));
  }
}

void XMLTag::FreeCache() noexcept {
  Extras* extras = ExtrasIfAny();
  if (extras == nullptr) return;
  if (SharedText* text = extras->text) {
    extras->text = nullptr;
    Release(text, this);
  }
  DropEmptyExtras();
}

XMLTag::Extras* XMLTag::OwnExtras() noexcept {
  if (Extras* extras = ExtrasIfAny()) return extras;
  // The block and the table's entry are the set's free's to give back.
  ListOwnBlocks();
  void* block = kivxml::internal::Allocate(sizeof(Extras));
  if (block == nullptr) return nullptr;
  auto* extras = new (block) Extras();
  if (!kivxml::internal::EnterExtras(this, extras)) {
    extras->~Extras();
    kivxml::internal::Free(extras, sizeof(Extras));
    return nullptr;
  }
  parent.SetHasExtras(true);
  return extras;
}

void XMLTag::DropEmptyExtras() noexcept {
  const Extras* extras = ExtrasIfAny();
  if (extras == nullptr || extras->text != nullptr ||
      extras->index != nullptr) {
    return;
  }
  FreeExtras();
}

void XMLTag::FreeExtras() noexcept {
  if (!parent.HasExtras()) return;
  auto* extras = static_cast<Extras*>(kivxml::internal::RemoveExtras(this));
  parent.SetHasExtras(false);
  if (extras->text != nullptr) Release(extras->text, this);
  kivxml::internal::AttrIndex::Destroy(extras->index);
  extras->~Extras();
  kivxml::internal::Free(extras, sizeof(Extras));
}

void XMLTag::FreeDescendants(XMLTag** pending) noexcept {
  kivxml::internal::ReturnsForSet plain(nullptr);
  // A walk over the parent links, which costs no memory (freeing must work
  // when none is left): down to the last child, and up again once a record
  // has no children left, freeing it and taking it off its parent's list.
  // Each record is reached once on the way down and left once on the way
  // up, and only the records on the way are touched. The order of the frees
  // (children before their parent, last child first) is not observable.
  kivxml::internal::ReturnBatch batch;
  XMLTag* tag = this;
  for (;;) {
    const uint32_t children = tag->subTags->size();
    if (children > 0) {
      // The walk waits on each record it reaches; asking early for the next
      // siblings lets those waits overlap.
      for (uint32_t ahead = 2; ahead <= kFreeAhead && ahead <= children;
           ++ahead) {
        Prefetch((*tag->subTags)[children - ahead]);
      }
      XMLTag* child = (*tag->subTags)[children - 1];
      if (child->OwnSet() != nullptr) {
        // The root of a whole tree of its own (only a whole set's root lies
        // under a record of no set, or of another).
        tag->subTags.Build(Building{}).pop_back();
        child->parent = *pending;
        *pending = child;
        continue;
      }
      tag = child;
      continue;
    }
    if (tag == this) break;
    XMLTag* up = tag->parent;
    FreeRecord(tag, batch);
    up->subTags.Build(Building{}).pop_back();
    tag = up;
  }
}

bool XMLTag::AppendParsedRun(const char* run, size_t count) noexcept {
  Change change(*this);
  return value.Edit(change).append(run, count);
}

bool XMLTag::SetValue(const char* text) noexcept {
  Change change(*this);
  if (text == nullptr || text[0] == '\0') {
    value.Edit(change).reset();
    return true;
  }
  return value.Edit(change).assign(text);
}
