#ifndef KIVXML_TREE_XML_TAG_H
#define KIVXML_TREE_XML_TAG_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/byte_string.h"
#include "common/compact_array.h"
#include "tree/attr_list.h"
#include "tree/extras_table.h"

// The element record. It is declared in the global namespace because the
// public header names it there (as an opaque type). Its state is private:
// the parser, the copy and the writer go through the operations below, so
// the rules (a child's parent names it, stored attributes are non-empty, the
// cache is emptied by every change) hold inside the type.
struct XMLTag {
 public:
  // A new root named `name` (null gives the empty name); null when memory
  // runs out.
  static XMLTag* Create(const char* name) noexcept;
  // The parser's: a record named by libexpat's `name`, with room for
  // `attrRoom` attributes, from `pages`. It names `parent` (null for the
  // document element) from the start, while it is in no list yet: the
  // parent's AdoptNewSubTags lists it once the parent closes, without
  // touching each child again.
  static XMLTag* CreateParsed(const char* name, uint32_t attrRoom,
                              XMLTag* parent,
                              kivxml::internal::PageSource& pages) noexcept;

  // Frees a root and its whole subtree, without recursion. It must be in no
  // list (a parsed record waiting for its parent to close names it, and
  // that link is ignored): no list is touched. A parsed tree whose set is whole
  // goes back frame by frame, reading only the records its set lists
  // (page_source.h).
  static void FreeTree(XMLTag* root) noexcept;
  // Frees an element and its subtree; one that still has a parent is first
  // taken out of the parent's list, so the parent never keeps a dangling
  // pointer.
  static void DetachAndFree(XMLTag* tag) noexcept;
  // For the white-box tests: whether FreeTree would give `root`'s tree back
  // frame by frame.
  static bool FreedWholeForTesting(const XMLTag* root) noexcept {
    const kivxml::internal::FrameSet* set = root->OwnSet();
    return set != nullptr && kivxml::internal::IsWholeRootOf(set, root);
  }

  XMLTag(const XMLTag&) = delete;
  XMLTag& operator=(const XMLTag&) = delete;

  // ---- name, value, parent ----
  const char* GetName() const noexcept { return name->c_str(); }
  const char* GetValue() const noexcept { return value->c_str(); }
  const kivxml::internal::ByteString& Name() const noexcept { return *name; }
  const kivxml::internal::ByteString& Value() const noexcept { return *value; }
  // Null for a root, a lent one included.
  XMLTag* GetParent() const noexcept {
    return IsLent() ? nullptr : static_cast<XMLTag*>(parent);
  }
  // Replaces the value (null: empty). False only when memory runs out, and
  // then the value is unchanged.
  bool SetValue(const char* text) noexcept;
  // The parser's: appends a run to the value of an element of the parse
  // (one that has no cache), a first run exactly sized in `pages`. False
  // when memory runs out.
  bool AddParsedValue(const char* run, size_t count,
                      kivxml::internal::PageSource& pages) noexcept {
    if (value->empty()) {
      if (!value.Build(Building{}).assign(run, count, pages)) return false;
      if (value->owns_allocated()) ListOwnBlocks();
      return true;
    }
    return AppendParsedRun(run, count);
  }

  // ---- child list ----
  uint32_t GetSubTagCount() const noexcept { return subTags->size(); }
  // The child at `index` < GetSubTagCount(), for walks over the tree.
  const XMLTag* SubTagAt(uint32_t index) const noexcept {
    return (*subTags)[index];
  }
  XMLTag* GetSubTag(uint32_t index, bool detach) noexcept;
  XMLTag* AddSubTag(uint32_t index, XMLTag* subTag) noexcept;
  bool DelSubTag(XMLTag* subTag) noexcept;
  bool DetachSubTag(XMLTag* subTag) noexcept;
  bool ClearSubTag() noexcept;
  // Lists `count` new records made under this childless element
  // (CreateParsed's parent) as its children, in one exactly sized list from
  // `pages` (the parser collects an element's children until it closes).
  // False when memory runs out; nothing changes.
  bool AdoptNewSubTags(XMLTag* const* children, uint32_t count,
                       kivxml::internal::PageSource& pages) noexcept;

