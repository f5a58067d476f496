// Real memory exhaustion, through the shared library or the DLL, the way a
// program meets it. The program fills its address space with blocks of its
// own, leaves the library a little room, and holds parsed trees until the
// library answers NULL. While memory is short it goes on copying, writing and
// changing trees, first right after that NULL and again once even a bare
// element can no longer be made. Every call must give its success or its
// failure result, a refused change must leave the tree as it was, and once
// everything is freed the same document parses again.
//
// While memory is short the scenario itself allocates nothing: no GoogleTest
// macro, no std::string, no operator new (whose failure path can need memory
// of its own, as in the statically linked MinGW runtime). It writes what it
// sees into fixed storage, which the test checks once memory is back.
//
// On Windows it runs in the test process: a 32-bit process under Wine runs out
// of address space. On Linux it runs in a forked child limited with
// RLIMIT_AS, and reports back through a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define KIVXML_TEST_HAVE_VALGRIND_H 1
#endif
#endif

#include "kivxml.h"

namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;
// What the library gets once the program's own blocks fill the rest: room
// for a few trees, so that the limit comes after a few parses.
constexpr std::size_t kRoom = 64 * kMiB;
constexpr std::size_t kPiece = 1 * kMiB;
constexpr int kItems = 16 * 1024;
constexpr std::size_t kFillerSize = 100;

// ---- Fixed storage --------------------------------------------------------

// The program's own blocks, from large to small so that the address space is
// full to within the smallest size.
class Ballast {
 public:
  void Fill() {
    for (std::size_t size : {16 * kMiB, kMiB, 64 * kKiB}) {
      while (count_ < kMax) {
        void* block = std::malloc(size);
        if (block == nullptr) break;
        blocks_[count_] = block;
        sizes_[count_++] = size;
      }
    }
  }
  // Frees the first (largest) blocks until `room` bytes are free.
  void Release(std::size_t room) {
    std::size_t freed = 0;
    for (int i = 0; i < count_ && freed < room; ++i) {
      if (blocks_[i] == nullptr) continue;
      std::free(blocks_[i]);
      blocks_[i] = nullptr;
      freed += sizes_[i];
    }
  }
  void ReleaseAll() {
    Release(static_cast<std::size_t>(-1));
    count_ = 0;
  }
  bool Full() const { return count_ == kMax; }

 private:
  static constexpr int kMax = 64 * 1024;
  void* blocks_[kMax] = {};
  std::size_t sizes_[kMax] = {};
  int count_ = 0;
};

// Roots the scenario owns: parsed trees, copies, holders of small elements.
class Held {
 public:
  bool Add(XMLTag* root) {
    if (count_ == kMax) return false;
    roots_[count_++] = root;
    return true;
  }
  int Count() const { return count_; }
  XMLTag* operator[](int i) const { return roots_[i]; }
  void DeleteAll() {
    for (int i = 0; i < count_; ++i) kivDeleteXMLTag(roots_[i]);
    count_ = 0;
  }

 private:
  static constexpr int kMax = 64 * 1024;
  XMLTag* roots_[kMax] = {};
  int count_ = 0;
};

enum Call { kClone, kWrite, kSetValue, kSetAttr, kAddSubTag, kCallCount };
const char* const kCallNames[kCallCount] = {
    "kivCloneXMLTag", "kivXMLToString", "kivSetXMLTagValue", "kivSetXMLTagAttr",
    "kivAddXMLTagSubTag"};
// Two rounds of ShortCalls; value and attribute are set twice in each.
constexpr int kCallsPerRun[kCallCount] = {2, 2, 4, 4, 2};

// What the scenario saw; plain data, so that a forked child can send it back.
struct Record {
  const char* fault = nullptr;  // the first broken promise (a literal)
  int parsed = 0;               // trees held when the library refused
  bool refused = false;         // the library answered NULL or refused a feed
  int feedsRefused = 0;         // of the pieces (piecewise scenarios)
  int small = 0;                // bare elements made at the bottom
  int ok[kCallCount] = {};
  int failed[kCallCount] = {};
  bool recovered = false;
};

Ballast g_ballast;
Held g_held;
Record g_rec;

