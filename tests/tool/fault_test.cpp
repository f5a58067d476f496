// The fault library on its own: libexpat's faults and the dropped-entity
// rule, with places that do not depend on how the input is cut, and the
// calls that parse or explain in one pass.
#include "kivxml_fault.hpp"

#include "kivxml.hpp"

#include <gtest/gtest.h>

#include "common/byte_string.h"
#include "locate/value_limit.h"

#include <algorithm>
#include <cstdio>

#if defined(__linux__)
#include <dlfcn.h>
#include <unistd.h>
#endif
#include <sstream>
#include <string>

namespace {

struct Expected {
  const char* what;
  std::string doc;
  unsigned long long line;
  unsigned long long column;
  const char* reason;
};

const Expected kFaults[] = {
    {"mismatched tag", "<a>\n  <b></c>\n</a>", 2, 8, "mismatched tag"},
    {"undefined entity", "<a>&u;</a>", 1, 4, "undefined entity"},
    {"unbalanced entity, named at its reference",
     "<!DOCTYPE a [<!ENTITY g0 ''><!ENTITY g1 '<b>&g0;'>]>\n<a>&g1;</b></a>", 2,
     4,
     "entity 'g1' holds unbalanced content: an element it opens is not "
     "closed in it, or it closes one it did not open"},
    {"unbalanced entity, placed at the reference that leads to it",
     "<!DOCTYPE a [<!ENTITY g0 '<b>'><!ENTITY g1 '<c/>&g0;'>]>\n<a>\n &g1;</b>"
     "</a>",
     3, 2,
     "entity 'g0' holds unbalanced content: an element it opens is not "
     "closed in it, or it closes one it did not open"},
    {"empty version", "<?xml\n version = '' ?><a/>", 2, 13,
     "XML declaration not well-formed"},
    {"dropped in text", "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a>x&u;</a>", 2, 5,
     "reference to entity 'u' would be dropped: no declaration of it is read"},
    {"dropped in an attribute",
     "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a>\n <b c=\"&amp;&u;\"/></a>", 3, 2,
     "reference to entity 'u' would be dropped: no declaration of it is read"},
    {"external entity in text",
     "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a>&e;</a>", 1, 45,
     "reference to external entity 'e' would be dropped: external entities "
     "are never read"},
};

TEST(FaultLocator, FindsTheSamePlaceHoweverCut) {
  for (const Expected& e : kFaults) {
    std::istringstream in(e.doc);
    std::optional<kivxml::Fault> whole = kivxml::LocateFault(in);
    ASSERT_TRUE(whole.has_value()) << e.what;
    EXPECT_EQ(whole->line, e.line) << e.what;
    EXPECT_EQ(whole->column, e.column) << e.what;
    EXPECT_EQ(whole->reason, e.reason) << e.what;
    for (std::size_t size = 1; size <= 5; ++size) {
      kivxml::FaultLocator locator;
      for (std::size_t at = 0; at < e.doc.size(); at += size) {
        std::size_t n = std::min(size, e.doc.size() - at);
        if (!locator.Feed(e.doc.data() + at, n, at + n == e.doc.size())) break;
      }
      std::optional<kivxml::Fault> cut = locator.Found();
      ASSERT_TRUE(cut.has_value()) << e.what << ", pieces of " << size;
      EXPECT_EQ(cut->line, e.line) << e.what << ", pieces of " << size;
      EXPECT_EQ(cut->column, e.column) << e.what << ", pieces of " << size;
      EXPECT_EQ(cut->reason, e.reason) << e.what << ", pieces of " << size;
    }
  }
}

TEST(FaultLocator, NothingFoundInGoodDocuments) {
  for (const char* doc :
       {"<a/>", "<!DOCTYPE a SYSTEM \"a.dtd\"><a b=\"&amp;&#65;\">&lt;</a>",
        "<!DOCTYPE a [<!ENTITY i \"I\">]><a b=\"&i;\">&i;</a>"}) {
    std::istringstream in(doc);
    EXPECT_FALSE(kivxml::LocateFault(in).has_value()) << doc;
  }
}

TEST(FaultLocator, Files) {
  std::optional<kivxml::Fault> fault =
      kivxml::LocateFaultInFile(KIVXML_TOOL_DATA "/after-unread.xml");
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->line, 6u);
  EXPECT_EQ(fault->column, 5u);
  EXPECT_EQ(fault->reason,
            "reference to entity 'z' would be dropped: no declaration of it "
            "is read");
  EXPECT_FALSE(
      kivxml::LocateFaultInFile(KIVXML_TOOL_DATA "/small.xml").has_value());
  fault = kivxml::LocateFaultInFile(KIVXML_TOOL_DATA "/missing.xml");
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->line, 0u);
  EXPECT_FALSE(fault->reason.empty());
}