  // ---- attribute list (attr_list.cpp) ----
  const kivxml::internal::AttrList& Attributes() const noexcept {
    return *attrs;
  }
  const char* GetAttr(const char* attrName) const noexcept;
  bool SetAttr(const char* attrName, const char* attrValue) noexcept;
  bool DelAttr(const char* attrName) noexcept;
  bool ClearAttr() noexcept;
  uint32_t GetAttrCount() const noexcept { return attrs->size(); }
  const char* GetAttrName(uint32_t index) const noexcept {
    return attrs->NameAt(index);
  }
  const char* GetAttrValue(uint32_t index) const noexcept {
    return attrs->ValueAt(index);
  }
  bool SetAttrNameValue(uint32_t index, const char* attrName,
                        const char* attrValue) noexcept;
  bool AddAttr(const char* attrName, const char* attrValue) noexcept;
  // Appends a parsed attribute (both strings non-empty) into the room the
  // record was made with, its long strings from `pages`.
  bool AddParsedAttr(const char* attrName, const char* attrValue,
                     kivxml::internal::PageSource& pages) noexcept {
    const kivxml::internal::XMLAttr* added =
        attrs.Build(Building{}).AddParsed(attrName, attrValue, pages);
    if (added == nullptr) return false;
    if (added->name.owns_allocated() || added->value.owns_allocated()) {
      ListOwnBlocks();
    }
    return true;
  }
  // After the parsed attributes: a wide list gets its index. False when
  // memory runs out.
  bool FinishParsedAttrs() noexcept { return IndexWideAttrs(); }
  bool RemoveAttr(uint32_t index) noexcept;

  // ---- a parser's lent document element ----
  // A parser lends its completed document element and keeps holding it: it
  // frees it if a later piece fails. The root remembers where the parser
  // holds it (in its parent link, which a root does not otherwise use), so
  // that whatever takes it from the parser (becoming a child, being deleted)
  // empties that slot: from then on the parser neither frees it nor hands it
  // out again. `holder` points at the parser's slot, which holds this root.
  void Lend(XMLTag** holder) noexcept;
  // The parser lets go of it (detached, or the parser ends): a plain root,
  // the slot left as it is.
  void EndLoan() noexcept {
    if (IsLent()) parent = nullptr;
  }
  // A lent root's parent link holds its holder's address with the low bit
  // set; a real parent is a record, so its low bit is clear.
  bool IsLent() const noexcept { return parent.Lent(); }

  // ---- deep copy (clone.cpp) ----
  // A new independent root copying this subtree, caches included; null when
  // memory runs out (nothing is left behind).
  XMLTag* Clone() const noexcept;

  // ---- the cached XML text ----
  // The writer builds the text; the record only keeps it until the next
  // change. Null while not built (or emptied). A copy shares its source's
  // text until it is first asked for it, and then takes bytes of its own,
  // so that each tree hands out its own pointer (only when memory runs out
  // does the copy answer with the shared one).
  const char* CachedText() noexcept;
  // Keeps `text` as the cache; false when memory runs out (nothing is kept).
  bool StoreText(kivxml::internal::ByteString&& text) noexcept;

 private:
  class Change;
  // The key of the few paths that write fields without a Change: the
  // builders (parse and copy make a record's fields once), the one
  // Link/Unlink pair of child links, and the teardown.
  class Building {
    Building() noexcept = default;
    friend struct XMLTag;
  };
  // A field of the record: read freely, written only with a Change in hand
  // (the one guard of an edit, which does the set's bookkeeping) or the
  // Building key, so that the compiler refuses an edit that skips both.
  template <typename T>
  class Field {
   public:
    const T& operator*() const noexcept { return v_; }
    const T* operator->() const noexcept { return &v_; }
    T& Edit(const Change&) noexcept { return v_; }
    T& Build(Building) noexcept { return v_; }

   private:
    T v_;
  };

  XMLTag() noexcept = default;
  ~XMLTag() { FreeExtras(); }

  // A built text, counted: a copy holds its source's until either lets go
  // (it is never written while two hold it). `owner` is the record whose
  // pointer it is, null once that one let go.
  struct SharedText {
    std::atomic<uint32_t> holders;
    std::atomic<const XMLTag*> owner;
    kivxml::internal::ByteString text;
  };

  // The set of frames this record's tree is gathered in, while that set is
  // whole and the record is one of its own (not of a subtree taken out of
  // it); null otherwise.
  kivxml::internal::FrameSet* OwnSet() const noexcept {
    return subTags->marked() ? kivxml::internal::SetOf(this) : nullptr;
  }
  void SetOneOfOwnSet(bool on) noexcept {
    subTags.Build(Building{}).set_marked(on);
  }
  // A record of a whole set that holds (or is about to hold) a block from
  // Allocate is listed in the set, whose free then gives those blocks back;
  // when memory runs out the set ends instead. Nothing for other records.
  void ListOwnBlocks() noexcept;

