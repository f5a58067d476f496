/*
 * kivXML for C++17: a header-only layer over the C functions of kivxml.h.
 *
 * What it is made of:
 *
 *  - Wrappers. Most members are one call of a C function and do what that
 *    function does (kivxml.h has the details); each says what a NULL or 0
 *    result of the C call becomes here: std::nullopt, false, an empty
 *    string_view, an empty Element or an empty Tree.
 *  - Owners. kivxml::Tree owns a root element and its subtree and deletes it
 *    exactly once; kivxml::Parser owns a parser handle. Both are move-only,
 *    like std::unique_ptr. kivxml::Element is a view of one element, owned by
 *    some tree, copied freely like a pointer; it may be empty, and then
 *    answers as the C calls answer for NULL, so lookups chain without
 *    checks in between. Where ownership changes hands
 *    the types say so: detaching a child or taking a parser's document gives
 *    a Tree; adding a child takes a Tree by rvalue reference and empties it
 *    only when the element was really added.
 *  - Helpers built from several C calls, with no XML behaviour of their own:
 *    lookups by name (FirstChild, Children(name), ChildValue, Find), sibling
 *    steps (NextSibling, PreviousSibling), typed reading and writing
 *    (AttrAs, AttrOr, ValueAs, the number overloads of SetAttr, AddAttr,
 *    SetAttrAt, SetAttrs and SetValue), files and streams (ParseFile,
 *    Parse(std::istream&)), the XML text (Xml, Write, WriteFile) and
 *    building (AppendChild, SetAttrs, IndexOf, InsertBefore, InsertAfter).
 *
 * Which call gives which XML text:
 *
 *  - Element::Xml(), Write(std::ostream&) and WriteFile(path) write the
 *    subtree as it is at the call, every change below the element included.
 *    They walk the tree each time and keep nothing.
 *  - Element::CachedXml() is kivXMLToString: the text is made once and kept
 *    in the element until the element itself changes, so after a change
 *    below it (a child's attribute, say) it still shows the old subtree.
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
 *  - A std::string or std::string_view argument holding a NUL byte is
 *    refused, where the C call would quietly stop at that byte.
 *  - InsertBefore and InsertAfter refuse an element that already is a child
 *    of the same element, which the C call would leave where it is.
 *
 * Strings come back as std::string_view into the library's records; they are
 * valid exactly as long as the C function says for the same string (the name
 * for the element's life, a value until it changes, and so on). Copy them into
 * a std::string to keep them longer. Strings go in as a C string, a
 * std::string or a std::string_view (kivxml::CString), and the library copies
 * them, so a string read from the tree may be passed straight back
 * (e.SetValue(e.Value())). A view need not end in a NUL: the layer copies it
 * into a NUL-terminated buffer first (on the stack up to 255 bytes, from
 * malloc beyond; when memory runs out the call fails as the C call does
 * then). Names the layer compares by itself (lookups by name, paths) are
 * compared as views and never copied, except by Children(name), whose range
 * keeps its own copy.
 *
 * Every member is noexcept except those that take a std::istream or
 * std::ostream, whose exceptions a stream was told to throw pass through
 * them, and those that return a std::string (Xml, AttrOr), which throw what
 * std::string throws when memory runs out.
 */
#ifndef KIVXML_HPP
#define KIVXML_HPP

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "kivxml.h"

namespace kivxml {

class Tree;

/* A string argument: a NUL-terminated C string (NULL included, which the
 * C call then sees), a std::string or a std::string_view. Meant for
 * arguments only: it keeps the pointer and length, not the text, so the
 * string must live until the call returns (a temporary does). */
class CString {
 public:
  CString(const char* text) noexcept : data_(text) {}
  CString(const std::string& text) noexcept
      : data_(text.c_str()), size_(text.size()), terminated_(true) {}
  CString(std::string_view text) noexcept
      : data_(text.data() ? text.data() : ""),
        size_(text.size()),
        terminated_(false) {}

  /* NULL only for a NULL C string. */
  const char* data() const noexcept { return data_; }
  /* The length; for a C string it is counted. */
  std::size_t size() const noexcept {
    return size_ == kCounted ? (data_ ? std::strlen(data_) : 0) : size_;
  }
  /* true when data() can go to a C function as it is: a C string, or a
   * std::string without a NUL byte before its end. */
  bool Terminated() const noexcept {
    return size_ == kCounted ||
           (terminated_ && !std::memchr(data_, '\0', size_));
  }
  /* true when the text ends at its first NUL byte, as a C function reads
   * it; a std::string or view with a NUL inside is not. */
  bool WholeForC() const noexcept {
    return size_ == kCounted || !std::memchr(data_, '\0', size_);
  }

 private:
  static constexpr std::size_t kCounted = static_cast<std::size_t>(-1);
  const char* data_;
  std::size_t size_ = kCounted;
  bool terminated_ = true;
};

namespace detail {
inline std::string_view View(const char* text) noexcept {
  return text ? std::string_view(text) : std::string_view();
}

/* Not NULL, not empty, and not cut short by a NUL inside. */
inline bool Given(CString text) noexcept {
  return text.data() && *text.data() && text.WholeForC();
}

/* The layer's scratch memory comes from malloc, as the library's does: in a
 * statically linked MinGW runtime a nothrow operator new that fails goes
 * through the exception machinery, which then needs memory itself. A
 * program may name another function of malloc's form, whose blocks free
 * takes back, by defining KIVXML_LAYER_MALLOC before it includes this
 * header (the same in every file of the program). */
#ifndef KIVXML_LAYER_MALLOC
#define KIVXML_LAYER_MALLOC std::malloc
#endif
inline void* Allocate(std::size_t size) noexcept {
  return KIVXML_LAYER_MALLOC(size);
}

struct FreeBlock {
  void operator()(void* block) const noexcept { std::free(block); }
};

/* A string argument as the C functions take it: NUL-terminated, with no NUL
 * before its end. A C string, or a std::string without a NUL inside, passes
 * as it is; a view is copied, into the buffer here when it fits, else into a
 * block from malloc. */
class CText {
 public:
  explicit CText(CString text) noexcept {
    if (text.Terminated()) {
      text_ = text.data();
      return;
    }
    ok_ = false;
    if (!text.WholeForC()) return;  // a C call would cut it short
    const std::size_t size = text.size();
    char* copy = small_;
    if (size >= sizeof small_) {
      if (size == SIZE_MAX) return;  // no room for the NUL
      heap_.reset(static_cast<char*>(Allocate(size + 1)));
      if (!heap_) return;  // no memory for the copy
      copy = heap_.get();
    }
    std::memcpy(copy, text.data(), size);
    copy[size] = '\0';
    text_ = copy;
    ok_ = true;
  }
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;

  /* false when the argument cannot be given to a C function: it holds a NUL
   * byte, or memory ran out for its copy. */
  bool ok() const noexcept { return ok_; }
  /* The text to pass on; NULL for a NULL C string (the C function then gives
   * its result for NULL). */
  const char* get() const noexcept { return text_; }

