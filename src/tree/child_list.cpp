#include "tree/xml_tag.h"

#include <cstring>

XMLTag* XMLTag::GetSubTag(uint32_t index, bool detach) noexcept {
  if (index >= subTags->size()) return nullptr;
  // Taking a child out leaves every cache as it was.
  return detach ? Unlink(index) : (*subTags)[index];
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
  Change change(*this);
  if (index >= subTags->size()) index = subTags->size();
  if (subTag == nullptr) return nullptr;
  // An element is in at most one list and its parent names it, so this is the
  // membership test without a scan.
  if (subTag->parent == this) return subTag;
  if (InSubtree(subTag, this)) return nullptr;
  // Make room before anything moves, so that running out of memory leaves
  // both lists as they were.
  if (!subTags.Edit(change).make_room(index)) return nullptr;
  // A parser's lent root changes hands here: the parser forgets it.
  subTag->TakeFromLender();
  if (subTag->parent != nullptr) subTag->parent->DetachSubTag(subTag);
  Link(index, subTag);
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
    subTags.Build(Building{}).adopt_paged(room, count);
  } else {
    // A block of the array's own size, as reserve would have made it.
    subTags.Build(Building{}).adopt(room, count);
    ListOwnBlocks();
  }
  // Each child names this one already (CreateParsed): a document's
  // children are not read again here, long after they were made.
  return true;
}

bool XMLTag::DetachSubTag(XMLTag* subTag) noexcept {
  Change change(*this);
  // An element stands in a list at most once, so the search may run from
  // both ends at once: it costs twice the distance to the nearer end, and the
  // removal moves the shorter side, so taking a child off either end costs
  // the same small constant.
  uint32_t front = 0;
  uint32_t back = subTags->size();
  uint32_t at = back;  // not found
  while (front < back) {
    if ((*subTags)[front] == subTag) {
      at = front;
      break;
    }
    if ((*subTags)[--back] == subTag) {
      at = back;
      break;
    }
    ++front;
  }
  if (at == subTags->size()) return false;
  Unlink(at);
  return true;
}

bool XMLTag::DelSubTag(XMLTag* subTag) noexcept {
  Change change(*this);
  if (subTag == nullptr || subTag->parent != this) return false;
  if (!DetachSubTag(subTag)) return false;
  FreeTree(subTag);
  return true;
}

bool XMLTag::ClearSubTag() noexcept {
  Change change(*this);
  // The children leave the set first, as a deleted one does: the walk then
  // frees them record by record.
  if (kivxml::internal::FrameSet* set = OwnSet()) {
    for (uint32_t i = 0; i < subTags->size(); ++i) {
      XMLTag* child = (*subTags)[i];
      if (child->OwnSet() == set) {
        LeaveSet(child, set);
      } else {
        kivxml::internal::UnlistFromSet(set, child);
      }
    }
  }
  XMLTag* pending = nullptr;
  FreeDescendants(&pending);
  while (pending != nullptr) {
    XMLTag* whole = pending;
    pending = whole->parent;
    FreeTree(whole);
  }
  subTags.Edit(change).reset();
  return true;
}

void XMLTag::Link(uint32_t index, XMLTag* child) noexcept {
  subTags.Build(Building{}).insert_reserved(index, child);
  child->parent = this;
  // A subtree from elsewhere (never one of this set's own: those that leave
  // it take their blocks out) is the set's to free with it.
  kivxml::internal::FrameSet* set = OwnSet();
  if (set != nullptr && !kivxml::internal::ListInSet(set, child)) {
    kivxml::internal::EndSet(set);
  }
}

XMLTag* XMLTag::Unlink(uint32_t at) noexcept {
  XMLTag* child = (*subTags)[at];
  if (kivxml::internal::FrameSet* set = OwnSet()) {
    if (child->OwnSet() == set) {
      LeaveSet(child, set);
    } else {
      kivxml::internal::UnlistFromSet(set, child);
    }
  }
  subTags.Build(Building{}).erase(at);
  child->parent = nullptr;
  return child;
}

void XMLTag::Disown(kivxml::internal::FrameSet* set) noexcept {
  using kivxml::internal::DisownBlock;
  kivxml::internal::UnlistFromSet(set, this);
  DisownBlock(this);
  if (const void* block = name->paged_block()) DisownBlock(block);
  if (const void* block = value->paged_block()) DisownBlock(block);
  for (uint32_t i = 0; i < attrs->size(); ++i) {
    if (const void* block = (*attrs)[i].name.paged_block()) DisownBlock(block);
    if (const void* block = (*attrs)[i].value.paged_block()) DisownBlock(block);
  }
  if (const void* block = subTags->paged_block()) DisownBlock(block);
  SetOneOfOwnSet(false);
}

void XMLTag::LeaveSet(XMLTag* top, kivxml::internal::FrameSet* set) noexcept {
  // Down through the set's own records with a stack of positions (the walk
  // must leave the lists as they are); the roots from elsewhere below them
  // are only unlisted. When memory for the stack runs out, the set ends
  // instead: its tree is then freed record by record, which is always
  // right.
  struct Step {
    XMLTag* tag;
    uint32_t next;
  };
  top->Disown(set);
  if (top->subTags->empty()) return;
  kivxml::internal::CompactArray<Step> stack;
  if (!stack.reserve_one_more()) {
    kivxml::internal::EndSet(set);
    return;
  }
  stack.push_back_reserved(Step{top, 0});
  while (!stack.empty()) {
    Step& step = stack.back();
    if (step.next == step.tag->subTags->size()) {
      stack.pop_back();
      continue;
    }
    XMLTag* child = (*step.tag->subTags)[step.next++];
    if (child->OwnSet() != set) {
      kivxml::internal::UnlistFromSet(set, child);
      continue;
    }
    child->Disown(set);
    if (child->subTags->empty()) continue;
    if (!stack.reserve_one_more()) {
      kivxml::internal::EndSet(set);
      return;
    }
    stack.push_back_reserved(Step{child, 0});
  }
}