  // Empties the cached XML text for the length of a changing operation: from
  // the operation's first step on it reads as "", so a pointer into it that
  // was passed as an argument sees an empty string rather than freed memory;
  // its storage is given back when the operation ends.
  // A text shared with copies is not written: the record lets go of it at
  // once and its bytes stay until the operation ends.
  class CacheEmptying {
   public:
    explicit CacheEmptying(XMLTag& tag) noexcept : tag_(tag) {
      SharedText* text = tag.Cache();
      if (text == nullptr) return;
      if (text->holders.load(std::memory_order_acquire) == 1) {
        text->text.clear();
      } else {
        held_ = text;
        tag.ExtrasIfAny()->text = nullptr;
      }
    }
    ~CacheEmptying() {
      tag_.FreeCache();
      if (held_ != nullptr) Release(held_, &tag_);
    }
    CacheEmptying(const CacheEmptying&) = delete;
    CacheEmptying& operator=(const CacheEmptying&) = delete;

   private:
    XMLTag& tag_;
    SharedText* held_ = nullptr;
  };

  void FreeCache() noexcept;

  // The one guard of every change to a record's own fields (value,
  // attributes, child list, cache): the record is listed in its set, the
  // blocks it gives back early are counted off the set's frames, and the
  // cache is emptied. The builders (parse, copy) make their fields without
  // it.
  class Change {
   public:
    explicit Change(XMLTag& tag) noexcept
        : returns_((tag.ListOwnBlocks(), tag.OwnSet())), emptied_(tag) {}
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

   private:
    kivxml::internal::ReturnsForSet returns_;
    CacheEmptying emptied_;
  };

  // The one pair every child link goes through. Link puts `child` at
  // `index` of the room make_room made and hangs it here; Unlink takes the
  // child at `at` out and leaves it a root. Both keep the set's
  // bookkeeping: a subtree that joins a whole set from elsewhere is listed
  // as such, one that leaves it takes its own blocks out (at a cost
  // proportional to its own size).
  void Link(uint32_t index, XMLTag* child) noexcept;
  XMLTag* Unlink(uint32_t at) noexcept;
  // The records of `top`'s subtree that are `set`'s own leave it.
  static void LeaveSet(XMLTag* top, kivxml::internal::FrameSet* set) noexcept;
  // This one record leaves `set`: its blocks in frames go back on their own.
  void Disown(kivxml::internal::FrameSet* set) noexcept;
  // Frees a whole set's tree: the listed records' blocks from Allocate, the
  // roots from elsewhere hung into it (onto `pending`), then the frames.
  static void FreeWhole(kivxml::internal::FrameSet* set,
                        XMLTag** pending) noexcept;