 private:
  const char* text_ = nullptr;
  bool ok_ = true;
  std::unique_ptr<char[], FreeBlock> heap_;
  char small_[256];
};

/* Index of the first child of tag, from index `from` on, named `name`; the
 * child count when there is none. */
inline int NextNamed(XMLTag* tag, int from, std::string_view name) noexcept {
  const int count = kivGetXMLTagSubTagCount(tag);
  for (; from < count; ++from) {
    XMLTag* child = kivGetXMLTagSubTag(tag, from, 0);
    if (View(kivGetXMLTagName(child)) == name) break;
  }
  return from;
}

/* Index of the last child of tag, from index `from` back, named `name`; -1
 * when there is none. */
inline int PreviousNamed(XMLTag* tag, int from,
                         std::string_view name) noexcept {
  for (; from >= 0; --from) {
    XMLTag* child = kivGetXMLTagSubTag(tag, from, 0);
    if (View(kivGetXMLTagName(child)) == name) break;
  }
  return from;
}

/* Where an element added at `index` stands in tag's list now: there, or at
 * the end when the index was out of range. A guess the views check. */
inline int AddedAt(XMLTag* tag, int index) noexcept {
  const int count = kivGetXMLTagSubTagCount(tag);
  return index >= 0 && index < count ? index : count - 1;
}

template <typename T>
constexpr bool kIsCharacter =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
#if defined(__cpp_char8_t)
    std::is_same_v<T, char8_t> ||
#endif
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

/* bool, or an integer or floating-point type that is no character type: what
 * the typed calls read and write. */
template <typename T>
constexpr bool kIsNumber = std::is_arithmetic_v<T> && !kIsCharacter<T>;

/* A number as text: an integer in decimal, floating point in the shortest
 * form that reads back as the same value (std::to_chars, which ignores the
 * locale), a bool as "true" or "false". */
class NumberText {
 public:
  /* No text: ok() is false. */
  NumberText() noexcept = default;
  template <typename T>
  explicit NumberText(T value) noexcept {
    static_assert(kIsNumber<T>);
    if constexpr (std::is_same_v<T, bool>) {
      std::memcpy(text_, value ? "true" : "false", value ? 5 : 6);
    } else {
      // One byte stays for the NUL; 64 bytes hold the longest shortest form
      // of every type.
      std::to_chars_result wrote =
          std::to_chars(text_, text_ + sizeof text_ - 1, value);
      if (wrote.ec != std::errc()) return;
      *wrote.ptr = '\0';
    }
    ok_ = true;
  }
  bool ok() const noexcept { return ok_; }
  const char* get() const noexcept { return text_; }

 private:
  char text_[64] = {};
  bool ok_ = false;
};

inline bool SameLetters(std::string_view text,
                        std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

/* Where the digits and exponent of a decimal floating-point text stand. */
struct DecimalParts {
  bool negative = false;
  std::string_view whole;     // digits before the point
  std::string_view fraction;  // digits after it
  long long exponent = 0;     // clamped far outside every type's range
};

/* Splits [-]digits[.digits][(e|E)[+|-]digits], with at least one digit
 * before the exponent; false for anything else. */
inline bool SplitDecimal(std::string_view text, DecimalParts& parts) noexcept {
  std::size_t at = 0;
  auto digits = [&text, &at]() {
    std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return text.substr(from, at - from);
  };
  if (at < text.size() && text[at] == '-') {
    parts.negative = true;
    ++at;
  }
  parts.whole = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    parts.fraction = digits();
  }
  if (parts.whole.empty() && parts.fraction.empty()) return false;
  if (at == text.size()) return true;
  if (text[at] != 'e' && text[at] != 'E') return false;
  ++at;
  bool negative_exponent = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative_exponent = text[at] == '-';
    ++at;
  }
  std::string_view exponent = digits();
  if (exponent.empty() || at != text.size()) return false;
  constexpr long long kFar = 1000000000;  // beyond any exponent a type has
  for (char c : exponent) {
    parts.exponent = parts.exponent * 10 + (c - '0');
    if (parts.exponent > kFar) parts.exponent = kFar;
  }
  if (negative_exponent) parts.exponent = -parts.exponent;
  return true;
}

/* text read as a long double by std::strtold, the C library's correctly
 * rounded reading for the type. Where long double is wider than double,
 * std::from_chars is not correct on every standard library (MinGW's reads it
 * as a double, losing digits and range). strtold follows the locale's decimal
 * point, so it is handed the digits as one integer with the exponent moved:
 * "12.5e3" goes in as "125e2". */
inline std::optional<long double> ReadLongDouble(
    std::string_view text) noexcept {
  DecimalParts parts;
  if (!SplitDecimal(text, parts)) return std::nullopt;
  std::string_view whole = parts.whole;
  std::string_view fraction = parts.fraction;
  // Leading zeros of the whole number and trailing zeros of the fraction add
  // nothing.
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  long long exponent = parts.exponent - static_cast<long long>(fraction.size());
  if (whole.empty()) {
    while (!fraction.empty() && fraction.front() == '0') {
      fraction.remove_prefix(1);
    }
  }
  if (whole.empty() && fraction.empty()) {
    return parts.negative ? -0.0L : 0.0L;
  }
  // "-", the digits, "e", the exponent (at most 20 characters), the NUL;
  // a view's size is the caller's word, so the sum is checked.
  if (fraction.size() > SIZE_MAX - 24 ||
      whole.size() > SIZE_MAX - 24 - fraction.size()) {
    return std::nullopt;
  }
  const std::size_t size = whole.size() + fraction.size() + 24;
  char small[128];
  std::unique_ptr<char[], FreeBlock> heap;
  char* digits = small;
  if (size > sizeof small) {
    heap.reset(static_cast<char*>(Allocate(size)));
    if (!heap) return std::nullopt;
    digits = heap.get();
  }
  char* end = digits;
  if (parts.negative) *end++ = '-';
  if (!whole.empty()) std::memcpy(end, whole.data(), whole.size());
  end += whole.size();
  if (!fraction.empty()) std::memcpy(end, fraction.data(), fraction.size());
  end += fraction.size();
  *end++ = 'e';
  end = std::to_chars(end, digits + size - 1, exponent).ptr;
  *end = '\0';
  // The caller's errno is theirs: strtold's report is read and put back.
  const int saved = errno;
  errno = 0;
  char* stop = nullptr;
  const long double value = std::strtold(digits, &stop);
  const int reported = errno;
  errno = saved;
  if (stop != end) return std::nullopt;
  // Too large, or nonzero digits that come out as zero: out of range, as
  // std::from_chars says for the other types. strtold reports a subnormal
  // result as a range error too; that one stands. (Told apart by size
  // alone, not by comparing with LDBL_MAX: an emulator that computes long
  // double at double precision, such as valgrind, takes LDBL_MAX for
  // infinity.)
  if (reported == ERANGE && (value == 0.0L || value > 1.0L || value < -1.0L)) {
    return std::nullopt;
  }
  return value;
}

/* The whole of text read as a T; see Element::AttrAs for what is accepted. */
template <typename T>
std::optional<T> ReadAs(std::string_view text) noexcept {
  static_assert(!std::is_const_v<T> && !std::is_volatile_v<T> && kIsNumber<T>,
                "kivxml reads bool, integer and floating-point types only "
                "(not characters; for a signed or unsigned char as a number "
                "use std::int8_t or std::uint8_t)");
  if constexpr (std::is_same_v<T, bool>) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
  } else if constexpr (std::is_floating_point_v<T>) {
    // inf, infinity and nan in any case, with '-' or not, and nothing else
    // of letters: std::from_chars would also take "nan(...)".
    std::string_view bare = text.substr(!text.empty() && text[0] == '-');
    const bool nan = SameLetters(bare, "nan");
    if (nan || SameLetters(bare, "inf") || SameLetters(bare, "infinity")) {
      T special = nan ? std::numeric_limits<T>::quiet_NaN()
                      : std::numeric_limits<T>::infinity();
      return bare.size() == text.size() ? special : -special;
    }
    // A number begins with a digit or the point.
    if (bare.empty() || !(bare[0] == '.' || (bare[0] >= '0' && bare[0] <= '9')))
      return std::nullopt;
    if constexpr (std::is_same_v<T, long double> &&
                  LDBL_MANT_DIG != DBL_MANT_DIG) {
      // A long double wider than double is read by the C library. Only the
      // binary formats whose strtold rounds correctly are taken: x87's 80
      // bits (Linux, MinGW) and IEEE quadruple precision; not the
      // double-double of some PowerPC systems.
      static_assert(
          FLT_RADIX == 2 && (LDBL_MANT_DIG == 64 || LDBL_MANT_DIG == 113),
          "kivxml reads long double only where it is x87's 80-bit "
          "or IEEE quadruple precision, or the same as double");
      return ReadLongDouble(text);
    } else if constexpr (std::is_same_v<T, long double>) {
      // The same format as double: read as one.
      std::optional<double> value = ReadAs<double>(text);
      if (!value) return std::nullopt;
      return static_cast<long double>(*value);
    } else {
      if (text.empty()) return std::nullopt;
      const char* last = text.data() + text.size();
      T value{};
      std::from_chars_result read =
          std::from_chars(text.data(), last, value, std::chars_format::general);
      if (read.ec != std::errc() || read.ptr != last) return std::nullopt;
      return value;
    }
  } else {
    if (text.empty()) return std::nullopt;
    const char* last = text.data() + text.size();
    T value{};
    std::from_chars_result read = std::from_chars(text.data(), last, value);
    if (read.ec != std::errc() || read.ptr != last) return std::nullopt;
    return value;
  }
}
}  // namespace detail

