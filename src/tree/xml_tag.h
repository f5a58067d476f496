#ifndef KIVXML_TREE_XML_TAG_H
#define KIVXML_TREE_XML_TAG_H

#include <cstddef>
#include <cstdint>

#include "tree/byte_string.h"
#include "tree/compact_array.h"
#include "tree/xml_attr.h"

// The element record. It is declared in the global namespace because the
// public header names it there (as an opaque type).
struct XMLTag {
 public:
  // A new root named `name` (null gives the empty name); null when memory
  // runs out.
  static XMLTag* Create(const char* name) noexcept;
  // The same, with room for `attrRoom` attributes and `childRoom` children
  // allocated in the record's own block: one allocation where the counts are
  // known in advance (the parser knows the attributes, a copy both).
  static XMLTag* Create(const char* name, size_t length, uint32_t attrRoom = 0,
                        uint32_t childRoom = 0) noexcept;

  // Deletes this element's whole subtree, without recursion, and then the
  // element itself. The element must be a root: its parent is not touched.
  static void Delete(XMLTag* tag) noexcept;
  // Deletes an element with its subtree; one that still has a parent is first
  // taken out of the parent's list, so the parent never keeps a dangling
  // pointer.
  static void Destroy(XMLTag* tag) noexcept;

  XMLTag(const XMLTag&) = delete;
  XMLTag& operator=(const XMLTag&) = delete;

  // ---- name, value, parent ----
  const char* GetName() const noexcept { return name.c_str(); }
  const char* GetValue() const noexcept { return value.c_str(); }
  XMLTag* GetParent() const noexcept { return parent; }
  // Replaces the value (null: empty). False only when memory runs out, and
  // then the value is unchanged.
  bool SetValue(const char* text) noexcept;
  // Appends `count` bytes; false for a null run (nothing changes, the cache
  // included) or when memory runs out.
  bool AppendValue(const char* run, size_t count) noexcept;

  // ---- child list ----
  uint32_t GetSubTagCount() const noexcept { return subTags.size(); }
  XMLTag* GetSubTag(uint32_t index, bool detach) noexcept;
  XMLTag* AddSubTag(uint32_t index, XMLTag* subTag) noexcept;
  bool DelSubTag(XMLTag* subTag) noexcept;
  bool DetachSubTag(XMLTag* subTag) noexcept;
  bool ClearSubTag() noexcept;
  // Appends a child that is known to be a new root (not in any list, not an
  // ancestor): no membership or cycle test. False when memory runs out.
  bool AppendNewSubTag(XMLTag* subTag) noexcept;

  // ---- attribute list ----
  const char* GetAttr(const char* attrName) const noexcept;
  bool SetAttr(const char* attrName, const char* attrValue) noexcept;
  bool DelAttr(const char* attrName) noexcept;
  bool ClearAttr() noexcept;
  uint32_t GetAttrCount() const noexcept { return AttrCountIn(attrs); }
  const char* GetAttrName(uint32_t index) const noexcept {
    return AttrNameIn(attrs, index);
  }
  const char* GetAttrValue(uint32_t index) const noexcept {
    return AttrValueIn(attrs, index);
  }
  bool SetAttrNameValue(uint32_t index, const char* attrName,
                        const char* attrValue) noexcept;
  bool AddAttr(const char* attrName, const char* attrValue) noexcept;
  bool RemoveAttr(uint32_t index) noexcept;

  // ---- deep copy and text ----
  // A new independent root copying this subtree, caches included; null when
  // memory runs out (nothing is left behind).
  XMLTag* Clone() const noexcept;
  // The cached XML text, built first when empty; null when memory runs out.
  const char* ToString() noexcept;

  // Empties the cached XML text for the length of a changing operation: from
  // the operation's first step on it reads as "", so a pointer into it that
  // was passed as an argument sees an empty string rather than freed memory;
  // its storage is given back when the operation ends.
  class CacheEmptying {
   public:
    explicit CacheEmptying(XMLTag& tag) noexcept : tag_(tag) {
      tag.xmlText.clear();
    }
    ~CacheEmptying() { tag_.xmlText.reset(); }
    CacheEmptying(const CacheEmptying&) = delete;
    CacheEmptying& operator=(const CacheEmptying&) = delete;

   private:
    XMLTag& tag_;
  };

  // Fields, in the record's documented order.
  kivxml::ByteString value;
  kivxml::ByteString name;
  kivxml::ByteString xmlText;
  kivxml::AttrList attrs;
  kivxml::CompactArray<XMLTag*> subTags;
  XMLTag* parent = nullptr;

 private:
  XMLTag() noexcept = default;
  ~XMLTag() = default;
  // Ends a record whose descendants are gone and gives its block back.
  static void Release(XMLTag* tag) noexcept;
  // Deletes every descendant, children in list order, each record after all
  // of its own descendants; leaves subTags empty. No recursion, no
  // allocation: the lists themselves serve as the work stack.
  void DeleteDescendants() noexcept;
};

#endif