void Fault(const char* what) {
  if (g_rec.fault == nullptr) g_rec.fault = what;
}

// ---- The documents --------------------------------------------------------

// Compact and in the writer's own form, so that a tree written back must give
// exactly these bytes.
struct Texts {
  std::string filler;
  std::string doc;
  std::string big;  // a value to set while memory is short
};

const Texts& GetTexts() {
  static const Texts texts = [] {
    Texts t;
    for (std::size_t i = 0; i < kFillerSize; ++i)
      t.filler += static_cast<char>('a' + i % 26);
    t.doc = "<doc>";
    for (int i = 0; i < kItems; ++i)
      t.doc += "<e a=\"" + std::to_string(i) + "\">" + t.filler + "</e>";
    t.doc += "</doc>";
    t.big.assign(kMiB, 'v');
    return t;
  }();
  return texts;
}

// ---- Calls while memory is short ------------------------------------------

void Count(Call call, bool ok) {
  ++(ok ? g_rec.ok : g_rec.failed)[call];
}

// What the scenario set on the target's first child: value and attribute
// "set" (null: none).
const char* g_value = nullptr;
const char* g_attr = nullptr;

// Writes and copies `source` (a parsed tree never written or changed) and
// changes `target`, checking each result against the state it promises.
void ShortCalls(XMLTag* source, XMLTag* target) {
  const Texts& t = GetTexts();

  const char* text = kivXMLToString(source);
  Count(kWrite, text != nullptr);
  if (text != nullptr && std::strcmp(text, t.doc.c_str()) != 0)
    Fault("kivXMLToString gave other text than the parsed document");

  XMLTag* copy = kivCloneXMLTag(source);
  Count(kClone, copy != nullptr);
  if (copy != nullptr) {
    XMLTag* last = kivGetXMLTagSubTag(copy, kItems - 1, 0);
    if (kivGetXMLTagSubTagCount(copy) != kItems || last == nullptr ||
        std::strcmp(kivGetXMLTagValue(last), t.filler.c_str()) != 0)
      Fault("kivCloneXMLTag gave an incomplete copy");
    if (!g_held.Add(copy)) kivDeleteXMLTag(copy);
  }

  // The target's first child, as set so far (strings the scenario owns).
  XMLTag* child = kivGetXMLTagSubTag(target, 0, 0);
  for (const char* next : {t.big.c_str(), "v"}) {
    int ok = kivSetXMLTagValue(child, next);
    Count(kSetValue, ok == 1);
    if (ok == 1) g_value = next;
    if ((ok != 0 && ok != 1) || std::strcmp(kivGetXMLTagValue(child), g_value))
      Fault("kivSetXMLTagValue: result and value disagree");
  }
  for (const char* next : {t.big.c_str(), "v"}) {
    int ok = kivSetXMLTagAttr(child, "set", next);
    Count(kSetAttr, ok == 1);
    if (ok == 1) g_attr = next;
    const char* now = kivGetXMLTagAttr(child, "set");
    if ((ok != 0 && ok != 1) ||
        (g_attr == nullptr ? now != nullptr
                           : now == nullptr || std::strcmp(now, g_attr)) ||
        kivGetXMLTagAttrCount(child) != (g_attr == nullptr ? 1 : 2))
      Fault("kivSetXMLTagAttr: result and attributes disagree");
  }

  int children = kivGetXMLTagSubTagCount(target);
  XMLTag* added = kivCreateXMLTag("added");
  XMLTag* result = added ? kivAddXMLTagSubTag(target, -1, added) : nullptr;
  Count(kAddSubTag, result != nullptr);
  if (result != nullptr) {
    if (result != added || kivGetXMLTagParentTag(added) != target ||
        kivGetXMLTagSubTagCount(target) != children + 1)
      Fault("kivAddXMLTagSubTag: success without the child");
  } else {
    if (kivGetXMLTagSubTagCount(target) != children)
      Fault("kivAddXMLTagSubTag: child count changed on failure");
    if (added != nullptr) {
      if (kivGetXMLTagParentTag(added) != nullptr)
        Fault("kivAddXMLTagSubTag: refused child has a parent");
      kivDeleteXMLTag(added);
    }
  }
}