// The C++ layer refuses a file exactly when the locator can say where and
// why: the two read the same pieces under the same entity rule.
TEST(FaultLocator, AgreesWithTheLayersFileParse) {
  struct Case {
    const char* file;
    bool wellFormed;
  };
  const Case kCases[] = {
      {"small.xml", true},         {"external-dtd-good.xml", true},
      {"mismatched.xml", false},   {"unclosed.xml", false},
      {"second-root.xml", false},  {"empty.xml", false},
      {"external-dtd.xml", false}, {"external-entity.xml", false},
      {"after-unread.xml", false},
  };
  for (const Case& c : kCases) {
    std::string path = std::string(KIVXML_TOOL_DATA "/") + c.file;
    bool parsed = static_cast<bool>(kivxml::Tree::ParseFile(path.c_str()));
    std::optional<kivxml::Fault> fault =
        kivxml::LocateFaultInFile(path.c_str());
    EXPECT_EQ(parsed, c.wellFormed) << c.file;
    EXPECT_EQ(fault.has_value(), !c.wellFormed) << c.file;
    if (fault) {
      EXPECT_GE(fault->line, 1u) << c.file;
    }
  }
}

// The one-pass calls give the tree, or the locator's fault, for each input
// kind: text, a C stream, a C++ stream and a file.
TEST(ParseOrExplain, TreeOrFaultFromEveryKindOfInput) {
  using Status = kivxml::ParseResult::Status;
  for (const Expected& e : kFaults) {
    std::istringstream in(e.doc);
    std::FILE* own = std::tmpfile();
    ASSERT_NE(own, nullptr);
    std::fwrite(e.doc.data(), 1, e.doc.size(), own);
    std::rewind(own);
    kivxml::ParseResult results[] = {kivxml::ParseOrExplain(e.doc),
                                     kivxml::ParseOrExplain(in),
                                     kivxml::ParseOrExplain(own)};
    std::fclose(own);
    for (kivxml::ParseResult& r : results) {
      EXPECT_EQ(r.status(), Status::kMalformed) << e.what;
      EXPECT_FALSE(r.tree()) << e.what;
      std::optional<kivxml::Fault> fault = r.fault();
      ASSERT_TRUE(fault.has_value()) << e.what;
      EXPECT_EQ(fault->line, e.line) << e.what;
      EXPECT_EQ(fault->column, e.column) << e.what;
      EXPECT_EQ(fault->reason, e.reason) << e.what;
    }
  }
  const std::string good = "<a x=\"1\"><b>t</b></a>";
  std::istringstream in(good);
  kivxml::ParseResult results[] = {kivxml::ParseOrExplain(good),
                                   kivxml::ParseOrExplain(in)};
  for (kivxml::ParseResult& r : results) {
    ASSERT_TRUE(r) << r.reason();
    EXPECT_EQ(r.tree().Root().Xml(), good);
    EXPECT_FALSE(r.fault().has_value());
  }
  // A view into a longer buffer: only its own bytes are parsed.
  std::string_view cut = std::string_view("<a/><junk").substr(0, 4);
  EXPECT_TRUE(kivxml::ParseOrExplain(cut));
}

TEST(ParseOrExplain, Files) {
  kivxml::ParseResult r =
      kivxml::ParseFileOrExplain(KIVXML_TOOL_DATA "/after-unread.xml");
  EXPECT_EQ(r.status(), kivxml::ParseResult::Status::kMalformed);
  EXPECT_EQ(r.line(), 6u);
  EXPECT_EQ(r.column(), 5u);
  r = kivxml::ParseFileOrExplain(KIVXML_TOOL_DATA "/small.xml");
  EXPECT_TRUE(r);
  r = kivxml::ParseFileOrExplain(KIVXML_TOOL_DATA "/missing.xml");
  EXPECT_EQ(r.status(), kivxml::ParseResult::Status::kUnreadable);
  EXPECT_EQ(r.line(), 0u);
  EXPECT_STRNE(r.reason(), "");
  ASSERT_TRUE(r.fault().has_value());
  // Moving hands the reason over whole.
  kivxml::ParseResult moved = std::move(r);
  EXPECT_EQ(moved.status(), kivxml::ParseResult::Status::kUnreadable);
  EXPECT_STRNE(moved.reason(), "");
}

