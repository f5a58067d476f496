#include <new>

#include "tree/xml_tag.h"

namespace {

// A copy of one element without its children: strings, the cache and the
// attributes, with room for exactly as many children as the source has, all
// in the record's own block.
XMLTag* CopyOne(const XMLTag& source) noexcept {
  XMLTag* copy =
      XMLTag::Create(nullptr, 0, source.attrs.size(), source.subTags.size());
  if (copy == nullptr) return nullptr;
  bool ok = copy->name.assign(source.name) &&
            copy->value.assign(source.value) &&
            copy->xmlText.assign(source.xmlText);
  for (uint32_t i = 0; ok && i < source.attrs.size(); ++i) {
    kivxml::XMLAttr entry;
    ok = entry.name.assign(source.attrs[i].name) &&
         entry.value.assign(source.attrs[i].value);
    if (ok) copy->attrs.push_back_reserved(std::move(entry));
  }
  if (!ok) {
    XMLTag::Delete(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

XMLTag* XMLTag::Clone() const noexcept {
  XMLTag* top = CopyOne(*this);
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
      XMLTag* child = CopyOne(*sourceChild);
      if (child == nullptr) {
        Delete(top);
        return nullptr;
      }
      child->parent = copy;
      copy->subTags.push_back_reserved(static_cast<XMLTag*>(child));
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