// Uses up what is left, in bare elements, until not even one can be made.
void Squeeze() {
  XMLTag* holder = nullptr;
  for (;;) {
    XMLTag* tag = kivCreateXMLTag("s");
    if (tag == nullptr) return;
    ++g_rec.small;
    if (holder != nullptr && kivAddXMLTagSubTag(holder, -1, tag) == tag)
      continue;
    if (!g_held.Add(tag)) {
      kivDeleteXMLTag(tag);
      return;
    }
    holder = tag;
  }
}

// ---- Parsing ---------------------------------------------------------------

// Feeds `doc` in pieces of kPiece; the finished tree, or NULL when a feed
// was refused (then the parser must hold nothing and refuse the rest).
XMLTag* ParsePieces(const std::string& doc, bool* refusedFeed) {
  *refusedFeed = false;
  XMLParser* parser = kivCreateXMLParser();
  if (parser == nullptr) return nullptr;
  for (std::size_t at = 0; at < doc.size(); at += kPiece) {
    std::size_t n = std::min(kPiece, doc.size() - at);
    int last = at + n == doc.size();
    if (kivParserXMLBuffer(parser, doc.data() + at, static_cast<int>(n),
                           last) != 1) {
      *refusedFeed = true;
      if (kivGetParserXML(parser, 0) != nullptr)
        Fault("a refused parser still holds a tree");
      if (kivParserXMLBuffer(parser, "<x/>", 4, 1) != 0)
        Fault("a refused parser accepted another piece");
      kivDeleteXMLParser(parser);
      return nullptr;
    }
  }
  XMLTag* tree = kivGetParserXML(parser, 1);
  kivDeleteXMLParser(parser);
  if (tree == nullptr) Fault("every piece accepted, but no tree");
  return tree;
}

// Memory back: the document parses whole, both ways.
void Recover() {
  const std::string& doc = GetTexts().doc;
  XMLTag* tree = kivXMLFromString(doc.c_str());
  const char* text = tree ? kivXMLToString(tree) : nullptr;
  bool ok = text != nullptr && doc == text;
  kivDeleteXMLTag(tree);
  bool refused = false;
  tree = ParsePieces(doc, &refused);
  text = tree ? kivXMLToString(tree) : nullptr;
  ok = ok && text != nullptr && doc == text;
  kivDeleteXMLTag(tree);
  g_rec.recovered = ok;
}

enum class Parse { kFromString, kPieces };

// Holds parsed trees until the library refuses, calls on while short, and
// again at the very bottom; then frees everything and parses again.
void HoldTrees(Parse how) {
  const std::string& doc = GetTexts().doc;
  g_ballast.Fill();
  if (g_ballast.Full()) Fault("the address space never filled up");
  g_ballast.Release(kRoom);
  for (;;) {
    bool refusedFeed = false;
    XMLTag* tree = how == Parse::kFromString ? kivXMLFromString(doc.c_str())
                                             : ParsePieces(doc, &refusedFeed);
    if (refusedFeed) ++g_rec.feedsRefused;
    if (tree == nullptr) {
      g_rec.refused = true;
      break;
    }
    ++g_rec.parsed;
    if (!g_held.Add(tree)) {
      kivDeleteXMLTag(tree);
      Fault("the library never ran out of memory");
      break;
    }
  }
  if (g_rec.parsed >= 3) {
    g_value = GetTexts().filler.c_str();
    g_attr = nullptr;
    ShortCalls(g_held[0], g_held[1]);
    Squeeze();
    ShortCalls(g_held[2], g_held[1]);
  } else {
    Fault("room for fewer than three trees: the document is too large");
  }
  g_held.DeleteAll();
  g_ballast.ReleaseAll();
  Recover();
}

