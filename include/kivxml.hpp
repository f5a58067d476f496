/*
 * kivXML for C++17: a header-only layer over the C functions of kivxml.h.
 *
 * What it is made of:
 *
 *  - Wrappers. Most members are one call of a C function and do what that
 *    function does (kivxml.h has the details); each says what a NULL or 0
 *    result of the C call becomes here: std::nullopt, false, an empty
 *    string_view or an empty Tree.
 *  - Owners. kivxml::Tree owns a root element and its subtree and deletes it
 *    exactly once; kivxml::Parser owns a parser handle. Both are move-only,
 *    like std::unique_ptr. kivxml::Element is a view of one element, owned by
 *    some tree, copied freely like a pointer. Where ownership changes hands
 *    the types say so: detaching a child or taking a parser's document gives
 *    a Tree; adding a child takes a Tree by rvalue reference and empties it
 *    only when the element was really added.
 *
 * Where the layer does something the C calls would not, on purpose:
 *
 *  - An ending Parser also deletes a completed document nobody took with
 *    TakeRoot. The C handle leaves that document to its caller; here the
 *    caller is the Parser, and without this a document read through
 *    Parser::Root() would leak.
 *  - AddChild(Element) refuses a root: a root already has an owner (a Tree or
 *    a Parser), and adopting it would give it two.
 *  - Parser::Feed refuses a piece longer than INT_MAX bytes unread, where the
 *    C call's int length could not say it.
 *
 * Strings come back as std::string_view into the library's records; they are
 * valid exactly as long as the C function says for the same string (the name
 * for the element's life, a value until it changes, and so on). Copy them into
 * a std::string to keep them longer. Strings go in as NUL-terminated C strings
 * or std::string (kivxml::CString), and the library copies them.
 */
#ifndef KIVXML_HPP
#define KIVXML_HPP

#include <cassert>
#include <climits>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kivxml.h"

namespace kivxml {

class Tree;

/* A NUL-terminated string argument, taken from a C string or a std::string
 * without copying. (std::string_view is not accepted: it need not end in a
 * NUL.) Meant for arguments only: it keeps the pointer, not the text. */
class CString {
 public:
  CString(const char* text) noexcept : text_(text) {}
  CString(const std::string& text) noexcept : text_(text.c_str()) {}
  const char* c_str() const noexcept { return text_; }

 private:
  const char* text_;
};

namespace detail {
inline std::string_view View(const char* text) noexcept {
  return text ? std::string_view(text) : std::string_view();
}
}  // namespace detail

/* One attribute of an element, seen by its position in the element's list.
 * Each accessor reads the list anew; the strings are valid until the element's
 * attribute list is changed. */
class Attribute {
 public:
  Attribute(XMLTag* tag, int index) noexcept : tag_(tag), index_(index) {}

  /* Empty when the position is out of range. */
  std::string_view Name() const noexcept {
    return detail::View(kivGetXMLTagAttrName(tag_, index_));
  }
  /* Empty when the position is out of range. */
  std::string_view Value() const noexcept {
    return detail::View(kivGetXMLTagAttrValue(tag_, index_));
  }
  int Index() const noexcept { return index_; }

 private:
  XMLTag* tag_;
  int index_;
};

/* Range over an element's attributes, in list order: for (Attribute a :
 * e.Attributes()). The end is fixed when the loop starts, so do not add or
 * remove attributes of that element inside the loop. */
class AttributeRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Attribute;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Attribute;

    iterator() noexcept = default;
    iterator(XMLTag* tag, int index) noexcept : tag_(tag), index_(index) {}
    Attribute operator*() const noexcept { return Attribute(tag_, index_); }
    iterator& operator++() noexcept {
      ++index_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++index_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      return a.tag_ == b.tag_ && a.index_ == b.index_;
    }
    friend bool operator!=(const iterator& a, const iterator& b) noexcept {
      return !(a == b);
    }

   private:
    XMLTag* tag_ = nullptr;
    int index_ = 0;
  };

  explicit AttributeRange(XMLTag* tag) noexcept : tag_(tag) {}
  iterator begin() const noexcept { return iterator(tag_, 0); }
  iterator end() const noexcept { return iterator(tag_, size()); }
  int size() const noexcept { return kivGetXMLTagAttrCount(tag_); }
  bool empty() const noexcept { return size() == 0; }

 private:
  XMLTag* tag_;
};