/* A value argument that may also be a number: a string as CString takes it,
 * or a number, which stands for its text as Element::SetAttr(name, number)
 * writes it (the text is kept inside, so a copy keeps its own). */
class ValueText {
 public:
  ValueText(const char* text) noexcept : text_(text) {}
  ValueText(const std::string& text) noexcept : text_(text) {}
  ValueText(std::string_view text) noexcept : text_(text) {}
  ValueText(CString text) noexcept : text_(text) {}
  template <typename T, std::enable_if_t<detail::kIsNumber<T>, int> = 0>
  ValueText(T number) noexcept
      : text_(nullptr), number_(number), isNumber_(true) {}

  /* The string, or the number's text (NULL when it could not be made). */
  CString Text() const noexcept {
    if (!isNumber_) return text_;
    return CString(number_.ok() ? number_.get() : nullptr);
  }

 private:
  CString text_;
  detail::NumberText number_;
  bool isNumber_ = false;
};

/* One name and value for Element::SetAttrs. */
struct NameValue {
  CString name;
  ValueText value;
};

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

namespace detail {
/* Where an iterator over one of an element's lists stands, and what all
 * those iterators share; each range below adds what stands at a position,
 * and steps to the next position unless it says otherwise (Iterator is the
 * iterator itself, so that a step gives it back). */
template <typename Iterator>
class Position {
 public:
  using iterator_category = std::input_iterator_tag;
  using difference_type = std::ptrdiff_t;
  using pointer = void;

  Position() noexcept = default;
  Position(XMLTag* tag, int index) noexcept : tag_(tag), index_(index) {}

  Iterator& operator++() noexcept {
    ++index_;
    return static_cast<Iterator&>(*this);
  }
  Iterator operator++(int) noexcept {
    Iterator old = static_cast<Iterator&>(*this);
    ++static_cast<Iterator&>(*this);
    return old;
  }

  friend bool operator==(const Position& a, const Position& b) noexcept {
    return a.tag_ == b.tag_ && a.index_ == b.index_;
  }
  friend bool operator!=(const Position& a, const Position& b) noexcept {
    return !(a == b);
  }

 protected:
  XMLTag* tag_ = nullptr;
  int index_ = 0;
};
}  // namespace detail

/* Range over an element's attributes, in list order: for (Attribute a :
 * e.Attributes()). The end is fixed when the loop starts, so do not add or
 * remove attributes of that element inside the loop. */
class AttributeRange {
 public:
  class iterator : public detail::Position<iterator> {
   public:
    using value_type = Attribute;
    using reference = Attribute;

    using Position::Position;
    Attribute operator*() const noexcept { return Attribute(tag_, index_); }
  };

  explicit AttributeRange(XMLTag* tag) noexcept : tag_(tag) {}
  iterator begin() const noexcept { return iterator(tag_, 0); }
  iterator end() const noexcept { return iterator(tag_, size()); }
  int size() const noexcept { return kivGetXMLTagAttrCount(tag_); }
  bool empty() const noexcept { return size() == 0; }

 private:
  XMLTag* tag_;
};

namespace detail {
/* What the text writer does with each byte of a value: copies it (0), stops
 * at it (1, the NUL that ends the string) or puts the entity kEntity[code -
 * 2] for it. The same bytes and entities as kivXMLToString's writer:
 * attribute values replace & ' " < > and tab, line feed and carriage return
 * (which a parser would otherwise read as spaces); element text replaces
 * & < > and carriage return (which a parser would read as a line feed). */
struct EscapeCodes {
  unsigned char of[256];
};
constexpr EscapeCodes MakeEscapeCodes(bool attribute) noexcept {
  EscapeCodes codes{};
  codes.of[0] = 1;
  const char specials[] = "&<>\r'\"\t\n";
  const int count = attribute ? 8 : 4;  // the text's are the first four
  for (int i = 0; i < count; ++i) {
    codes.of[static_cast<unsigned char>(specials[i])] =
        static_cast<unsigned char>(i + 2);
  }
  return codes;
}
inline constexpr EscapeCodes kAttributeEscapes = MakeEscapeCodes(true);
inline constexpr EscapeCodes kTextEscapes = MakeEscapeCodes(false);
inline constexpr EscapeCodes kNoEscapes = {{1}};  // names go out as they are
inline constexpr std::string_view kEntity[] = {
    "&amp;", "&lt;", "&gt;", "&#13;", "&apos;", "&quot;", "&#9;", "&#10;"};

/* Writes an element's subtree as XML text, the same text kivXMLToString
 * gives for a tree whose text is not cached, read from the tree as it is
 * now through the C calls. One walk down the first children and along the
 * siblings, back up through the parent links; a stack keeps the position
 * in each open element. The text goes out through
 * flush(const char* bytes, std::size_t size), which returns false when its
 * sink failed, in pieces of up to kOutSize bytes. */
template <typename Flush>
class XmlTextWriter {
 public:
  explicit XmlTextWriter(Flush& flush) noexcept : flush_(flush) {}
  XmlTextWriter(const XmlTextWriter&) = delete;
  XmlTextWriter& operator=(const XmlTextWriter&) = delete;