  // The parts few records have, in a block of their own that the extras
  // table (extras_table.h) finds from the record: the built text and the
  // index of a wide attribute list. A record has the block while either is
  // there, and says so with a bit of its parent link.
  struct Extras {
    SharedText* text = nullptr;
    kivxml::internal::AttrIndex* index = nullptr;
  };
  // The block, or null when the record has none.
  Extras* ExtrasIfAny() const noexcept {
    return parent.HasExtras()
               ? static_cast<Extras*>(kivxml::internal::ExtrasOf(this))
               : nullptr;
  }
  // The block, made when the record has none; null when memory runs out
  // (nothing changes).
  Extras* OwnExtras() noexcept;
  // Ends the block once it holds nothing.
  void DropEmptyExtras() noexcept;
  // Ends the block, the cache and the index included.
  void FreeExtras() noexcept;
  SharedText* Cache() const noexcept {
    const Extras* extras = ExtrasIfAny();
    return extras != nullptr ? extras->text : nullptr;
  }
  // Lets go of `text` for `holder`; the last holder frees it.
  static void Release(SharedText* text, const XMLTag* holder) noexcept;
  kivxml::internal::AttrIndex* AttrIndexOf() const noexcept {
    const Extras* extras = ExtrasIfAny();
    return extras != nullptr ? extras->index : nullptr;
  }
  // The record's block is in a frame (and then holds the lists' room too;
  // a record from Allocate is the record alone, so its size needs no word).
  bool PagedRecord() const noexcept { return attrs->Marked(); }
  void MarkPagedRecord() noexcept { attrs.Build(Building{}).SetMarked(true); }
  // The index after a change of the list: rebuilt, or dropped below the
  // threshold. No allocation.
  void ReindexAttrs() noexcept;
  // An index for a list built without one (parsed or copied) that has the
  // threshold's size; false when memory runs out.
  bool IndexWideAttrs() noexcept;
  // Appends an attribute, keeping the index; false when memory runs out.
  bool AppendAttr(const Change& change, const char* attrName, size_t nameLength,
                  const char* attrValue, size_t valueLength) noexcept;
  // AddParsedValue's rare second run, out of line so that the parser's
  // common path stays small: it moves the value out of its frame, as an
  // edit would.
  bool AppendParsedRun(const char* run, size_t count) noexcept;
  // A lent root leaves its parser: the parser's slot is emptied.
  void TakeFromLender() noexcept;
  // Shares `source`'s built cache, if it has one (this record has none).
  void ShareCacheOf(const XMLTag& source) noexcept;
  // A record with empty names and lists of the given room: its block, in a
  // frame with the lists' room when `pages` gives one, or else the record
  // alone and the lists' blocks of their own. Null when memory runs out.
  static XMLTag* NewRecord(uint32_t attrRoom, uint32_t childRoom,
                           kivxml::internal::PageSource* pages) noexcept;
  // Ends one record whose children are taken care of and gives its blocks
  // back, those in pages through `batch`.
  static void FreeRecord(XMLTag* tag,
                         kivxml::internal::ReturnBatch& batch) noexcept;
  // Frees every descendant; leaves subTags empty (its storage kept). The
  // root of a whole tree of its own met on the way is not walked: it is put
  // on `pending` (linked through the parent links) to be freed whole. No
  // recursion, no allocation.
  void FreeDescendants(XMLTag** pending) noexcept;
  // The copy of this one element without its children, with room for as
  // many children as it has; null when memory runs out.
  XMLTag* CopyWithoutChildren(
      kivxml::internal::PageSource& pages,
      kivxml::internal::ShareBatch& shared) const noexcept;

  // The parent link (or a lending parser's slot, or the next root of a
  // teardown's pending list), with a bit of the record beside it:
  //
  //   parent (uintptr_t)
  //    N-1                                                          1  0
  //   +----------------------------------------------------------+--+--+
  //   |  the parent record, or 0 (a lent root: its holder's slot) |E |L |
  //   +----------------------------------------------------------+--+--+
  //    L = the record is lent (IsLent); part of what the link reads as
  //    E = the record has an entry in the extras table (ExtrasIfAny)
  //
  // Two more bits of the record are its lists' owner's bits
  // (common/compact_array.h):
  //    attrs' mark = the record's block is in a frame (PagedRecord)
  //    subTags' mark = the record is one of its frame's whole set (OwnSet)
  //
  // It reads and is assigned as a plain pointer, the E bit kept.
  class ParentLink {
   public:
    ParentLink& operator=(XMLTag* to) noexcept {
      word_ = reinterpret_cast<uintptr_t>(to) | (word_ & kExtras);
      return *this;
    }
    operator XMLTag*() const noexcept {
      return reinterpret_cast<XMLTag*>(word_ & ~kExtras);
    }
    XMLTag* operator->() const noexcept { return *this; }
    // The parser's store into a fresh record, which has no extras yet.
    void InitFresh(XMLTag* to) noexcept {
      word_ = reinterpret_cast<uintptr_t>(to);
    }
    bool Lent() const noexcept { return (word_ & kLent) != 0; }
    bool HasExtras() const noexcept { return (word_ & kExtras) != 0; }
    void SetHasExtras(bool on) noexcept {
      word_ = on ? word_ | kExtras : word_ & ~kExtras;
    }

   private:
    static constexpr uintptr_t kLent = 1u;
    static constexpr uintptr_t kExtras = 2u;
    uintptr_t word_ = 0;
  };
  // Records and a parser's slots are aligned past both bits.
  static_assert(alignof(XMLTag*) >= 4, "the parent link's bits stay clear");

  Field<kivxml::internal::ByteString> value;
  Field<kivxml::internal::ByteString> name;
  Field<kivxml::internal::AttrList> attrs;
  Field<kivxml::internal::CompactArray<XMLTag*>> subTags;
  ParentLink parent;
};

#endif