class ChildRange;

/* A non-owning view of one element. It behaves like a pointer: copies refer
 * to the same element, the const member functions may change the element, and
 * the view must not be used after the element is deleted (with its tree, or
 * through RemoveChild or ClearChildren on its parent). It always refers to
 * an element: functions that may find none return std::optional<Element>. */
class Element {
 public:
  /* tag must not be NULL; the view does not take ownership. */
  explicit Element(XMLTag* tag) noexcept : tag_(tag) { assert(tag); }

  /* A view of tag, or nothing when tag is NULL. */
  static std::optional<Element> From(XMLTag* tag) noexcept {
    if (!tag) return std::nullopt;
    return Element(tag);
  }

  /* The C handle, for calls this layer does not wrap. Still not owned. */
  XMLTag* Get() const noexcept { return tag_; }

  // ---- Name, value, parent ----------------------------------------------

  /* Valid for the element's whole life. */
  std::string_view Name() const noexcept {
    return detail::View(kivGetXMLTagName(tag_));
  }
  /* The text value, "" when none; valid until the value changes. */
  std::string_view Value() const noexcept {
    return detail::View(kivGetXMLTagValue(tag_));
  }
  /* false only when memory runs out. */
  bool SetValue(CString value) const noexcept {
    return kivSetXMLTagValue(tag_, value.c_str()) == 1;
  }
  /* Nothing for a root. */
  std::optional<Element> Parent() const noexcept {
    return From(kivGetXMLTagParentTag(tag_));
  }

  // ---- Children -----------------------------------------------------------

  /* Range over the children, in order: for (Element c : e.Children()). Do
   * not add, remove or detach children of this element inside the loop. */
  ChildRange Children() const noexcept;
  int ChildCount() const noexcept { return kivGetXMLTagSubTagCount(tag_); }
  /* The child at index, lent; nothing when out of range. */
  std::optional<Element> Child(int index) const noexcept {
    return From(kivGetXMLTagSubTag(tag_, index, 0));
  }

  /* Takes the child at index out of the list and hands it over as a Tree of
   * its own; an empty Tree when the index is out of range. This element's
   * cached XML text is left as it was. */
  [[nodiscard]] Tree DetachChild(int index) const noexcept;

  /* Makes the tree's root a child of this element at index (out of range, -1
   * included: at the end) and returns a view of it. On success `child` is
   * left empty, since this element owns the subtree now. On failure (the
   * tree is empty, or its root is this element or one of its ancestors)
   * nothing is returned and `child` still owns its tree. */
  std::optional<Element> AddChild(Tree&& child, int index = -1) const noexcept;

  /* Moves an element that already is a child somewhere (in this tree or
   * another) to this element at index, as kivAddXMLTagSubTag does. A root is
   * refused: a root belongs to a Tree or a Parser, and must come as a Tree to
   * change owners. Nothing is returned when refused. */
  std::optional<Element> AddChild(Element child,
                                  int index = -1) const noexcept {
    // A parentless element has an owner outside any tree; adopting it here
    // would leave two owners.
    if (!kivGetXMLTagParentTag(child.tag_)) return std::nullopt;
    return From(kivAddXMLTagSubTag(tag_, index, child.tag_));
  }

  /* Deletes a child with its subtree; false when it is not a child of this
   * element. Every view into the deleted subtree becomes invalid. */
  bool RemoveChild(Element child) const noexcept {
    return kivDelXMLTagSubTag(tag_, child.tag_) == 1;
  }
  /* Deletes every child with its subtree. */
  bool ClearChildren() const noexcept {
    return kivClearXMLTagSubTag(tag_) == 1;
  }

  // ---- Attributes ---------------------------------------------------------
  // Names and values are never empty: the setters refuse an empty string.
  // Returned strings are valid until the attribute list changes.