  /* false when root is NULL, memory runs out for the positions of a deep
   * tree, or the sink fails; what was flushed before stays out. */
  bool Write(XMLTag* root) {
    if (!root) return false;
    XMLTag* tag = root;
    int depth = 0;  // open elements below root; positions_[depth - 1] is tag's
    for (;;) {
      const int children = kivGetXMLTagSubTagCount(tag);
      const bool open = Start(tag, children);
      if (children > 0) {
        if (!Push(depth)) return false;
        ++depth;
        tag = kivGetXMLTagSubTag(tag, 0, 0);
        continue;
      }
      if (open) End(tag);
      // Up to the nearest element with a next child, ending those done.
      for (;;) {
        if (depth == 0) return Drain();
        XMLTag* parent = kivGetXMLTagParentTag(tag);
        XMLTag* next = kivGetXMLTagSubTag(parent, ++positions_[depth - 1], 0);
        if (next) {
          tag = next;
          break;
        }
        --depth;
        End(parent);
        tag = parent;
      }
      if (failed_) return false;
    }
  }

 private:
  static constexpr std::size_t kOutSize = 16 * 1024;
  static constexpr int kFixedDepth = 32;

  // "<name attrs" and "/>", or ">" and the value; true when the element
  // stays open.
  bool Start(XMLTag* tag, int children) {
    Put('<');
    PutString(kivGetXMLTagName(tag));
    const int attrs = kivGetXMLTagAttrCount(tag);
    for (int i = 0; i < attrs; ++i) {
      Put(' ');
      PutString(kivGetXMLTagAttrName(tag, i));
      Put("=\"", 2);
      PutEscaped(kivGetXMLTagAttrValue(tag, i), kAttributeEscapes);
      Put('"');
    }
    const char* value = kivGetXMLTagValue(tag);
    if (children == 0 && (!value || *value == '\0')) {
      Put("/>", 2);
      return false;
    }
    Put('>');
    PutEscaped(value, kTextEscapes);
    return true;
  }
  void End(XMLTag* tag) {
    Put("</", 2);
    PutString(kivGetXMLTagName(tag));
    Put('>');
  }

  // Room for the position at `depth`, set to the first child.
  bool Push(int depth) noexcept {
    if (depth == capacity_) {
      const std::size_t grown = 2 * static_cast<std::size_t>(capacity_);
      if (grown > static_cast<std::size_t>(INT_MAX) ||
          grown > SIZE_MAX / sizeof(int)) {
        return false;
      }
      std::unique_ptr<int[], FreeBlock> more(
          static_cast<int*>(Allocate(grown * sizeof(int))));
      if (!more) return false;
      std::memcpy(more.get(), positions_, sizeof(int) * capacity_);
      more_ = std::move(more);
      positions_ = more_.get();
      capacity_ = static_cast<int>(grown);
    }
    positions_[depth] = 0;
    return true;
  }

  void PutString(const char* text) { PutEscaped(text, kNoEscapes); }
  // text up to its NUL, each special byte as its entity. Copied a byte at a
  // time as it is searched: most strings are short, and one pass over them
  // costs less than measuring them and moving them apart.
  void PutEscaped(const char* text, const EscapeCodes& codes) {
    if (!text) return;
    for (;;) {
      if (used_ == kOutSize) Drain();
      char* out = out_ + used_;
      char* const end = out_ + kOutSize;
      unsigned char code = 0;
      while (out != end &&
             (code = codes.of[static_cast<unsigned char>(*text)]) == 0) {
        *out++ = *text++;
      }
      used_ = static_cast<std::size_t>(out - out_);
      if (out == end) continue;  // full before the byte was looked at
      if (code == 1) return;
      const std::string_view entity = kEntity[code - 2];
      Put(entity.data(), entity.size());
      ++text;
    }
  }
  void Put(char c) {
    if (used_ == kOutSize) Drain();
    out_[used_++] = c;
  }
  void Put(const char* bytes, std::size_t size) {
    if (size > kOutSize - used_) {
      Drain();
      if (size >= kOutSize) {  // too long to gather: out as it is
        failed_ = failed_ || !flush_(bytes, size);
        return;
      }
    }
    std::memcpy(out_ + used_, bytes, size);
    used_ += size;
  }
  bool Drain() {
    if (used_ != 0) failed_ = failed_ || !flush_(out_, used_);
    used_ = 0;
    return !failed_;
  }

  Flush& flush_;
  int fixed_[kFixedDepth];
  int* positions_ = fixed_;
  int capacity_ = kFixedDepth;
  std::unique_ptr<int[], FreeBlock> more_;
  bool failed_ = false;
  std::size_t used_ = 0;
  char out_[kOutSize];
};

/* Writes tag's subtree through flush as XmlTextWriter does. */
template <typename Flush>
bool WriteXmlText(XMLTag* tag, Flush flush) {
  XmlTextWriter<Flush> writer(flush);
  return writer.Write(tag);
}
}  // namespace detail

class ChildRange;
class NamedChildRange;

/* A non-owning view of one element, or of none. It behaves like a pointer:
 * copies refer to the same element, the const member functions may change
 * the element, and the view must not be used after the element is deleted
 * (with its tree, or through RemoveChild or ClearChildren on its parent).
 *
 * An empty view (Element(), or what a lookup gives when it finds nothing)
 * answers as the C calls do for NULL: every reader gives std::nullopt, "",
 * 0 or an empty range, every change fails, so lookups chain safely:
 * r.FirstChild("a").FirstChild("b").AttrAs("id", 0) is 0 when either is
 * missing. Test a view with `if (e)`. For code written when lookups gave a
 * std::optional<Element>, `e->` and `*e` still compile and mean `e.`; only a
 * result stored in a std::optional<Element> changes meaning (that optional
 * always holds a view now, perhaps an empty one).
 *
 * A view got by position (Child, FirstChild, the ranges, the sibling steps)
 * remembers that position, so that the sibling steps and IndexOf cost O(1)
 * while the list does not change before it; they check it, and look through
 * the list only when it moved. */
class Element {
 public:
  /* The empty view; also from std::nullopt, so that code written for
   * std::optional<Element> (return std::nullopt;) keeps its meaning. */
  Element() noexcept = default;
  Element(std::nullopt_t) noexcept {}
  /* A view of tag (empty for NULL); the view does not take ownership. */
  explicit Element(XMLTag* tag) noexcept : tag_(tag) {}

  /* The same as Element(tag). */
  static Element From(XMLTag* tag) noexcept { return Element(tag); }

  /* The C handle, for calls this layer does not wrap (NULL for the empty
   * view). Still not owned. */
  XMLTag* Get() const noexcept { return tag_; }

  /* false for the empty view. */
  explicit operator bool() const noexcept { return tag_ != nullptr; }
  /* So that e->Name() and (*e).Name() read as e.Name(), as they did when
   * lookups gave a std::optional<Element>. */
  const Element* operator->() const noexcept { return this; }
  const Element& operator*() const noexcept { return *this; }

  // ---- Name, value, parent ----------------------------------------------

