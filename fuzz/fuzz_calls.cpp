// Call sequences: the input is read as a program of export calls over every
// live element, and each call is checked against a reference model kept here:
// results, lists, parents, the string lifetimes and the text cache (which
// element's cache each change empties, the same pointer from repeated
// kivXMLToString, a stale text kept until the element itself changes). The
// expected XML text comes from a writer of our own, written from the rules
// the library promises.
//
// Only live handles (or null) are ever passed, as the interface requires.
//
// Built with KIVXML_FUZZ_GATHERED it is the target kivxml_fuzz_gathered: the
// input first describes a large document (thousands of elements, strings
// past a frame's largest block), which is parsed into a tree gathered as one
// set of frames (the fuzz build gathers every parse), whole or fed in pieces,
// kept as the parser's lent root or taken. The program then edits it, with
// parser calls besides; the tree is freed, and everything that survived it
// (detached subtrees, copies, lent roots, the strings handed out) is read,
// written, copied, changed and freed in turn.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "kivxml.h"

namespace {

#ifdef KIVXML_FUZZ_GATHERED
constexpr bool kGathered = true;
constexpr size_t kMaxNodes = 2048;
// Elements of the generated document: room for a copy of it as well.
constexpr size_t kDocumentElements = 800;
#else
constexpr bool kGathered = false;
constexpr size_t kMaxNodes = 64;
#endif

struct Input {
  const uint8_t* p;
  size_t n;
  bool Empty() const { return n == 0; }
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

struct Node {
  XMLTag* real = nullptr;
  std::string name;
  const char* namePtr = nullptr;
  std::string value;
  const char* valuePtr = nullptr;  // last value pointer handed out, if valid
  std::vector<std::pair<std::string, std::string>> attrs;
  // Attribute strings handed out and still valid: pointer and what it shows.
  std::vector<std::pair<const char*, std::string>> attrPtrs;
  std::vector<Node*> children;
  Node* parent = nullptr;
  size_t slot = 0;  // its place in Program::nodes_
  bool cacheValid = false;
  std::string cacheText;
  const char* cachePtr = nullptr;  // null while not yet seen (fresh copy)

