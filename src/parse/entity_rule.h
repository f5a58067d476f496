// entity_rule.h: finds the entity references that libexpat would drop from a
// document while still reporting success.
//
// This is the one copy of the rule. The parser's guard (entity_guard.h)
// refuses such a document with it, and the fault locator (src/locate/) says
// where and why with it. It needs libexpat's header and nothing else of
// kivXML; it allocates through a policy with Allocate(size) and
// Free(block, size), both noexcept, and never throws.
//
// When a document names an external DTD or refers to a parameter entity, and
// is not standalone, libexpat cannot know the declarations it did not read, so
// it drops a reference to an entity it has no declaration for instead of
// refusing it:
//  - in content it reports the reference to the skipped-entity handler;
//  - a reference to an external parsed entity it would read through the
//    external-entity handler, and drops without one;
//  - in an attribute value (given or defaulted from an ATTLIST declaration)
//    it reports nothing at all.
// The first two are seen through those handlers (ours refuse). For the third,
// libexpat either refuses a reference to an entity it has no declaration for
// or drops it; so once it has accepted a start tag, every reference in the
// tag's raw text to a name that is neither predefined nor declared (as
// libexpat recorded it, seen through the entity-declaration handler) was
// dropped. The same holds inside the replacement text of a declared internal
// entity, followed through every entity it refers to. A start tag that comes
// from an entity's replacement text reaches the handler with the reference to
// that entity as its raw text; the entity is checked as a whole then. A
// defaulted attribute is checked where its ATTLIST declaration gives the
// default, against the entities declared before it, as libexpat expands it
// there.
//
// Some libexpat releases also take two kinds of ill-formed documents that
// later ones refuse, and the same rule refuses them on every build:
//  - an internal entity referenced in content must hold balanced content:
//    each element it opens closed inside it, none closed that it did not
//    open, and the same for every entity it refers to in content, each on its
//    own (the releases that went without recursion there lost the check at
//    the end of an entity whose text ends with a reference). Every start and
//    end tag that comes from an entity reaches the handlers with the
//    reference as its raw text, so the entity is checked then, once for good;
//  - the XML declaration's version must not be empty (the characters of a
//    version number are checked by every release).
#ifndef KIVXML_PARSE_ENTITY_RULE_H
#define KIVXML_PARSE_ENTITY_RULE_H

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kivxml::internal {
namespace entities {

// Plain malloc and free, for the fault locator.
struct MallocMemory {
  static void* Allocate(std::size_t size) noexcept { return std::malloc(size); }
  static void Free(void* block, std::size_t /*size*/) noexcept {
    std::free(block);
  }
};

enum class Problem {
  kNone,
  kUndeclared,    // a reference to an entity whose declaration was not read
  kExternal,      // a reference in content to an external parsed entity
  kNoContext,     // libexpat was built without input context (cannot check)
  kUnbalanced,    // an entity referenced in content holds unbalanced content
  kEmptyVersion,  // the XML declaration gives an empty version
  kOutOfMemory,
};

template <class Memory = MallocMemory>
class Guard {
 public:
  Guard() noexcept = default;
  ~Guard() {
    entities_.Free();
    defaults_.Free();
    names_.Free();
    lost_.Free();
    problemName_.Free();
    queue_.Free();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // Installs the declaration, skipped-entity and external-entity handlers on
  // `parser`, whose user data must lead to this guard through GuardOf. The
  // owner's start-element handler calls CheckStartTag before anything else.
  template <Guard* (*GuardOf)(void*)>
  void Install(XML_Parser parser) noexcept {
    parser_ = parser;
    XML_SetXmlDeclHandler(parser, &Calls<GuardOf>::XmlDecl);
    XML_SetStartDoctypeDeclHandler(parser, &Calls<GuardOf>::StartDoctype);
    XML_SetEntityDeclHandler(parser, &Calls<GuardOf>::EntityDecl);
    XML_SetAttlistDeclHandler(parser, &Calls<GuardOf>::AttlistDecl);
    XML_SetSkippedEntityHandler(parser, &Calls<GuardOf>::Skipped);
    XML_SetExternalEntityRefHandler(parser, &ExternalRef);
    XML_SetExternalEntityRefHandlerArg(parser, this);
  }

  // False when the start tag (given, defaulted or coming from an entity)
  // loses a reference, or memory runs out; the parse has then been stopped.
  bool CheckStartTag(const XML_Char* name, const XML_Char** atts) noexcept {
    if (problem_ != Problem::kNone) return false;
    declarationsDone_ = true;
    if (!doctype_) return true;
    if (anyInternal_ && !CheckBalance()) return false;
    if (standalone_) return true;
    if (anyTaintedDefault_ && !CheckDefaults(name, atts)) return false;
    return Settle(CheckRaw(false));
  }

  // False when the end tag comes from an entity that holds unbalanced
  // content, or memory runs out; the parse has then been stopped. The
  // owner's end-element handler calls it before anything else.
  bool CheckEndTag() noexcept {
    if (problem_ != Problem::kNone) return false;
    if (!doctype_ || !anyInternal_) return true;
    return CheckBalance();
  }

  Problem problem() const noexcept { return problem_; }
  // The entity the problem names (UTF-8, not NUL-terminated).
  const char* name() const noexcept { return problemName_.data; }
  std::size_t nameSize() const noexcept { return problemNameSize_; }
  // Where libexpat stood when the problem was found (line from 1, column
  // from 0, as libexpat counts).
  XML_Size line() const noexcept { return line_; }
  XML_Size column() const noexcept { return column_; }

 private:
  // A growing byte or pointer array over Memory.
  template <class T>
  struct Array {
    T* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    bool Reserve(std::size_t n) noexcept {
      if (n <= capacity) return true;
      std::size_t grown = capacity < 16 ? 16 : capacity * 2;
      if (grown < n) grown = n;
      if (grown > SIZE_MAX / sizeof(T)) return false;
      T* fresh = static_cast<T*>(Memory::Allocate(grown * sizeof(T)));
      if (fresh == nullptr) return false;
      if (size > 0) std::memcpy(fresh, data, size * sizeof(T));
      if (data != nullptr) Memory::Free(data, capacity * sizeof(T));
      data = fresh;
      capacity = grown;
      return true;
    }
    bool Push(T value) noexcept {
      if (!Reserve(size + 1)) return false;
      data[size++] = value;
      return true;
    }
    void Free() noexcept {
      if (data != nullptr) Memory::Free(data, capacity * sizeof(T));
      data = nullptr;
      size = capacity = 0;
    }
  };

  enum Kind : unsigned char { kInternal, kExternalEntity, kPair };

  // One declared general entity (key: its name; text: its replacement text),
  // or one declared element/attribute pair (key: element, NUL, attribute;
  // text: the entity its default loses, empty when it loses none).
  struct Record {
    std::size_t hash;
    std::size_t keySize;
    std::size_t textSize;
    Kind kind;
    bool clean;     // checked against the final declarations: loses nothing
    bool balanced;  // its content, and that of the entities it refers to in
                    // content, is balanced
    std::uint64_t mark;  // the check that last reached it
    char* Key() noexcept { return reinterpret_cast<char*>(this + 1); }
    char* Text() noexcept { return Key() + keySize; }
  };

  // Open addressing over Memory; records live in blocks of their own.
  class Table {
   public:
    Record* Find(const char* key, std::size_t size) const noexcept {
      if (slots_ == nullptr) return nullptr;
      std::size_t hash = Hash(key, size);
      for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
        Record* r = slots_[i];
        if (r == nullptr) return nullptr;
        if (r->hash == hash && r->keySize == size &&
            std::memcmp(r->Key(), key, size) == 0)
          return r;
      }
    }
    // A new record for a key not yet present; null when memory runs out.
    Record* Add(const char* key, std::size_t keySize, const char* text,
                std::size_t textSize, Kind kind) noexcept {
      if ((count_ + 1) * 2 > mask_ + 1 && !Grow()) return nullptr;
      if (keySize > SIZE_MAX / 2 - sizeof(Record) ||
          textSize > SIZE_MAX / 2 - sizeof(Record) - keySize)
        return nullptr;
      std::size_t bytes = sizeof(Record) + keySize + textSize;
      Record* r = static_cast<Record*>(Memory::Allocate(bytes));
      if (r == nullptr) return nullptr;
      r->hash = Hash(key, keySize);
      r->keySize = keySize;
      r->textSize = textSize;
      r->kind = kind;
      r->clean = false;
      r->balanced = false;
      r->mark = 0;
      if (keySize > 0) std::memcpy(r->Key(), key, keySize);
      if (textSize > 0) std::memcpy(r->Text(), text, textSize);
      Place(r);
      ++count_;
      return r;
    }
    void Free() noexcept {
      if (slots_ == nullptr) return;
      for (std::size_t i = 0; i <= mask_; ++i) {
        Record* r = slots_[i];
        if (r != nullptr)
          Memory::Free(r, sizeof(Record) + r->keySize + r->textSize);
      }
      Memory::Free(slots_, (mask_ + 1) * sizeof(Record*));
      slots_ = nullptr;
      mask_ = count_ = 0;
    }

   private:
    // FNV-1a, salted per table so that names chosen to collide for one run
    // do not collide for another.
    std::size_t Hash(const char* key, std::size_t size) const noexcept {
      std::uint64_t h = 14695981039346656037ull ^ salt_;
      for (std::size_t i = 0; i < size; ++i) {
        h ^= static_cast<unsigned char>(key[i]);
        h *= 1099511628211ull;
      }
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
    void Place(Record* r) noexcept {
      std::size_t i = r->hash & mask_;
      while (slots_[i] != nullptr) i = (i + 1) & mask_;
      slots_[i] = r;
    }
    bool Grow() noexcept {
      std::size_t slots = slots_ == nullptr ? 16 : (mask_ + 1) * 2;
      if (slots > SIZE_MAX / sizeof(Record*)) return false;
      Record** fresh =
          static_cast<Record**>(Memory::Allocate(slots * sizeof(Record*)));
      if (fresh == nullptr) return false;
      for (std::size_t i = 0; i < slots; ++i) fresh[i] = nullptr;
      Record** old = slots_;
      std::size_t oldSlots = old == nullptr ? 0 : mask_ + 1;
      if (old == nullptr) {
        salt_ = reinterpret_cast<std::uintptr_t>(fresh) * 0x9E3779B97F4A7C15ull;
      }
      slots_ = fresh;
      mask_ = slots - 1;
      for (std::size_t i = 0; i < oldSlots; ++i)
        if (old[i] != nullptr) Place(old[i]);
      if (old != nullptr) Memory::Free(old, oldSlots * sizeof(Record*));
      return true;
    }

    Record** slots_ = nullptr;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
    std::uint64_t salt_ = 0;
  };

  // Reads code points from raw document bytes in the document's encoding:
  // UTF-16 in either order (told by where the zero byte of the first, ASCII,
  // character is), ISO-8859-1 when the declaration names it, else UTF-8 (of
  // which US-ASCII is part). libexpat accepted these bytes, so they are well
  // formed.
  struct RawReader {
    const unsigned char* at;
    const unsigned char* end;
    int order;  // 0: 8-bit; 1: UTF-16LE; 2: UTF-16BE
    bool latin1;
    bool Next(std::uint32_t& c) noexcept {
      if (order != 0) {
        if (end - at < 2) return false;
        std::uint32_t u =
            order == 1 ? at[0] | (at[1] << 8) : (at[0] << 8) | at[1];
        at += 2;
        if (u >= 0xD800 && u < 0xDC00 && end - at >= 2) {
          std::uint32_t low =
              order == 1 ? at[0] | (at[1] << 8) : (at[0] << 8) | at[1];
          at += 2;
          u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
        c = u;
        return true;
      }
      if (at >= end) return false;
      c = *at++;
      if (latin1 || c < 0x80) return true;
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      c &= 0x3Fu >> more;
      while (more-- > 0 && at < end) c = (c << 6) | (*at++ & 0x3Fu);
      return true;
    }
  };

  template <Guard* (*GuardOf)(void*)>
  struct Calls {
    static void XMLCALL XmlDecl(void* user, const XML_Char* version,
                                const XML_Char* encoding, int standalone) {
      GuardOf(user)->OnXmlDecl(version, encoding, standalone);
    }
    static void XMLCALL StartDoctype(void* user, const XML_Char* /*name*/,
                                     const XML_Char* /*sysid*/,
                                     const XML_Char* /*pubid*/,
                                     int /*hasInternalSubset*/) {
      GuardOf(user)->doctype_ = true;
    }
    static void XMLCALL EntityDecl(void* user, const XML_Char* name,
                                   int isParameter, const XML_Char* value,
                                   int valueLength, const XML_Char* /*base*/,
                                   const XML_Char* /*systemId*/,
                                   const XML_Char* /*publicId*/,
                                   const XML_Char* /*notation*/) {
      if (isParameter) return;
      GuardOf(user)->OnEntityDecl(name, value, valueLength);
    }
    static void XMLCALL AttlistDecl(void* user, const XML_Char* element,
                                    const XML_Char* attribute,
                                    const XML_Char* /*type*/,
                                    const XML_Char* dflt, int /*required*/) {
      GuardOf(user)->OnAttlistDecl(element, attribute, dflt);
    }
    static void XMLCALL Skipped(void* user, const XML_Char* name,
                                int isParameter) {
      // A skipped parameter entity is reported only when parameter entities
      // are read, which they never are here.
      if (isParameter) return;
      Guard* guard = GuardOf(user);
      guard->Refuse(Problem::kUndeclared, name, std::strlen(name));
    }
  };

  // libexpat passes the handler argument in place of the parser. `context`
  // names the open entities, separated by form feeds: the internal ones being
  // expanded and the external one referred to.
  static int XMLCALL ExternalRef(XML_Parser arg, const XML_Char* context,
                                 const XML_Char* /*base*/,
                                 const XML_Char* /*systemId*/,
                                 const XML_Char* /*publicId*/) {
    Guard* guard = reinterpret_cast<Guard*>(arg);
    const char* name = context != nullptr ? context : "";
    std::size_t size = std::strlen(name);
    for (const char* part = name; context != nullptr;) {
      const char* stop = std::strchr(part, '\f');
      std::size_t length = stop != nullptr
                               ? static_cast<std::size_t>(stop - part)
                               : std::strlen(part);
      Record* r = guard->entities_.Find(part, length);
      if (r != nullptr && r->kind == kExternalEntity) {
        name = part;
        size = length;
        break;
      }
      if (stop == nullptr) break;
      part = stop + 1;
    }
    guard->Refuse(Problem::kExternal, name, size);
    return XML_STATUS_ERROR;
  }

  void OnXmlDecl(const XML_Char* version, const XML_Char* encoding,
                 int standalone) noexcept {
    // Only the document's own declaration comes here, and it has a version.
    if (version != nullptr && version[0] == '\0') {
      RefuseEmptyVersion();
      return;
    }
    standalone_ = standalone == 1;
    if (encoding == nullptr) return;
    // libexpat compares encoding names without regard to ASCII case.
    const char* latin1 = "ISO-8859-1";
    std::size_t i = 0;
    for (; encoding[i] != '\0' && latin1[i] != '\0'; ++i) {
      char c = encoding[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != latin1[i]) break;
    }
    latin1_ = encoding[i] == '\0' && latin1[i] == '\0';
  }

  // libexpat reports only the declarations it keeps: the first of a name,
  // and none after a parameter-entity reference it did not read.
  void OnEntityDecl(const XML_Char* name, const XML_Char* value,
                    int valueLength) noexcept {
    if (problem_ != Problem::kNone) return;
    std::size_t size = std::strlen(name);
    if (entities_.Find(name, size) != nullptr) return;
    bool internal = value != nullptr;
    if (internal) anyInternal_ = true;
    if (entities_.Add(name, size, internal ? value : "",
                      internal ? static_cast<std::size_t>(valueLength) : 0,
                      internal ? kInternal : kExternalEntity) == nullptr)
      Refuse(Problem::kOutOfMemory, "", 0);
  }

  // libexpat keeps the first declaration of an element's attribute and
  // expands its default there, against the entities declared so far. A lost
  // reference refuses only a start tag that takes the default, so the pair
  // keeps the lost entity's name as its text.
  void OnAttlistDecl(const XML_Char* element, const XML_Char* attribute,
                     const XML_Char* dflt) noexcept {
    if (problem_ != Problem::kNone) return;
    if (!BuildPairKey(element, attribute)) return;
    if (defaults_.Find(names_.data, names_.size) != nullptr) return;
    lost_.size = 0;
    if (dflt != nullptr && doctype_ && !standalone_) {
      // The literal is the current token.
      Found found = CheckRaw(true);
      if (found == kFailed) return;
      if (found == kLost) anyTaintedDefault_ = true;
      if (!BuildPairKey(element, attribute)) return;
    }
    if (defaults_.Add(names_.data, names_.size, lost_.data, lost_.size,
                      kPair) == nullptr)
      Refuse(Problem::kOutOfMemory, "", 0);
  }

  bool BuildPairKey(const XML_Char* element,
                    const XML_Char* attribute) noexcept {
    std::size_t e = std::strlen(element);
    std::size_t a = std::strlen(attribute);
    names_.size = 0;
    if (!names_.Reserve(e + 1 + a)) {
      Refuse(Problem::kOutOfMemory, "", 0);
      return false;
    }
    std::memcpy(names_.data, element, e);
    names_.data[e] = '\0';
    std::memcpy(names_.data + e + 1, attribute, a);
    names_.size = e + 1 + a;
    return true;
  }

  // Attributes past the specified ones were defaulted from the declarations.
  bool CheckDefaults(const XML_Char* name, const XML_Char** atts) noexcept {
    int specified = XML_GetSpecifiedAttributeCount(parser_);
    if (specified < 0) specified = 0;
    for (const XML_Char** a = atts + specified; a[0] != nullptr; a += 2) {
      if (!BuildPairKey(name, a[0])) return false;
      Record* pair = defaults_.Find(names_.data, names_.size);
      if (pair == nullptr || pair->textSize == 0) continue;
      Refuse(Problem::kUndeclared, pair->Text(), pair->textSize);
      return false;
    }
    return true;
  }

  // What a check found: nothing lost; a lost reference, named in lost_; or a
  // failure already recorded (memory, no input context).
  enum Found { kOk, kLost, kFailed };

  bool Settle(Found found) noexcept {
    if (found == kLost) Refuse(Problem::kUndeclared, lost_.data, lost_.size);
    return found == kOk;
  }

  Found Lost(const char* name, std::size_t size) noexcept {
    lost_.size = 0;
    if (!lost_.Reserve(size)) {
      Refuse(Problem::kOutOfMemory, "", 0);
      return kFailed;
    }
    if (size > 0) std::memcpy(lost_.data, name, size);
    lost_.size = size;
    return kLost;
  }

  // Checks the raw text of the current event: a start tag or an ATTLIST
  // default literal (its quoted values), or a reference to the entity a start
  // tag came from. libexpat gives an ATTLIST default no length; it is the
  // quoted literal that starts there, whole in the buffer.
  Found CheckRaw(bool literal) noexcept {
    RawReader reader{};
    if (!ReadRaw(literal, reader)) {
      Refuse(Problem::kNoContext, "", 0);
      return kFailed;
    }
    std::uint32_t c = 0;
    RawReader start = reader;
    if (!reader.Next(c)) return kOk;
    if (c == '&' && !literal) {
      // A start tag from an entity's replacement text: check that entity.
      if (!ReadName(reader)) return kFailed;
      Record* entity = entities_.Find(names_.data, names_.size);
      if (entity == nullptr || entity->kind != kInternal) return kOk;
      return CheckEntity(entity);
    }
    reader = start;
    std::uint32_t quote = 0;
    while (reader.Next(c)) {
      if (quote == 0) {
        if (c == '"' || c == '\'') quote = c;
        continue;
      }
      if (c == quote) {
        if (literal) return kOk;
        quote = 0;
        continue;
      }
      if (c != '&') continue;
      RawReader after = reader;
      if (reader.Next(c) && c == '#') continue;  // a character reference
      reader = after;
      if (!ReadName(reader)) return kFailed;
      Found found = CheckName();
      if (found != kOk) return found;
    }
    return kOk;
  }

  // A reader over the raw text of the current event (see CheckRaw); false
  // when libexpat keeps no input context.
  bool ReadRaw(bool literal, RawReader& reader) noexcept {
    int offset = 0;
    int available = 0;
    const char* buffer = XML_GetInputContext(parser_, &offset, &available);
    int count = XML_GetCurrentByteCount(parser_);
    if (literal && count == 0) count = available - offset;
    if (buffer == nullptr || offset < 0 || count <= 0 ||
        count > available - offset)
      return false;
    const unsigned char* raw =
        reinterpret_cast<const unsigned char*>(buffer) + offset;
    reader = RawReader{raw, raw + count, 0, latin1_};
    if (raw[0] == 0) {
      reader.order = 2;
    } else if (count >= 2 && raw[1] == 0) {
      reader.order = 1;
    }
    return true;
  }

  // A start or end tag whose raw text is a reference came from that entity:
  // it must hold balanced content.
  bool CheckBalance() noexcept {
    // The end of an empty element tag has no bytes of its own; its start
    // had them, and was checked.
    if (XML_GetCurrentByteCount(parser_) == 0) return true;
    RawReader reader{};
    if (!ReadRaw(false, reader)) {
      Refuse(Problem::kNoContext, "", 0);
      return false;
    }
    std::uint32_t c = 0;
    if (!reader.Next(c) || c != '&') return true;
    if (!ReadName(reader)) return false;
    Record* entity = entities_.Find(names_.data, names_.size);
    if (entity == nullptr || entity->kind != kInternal || entity->balanced)
      return true;
    return CheckBalanced(entity);
  }

  // Walks `first` and the internal entities it refers to in content, breadth
  // first and without recursion, each scanned once; all are marked balanced
  // when every one is, else the first that is not is refused.
  bool CheckBalanced(Record* first) noexcept {
    ++check_;
    queue_.size = 0;
    if (!Enqueue(first)) return false;
    for (std::size_t i = 0; i < queue_.size; ++i) {
      Record* r = queue_.data[i];
      const char* t = r->Text();
      const char* end = t + r->textSize;
      std::size_t depth = 0;
      bool ok = true;
      while (ok && t < end) {
        if (*t == '<') {
          const char* past = SkipMarkup(t, end);
          if (past != t + 1) {
            t = past;
          } else if (t + 1 < end && t[1] == '/') {
            if (depth == 0) {
              ok = false;
            } else {
              --depth;
            }
            t = TagEnd(t, end);
          } else {
            const char* open = t;
            t = TagEnd(t, end);
            bool empty = t - open >= 3 && t[-1] == '>' && t[-2] == '/';
            if (!empty) ++depth;
          }
          continue;
        }
        if (*t != '&') {
          ++t;
          continue;
        }
        std::size_t size = 0;
        const char* name = ReferenceName(t, end, size);
        if (size == 0 || name[0] == '#') continue;
        // Unknown and external entities bring no markup of their own.
        Record* next = entities_.Find(name, size);
        if (next == nullptr || next->kind != kInternal || next->balanced ||
            next->mark == check_)
          continue;
        if (!Enqueue(next)) return false;
      }
      if (!ok || depth != 0) {
        Refuse(Problem::kUnbalanced, r->Key(), r->keySize);
        return false;
      }
    }
    for (std::size_t i = 0; i < queue_.size; ++i)
      queue_.data[i]->balanced = true;
    return true;
  }

  // Marks `r` as reached by this check and queues it; false, with the
  // problem recorded, when memory runs out.
  bool Enqueue(Record* r) noexcept {
    r->mark = check_;
    if (queue_.Push(r)) return true;
    Refuse(Problem::kOutOfMemory, "", 0);
    return false;
  }

  // The name of the reference whose '&' is at `t` (its `size` bytes), with
  // `t` moved past its ';'.
  static const char* ReferenceName(const char*& t, const char* end,
                                   std::size_t& size) noexcept {
    const char* name = ++t;
    while (t < end && *t != ';') ++t;
    size = static_cast<std::size_t>(t - name);
    if (t < end) ++t;
    return name;
  }

  // Past the '>' that ends the tag at `t`, quoted values passed whole; `end`
  // when there is none.
  static const char* TagEnd(const char* t, const char* end) noexcept {
    char quote = 0;
    for (++t; t < end; ++t) {
      if (quote != 0) {
        if (*t == quote) quote = 0;
      } else if (*t == '"' || *t == '\'') {
        quote = *t;
      } else if (*t == '>') {
        return t + 1;
      }
    }
    return end;
  }

  // The name of a reference, up to its ';', into names_ as UTF-8.
  bool ReadName(RawReader& reader) noexcept {
    names_.size = 0;
    std::uint32_t c = 0;
    while (reader.Next(c) && c != ';') {
      char bytes[4];
      std::size_t n = 0;
      if (c < 0x80) {
        bytes[n++] = static_cast<char>(c);
      } else if (c < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
      }
      if (!names_.Reserve(names_.size + n)) {
        Refuse(Problem::kOutOfMemory, "", 0);
        return false;
      }
      std::memcpy(names_.data + names_.size, bytes, n);
      names_.size += n;
    }
    return true;
  }

  static bool Predefined(const char* name, std::size_t size) noexcept {
    static const char* const kNames[] = {"lt", "gt", "amp", "apos", "quot"};
    for (const char* p : kNames)
      if (std::strlen(p) == size && std::memcmp(p, name, size) == 0)
        return true;
    return false;
  }

  // The reference named in names_.
  Found CheckName() noexcept {
    if (Predefined(names_.data, names_.size)) return kOk;
    Record* entity = entities_.Find(names_.data, names_.size);
    if (entity == nullptr) return Lost(names_.data, names_.size);
    // libexpat refuses an external entity in an attribute value by itself.
    if (entity->kind != kInternal) return kOk;
    return CheckEntity(entity);
  }

  // Walks the entities reachable from `first` through their replacement
  // texts, breadth first and without recursion; each is scanned once per
  // check, and once for good after the declarations ended.
  Found CheckEntity(Record* first) noexcept {
    if (first->clean) return kOk;
    ++check_;
    queue_.size = 0;
    if (!Enqueue(first)) return kFailed;
    for (std::size_t i = 0; i < queue_.size; ++i) {
      Record* r = queue_.data[i];
      const char* t = r->Text();
      const char* end = t + r->textSize;
      while (t < end) {
        if (*t == '<') {
          t = SkipMarkup(t, end);
          continue;
        }
        if (*t != '&') {
          ++t;
          continue;
        }
        std::size_t size = 0;
        const char* name = ReferenceName(t, end, size);
        if (size == 0 || name[0] == '#' || Predefined(name, size)) continue;
        Record* next = entities_.Find(name, size);
        if (next == nullptr) return Lost(name, size);
        if (next->kind != kInternal || next->clean || next->mark == check_)
          continue;
        if (!Enqueue(next)) return kFailed;
      }
    }
    if (declarationsDone_) {
      for (std::size_t i = 0; i < queue_.size; ++i)
        queue_.data[i]->clean = true;
    }
    return kOk;
  }

  // Past a comment, processing instruction or CDATA section, whose '&' is no
  // reference; any other '<' is just passed.
  static const char* SkipMarkup(const char* t, const char* end) noexcept {
    struct Span {
      const char* open;
      const char* close;
    };
    static const Span kSpans[] = {
        {"<!--", "-->"}, {"<?", "?>"}, {"<![CDATA[", "]]>"}};
    std::size_t left = static_cast<std::size_t>(end - t);
    for (const Span& s : kSpans) {
      std::size_t o = std::strlen(s.open);
      if (left < o || std::memcmp(t, s.open, o) != 0) continue;
      std::size_t c = std::strlen(s.close);
      for (const char* p = t + o; static_cast<std::size_t>(end - p) >= c; ++p)
        if (std::memcmp(p, s.close, c) == 0) return p + c;
      return end;
    }
    return t + 1;
  }

  // Placed where the releases that check it place it: just inside the
  // version's quotes, the first quote of the declaration.
  void RefuseEmptyVersion() noexcept {
    Refuse(Problem::kEmptyVersion, "", 0);
    RawReader reader{};
    if (!ReadRaw(false, reader)) return;
    XML_Size line = line_;
    XML_Size column = column_;
    std::uint32_t c = 0;
    bool afterReturn = false;
    while (reader.Next(c)) {
      if (c == '\n' && afterReturn) {
        afterReturn = false;
        continue;
      }
      afterReturn = c == '\r';
      if (c == '\n' || c == '\r') {
        ++line;
        column = 0;
        continue;
      }
      ++column;
      if (c == '"' || c == '\'') {
        line_ = line;
        column_ = column;
        return;
      }
    }
  }

  void Refuse(Problem problem, const char* name, std::size_t size) noexcept {
    if (problem_ != Problem::kNone) return;
    problem_ = problem;
    line_ = XML_GetCurrentLineNumber(parser_);
    column_ = XML_GetCurrentColumnNumber(parser_);
    // Without room for the name the problem stands, unnamed.
    problemName_.size = 0;
    if (size > 0 && problemName_.Reserve(size)) {
      std::memcpy(problemName_.data, name, size);
      problemName_.size = size;
    }
    problemNameSize_ = problemName_.size;
    XML_StopParser(parser_, XML_FALSE);
  }

  XML_Parser parser_ = nullptr;
  Table entities_;
  Table defaults_;
  Array<char> names_;
  Array<char> lost_;
  Array<char> problemName_;
  Array<Record*> queue_;
  Problem problem_ = Problem::kNone;
  std::size_t problemNameSize_ = 0;
  XML_Size line_ = 0;
  XML_Size column_ = 0;
  std::uint64_t check_ = 0;
  bool doctype_ = false;
  bool standalone_ = false;
  bool latin1_ = false;
  bool declarationsDone_ = false;
  bool anyTaintedDefault_ = false;
  bool anyInternal_ = false;  // an internal entity is declared
};

}  // namespace entities
}  // namespace kivxml::internal

#endif