  AttributeRange Attributes() const noexcept { return AttributeRange(tag_); }
  int AttrCount() const noexcept { return kivGetXMLTagAttrCount(tag_); }
  /* Value of the first attribute of that name; nothing when absent. */
  std::optional<std::string_view> Attr(CString name) const noexcept {
    const char* value = kivGetXMLTagAttr(tag_, name.c_str());
    if (!value) return std::nullopt;
    return std::string_view(value);
  }
  /* Sets the first attribute of that name, or appends one. false when the
   * name or the value is empty, or memory runs out. */
  bool SetAttr(CString name, CString value) const noexcept {
    return kivSetXMLTagAttr(tag_, name.c_str(), value.c_str()) == 1;
  }
  /* Appends without looking for the name (a name may then appear twice). */
  bool AddAttr(CString name, CString value) const noexcept {
    return kivAddXMLTagAttr(tag_, name.c_str(), value.c_str()) == 1;
  }
  /* Replaces name and value at an existing index; never appends. */
  bool SetAttrAt(int index, CString name, CString value) const noexcept {
    return kivSetXMLTagAttrNameValue(tag_, index, name.c_str(),
                                     value.c_str()) == 1;
  }
  /* Removes the first attribute of that name. */
  bool RemoveAttr(CString name) const noexcept {
    return kivDelXMLTagAttr(tag_, name.c_str()) == 1;
  }
  bool RemoveAttrAt(int index) const noexcept {
    return kivRemoveXMLTagAttr(tag_, index) == 1;
  }
  bool ClearAttrs() const noexcept { return kivClearXMLTagAttr(tag_) == 1; }

  // ---- Copy and XML text --------------------------------------------------

  /* An independent copy of this subtree; an empty Tree when memory runs
   * out. */
  [[nodiscard]] Tree Clone() const noexcept;

  /* The subtree as compact XML text, cached in this element: valid until this
   * element itself changes. Empty only when memory runs out (real XML text is
   * never empty). A change below this element does not renew the text. */
  std::string_view Xml() const noexcept {
    return detail::View(kivXMLToString(tag_));
  }

  /* Views are equal when they refer to the same element. */
  friend bool operator==(Element a, Element b) noexcept {
    return a.tag_ == b.tag_;
  }
  friend bool operator!=(Element a, Element b) noexcept {
    return a.tag_ != b.tag_;
  }

 private:
  XMLTag* tag_;
};

/* Range over an element's children, in order; see Element::Children(). The
 * end is fixed when the loop starts. */
class ChildRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Element;

    iterator() noexcept = default;
    iterator(XMLTag* tag, int index) noexcept : tag_(tag), index_(index) {}
    Element operator*() const noexcept {
      return Element(kivGetXMLTagSubTag(tag_, index_, 0));
    }
    iterator& operator++() noexcept {
      ++index_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++index_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      return a.tag_ == b.tag_ && a.index_ == b.index_;
    }
    friend bool operator!=(const iterator& a, const iterator& b) noexcept {
      return !(a == b);
    }

   private:
    XMLTag* tag_ = nullptr;
    int index_ = 0;
  };

  explicit ChildRange(XMLTag* tag) noexcept : tag_(tag) {}
  iterator begin() const noexcept { return iterator(tag_, 0); }
  iterator end() const noexcept { return iterator(tag_, size()); }
  int size() const noexcept { return kivGetXMLTagSubTagCount(tag_); }
  bool empty() const noexcept { return size() == 0; }

 private:
  XMLTag* tag_;
};

inline ChildRange Element::Children() const noexcept {
  return ChildRange(tag_);
}

namespace detail {
struct DeleteTree {
  void operator()(XMLTag* root) const noexcept { kivDeleteXMLTag(root); }
};
struct EndParser {
  void operator()(XMLParser* parser) const noexcept {
    // The C handle leaves an untaken document to its caller; the caller here
    // is the Parser owner, so it ends that document with the handle.
    kivDeleteXMLTag(kivGetParserXML(parser, 1));
    kivDeleteXMLParser(parser);
  }
};
}  // namespace detail

/* Owner of a root element and its whole subtree, deleted exactly once when
 * the Tree ends, unless ownership moved on first (to another Tree, to a parent
 * through Element::AddChild, or out through Release). Move-only. An empty
 * Tree owns nothing; the factories give an empty Tree where the C function
 * gives NULL. */
