#include "tree/xml_tag.h"

#include <cstring>

XMLTag* XMLTag::GetSubTag(uint32_t index, bool detach) noexcept {
  if (index >= subTags.size()) return nullptr;
  XMLTag* child = subTags[index];
  if (detach) {
    child->EndSetOfTree();
    // Taking a child out leaves every cache as it was.
    subTags.erase(index);
    child->parent = nullptr;
  }
  return child;
}

namespace {

// The walk down through a subtree for the cycle check, one unit of work per
// step: looking at one child, or one comparison of the search for the place
// of the child the walk came back up from (two-ended, as in DetachSubTag).
// It keeps no stack: the parent links lead back up.
class SubtreeWalk {
 public:
  enum Result { kGoing, kFound, kDone };

  SubtreeWalk(const XMLTag* top, const XMLTag* sought) noexcept
      : top_(top), sought_(sought), at_(top) {}

  Result Step() noexcept {
    if (parent_ != nullptr) {
      if (parent_->SubTagAt(front_) == at_) {
        next_ = front_ + 1;
      } else if (parent_->SubTagAt(back_ - 1) == at_) {
        next_ = back_;
      } else {
        ++front_;
        --back_;
        return kGoing;
      }
      at_ = parent_;
      parent_ = nullptr;
      return kGoing;
    }
    if (next_ < at_->GetSubTagCount()) {
      const XMLTag* child = at_->SubTagAt(next_);
      if (child == sought_) return kFound;
      if (child->GetSubTagCount() > 0) {
        at_ = child;
        next_ = 0;
      } else {
        ++next_;
      }
      return kGoing;
    }
    if (at_ == top_) return kDone;
    parent_ = at_->GetParent();
    front_ = 0;
    back_ = parent_->GetSubTagCount();
    return kGoing;
  }

 private:
  const XMLTag* const top_;
  const XMLTag* const sought_;
  const XMLTag* at_;
  uint32_t next_ = 0;
  // While searching for at_'s place: its parent, and the part of the
  // parent's list not yet looked at.
  const XMLTag* parent_ = nullptr;
  uint32_t front_ = 0;
  uint32_t back_ = 0;
};

// Whether `tag` is `top` or lies in its subtree. Two walks in step, up from
// `tag` through its ancestors and down through `top`'s subtree, and the
// first to end answers: adding a small subtree under a deep element costs
// the subtree's size, adding a deep one under a shallow element its depth.
bool InSubtree(const XMLTag* top, const XMLTag* tag) noexcept {
  if (top == tag) return true;
  SubtreeWalk down(top, tag);
  for (const XMLTag* up = tag;;) {
    up = up->GetParent();
    if (up == top) return true;
    if (up == nullptr) return false;
    switch (down.Step()) {
      case SubtreeWalk::kFound:
        return true;
      case SubtreeWalk::kDone:
        return false;
      case SubtreeWalk::kGoing:
        break;
    }
  }
}

}  // namespace

XMLTag* XMLTag::AddSubTag(uint32_t index, XMLTag* subTag) noexcept {
  CacheEmptying emptied(*this);
  if (index >= subTags.size()) index = subTags.size();
  if (subTag == nullptr) return nullptr;
  // An element is in at most one list and its parent names it, so this is the
  // membership test without a scan.
  if (subTag->parent == this) return subTag;
  if (InSubtree(subTag, this)) return nullptr;
  // Both trees change: a subtree leaves one and joins the other.
  EndSetOfTree();
  subTag->EndSetOfTree();
  // Make room before anything moves, so that running out of memory leaves
  // both lists as they were.
  if (!subTags.make_room(index)) return nullptr;
  // A parser's lent root changes hands here: the parser forgets it.
  subTag->TakeFromLender();
  if (subTag->parent != nullptr) subTag->parent->DetachSubTag(subTag);
  subTags.insert_reserved(index, subTag);
  subTag->parent = this;
  return subTag;
}

bool XMLTag::AdoptNewSubTags(XMLTag* const* children, uint32_t count,
                             kivxml::internal::PageSource& pages) noexcept {
  const size_t bytes = sizeof(XMLTag*) * size_t{count};
  const kivxml::internal::Block block = pages.Take(bytes);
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
  // both ends at once: it costs twice the distance to the nearer end, and the
  // removal moves the shorter side, so taking a child off either end costs
  // the same small constant.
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
  subTag->EndSetOfTree();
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
  EndSetOfTree();
  FreeDescendants();
  return true;
}