// libexpat allocates with its own malloc: a start tag that never ends grows
// its buffer, while the library allocates nothing until the tag is complete.
// libexpat's failure must come back as a refused feed.
void EndlessStartTag() {
  std::string piece(kPiece, 'x');
  g_ballast.Fill();
  g_ballast.Release(kRoom);
  XMLParser* parser = kivCreateXMLParser();
  if (parser == nullptr) {
    Fault("no parser");
  } else if (kivParserXMLBuffer(parser, "<doc a=\"", 8, 0) != 1) {
    Fault("the start of the tag refused");
  } else {
    // More than any 32-bit address space, should the limit never come.
    for (int i = 0; i < 8192; ++i) {
      if (kivParserXMLBuffer(parser, piece.data(), static_cast<int>(kPiece),
                             0) != 1) {
        g_rec.refused = true;
        ++g_rec.feedsRefused;
        break;
      }
      ++g_rec.parsed;
    }
    if (!g_rec.refused) Fault("libexpat never ran out of memory");
    if (kivGetParserXML(parser, 0) != nullptr)
      Fault("a refused parser holds a tree");
    if (kivParserXMLBuffer(parser, "\"/>", 3, 1) != 0)
      Fault("a refused parser accepted the rest");
  }
  kivDeleteXMLParser(parser);
  g_ballast.ReleaseAll();
  Recover();
}

// ---- Running it ------------------------------------------------------------

// Why the scenario cannot run here, or null.
const char* Unsound() {
#if defined(_WIN64)
  // Nothing limits it as RLIMIT_AS does on Linux.
  return "a 64-bit Windows process has more address space than a test can "
         "fill; the 32-bit DLL's runs out, and is tested";
#endif
#if defined(__SANITIZE_ADDRESS__)
  return "AddressSanitizer reserves terabytes of shadow address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return "AddressSanitizer reserves terabytes of shadow address space";
#endif
#endif
#if defined(KIVXML_TEST_HAVE_VALGRIND_H)
  if (RUNNING_ON_VALGRIND)
    return "valgrind manages the address space and its own malloc itself";
#endif
  return nullptr;
}

#if defined(_WIN32)

// A 32-bit process has its own address space to run out of.
bool Run(void (*scenario)(), Record* out) {
  g_rec = Record();
  scenario();
  *out = g_rec;
  return true;
}

#else

std::size_t AddressSpaceInUse() {
  unsigned long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// In a child whose address space is limited to what it uses now plus a few
// hundred MiB; the parent gets the record through a pipe.
bool Run(void (*scenario)(), Record* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::size_t limit = AddressSpaceInUse() + 256 * kMiB;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = limit;
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
    g_rec = Record();
    scenario();
    bool sent = write(fds[1], &g_rec, sizeof g_rec) ==
                static_cast<ssize_t>(sizeof g_rec);
    _exit(sent ? 0 : 3);
  }
  close(fds[1]);
  bool got = pid > 0 && read(fds[0], out, sizeof *out) ==
                            static_cast<ssize_t>(sizeof *out);
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child died; status " << status;
  return got;
}

#endif

void Check(void (*scenario)(), bool shortCalls) {
  if (const char* why = Unsound()) GTEST_SKIP() << why;
  GetTexts();  // made before memory gets short
  Record rec;
  ASSERT_TRUE(Run(scenario, &rec)) << "no record came back";
  EXPECT_EQ(rec.fault, nullptr) << rec.fault;
  EXPECT_TRUE(rec.refused) << "the library never answered NULL";
  EXPECT_TRUE(rec.recovered) << "no parse after everything was freed";
  std::printf("held %d before the refusal; %d refused feeds\n", rec.parsed,
              rec.feedsRefused);
  if (!shortCalls) return;
  std::printf("%d bare elements at the bottom\n", rec.small);
  for (int c = 0; c < kCallCount; ++c) {
    std::printf("  %-20s %d succeeded, %d refused\n", kCallNames[c], rec.ok[c],
                rec.failed[c]);
    EXPECT_EQ(rec.ok[c] + rec.failed[c], kCallsPerRun[c]) << kCallNames[c];
  }
  // Nothing the size of a tree fits once a bare element does not; the text
  // written first may have fitted.
  EXPECT_GE(rec.failed[kClone], 1);
  EXPECT_GE(rec.failed[kWrite], 1);
}

TEST(Exhaustion, TreesFromString) {
  Check([] { HoldTrees(Parse::kFromString); }, true);
}

TEST(Exhaustion, TreesFromPieces) {
  Check([] { HoldTrees(Parse::kPieces); }, true);
}

TEST(Exhaustion, LibexpatBufferInPieces) {
  Check(EndlessStartTag, false);
}

}  // namespace