  void Invalidate() {
    cacheValid = false;
    cacheText.clear();
    cachePtr = nullptr;
  }
};

// The model's own loops over large trees are not what the fuzzer should be
// guided by, and their coverage counters cost more than the library's calls.
#define KIVFUZZ_UNGUIDED __attribute__((no_sanitize("coverage")))

// ---- The model writer -------------------------------------------------------

// Attribute values escape both quotes, tab and line feed as well; element text
// escapes only & < > and carriage return.
KIVFUZZ_UNGUIDED void Escape(const std::string& in, std::string& out,
                             bool attribute) {
  size_t plain = 0;  // start of the run not yet copied
  for (size_t i = 0; i < in.size(); ++i) {
    const char* entity = nullptr;
    switch (in[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '\r':
        entity = "&#13;";
        break;
      case '\'':
        entity = attribute ? "&apos;" : nullptr;
        break;
      case '"':
        entity = attribute ? "&quot;" : nullptr;
        break;
      case '\t':
        entity = attribute ? "&#9;" : nullptr;
        break;
      case '\n':
        entity = attribute ? "&#10;" : nullptr;
        break;
      default:
        break;
    }
    if (entity != nullptr) {
      out.append(in, plain, i - plain);
      out += entity;
      plain = i + 1;
    }
  }
  out.append(in, plain, std::string::npos);
}

KIVFUZZ_UNGUIDED void ModelWriteTo(const Node* n, std::string& out) {
  out += '<';
  out += n->name;
  for (const auto& a : n->attrs) {
    out += ' ';
    out += a.first;
    out += "=\"";
    Escape(a.second, out, true);
    out += '"';
  }
  if (n->children.empty() && n->value.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  Escape(n->value, out, false);
  for (const Node* c : n->children) ModelWriteTo(c, out);
  out += "</";
  out += n->name;
  out += '>';
}

std::string ModelWrite(const Node* n) {
  std::string out;
  ModelWriteTo(n, out);
  return out;
}

// ---- Which model trees are well-formed XML once written ---------------------

bool NameOk(const std::string& s) {
  if (s.empty()) return false;
  auto start = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  if (!start(s[0])) return false;
  for (char c : s) {
    if (!start(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.' &&
        c != ':')
      return false;
  }
  return true;
}

// Printable ASCII, tab, line feed, carriage return and two-byte UTF-8.
bool CharsOk(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F))
      continue;
    if (c >= 0xC2 && c <= 0xDF && i + 1 < s.size() &&
        (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The parser trims text and refuses a repeated attribute name, so only trees
// without those are expected to come back unchanged.
bool RoundTrips(const Node* n) {
  if (!NameOk(n->name) || !CharsOk(n->value)) return false;
  if (!n->value.empty() &&
      (IsSpace(n->value.front()) || IsSpace(n->value.back())))
    return false;
  for (size_t i = 0; i < n->attrs.size(); ++i) {
    if (!NameOk(n->attrs[i].first) || !CharsOk(n->attrs[i].second))
      return false;
    for (size_t j = 0; j < i; ++j)
      if (n->attrs[j].first == n->attrs[i].first) return false;
  }
  for (const Node* c : n->children)
    if (!RoundTrips(c)) return false;
  return true;
}

bool SameContent(const Node* a, const Node* b) {
  if (a->name != b->name || a->value != b->value || a->attrs != b->attrs ||
      a->children.size() != b->children.size())
    return false;
  for (size_t i = 0; i < a->children.size(); ++i)
    if (!SameContent(a->children[i], b->children[i])) return false;
  return true;
}

size_t SubtreeSize(const Node* n) {
  size_t s = 1;
  for (const Node* c : n->children) s += SubtreeSize(c);
  return s;
}

size_t RealSubtreeSize(XMLTag* t, size_t cap) {
  size_t s = 1;
  int n = kivGetXMLTagSubTagCount(t);
  for (int i = 0; i < n && s <= cap; ++i)
    s += RealSubtreeSize(kivGetXMLTagSubTag(t, i, 0), cap);
  return s;
}

// ---- The program ------------------------------------------------------------

struct Arg {
  const char* ptr = nullptr;  // what is passed
  std::string text;           // what it shows at the time of the call
  bool IsNull() const { return ptr == nullptr; }
  bool IsEmpty() const { return ptr == nullptr || text.empty(); }
};

const char* const kNames[] = {"a", "b", "ab", "a:b", "x", "\xC3\xA9"};
const char* const kTokens[] = {
    "a",  "b", "c", ":", "_",  "1", "-",        " ",     "\t",  "\n",
    "\r", "&", "<", ">", "\"", "'", "\xC3\xA9", "&amp;", "]]>", "&#10;"};

class Program {
 public:
  explicit Program(Input in) : in_(in) {}

  ~Program() {
    // End every tree through its root; the sanitizer reports any leak.
    for (size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i]->parent == nullptr) kivDeleteXMLTag(nodes_[i]->real);
    }
    kivDeleteXMLParser(parser_);
  }

  void Run() {
    while (!in_.Empty()) {
      Step();
      // A large tree is checked whole now and then, and otherwise where the
      // step went.
      if (!kGathered || ++steps_ % 64 == 0) {
        CheckAll();
      } else {
        for (Node* n : picked_) {
          CheckNode(n);
          if (n->parent != nullptr) CheckNode(n->parent);
        }
      }
      picked_.clear();
    }
  }

#ifdef KIVXML_FUZZ_GATHERED
  // The whole input: the document, how it is parsed, the program, then the
  // free of the gathered tree and the survivors' turn.
  void RunOnGatheredTree() {
    std::string text = GenerateDocument();
    XMLTag* root = ParseGathered(text);
    FUZZ_CHECK(root != nullptr);
    gathered_ = TakeParsed(root);
    FUZZ_CHECK(gathered_ != nullptr);
    if (parser_ != nullptr) lent_ = gathered_;
    FUZZ_CHECK(ModelWrite(gathered_) == text);
    CheckAll();
    Run();
    CheckAll();
    FreeGathered();
    TouchSurvivors();
  }
#endif

 private:
  Input in_;
  std::vector<std::unique_ptr<Node>> nodes_;
  // The elements the current step picked, checked after it.
  std::vector<Node*> picked_;
  size_t steps_ = 0;
  // The tree parsed first, while it lives, and its parser while that lives.
  Node* gathered_ = nullptr;
  XMLParser* parser_ = nullptr;
  // The parser's lent root while the parser still holds it (it leaves the
  // hold when added to an element, deleted or detached).
  Node* lent_ = nullptr;

  Node* Pick() {
    uint8_t b = in_.Byte();
    if (nodes_.empty() || b == 0xFF) return nullptr;
    size_t at = b;
    if (kGathered && nodes_.size() > 0xFF) at |= size_t{in_.Byte()} << 8;
    Node* n = nodes_[at % nodes_.size()].get();
    if (kGathered) picked_.push_back(n);
    return n;
  }

  int PickIndex(size_t count) {
    int c = static_cast<int>(count);
    switch (in_.Byte() % 8) {
      case 0:
        return 0;
      case 1:
        return 1;
      case 2:
        return c;
      case 3:
        return c - 1;
      case 4:
        return c + 1;
      case 5:
        return -1;
      case 6:
        return INT_MIN;
      default:
        return in_.Byte() % 8;
    }
  }

  int PickFlag() {
    static const int kFlags[] = {0, 1, 2, -1, 0x100, 0};
    return kFlags[in_.Byte() % 6];
  }

  Arg PickString(Node* self) {
    Arg a;
    uint8_t mode = in_.Byte() % 10;
    if (mode == 0) return a;
    if (mode == 1) {
      a.text.clear();
    } else if (mode <= 3) {
      a.text = kNames[in_.Byte() % 6];
    } else if (mode == 4 && self != nullptr) {
      // A string the library handed out for the same element.
      const char* p = nullptr;
      uint8_t which = in_.Byte();
      int count = kivGetXMLTagAttrCount(self->real);
      switch (which % 4) {
        case 0:
          p = kivGetXMLTagName(self->real);
          break;
        case 1: {
          p = kivGetXMLTagValue(self->real);
          self->valuePtr = p;
          p += (which / 4) % (std::strlen(p) + 1);
          break;
        }
        case 2:
        case 3:
          if (count > 0) {
            int idx = (which / 4) % count;
            p = which % 4 == 2 ? kivGetXMLTagAttrName(self->real, idx)
                               : kivGetXMLTagAttrValue(self->real, idx);
            FUZZ_CHECK(p != nullptr);
            self->attrPtrs.emplace_back(p, p);
          }
          break;
      }
      if (p == nullptr) p = "a";
      a.ptr = p;
      a.text = p;
      return a;
    } else if (mode == 9 && kGathered) {
      // Long strings: a few input bytes repeated, up to past a frame's
      // largest block.
      size_t len = size_t{in_.Byte()} * 24 + in_.Byte() % 24;
      std::string unit;
      for (size_t i = 0, k = in_.Byte() % 6 + 1; i < k; ++i) {
        char c = static_cast<char>(in_.Byte());
        unit += c == '\0' ? 'z' : c;
      }
      for (size_t i = 0; i < len; ++i) a.text += unit[i % unit.size()];
    } else if (mode == 9) {
      size_t len = in_.Byte() % 8;
      for (size_t i = 0; i < len; ++i) {
        char c = static_cast<char>(in_.Byte());
        a.text += c == '\0' ? '\x01' : c;
      }
    } else {
      size_t len = in_.Byte() % 5;
      for (size_t i = 0; i < len; ++i) a.text += kTokens[in_.Byte() % 20];
    }
    held_.push_back(std::make_unique<std::string>(a.text));
    a.ptr = held_.back()->c_str();
    return a;
  }
  std::vector<std::unique_ptr<std::string>> held_;

  Node* AddNode(XMLTag* real) {
    auto n = std::make_unique<Node>();
    n->real = real;
    n->slot = nodes_.size();
    Node* raw = n.get();
    nodes_.push_back(std::move(n));
    return raw;
  }

  // Drops n's subtree from the model: each element's slot takes the last.
  void Forget(Node* n) {
    std::vector<Node*> doomed{n};
    for (size_t i = 0; i < doomed.size(); ++i)
      for (Node* c : doomed[i]->children) doomed.push_back(c);
    for (Node* d : doomed) {
      for (size_t i = 0; i < picked_.size();) {
        if (picked_[i] == d) {
          picked_[i] = picked_.back();
          picked_.pop_back();
        } else {
          ++i;
        }
      }
      if (d == gathered_) gathered_ = nullptr;
      if (d == lent_) lent_ = nullptr;
      size_t at = d->slot;
      nodes_[at] = std::move(nodes_.back());
      nodes_[at]->slot = at;
      nodes_.pop_back();
    }
  }

  static void Unlink(Node* child) {
    Node* p = child->parent;
    for (size_t i = 0; i < p->children.size(); ++i) {
      if (p->children[i] == child) {
        p->children.erase(p->children.begin() + static_cast<long>(i));
        break;
      }
    }
    child->parent = nullptr;
  }

  static bool IsSelfOrAncestor(Node* maybe, Node* of) {
    for (Node* n = of; n != nullptr; n = n->parent)
      if (n == maybe) return true;
    return false;
  }

  static int FindAttr(const Node* n, const std::string& name) {
    for (size_t i = 0; i < n->attrs.size(); ++i)
      if (n->attrs[i].first == name) return static_cast<int>(i);
    return -1;
  }

  // Checks the 1-or-0 result r of a changing call on n, which must fail on
  // no element and otherwise fail exactly when refused() (asked only with an
  // element). The element's cache is dropped from the model even when the
  // call was refused, since the library may empty it then too. True when the
  // model must take the change.
  template <typename Refused>
  static bool Applied(Node* n, int r, Refused refused) {
    if (n == nullptr) {
      FUZZ_CHECK(r == 0);
      return false;
    }
    n->Invalidate();
    if (refused()) {
      FUZZ_CHECK(r == 0);
      return false;
    }
    FUZZ_CHECK(r == 1);
    return true;
  }

  static bool Applied(Node* n, int r) {
    return Applied(n, r, [] { return false; });
  }

  // Builds the model of a tree the library made (parse), reading it whole.
  Node* Adopt(XMLTag* t, Node* parent) {
    Node* n = AddNode(t);
    n->parent = parent;
    n->name = kivGetXMLTagName(t);
    n->namePtr = kivGetXMLTagName(t);
    n->value = kivGetXMLTagValue(t);
    int a = kivGetXMLTagAttrCount(t);
    for (int i = 0; i < a; ++i)
      n->attrs.emplace_back(kivGetXMLTagAttrName(t, i),
                            kivGetXMLTagAttrValue(t, i));
    int c = kivGetXMLTagSubTagCount(t);
    for (int i = 0; i < c; ++i)
      n->children.push_back(Adopt(kivGetXMLTagSubTag(t, i, 0), n));
    return n;
  }

  // Takes a parsed tree into the model, or deletes it when the pool is full.
  Node* TakeParsed(XMLTag* t) {
    FUZZ_CHECK(kivGetXMLTagParentTag(t) == nullptr);
    size_t room = kMaxNodes - nodes_.size();
    if (RealSubtreeSize(t, room) > room) {
      kivDeleteXMLTag(t);
      return nullptr;
    }
    return Adopt(t, nullptr);
  }

  Node* CopyModel(const Node* src, Node* parent, XMLTag* real) {
    Node* n = AddNode(real);
    n->parent = parent;
    n->name = src->name;
    n->namePtr = kivGetXMLTagName(real);
    n->value = src->value;
    n->attrs = src->attrs;
    n->cacheValid = src->cacheValid;
    n->cacheText = src->cacheText;
    FUZZ_CHECK(static_cast<size_t>(kivGetXMLTagSubTagCount(real)) ==
               src->children.size());
    for (size_t i = 0; i < src->children.size(); ++i) {
      XMLTag* rc = kivGetXMLTagSubTag(real, static_cast<int>(i), 0);
      FUZZ_CHECK(rc != nullptr);
      n->children.push_back(CopyModel(src->children[i], n, rc));
    }
    return n;
  }

  // Parses text the model wrote for n, whole or fed in two pieces, and checks
  // the result against n when the text is well-formed by construction.
  void ParseWritten(Node* n, bool incremental) {
    std::string text = ModelWrite(n);
    bool expectSame = RoundTrips(n);
    XMLTag* t = nullptr;
    if (!incremental) {
      t = kivXMLFromString(text.c_str());
    } else {
      XMLParser* p = kivCreateXMLParser();
      FUZZ_CHECK(p != nullptr);
      size_t cut = in_.Byte() % (text.size() + 1);
      int r1 = kivParserXMLBuffer(p, text.data(), static_cast<int>(cut), 0);
      int fin = PickFlag();
      if (fin == 0) fin = 1;
      int r2 = kivParserXMLBuffer(p, text.data() + cut,
                                  static_cast<int>(text.size() - cut), fin);
      FUZZ_CHECK((r1 == 0 || r1 == 1) && (r2 == 0 || r2 == 1));
      if (r1 == 0) FUZZ_CHECK(r2 == 0);
      XMLTag* lent = kivGetParserXML(p, 0);
      FUZZ_CHECK((lent != nullptr) == (r2 == 1));
      switch (in_.Byte() % 3) {
        case 0:
          t = kivGetParserXML(p, PickFlag() | 1);
          FUZZ_CHECK(t == lent && kivGetParserXML(p, 0) == nullptr);
          kivDeleteXMLParser(p);
          break;
        case 1:
          // Lent, then kept past the handle's end.
          FUZZ_CHECK(kivGetParserXML(p, 0) == lent);
          kivDeleteXMLParser(p);
          t = lent;
          break;
        default:
          // A later failed feed frees the lent tree.
          FUZZ_CHECK(kivParserXMLBuffer(p, "<x/>", 4, 1) == 0);
          FUZZ_CHECK(kivGetParserXML(p, 0) == nullptr);
          kivDeleteXMLParser(p);
          if (expectSame) FUZZ_CHECK(lent != nullptr);
          return;
      }
    }
    if (expectSame) FUZZ_CHECK(t != nullptr);
    if (t == nullptr) return;
    Node* got = TakeParsed(t);
    if (expectSame && got != nullptr) FUZZ_CHECK(SameContent(got, n));
  }

  void Step() {
    using Operation = void (Program::*)();
    // One call or model step per input byte. The table is the fuzzer's
    // vocabulary: a name standing more than once is drawn more often. Keep
    // its length and order, or the seed corpus changes meaning.
    static constexpr Operation kOperations[] = {
        &Program::Create,
        &Program::Delete,
        &Program::SetValue,
        &Program::ReadValueAndCounts,
        &Program::GetChild,
        &Program::AddChild,
        &Program::AddChild,
        &Program::DeleteChild,
        &Program::ClearChildren,
        &Program::AttrByName,
        &Program::SetAttr,
        &Program::AddAttr,
        &Program::DeleteAttrByName,
        &Program::ClearAttrs,
        &Program::AttrAtPosition,
        &Program::ReplaceAttrAt,
        &Program::RemoveAttrAt,
        &Program::Copy,
        &Program::Write,
        &Program::Write,
        &Program::Write,
        &Program::ParseWrittenWhole,
        &Program::ParseWrittenInPieces,
        &Program::ParseFragment,
    };

    constexpr size_t kCount = sizeof kOperations / sizeof kOperations[0];
    uint8_t op = in_.Byte();
#ifdef KIVXML_FUZZ_GATHERED
    if (op >= 0xF0) {
      ParserStep(op);
      return;
    }
#endif
    (this->*kOperations[op % kCount])();
  }

  // Create
  void Create() {
    if (nodes_.size() >= kMaxNodes) return;
    Arg name = PickString(nullptr);
    XMLTag* t = kivCreateXMLTag(name.ptr);
    if (name.IsEmpty()) {
      FUZZ_CHECK(t == nullptr);
      return;
    }
    FUZZ_CHECK(t != nullptr);
    Node* n = AddNode(t);
    n->name = name.text;
    n->namePtr = kivGetXMLTagName(t);
  }

  // Delete, a root or (taken out first) a child
  void Delete() {
    Node* n = Pick();
    if (n == nullptr) {
      kivDeleteXMLTag(nullptr);
      return;
    }
    XMLTag* real = n->real;
    if (n->parent != nullptr) {
      n->parent->Invalidate();
      Unlink(n);
    }
    Forget(n);  // a lent root leaves the parser's hold
    kivDeleteXMLTag(real);
  }

  // Set value
  void SetValue() {
    Node* n = Pick();
    Arg v = PickString(n);
    int r = kivSetXMLTagValue(n ? n->real : nullptr, v.ptr);
    if (!Applied(n, r)) return;
    n->value = v.text;
    n->valuePtr = nullptr;
  }

  // Get value, name, parent, counts
  void ReadValueAndCounts() {
    Node* n = Pick();
    if (n == nullptr) {
      FUZZ_CHECK(kivGetXMLTagValue(nullptr) == nullptr);
      FUZZ_CHECK(kivGetXMLTagName(nullptr) == nullptr);
      FUZZ_CHECK(kivGetXMLTagParentTag(nullptr) == nullptr);
      FUZZ_CHECK(kivGetXMLTagSubTagCount(nullptr) == 0);
      FUZZ_CHECK(kivGetXMLTagAttrCount(nullptr) == 0);
      return;
    }
    n->valuePtr = kivGetXMLTagValue(n->real);
  }

  // Get child, maybe detach
  void GetChild() {
    Node* n = Pick();
    int idx = PickIndex(n ? n->children.size() : 0);
    int detach = PickFlag();
    XMLTag* r = kivGetXMLTagSubTag(n ? n->real : nullptr, idx, detach);
    if (n == nullptr || static_cast<unsigned>(idx) >= n->children.size()) {
      FUZZ_CHECK(r == nullptr);
      return;
    }
    Node* c = n->children[static_cast<size_t>(idx)];
    FUZZ_CHECK(r == c->real);
    if (detach != 0) Unlink(c);  // no cache changes
  }

  // Add or move a child
  void AddChild() {
    Node* n = Pick();
    Node* sub = Pick();
    int idx = PickIndex(n ? n->children.size() : 0);
    XMLTag* r = kivAddXMLTagSubTag(n ? n->real : nullptr, idx,
                                   sub ? sub->real : nullptr);
    if (n == nullptr) {
      FUZZ_CHECK(r == nullptr);
      return;
    }
    n->Invalidate();
    if (sub == nullptr || IsSelfOrAncestor(sub, n)) {
      FUZZ_CHECK(r == nullptr);
      return;
    }
    FUZZ_CHECK(r == sub->real);
    if (sub == lent_) lent_ = nullptr;  // out of the parser's hold for good
    if (sub->parent == n) return;
    if (sub->parent != nullptr) {
      sub->parent->Invalidate();
      Unlink(sub);
    }
    size_t at = static_cast<unsigned>(idx);
    if (at > n->children.size()) at = n->children.size();
    n->children.insert(n->children.begin() + static_cast<long>(at), sub);
    sub->parent = n;
  }

  // Delete a child
  void DeleteChild() {
    Node* n = Pick();
    Node* sub = Pick();
    int r =
        kivDelXMLTagSubTag(n ? n->real : nullptr, sub ? sub->real : nullptr);
    if (!Applied(n, r, [&] { return sub == nullptr || sub->parent != n; }))
      return;
    Unlink(sub);
    Forget(sub);
  }

  // Clear children
  void ClearChildren() {
    Node* n = Pick();
    int r = kivClearXMLTagSubTag(n ? n->real : nullptr);
    if (!Applied(n, r)) return;
    std::vector<Node*> kids = n->children;
    n->children.clear();
    for (Node* c : kids) Forget(c);
  }

  // Attribute by name
  void AttrByName() {
    Node* n = Pick();
    Arg name = PickString(n);
    const char* r = kivGetXMLTagAttr(n ? n->real : nullptr, name.ptr);
    int at = n && !name.IsNull() ? FindAttr(n, name.text) : -1;
    if (at < 0) {
      FUZZ_CHECK(r == nullptr);
      return;
    }
    FUZZ_CHECK(r != nullptr && n->attrs[static_cast<size_t>(at)].second == r);
    n->attrPtrs.emplace_back(r, r);
  }

  // set or add by name
  void SetOrAddAttr(bool add) {
    Node* n = Pick();
    Arg name = PickString(n);
    Arg value = PickString(n);
    XMLTag* t = n ? n->real : nullptr;
    int r = add ? kivAddXMLTagAttr(t, name.ptr, value.ptr)
                : kivSetXMLTagAttr(t, name.ptr, value.ptr);
    if (!Applied(n, r, [&] { return name.IsEmpty() || value.IsEmpty(); }))
      return;
    int at = add ? -1 : FindAttr(n, name.text);
    if (at >= 0)
      n->attrs[static_cast<size_t>(at)].second = value.text;
    else
      n->attrs.emplace_back(name.text, value.text);
    n->attrPtrs.clear();
  }
  void SetAttr() {
    SetOrAddAttr(false);
  }
  void AddAttr() {
    SetOrAddAttr(true);
  }

  // Delete by name
  void DeleteAttrByName() {
    Node* n = Pick();
    Arg name = PickString(n);
    int r = kivDelXMLTagAttr(n ? n->real : nullptr, name.ptr);
    int at = -1;
    if (!Applied(n, r, [&] {
          at = name.IsNull() ? -1 : FindAttr(n, name.text);
          return at < 0;
        }))
      return;
    n->attrs.erase(n->attrs.begin() + at);
    n->attrPtrs.clear();
  }

  // Clear attributes
  void ClearAttrs() {
    Node* n = Pick();
    int r = kivClearXMLTagAttr(n ? n->real : nullptr);
    if (!Applied(n, r)) return;
    n->attrs.clear();
    n->attrPtrs.clear();
  }

  // Attribute by position
  void AttrAtPosition() {
    Node* n = Pick();
    int idx = PickIndex(n ? n->attrs.size() : 0);
    XMLTag* t = n ? n->real : nullptr;
    const char* name = kivGetXMLTagAttrName(t, idx);
    const char* value = kivGetXMLTagAttrValue(t, idx);
    if (n == nullptr || static_cast<unsigned>(idx) >= n->attrs.size()) {
      FUZZ_CHECK(name == nullptr && value == nullptr);
      return;
    }
    const auto& a = n->attrs[static_cast<size_t>(idx)];
    FUZZ_CHECK(name != nullptr && a.first == name);
    FUZZ_CHECK(value != nullptr && a.second == value);
    n->attrPtrs.emplace_back(name, name);
    n->attrPtrs.emplace_back(value, value);
  }

  // Replace at a position
  void ReplaceAttrAt() {
    Node* n = Pick();
    int idx = PickIndex(n ? n->attrs.size() : 0);
    Arg name = PickString(n);
    Arg value = PickString(n);
    int r = kivSetXMLTagAttrNameValue(n ? n->real : nullptr, idx, name.ptr,
                                      value.ptr);
    if (!Applied(n, r, [&] {
          return name.IsEmpty() || value.IsEmpty() ||
                 static_cast<unsigned>(idx) >= n->attrs.size();
        }))
      return;
    n->attrs[static_cast<size_t>(idx)] = {name.text, value.text};
    n->attrPtrs.clear();
  }

  // Remove at a position
  void RemoveAttrAt() {
    Node* n = Pick();
    int idx = PickIndex(n ? n->attrs.size() : 0);
    int r = kivRemoveXMLTagAttr(n ? n->real : nullptr, idx);
    if (!Applied(n, r,
                 [&] { return static_cast<unsigned>(idx) >= n->attrs.size(); }))
      return;
    n->attrs.erase(n->attrs.begin() + idx);
    n->attrPtrs.clear();
  }

  // Deep copy
  void Copy() {
    Node* n = Pick();
    if (n == nullptr) {
      FUZZ_CHECK(kivCloneXMLTag(nullptr) == nullptr);
      return;
    }
    if (nodes_.size() + SubtreeSize(n) > kMaxNodes) return;
    XMLTag* c = kivCloneXMLTag(n->real);
    FUZZ_CHECK(c != nullptr && c != n->real);
    FUZZ_CHECK(kivGetXMLTagParentTag(c) == nullptr);
    CopyModel(n, nullptr, c);
  }

  // Write
  void Write() {
    Node* n = Pick();
    if (n == nullptr) {
      FUZZ_CHECK(kivXMLToString(nullptr) == nullptr);
      return;
    }
    CheckWrite(n);
  }

  void CheckWrite(Node* n) {
    const char* r = kivXMLToString(n->real);
    FUZZ_CHECK(r != nullptr);
    if (n->cacheValid) {
      // Built before: the same text, at the same pointer once seen.
      if (n->cachePtr != nullptr) FUZZ_CHECK(r == n->cachePtr);
      FUZZ_CHECK(n->cacheText == r);
    } else {
      std::string expected = ModelWrite(n);
      FUZZ_CHECK(expected == r);
      n->cacheValid = true;
      n->cacheText = expected;
    }
    n->cachePtr = r;
  }

  // parse what an element writes, whole or in two pieces
  void ParseWrittenBy(bool inPieces) {
    Node* n = Pick();
    if (n == nullptr) {
      FUZZ_CHECK(kivXMLFromString(nullptr) == nullptr);
      return;
    }
    ParseWritten(n, inPieces);
  }
  void ParseWrittenWhole() {
    ParseWrittenBy(false);
  }
  void ParseWrittenInPieces() {
    ParseWrittenBy(true);
  }

  // Parse a fragment taken from the input
  void ParseFragment() {
    size_t len = in_.Byte() % 48;
    std::string text;
    for (size_t i = 0; i < len && !in_.Empty(); ++i) {
      char c = static_cast<char>(in_.Byte());
      if (c == '\0') break;
      text += c;
    }
    XMLTag* t = kivXMLFromString(text.c_str());
    if (t != nullptr) TakeParsed(t);
  }

#ifdef KIVXML_FUZZ_GATHERED
  // ---- The gathered tree ----------------------------------------------------

  uint64_t random_ = 0;
  // Lengths and choices of the document beyond what its header gives.
  uint64_t Random() {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    return random_;
  }

  // A string of the document's kind: mostly inline or a few dozen bytes,
  // some hundreds, a few past a frame's largest block. Never white space at
  // either end, so that values come back as written.
  KIVFUZZ_UNGUIDED std::string DocumentString(
      const std::vector<const char*>& alphabet, unsigned scale) {
    size_t len;
    uint64_t r = Random();
    switch (r % 16) {
      case 0:
        len = 0;
        break;
      case 1:
        len = 4080 + r / 16 % (scale * 64 + 32);
        break;
      case 2:
      case 3:
        len = 100 + r / 16 % 400;
        break;
      default:
        len = 1 + r / 16 % 40;
        break;
    }
    if (r / 16 % 8 >= scale && len > 4096) len %= 200;
    std::string out;
    while (out.size() < len) {
      uint64_t mix = (r ^ (out.size() * 0x9E3779B97F4A7C15u)) >> 58;
      out += alphabet[mix % alphabet.size()];
    }
    if (!out.empty() && IsSpace(out.front())) out.front() = 'v';
    if (!out.empty() && IsSpace(out.back())) out.back() = 'v';
    return out;
  }

  // The document the input's first bytes describe: a root and its items,
  // each with a few children of its own, names, attributes (many on some,
  // for the name index) and values drawn from a small alphabet. It is built
  // as the model writes, so the parsed tree must write it back unchanged.
  KIVFUZZ_UNGUIDED std::string GenerateDocument() {
    static const char* const kElementNames[] = {
        "r", "item", "a:b", "x", "an_element_name_past_inline_room"};
    static const char* const kAlphabet[] = {
        "a", "b", "0", " ", "&", "<", ">", "\"", "'", "\n", "\xC3\xA9", "z"};
    size_t items = 4 + size_t{in_.Byte()} * 3;
    uint8_t shape = in_.Byte();
    size_t kids = shape % 4;
    unsigned scale = shape / 4 % 8;  // how many strings run long
    items = std::min(items, (kDocumentElements - 1) / (kids + 1));
    std::vector<const char*> alphabet;
    for (size_t i = 0, k = in_.Byte() % 6 + 2; i < k; ++i)
      alphabet.push_back(kAlphabet[in_.Byte() % 12]);
    for (int i = 0; i < 4; ++i) random_ = random_ << 8 | in_.Byte();
    random_ |= 1;

    std::string text;
    auto open = [&](const char* name, bool leaf) {
      text += '<';
      text += name;
      size_t attrs = Random() % 8 == 0 ? 10 + Random() % 8 : Random() % 4;
      for (size_t a = 0; a < attrs; ++a) {
        text += " a" + std::to_string(a) + "=\"";
        std::string v = DocumentString(alphabet, scale);
        Escape(v.empty() ? std::string("v") : v, text, true);
        text += '"';
      }
      std::string value = DocumentString(alphabet, scale);
      if (leaf && value.empty()) {
        text += "/>";
        return false;
      }
      text += '>';
      Escape(value, text, false);
      return true;
    };
    auto close = [&](const char* name) {
      text += "</";
      text += name;
      text += '>';
    };
    const char* rootName = kElementNames[Random() % 5];
    open(rootName, false);
    for (size_t i = 0; i < items; ++i) {
      const char* name = kElementNames[Random() % 5];
      if (!open(name, kids == 0)) continue;
      for (size_t k = 0; k < kids; ++k) {
        const char* kid = kElementNames[Random() % 5];
        if (open(kid, true)) close(kid);
      }
      close(name);
    }
    close(rootName);
    return text;
  }

  // Parses the document whole, or in two pieces through a parser whose root
  // is taken, lent and kept by the parser, or lent past the parser's end.
  XMLTag* ParseGathered(const std::string& text) {
    uint8_t how = in_.Byte();
    if (how % 4 == 0) return kivXMLFromString(text.c_str());
    XMLParser* p = kivCreateXMLParser();
    FUZZ_CHECK(p != nullptr);
    size_t cut = (size_t{in_.Byte()} << 8 | in_.Byte()) % (text.size() + 1);
    FUZZ_CHECK(kivParserXMLBuffer(p, text.data(), static_cast<int>(cut), 0) ==
               1);
    FUZZ_CHECK(kivGetParserXML(p, 0) == nullptr);
    FUZZ_CHECK(kivParserXMLBuffer(p, text.data() + cut,
                                  static_cast<int>(text.size() - cut), 1) == 1);
    XMLTag* root = nullptr;
    switch (how % 4) {
      case 1:
        root = kivGetParserXML(p, 1);
        FUZZ_CHECK(kivGetParserXML(p, 0) == nullptr);
        kivDeleteXMLParser(p);
        break;
      case 2:
        root = kivGetParserXML(p, 0);
        FUZZ_CHECK(kivGetParserXML(p, 0) == root);
        parser_ = p;
        break;
      default:
        root = kivGetParserXML(p, 0);
        kivDeleteXMLParser(p);
        break;
    }
    return root;
  }

  // A call on the parser that may hold the lent root.
  void ParserStep(uint8_t op) {
    if (parser_ == nullptr) return;
    XMLTag* held = lent_ != nullptr ? lent_->real : nullptr;
    switch (op % 4) {
      case 0:
        // A feed after the final piece fails and frees what is held.
        FUZZ_CHECK(kivParserXMLBuffer(parser_, "<x/>", 4, 1) == 0);
        if (lent_ != nullptr) {
          FUZZ_CHECK(lent_->parent == nullptr);
          Forget(lent_);
        }
        FUZZ_CHECK(kivGetParserXML(parser_, 0) == nullptr);
        break;
      case 1:
        FUZZ_CHECK(kivGetParserXML(parser_, 0) == held);
        break;
      case 2:
        FUZZ_CHECK(kivGetParserXML(parser_, 1) == held);
        FUZZ_CHECK(kivGetParserXML(parser_, 0) == nullptr);
        lent_ = nullptr;
        break;
      default:
        kivDeleteXMLParser(parser_);
        parser_ = nullptr;
        lent_ = nullptr;
        break;
    }
  }

  // Frees the tree that holds the gathered root now, through its root or,
  // while the parser holds it, by a failed feed.
  void FreeGathered() {
    if (gathered_ == nullptr) return;
    Node* top = gathered_;
    while (top->parent != nullptr) top = top->parent;
    if (top == lent_ && in_.Byte() % 2 == 0) {
      ParserStep(0);
    } else {
      XMLTag* real = top->real;
      Forget(top);
      kivDeleteXMLTag(real);
    }
    FUZZ_CHECK(gathered_ == nullptr);
  }

  // Everything that outlived the gathered tree: every string read (the
  // model's check, kept pointers included), every root written, copied and
  // compared, changed, written again and freed.
  void TouchSurvivors() {
    CheckAll();
    std::vector<Node*> roots;
    for (const auto& up : nodes_)
      if (up->parent == nullptr) roots.push_back(up.get());
    for (Node* root : roots) {
      CheckWrite(root);
      XMLTag* copy = kivCloneXMLTag(root->real);
      FUZZ_CHECK(copy != nullptr);
      FUZZ_CHECK(kivfuzz::Dump(copy) == kivfuzz::Dump(root->real));
      // The copy carries the text written (maybe stale) over.
      FUZZ_CHECK(root->cacheText == kivXMLToString(copy));
      kivDeleteXMLTag(copy);
      std::string value(4200 + root->children.size(), 'w');
      FUZZ_CHECK(kivSetXMLTagValue(root->real, value.c_str()) == 1);
      FUZZ_CHECK(kivAddXMLTagAttr(root->real, "survived", "yes") == 1);
      root->Invalidate();
      root->value = value;
      root->valuePtr = nullptr;
      root->attrs.emplace_back("survived", "yes");
      root->attrPtrs.clear();
      CheckNode(root);
      CheckWrite(root);
    }
    for (Node* root : roots) {
      XMLTag* real = root->real;
      Forget(root);
      kivDeleteXMLTag(real);
    }
    FUZZ_CHECK(nodes_.empty());
  }
#endif

  // Reads back every live element and compares it with the model. Only
  // reading calls are used, so no cache is touched.
  void CheckAll() {
    for (const auto& up : nodes_) CheckNode(up.get());
  }

  void CheckNode(Node* n) {
    XMLTag* t = n->real;
    FUZZ_CHECK(kivGetXMLTagName(t) == n->namePtr && n->name == n->namePtr);
    const char* v = kivGetXMLTagValue(t);
    FUZZ_CHECK(v != nullptr && n->value == v);
    if (n->valuePtr != nullptr) FUZZ_CHECK(n->value == n->valuePtr);
    FUZZ_CHECK(kivGetXMLTagParentTag(t) ==
               (n->parent ? n->parent->real : nullptr));
    FUZZ_CHECK(static_cast<size_t>(kivGetXMLTagSubTagCount(t)) ==
               n->children.size());
    for (size_t i = 0; i < n->children.size(); ++i)
      FUZZ_CHECK(kivGetXMLTagSubTag(t, static_cast<int>(i), 0) ==
                 n->children[i]->real);
    FUZZ_CHECK(static_cast<size_t>(kivGetXMLTagAttrCount(t)) ==
               n->attrs.size());
    for (size_t i = 0; i < n->attrs.size(); ++i) {
      const char* an = kivGetXMLTagAttrName(t, static_cast<int>(i));
      const char* av = kivGetXMLTagAttrValue(t, static_cast<int>(i));
      FUZZ_CHECK(an != nullptr && n->attrs[i].first == an);
      FUZZ_CHECK(av != nullptr && n->attrs[i].second == av);
    }
    for (const auto& kept : n->attrPtrs) FUZZ_CHECK(kept.second == kept.first);
    if (n->cacheValid && n->cachePtr != nullptr)
      FUZZ_CHECK(n->cacheText == n->cachePtr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Program program(Input{data, size});
#ifdef KIVXML_FUZZ_GATHERED
  program.RunOnGatheredTree();
#else
  program.Run();
#endif
  return 0;
}