  /* Valid for the element's whole life. */
  std::string_view Name() const noexcept {
    return detail::View(kivGetXMLTagName(tag_));
  }
  /* The text value, "" when none; valid until the value changes. */
  std::string_view Value() const noexcept {
    return detail::View(kivGetXMLTagValue(tag_));
  }
  /* false when memory runs out, or a std::string or view holds a NUL byte
   * (the value is then unchanged). */
  bool SetValue(CString value) const noexcept {
    detail::CText text(value);
    return text.ok() && kivSetXMLTagValue(tag_, text.get()) == 1;
  }
  /* The value as a number's text (integers in decimal, floating point in the
   * shortest form that reads back as the same value, bool as "true" or
   * "false"; never the locale's), which ValueAs<T> reads back. */
  template <typename T, std::enable_if_t<detail::kIsNumber<T>, int> = 0>
  bool SetValue(T value) const noexcept {
    detail::NumberText text(value);
    return text.ok() && kivSetXMLTagValue(tag_, text.get()) == 1;
  }
  /* Empty for a root. */
  Element Parent() const noexcept {
    return Element(kivGetXMLTagParentTag(tag_));
  }

  // ---- Children -----------------------------------------------------------

  /* Range over the children, in order: for (Element c : e.Children()). Do
   * not add, remove or detach children of this element inside the loop. */
  ChildRange Children() const noexcept;
  int ChildCount() const noexcept { return kivGetXMLTagSubTagCount(tag_); }
  /* The child at index, lent; empty when out of range. */
  Element Child(int index) const noexcept {
    return Element(kivGetXMLTagSubTag(tag_, index, 0), index);
  }
  /* The first and the last child; empty when there is none. */
  Element FirstChild() const noexcept { return Child(0); }
  Element LastChild() const noexcept { return Child(ChildCount() - 1); }

  /* The next and the previous child of this element's parent; empty at the
   * end of the list and for a root. O(1) while the view's remembered
   * position holds (see the class comment), so a walk
   * for (Element c = p.FirstChild(); c; c = c.NextSibling()) is linear. */
  Element NextSibling() const noexcept {
    XMLTag* parent = kivGetXMLTagParentTag(tag_);
    if (!parent) return Element();
    return Element(parent).Child(PositionIn(parent) + 1);
  }
  Element PreviousSibling() const noexcept {
    XMLTag* parent = kivGetXMLTagParentTag(tag_);
    if (!parent) return Element();
    return Element(parent).Child(PositionIn(parent) - 1);
  }
  /* The nearest following or preceding sibling named `name` (compared as
   * FirstChild(name) compares); empty when there is none. */
  Element NextSibling(std::string_view name) const noexcept {
    XMLTag* parent = kivGetXMLTagParentTag(tag_);
    if (!parent) return Element();
    return Element(parent).Child(
        detail::NextNamed(parent, PositionIn(parent) + 1, name));
  }
  Element PreviousSibling(std::string_view name) const noexcept {
    XMLTag* parent = kivGetXMLTagParentTag(tag_);
    if (!parent) return Element();
    return Element(parent).Child(
        detail::PreviousNamed(parent, PositionIn(parent) - 1, name));
  }

  /* Where child stands in this element's list (Child(*IndexOf(c)) == c);
   * nothing when it is not a child of this element. O(1) when the child's
   * remembered position holds, else it looks through the list. */
  std::optional<int> IndexOf(Element child) const noexcept {
    if (!tag_ || kivGetXMLTagParentTag(child.tag_) != tag_) return std::nullopt;
    return child.PositionIn(tag_);
  }

  /* Takes the child at index out of the list and hands it over as a Tree of
   * its own; an empty Tree when the index is out of range. This element's
   * cached XML text is left as it was. */
  [[nodiscard]] Tree DetachChild(int index) const noexcept;

  /* Makes the tree's root a child of this element at index (out of range, -1
   * included: at the end) and returns a view of it. On success `child` is
   * left empty, since this element owns the subtree now. On failure (the
   * tree is empty, or its root is this element or one of its ancestors)
   * the empty Element is returned and `child` still owns its tree. */
  Element AddChild(Tree&& child, int index = -1) const noexcept;

  /* Moves an element that already is a child somewhere (in this tree or
   * another) to this element at index, as kivAddXMLTagSubTag does. A root is
   * refused: a root belongs to a Tree or a Parser, and must come as a Tree to
   * change owners. The empty Element when refused. */
  Element AddChild(Element child, int index = -1) const noexcept {
    // A parentless element has an owner outside any tree; adopting it here
    // would leave two owners.
    if (!kivGetXMLTagParentTag(child.tag_)) return Element();
    XMLTag* added = kivAddXMLTagSubTag(tag_, index, child.tag_);
    return Element(added, detail::AddedAt(tag_, index));
  }

  /* Insert a child just before or just after `anchor`, a child of this
   * element, as AddChild does at anchor's position. The empty Element,
   * changing no list, when anchor is not a child of this element, and in
   * every case AddChild refuses. An element that already is a child of this
   * element is refused as well (AddChild would leave it where it is): to
   * reorder, DetachChild it and insert the Tree. */
  Element InsertBefore(Element anchor, Tree&& child) const noexcept;
  Element InsertAfter(Element anchor, Tree&& child) const noexcept;
  Element InsertBefore(Element anchor, Element child) const noexcept {
    return MoveNextTo(anchor, child, 0);
  }
  Element InsertAfter(Element anchor, Element child) const noexcept {
    return MoveNextTo(anchor, child, 1);
  }

  /* A new element named `name` added as the last child; a view of it.
   * The empty Element, and no change, when the name is empty or memory runs
   * out. */
  Element AppendChild(CString name) const noexcept;

  /* Deletes a child with its subtree; false when it is not a child of this
   * element. Every view into the deleted subtree becomes invalid. */
  bool RemoveChild(Element child) const noexcept {
    return kivDelXMLTagSubTag(tag_, child.tag_) == 1;
  }
  /* Deletes every child with its subtree. */
  bool ClearChildren() const noexcept {
    return kivClearXMLTagSubTag(tag_) == 1;
  }

  // ---- Children by name ---------------------------------------------------
  // Names compare byte for byte, whole and case-sensitive, as the parser
  // stored them (a namespace prefix is part of the name). An empty name
  // matches nothing, since element names are never empty. Nothing here
  // allocates or copies the name.

  /* The first child named `name`, lent; empty when no child has that
   * name. */
  Element FirstChild(std::string_view name) const noexcept {
    return Child(detail::NextNamed(tag_, 0, name));
  }
  /* The last child named `name`; empty when no child has that name. */
  Element LastChild(std::string_view name) const noexcept {
    return Child(detail::PreviousNamed(tag_, ChildCount() - 1, name));
  }

  /* Range over the children named `name`, in order, found one at a time as
   * the loop goes: for (Element book : e.Children("book")). The range keeps
   * its own copy of the name, so a temporary name is safe:
   * for (Element e : root.Children(base + "_x")). Its iterators are valid
   * while the range lives (a range-for keeps it for the whole loop). A name
   * longer than 64 bytes is copied into memory from malloc; when there is
   * none, the range finds nothing. Do not add, remove or detach children of
   * this element inside the loop. */
  NamedChildRange Children(std::string_view name) const noexcept;

  /* The value of the first child named `name`; nothing when there is no such
   * child ("" when it is there and has no text). */
  std::optional<std::string_view> ChildValue(
      std::string_view name) const noexcept {
    Element child = FirstChild(name);
    if (!child) return std::nullopt;
    return child.Value();
  }