class Tree {
 public:
  Tree() noexcept = default;
  Tree(Tree&&) noexcept = default;
  Tree& operator=(Tree&&) noexcept = default;

  /* A new root element named `name`; empty when the name is empty or memory
   * runs out. */
  [[nodiscard]] static Tree Create(CString name) noexcept {
    return Tree(kivCreateXMLTag(name.c_str()));
  }
  /* Parses a whole document; empty when it is not well-formed or memory runs
   * out. */
  [[nodiscard]] static Tree Parse(CString text) noexcept {
    return Tree(kivXMLFromString(text.c_str()));
  }
  /* Takes over a root that C code handed out (it must have no parent and no
   * other owner). */
  [[nodiscard]] static Tree Adopt(XMLTag* root) noexcept { return Tree(root); }

  explicit operator bool() const noexcept { return root_ != nullptr; }
  bool Empty() const noexcept { return root_ == nullptr; }

  /* A view of the root; the Tree must not be empty. */
  Element Root() const noexcept { return Element(root_.get()); }
  Element operator*() const noexcept { return Element(root_.get()); }

  XMLTag* Get() const noexcept { return root_.get(); }
  /* Gives up ownership: the caller must end the root with kivDeleteXMLTag or
   * hand it to a parent. */
  [[nodiscard]] XMLTag* Release() noexcept { return root_.release(); }
  /* Deletes the tree now; the Tree is empty afterwards. */
  void Reset() noexcept { root_.reset(); }

 private:
  explicit Tree(XMLTag* root) noexcept : root_(root) {}

  std::unique_ptr<XMLTag, detail::DeleteTree> root_;
};

/* Owner of a parser handle for one document fed in pieces. Move-only; empty
 * after a move or when memory ran out. Ending a Parser also deletes a
 * completed document that was never taken with TakeRoot, so that it cannot
 * leak; take it first to keep it. */
class Parser {
 public:
  /* An empty Parser when memory runs out: every Feed then fails. */
  Parser() noexcept : parser_(kivCreateXMLParser()) {}

  explicit operator bool() const noexcept { return parser_ != nullptr; }
  XMLParser* Get() const noexcept { return parser_.get(); }

  /* Feeds the next piece; final marks the last one. false when the input is
   * not well-formed, comes after the end or after a failure, or memory runs
   * out: the document built so far is then freed, and every view of it
   * becomes invalid. A piece longer than INT_MAX bytes is refused unread;
   * split it. */
  bool Feed(std::string_view piece, bool final = false) noexcept {
    if (piece.size() > static_cast<std::size_t>(INT_MAX)) return false;
    // An empty view may have no data pointer, which the C call would refuse;
    // "" ends the document all the same.
    const char* bytes = piece.data() ? piece.data() : "";
    return kivParserXMLBuffer(parser_.get(), bytes,
                              static_cast<int>(piece.size()),
                              final ? 1 : 0) == 1;
  }
  /* Ends the document: the same as Feed("", true). */
  bool Finish() noexcept { return Feed(std::string_view(), true); }

  /* The completed document, lent: nothing while it is still open, after it
   * was taken, or after a failed feed. The parser keeps owning it. */
  std::optional<Element> Root() const noexcept {
    return Element::From(kivGetParserXML(parser_.get(), 0));
  }
  /* Hands the completed document over; an empty Tree while it is still open
   * or when it was taken before. */
  [[nodiscard]] Tree TakeRoot() noexcept {
    return Tree::Adopt(kivGetParserXML(parser_.get(), 1));
  }

 private:
  std::unique_ptr<XMLParser, detail::EndParser> parser_;
};

inline Tree Element::DetachChild(int index) const noexcept {
  return Tree::Adopt(kivGetXMLTagSubTag(tag_, index, 1));
}

inline std::optional<Element> Element::AddChild(Tree&& child,
                                                int index) const noexcept {
  XMLTag* added = kivAddXMLTagSubTag(tag_, index, child.Get());
  if (!added) return std::nullopt;
  (void)child.Release();  // this element owns it now
  return Element(added);
}

inline Tree Element::Clone() const noexcept {
  return Tree::Adopt(kivCloneXMLTag(tag_));
}

}  // namespace kivxml

#endif /* KIVXML_HPP */