// Big streams: a fault before the kept bytes run out (the locator starts
// only then), one after it (the locator catches up and follows), and a
// document that parses either way; the place is the same as for the text.
// Comments make the bytes, which are cheap to parse and build no tree.
TEST(ParseOrExplain, FaultsOnEitherSideOfTheKeptBytes) {
  const std::string line = "<!-- some padding that the tree never keeps -->\n";
  std::string body;
  for (int i = 0; i < 100000; ++i) body += line;  // 4.8 MB, past 4 MiB
  struct Case {
    std::string doc;
    unsigned long long line;
    unsigned long long column;
  };
  const Case kCases[] = {
      {"<r>\n" + body.substr(0, line.size() * 1000) + "<i></j>\n</r>", 1002, 6},
      {"<r>\n" + body + "<i></j>\n</r>", 100002, 6},
      {"<r>\n" + body + "</r>", 0, 0},
  };
  for (const Case& c : kCases) {
    // A C++ stream cannot be read again: kept, then followed.
    std::istringstream in(c.doc);
    kivxml::ParseResult streamed = kivxml::ParseOrExplain(in);
    EXPECT_EQ(static_cast<bool>(streamed), c.line == 0) << c.line;
    EXPECT_EQ(streamed.line(), c.line);
    EXPECT_EQ(streamed.column(), c.column);
  }
  // A regular file is read again after a refusal; text is gone over again.
  const Case& late = kCases[1];
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(late.doc.data(), 1, late.doc.size(), file);
  std::rewind(file);
  kivxml::ParseResult filed = kivxml::ParseOrExplain(file);
  std::fclose(file);
  kivxml::ParseResult whole = kivxml::ParseOrExplain(late.doc);
  for (kivxml::ParseResult* r : {&filed, &whole}) {
    EXPECT_EQ(r->status(), kivxml::ParseResult::Status::kMalformed);
    EXPECT_EQ(r->line(), late.line);
    EXPECT_EQ(r->column(), late.column);
  }
}

#if defined(__linux__)
// A regular file that changes between the parse and the second pass (here
// as it is rewound for that pass, through the test's own fsetpos) gives no
// fault of other bytes, nor "out of memory": the file changed.
std::FILE* g_changeOnRewind = nullptr;
std::string g_changedText;

void ChangeFile(std::FILE* file) {
  if (file != g_changeOnRewind) return;
  g_changeOnRewind = nullptr;
  const int fd = fileno(file);
  ASSERT_EQ(ftruncate(fd, 0), 0);
  ASSERT_EQ(pwrite(fd, g_changedText.data(), g_changedText.size(), 0),
            static_cast<ssize_t>(g_changedText.size()));
}

TEST(ParseOrExplain, FileChangedBetweenThePasses) {
  const struct {
    const char* now;
    const char* what;
  } cases[] = {
      {"<a/>", "well-formed now"},
      {"<r>\n<a></b></r>", "another fault now"},
  };
  for (const auto& c : cases) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const char text[] = "<a>\n</b>";
    std::fwrite(text, 1, sizeof text - 1, file);
    std::rewind(file);
    g_changedText = c.now;
    g_changeOnRewind = file;
    kivxml::ParseResult r = kivxml::ParseOrExplain(file);
    EXPECT_EQ(g_changeOnRewind, nullptr) << "never rewound";
    g_changeOnRewind = nullptr;
    std::fclose(file);
    EXPECT_EQ(r.status(), kivxml::ParseResult::Status::kUnreadable) << c.what;
    EXPECT_STREQ(r.reason(), "the file changed while it was read") << c.what;
  }
}
#endif