  /* The first element, in document order, reached from this element by a
   * path of child names: Find("book/name") is a child "name" of a child
   * "book" of this element, looking through every "book" in turn until one
   * has a "name". This is a plain walk, not a query language: every step is
   * one whole child name, and '/' only separates steps ("." and ".." are
   * names like any other, and there are no wildcards, predicates or
   * attributes). Every step must be a name, and names are never empty, so an
   * empty path, a leading or trailing '/' and "//" find nothing. Empty as
   * well when no element matches, or when a path of more than 16 steps
   * finds no memory for its positions. A document-level path such as
   * "config/database/connection", whose first step names the root itself,
   * is Find("database/connection") from the root. */
  Element Find(std::string_view path) const noexcept;

  // ---- Attributes ---------------------------------------------------------
  // Names and values are never empty: the setters refuse an empty string.
  // Returned strings are valid until the attribute list changes.

  AttributeRange Attributes() const noexcept { return AttributeRange(tag_); }
  int AttrCount() const noexcept { return kivGetXMLTagAttrCount(tag_); }
  /* Value of the first attribute of that name; nothing when absent (or
   * when a long view of a name finds no memory for its copy). */
  std::optional<std::string_view> Attr(CString name) const noexcept {
    detail::CText text(name);
    const char* value = kivGetXMLTagAttr(tag_, text.get());
    if (!text.ok() || !value) return std::nullopt;
    return std::string_view(value);
  }
  /* The value of the first attribute of that name as a std::string, or
   * `fallback` when it is absent: std::string id = e.AttrOr("id", "").
   * Throws what std::string throws when memory runs out. */
  std::string AttrOr(CString name, std::string_view fallback) const {
    return std::string(Attr(name).value_or(fallback));
  }
  /* Sets the first attribute of that name, or appends one. false when the
   * name or the value is empty, or memory runs out. */
  bool SetAttr(CString name, CString value) const noexcept {
    detail::CText n(name);
    detail::CText v(value);
    return n.ok() && v.ok() && kivSetXMLTagAttr(tag_, n.get(), v.get()) == 1;
  }
  /* The same with a number's text, as SetValue(number) writes it:
   * e.SetAttr("count", 3), e.SetAttr("ratio", 0.1), e.SetAttr("on", true). */
  template <typename T, std::enable_if_t<detail::kIsNumber<T>, int> = 0>
  bool SetAttr(CString name, T value) const noexcept {
    detail::CText n(name);
    detail::NumberText v(value);
    return n.ok() && v.ok() && kivSetXMLTagAttr(tag_, n.get(), v.get()) == 1;
  }
  /* Sets several attributes, in order, as SetAttr one after another would:
   * e.SetAttrs({{"id", "b3"}, {"count", 3}, {"on", true}}), numbers written
   * as SetAttr(name, number) writes them. false, changing nothing, when a
   * name or value is empty. false as well when memory runs out; the
   * attributes before the one that failed are then set already. */
  bool SetAttrs(std::initializer_list<NameValue> attrs) const noexcept {
    for (const NameValue& attr : attrs) {
      if (!detail::Given(attr.name) || !detail::Given(attr.value.Text())) {
        return false;
      }
    }
    for (const NameValue& attr : attrs) {
      if (!SetAttr(attr.name, attr.value.Text())) return false;
    }
    return true;
  }
  /* Appends without looking for the name (a name may then appear twice). */
  bool AddAttr(CString name, CString value) const noexcept {
    detail::CText n(name);
    detail::CText v(value);
    return n.ok() && v.ok() && kivAddXMLTagAttr(tag_, n.get(), v.get()) == 1;
  }
  /* The same with a number's text, as SetAttr(name, number) writes it. */
  template <typename T, std::enable_if_t<detail::kIsNumber<T>, int> = 0>
  bool AddAttr(CString name, T value) const noexcept {
    detail::NumberText v(value);
    return v.ok() && AddAttr(name, v.get());
  }
  /* Replaces name and value at an existing index; never appends. */
  bool SetAttrAt(int index, CString name, CString value) const noexcept {
    detail::CText n(name);
    detail::CText v(value);
    return n.ok() && v.ok() &&
           kivSetXMLTagAttrNameValue(tag_, index, n.get(), v.get()) == 1;
  }
  /* The same with a number's text, as SetAttr(name, number) writes it. */
  template <typename T, std::enable_if_t<detail::kIsNumber<T>, int> = 0>
  bool SetAttrAt(int index, CString name, T value) const noexcept {
    detail::NumberText v(value);
    return v.ok() && SetAttrAt(index, name, v.get());
  }
  /* Removes the first attribute of that name. */
  bool RemoveAttr(CString name) const noexcept {
    detail::CText n(name);
    return n.ok() && kivDelXMLTagAttr(tag_, n.get()) == 1;
  }
  bool RemoveAttrAt(int index) const noexcept {
    return kivRemoveXMLTagAttr(tag_, index) == 1;
  }
  bool ClearAttrs() const noexcept { return kivClearXMLTagAttr(tag_) == 1; }

  // ---- Typed values -------------------------------------------------------
  // T is bool, an integer type (not a character type: char, wchar_t, char8_t,
  // char16_t, char32_t) or a floating-point type. The whole text must be the
  // number, read with std::from_chars (which ignores the locale, as the C
  // locale reads numbers); anything else gives nothing, or the fallback:
  //  - integers: decimal digits with a '-' in front for a negative value of a
  //    signed type; no '+', no spaces (no trimming: " 5" and "5 " are
  //    refused), no "0x"; a value out of T's range is refused.
  //  - floating point: decimal, with an optional fraction and exponent
  //    ("-1.5e3", ".5", "5.", "1e+5"), or inf, infinity and nan in any case
  //    (with a '-' or not; no "nan(...)"); no '+' in front, no spaces, no
  //    hexadecimal. A value too large for T, or too small to be anything but
  //    zero, is refused; a subnormal value is read. Correctly rounded: float
  //    and double by std::from_chars, a long double wider than double by the
  //    C library's strtold (the digits handed over without a decimal point,
  //    so the locale plays no part), as std::from_chars does not read it
  //    correctly everywhere. long double is refused at compile time where it
  //    is neither double, x87's 80 bits nor IEEE quadruple precision.
  //  - bool: exactly "true", "1", "false" or "0" (the spellings of XML
  //    Schema's boolean); "True", "yes" or "on" are refused.
  // (Floating point needs a standard library with floating-point
  // std::from_chars and std::to_chars, such as libstdc++ 11 or newer.)

  /* The first attribute of that name read as a T; nothing when it is absent
   * or does not read as a T. */
  template <typename T>
  std::optional<T> AttrAs(CString name) const noexcept {
    std::optional<std::string_view> value = Attr(name);
    if (!value) return std::nullopt;
    return detail::ReadAs<T>(*value);
  }
  /* The same, with `fallback` for nothing: e.AttrAs("count", 0). */
  template <typename T>
  T AttrAs(CString name, T fallback) const noexcept {
    return AttrAs<T>(name).value_or(fallback);
  }

  /* The element's value read as a T; nothing when it does not read as a T
   * (an element without text has the value "", which reads as nothing). */
  template <typename T>
  std::optional<T> ValueAs() const noexcept {
    return detail::ReadAs<T>(Value());
  }
  /* The same, with `fallback` for nothing. */
  template <typename T>
  T ValueAs(T fallback) const noexcept {
    return ValueAs<T>().value_or(fallback);
  }