// A C stream is parsed from where it stands, and read again from there.
TEST(ParseOrExplain, RestOfAStream) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const char text[] = "<x/>\n<a>\n</b>";
  std::fwrite(text, 1, sizeof text - 1, file);
  std::fseek(file, 5, SEEK_SET);
  kivxml::ParseResult r = kivxml::ParseOrExplain(file);
  std::fclose(file);
  EXPECT_EQ(r.status(), kivxml::ParseResult::Status::kMalformed);
  EXPECT_EQ(r.line(), 2u);
  EXPECT_EQ(r.column(), 3u);
  EXPECT_STREQ(r.reason(), "mismatched tag");
}

}  // namespace

// A value longer than one string is refused by the library for no fault of
// libexpat's: the locator counts values as the library keeps them (runs of
// text trimmed at both ends) and names the element's start tag. A limit of 8
// stands in for the real one.
TEST(FaultLocator, ValueTooLongAtItsStartTag) {
  static_assert(kivxml::internal::locate::kValueLimit ==
                    kivxml::internal::ByteString::kMaxSize,
                "the locator counts against the library's string limit");
  struct Case {
    const char* what;
    std::string doc;
    unsigned long long line;  // 0: nothing found
    unsigned long long column;
  };
  const Case cases[] = {
      {"one run", "<r>\n <a>012345678</a></r>", 2, 2},
      {"runs around a child", "<r><a>01234<b/>5678</a></r>", 1, 4},
      {"a whole run of spaces", "<a>          </a>", 0, 0},
      {"spaces after the limit", "<a>01234567 \n\t </a>", 0, 0},
      {"spaces before a child", "<a>01234567  <b/></a>", 0, 0},
      {"a byte after the spaces", "<a>01234567 \n x</a>", 1, 1},
      {"one byte past", "<r>\n<a> 012345678 </a></r>", 2, 1},
      {"trimmed runs fit", "<a>  0123  <b>01234567</b>\n4567\n</a>", 0, 0},
      {"a child's text is its own", "<a>0123<b>01234567</b>4567</a>", 0, 0},
  };
  kivxml::internal::locate::SetValueLimitForTesting(8);
  for (const Case& c : cases) {
    for (std::size_t size = 1; size <= c.doc.size(); ++size) {
      if (size > 5 && size < c.doc.size()) continue;  // 1 to 5, and whole
      kivxml::FaultLocator locator;
      for (std::size_t at = 0; at < c.doc.size(); at += size) {
        std::size_t n = std::min(size, c.doc.size() - at);
        if (!locator.Feed(c.doc.data() + at, n, at + n == c.doc.size())) break;
      }
      std::optional<kivxml::Fault> fault = locator.Found();
      if (c.line == 0) {
        EXPECT_FALSE(fault.has_value()) << c.what << ", pieces of " << size;
        continue;
      }
      ASSERT_TRUE(fault.has_value()) << c.what << ", pieces of " << size;
      EXPECT_EQ(fault->line, c.line) << c.what << ", pieces of " << size;
      EXPECT_EQ(fault->column, c.column) << c.what << ", pieces of " << size;
      EXPECT_EQ(fault->reason,
                "the text of this element is longer than the 2147483646 "
                "bytes one value holds")
          << c.what;
    }
  }
  kivxml::internal::locate::SetValueLimitForTesting(
      kivxml::internal::locate::kValueLimit);
}

// The locator settles the encoding as the parser does: a first piece of one
// byte does not decide it.
TEST(FaultLocator, NothingFoundInUtf16ByteByByte) {
  const std::string doc("\x20\x00<\x00r\x00/\x00>\x00", 10);
  kivxml::FaultLocator locator;
  for (std::size_t at = 0; at < doc.size(); ++at) {
    ASSERT_TRUE(locator.Feed(doc.data() + at, 1, at + 1 == doc.size())) << at;
  }
  EXPECT_FALSE(locator.Found().has_value());
}

#if defined(__linux__)
// The library's rewind goes through here; the file is changed right after.
extern "C" int fsetpos(std::FILE* file, const fpos_t* position) {
  using Real = int (*)(std::FILE*, const fpos_t*);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsetpos"));
  const int rc = real(file, position);
  ChangeFile(file);
  return rc;
}
extern "C" int fsetpos64(std::FILE* file, const fpos64_t* position) {
  using Real = int (*)(std::FILE*, const fpos64_t*);
  static const Real real =
      reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsetpos64"));
  const int rc = real(file, position);
  ChangeFile(file);
  return rc;
}
#endif