  // ---- Copy and XML text --------------------------------------------------

  /* An independent copy of this subtree; an empty Tree when memory runs
   * out. */
  [[nodiscard]] Tree Clone() const noexcept;

  // Xml, Write and WriteFile give the subtree as it is at the call, changes
  // below this element included: compact XML text with no declaration and
  // no line breaks, escaped as kivXMLToString escapes. They walk the tree
  // through the C calls each time and cache nothing. CachedXml is
  // kivXMLToString itself, with its cache rule.

  /* The subtree's XML text as it is now. Empty for the empty view, or when
   * memory for the walk of a tree deeper than 32 levels runs out (real XML
   * text is never empty). Throws what std::string throws when memory runs
   * out for the text. Keep the result in a std::string: a std::string_view
   * of it dangles once the statement ends. */
  [[nodiscard]] std::string Xml() const {
    std::string text;
    if (!detail::WriteXmlText(tag_,
                              [&text](const char* bytes, std::size_t size) {
                                text.append(bytes, size);
                                return true;
                              })) {
      text.clear();
    }
    return text;
  }

  /* The text kivXMLToString keeps in this element: made on the first call
   * and valid until this element itself changes. A change below this
   * element does not renew it, so it may show the subtree as it was; Xml()
   * shows it as it is. Empty for the empty view, or when memory runs out.
   * No copy is made: a view of the text is enough. */
  std::string_view CachedXml() const noexcept {
    return detail::View(kivXMLToString(tag_));
  }

  /* Writes the subtree's XML text as it is now to `out`, with no line break
   * after it, in pieces of up to 16 KiB. false for the empty view, when
   * memory runs out for the walk of a deep tree, or when `out` fails; what
   * went out before stays written. */
  bool Write(std::ostream& out) const {
    return detail::WriteXmlText(
        tag_, [&out](const char* bytes, std::size_t size) {
          out.write(bytes, static_cast<std::streamsize>(size));
          return !out.fail();
        });
  }

  /* Writes the same into the file at `path` (a path as std::fopen takes it),
   * replacing what the file held. false for the empty view (the file is
   * then left alone), or when the file cannot be opened, written or closed,
   * or memory for the walk of a deep tree runs out (it may then hold part of
   * the text). */
  bool WriteFile(CString path) const noexcept;

  /* Views are equal when they refer to the same element (empty views are
   * equal). */
  friend bool operator==(Element a, Element b) noexcept {
    return a.tag_ == b.tag_;
  }
  friend bool operator!=(Element a, Element b) noexcept {
    return a.tag_ != b.tag_;
  }

 private:
  Element(XMLTag* tag, int position) noexcept
      : tag_(tag), position_(tag ? position : -1) {}

  // Where this element stands among parent's children (its parent); the
  // remembered position when it still holds, else found by a search.
  int PositionIn(XMLTag* parent) const noexcept {
    if (kivGetXMLTagSubTag(parent, position_, 0) == tag_) return position_;
    const int count = kivGetXMLTagSubTagCount(parent);
    for (int index = 0; index < count; ++index) {
      if (kivGetXMLTagSubTag(parent, index, 0) == tag_) return index;
    }
    return -1;  // unreachable for a child of parent
  }

  Element MoveNextTo(Element anchor, Element child, int after) const noexcept {
    if (kivGetXMLTagParentTag(child.tag_) == tag_) return Element();
    std::optional<int> at = IndexOf(anchor);
    if (!at) return Element();
    return AddChild(child, *at + after);
  }

  XMLTag* tag_ = nullptr;
  int position_ = -1;  // a guess at the index among the parent's children
};

/* Range over an element's children, in order; see Element::Children(). The
 * end is fixed when the loop starts. */
class ChildRange {
 public:
  class iterator : public detail::Position<iterator> {
   public:
    using value_type = Element;
    using reference = Element;

    using Position::Position;
    Element operator*() const noexcept { return Element(tag_).Child(index_); }
  };

  explicit ChildRange(XMLTag* tag) noexcept : tag_(tag) {}
  iterator begin() const noexcept { return iterator(tag_, 0); }
  iterator end() const noexcept { return iterator(tag_, size()); }
  int size() const noexcept { return kivGetXMLTagSubTagCount(tag_); }
  bool empty() const noexcept { return size() == 0; }

 private:
  XMLTag* tag_;
};

/* Range over the children with one name; see Element::Children(name). Each
 * step looks for the next child of that name, so a loop that stops early
 * reads no further. The range holds its own copy of the name; its iterators
 * view that copy, so they are valid while the range lives. */
class NamedChildRange {
 public:
  class iterator : public detail::Position<iterator> {
   public:
    using value_type = Element;
    using reference = Element;

    iterator() noexcept = default;
    iterator(XMLTag* tag, std::string_view name, int index) noexcept
        : Position(tag, index), name_(name) {}
    Element operator*() const noexcept { return Element(tag_).Child(index_); }
    // Steps to the next child of the name, not to the next child.
    iterator& operator++() noexcept {
      index_ = detail::NextNamed(tag_, index_ + 1, name_);
      return *this;
    }
    using Position::operator++;

   private:
    std::string_view name_;
  };

  NamedChildRange(XMLTag* tag, std::string_view name) noexcept : tag_(tag) {
    Keep(name);
  }
  NamedChildRange(const NamedChildRange& other) noexcept : tag_(other.tag_) {
    Keep(other.Name());
  }
  NamedChildRange& operator=(const NamedChildRange& other) noexcept {
    if (this != &other) {
      tag_ = other.tag_;
      Keep(other.Name());
    }
    return *this;
  }
  ~NamedChildRange() = default;

  iterator begin() const noexcept {
    return iterator(tag_, Name(), detail::NextNamed(tag_, 0, Name()));
  }
  iterator end() const noexcept {
    return iterator(tag_, Name(), kivGetXMLTagSubTagCount(tag_));
  }
  /* true when no child has the name. */
  bool empty() const noexcept { return begin() == end(); }

 private:
  std::string_view Name() const noexcept {
    return std::string_view(heap_ ? heap_.get() : small_, size_);
  }
  // Copies name into the range (an empty name, which matches nothing, when
  // there is no memory for a long one).
  void Keep(std::string_view name) noexcept {
    std::unique_ptr<char[], detail::FreeBlock> heap;
    char* copy = small_;
    if (name.size() > sizeof small_) {
      heap.reset(static_cast<char*>(detail::Allocate(name.size())));
      copy = heap.get();
    }
    size_ = copy ? name.size() : 0;
    if (size_ != 0) std::memmove(copy, name.data(), size_);
    heap_ = std::move(heap);
  }

  XMLTag* tag_;
  std::size_t size_ = 0;
  std::unique_ptr<char[], detail::FreeBlock> heap_;
  char small_[64];
};

inline ChildRange Element::Children() const noexcept {
  return ChildRange(tag_);
}

inline NamedChildRange Element::Children(std::string_view name) const noexcept {
  return NamedChildRange(tag_, name);
}

inline Element Element::Find(std::string_view path) const noexcept {
  if (path.empty() || path.front() == '/' || path.back() == '/' ||
      path.find("//") != std::string_view::npos) {
    return Element();
  }
  std::size_t steps = 1;
  for (char c : path) steps += c == '/';
  // A depth-first walk that only goes down where the step's name matches.
  // index[k] is where the search stands among the children at step k; the
  // element above comes back through the parent link, so only the positions
  // need room. Each element is looked at once: the walk is linear.
  constexpr std::size_t kFixedSteps = 16;
  int fixed[kFixedSteps];
  std::unique_ptr<int[], detail::FreeBlock> more;
  int* index = fixed;
  if (steps > kFixedSteps) {
    if (steps > SIZE_MAX / sizeof(int)) return Element();
    more.reset(static_cast<int*>(detail::Allocate(steps * sizeof(int))));
    if (!more) return Element();
    index = more.get();
  }
  XMLTag* parent = tag_;
  std::size_t level = 0;
  std::size_t begin = 0;  // where step `level` starts in the path
  index[0] = 0;
  for (;;) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    index[level] = detail::NextNamed(parent, index[level],
                                     path.substr(begin, end - begin));
    XMLTag* found = kivGetXMLTagSubTag(parent, index[level], 0);
    if (found && level + 1 == steps) return Element(parent).Child(index[level]);
    if (found) {
      parent = found;
      index[++level] = 0;
      begin = end + 1;
    } else if (level == 0) {
      return Element();
    } else {
      // No more matches below this parent: go on past it one step up.
      parent = kivGetXMLTagParentTag(parent);
      ++index[--level];
      begin = level == 0 ? 0 : path.rfind('/', begin - 2) + 1;
    }
  }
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
struct CloseFile {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

/* The size of the pieces files, streams and unterminated texts are fed in. */
constexpr std::size_t kPieceSize = 64 * 1024;

template <typename Read>
Tree ParsePieces(Read read);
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
    detail::CText text(name);
    if (!text.ok()) return Tree();
    return Tree(kivCreateXMLTag(text.get()));
  }
  /* Parses a whole document; empty when it is not well-formed or memory runs
   * out. A std::string or view is fed to a parser as it is, not copied (so a
   * NUL byte in it makes it not well-formed). */
  [[nodiscard]] static Tree Parse(CString text) noexcept;
  /* Parses the document in the file at `path` (a path as std::fopen takes
   * it), reading and feeding it in pieces of 64 KiB, so the file is never
   * held whole. Empty when the file cannot be opened or read, when it is
   * empty or not well-formed, or memory runs out. Where and why a document
   * is not well-formed: kivxml::LocateFaultInFile in kivxml_fault.hpp. */
  [[nodiscard]] static Tree ParseFile(CString path) noexcept;
  /* The same for the rest of a stream, read with in.read in 64 KiB pieces
   * until its end. Empty as for ParseFile, and also when the stream fails
   * (badbit, or failbit before its end) at any point, even after a whole
   * document: what came after may be lost. Exceptions the stream was told to
   * throw pass through, and the partial tree is freed (with failbit in the
   * mask that includes the end of the stream, since in.read sets failbit at
   * a short read). Where and why a document is not well-formed:
   * kivxml::LocateFault in kivxml_fault.hpp. */
  [[nodiscard]] static Tree Parse(std::istream& in);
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
   * was taken, or after a failed feed. The parser keeps owning it; one that
   * the C calls add to another tree belongs to that tree, and the parser has
   * nothing to give afterwards. */
  Element Root() const noexcept {
    return Element(kivGetParserXML(parser_.get(), 0));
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

inline Element Element::AddChild(Tree&& child, int index) const noexcept {
  XMLTag* added = kivAddXMLTagSubTag(tag_, index, child.Get());
  if (!added) return Element();
  (void)child.Release();  // this element owns it now
  return Element(added, detail::AddedAt(tag_, index));
}

inline Element Element::InsertBefore(Element anchor,
                                     Tree&& child) const noexcept {
  std::optional<int> at = IndexOf(anchor);
  if (!at) return Element();
  return AddChild(std::move(child), *at);
}

inline Element Element::InsertAfter(Element anchor,
                                    Tree&& child) const noexcept {
  std::optional<int> at = IndexOf(anchor);
  if (!at) return Element();
  return AddChild(std::move(child), *at + 1);
}

inline Element Element::AppendChild(CString name) const noexcept {
  Tree child = Tree::Create(name);
  // Tested first: an add of nothing would still empty this element's cache.
  if (!child) return Element();
  // A refused add leaves the new element in `child`, which ends it.
  return AddChild(std::move(child));
}

inline Tree Element::Clone() const noexcept {
  return Tree::Adopt(kivCloneXMLTag(tag_));
}

inline bool Element::WriteFile(CString path) const noexcept {
  detail::CText name(path);
  if (!tag_ || !name.ok() || !name.get()) return false;
  std::FILE* file = std::fopen(name.get(), "wb");
  if (!file) return false;
  const bool written = detail::WriteXmlText(
      tag_, [file](const char* bytes, std::size_t size) noexcept {
        return std::fwrite(bytes, 1, size, file) == size;
      });
  return std::fclose(file) == 0 && written;
}

/* Feeds what read(buffer, got) delivers, piece by piece, to a new parser.
 * read fills at most kPieceSize bytes, sets got (0 at the end) and returns
 * false when the source failed. */
template <typename Read>
Tree detail::ParsePieces(Read read) {
  Parser parser;
  std::unique_ptr<char[], FreeBlock> piece(
      static_cast<char*>(Allocate(kPieceSize)));
  if (!parser || !piece) return Tree();
  for (;;) {
    std::size_t got = 0;
    // Returning early ends the parser with whatever it built.
    if (!read(piece.get(), got)) return Tree();
    if (got == 0) break;
    if (!parser.Feed(std::string_view(piece.get(), got))) return Tree();
  }
  if (!parser.Finish()) return Tree();
  return parser.TakeRoot();
}

inline Tree Tree::Parse(CString text) noexcept {
  if (!text.data()) return Tree();
  if (text.Terminated()) return Tree(kivXMLFromString(text.data()));
  // In pieces, as kivXMLFromString feeds: libexpat copies what it is given,
  // and one call would hold the whole text a second time.
  std::string_view rest(text.data(), text.size());
  Parser parser;
  for (; rest.size() > detail::kPieceSize;
       rest.remove_prefix(detail::kPieceSize)) {
    if (!parser.Feed(rest.substr(0, detail::kPieceSize))) return Tree();
  }
  if (!parser.Feed(rest, true)) return Tree();
  return parser.TakeRoot();
}

inline Tree Tree::ParseFile(CString path) noexcept {
  detail::CText name(path);
  if (!name.ok() || !name.get()) return Tree();
  std::unique_ptr<std::FILE, detail::CloseFile> file(
      std::fopen(name.get(), "rb"));
  if (!file) return Tree();
  return detail::ParsePieces([&file](char* buffer, std::size_t& got) {
    got = std::fread(buffer, 1, detail::kPieceSize, file.get());
    return std::ferror(file.get()) == 0;
  });
}

inline Tree Tree::Parse(std::istream& in) {
  return detail::ParsePieces([&in](char* buffer, std::size_t& got) {
    in.read(buffer, static_cast<std::streamsize>(detail::kPieceSize));
    got = static_cast<std::size_t>(in.gcount());
    // A short read sets failbit together with eofbit; failbit alone means
    // the stream was failing before it got here.
    return !in.bad() && (got > 0 || in.eof());
  });
}

}  // namespace kivxml

#endif /* KIVXML_HPP */
