// The fault locator on its own: libexpat's faults and the dropped-entity
// rule, with places that do not depend on how the input is cut.
#include "kivxml_fault.hpp"

#include "kivxml.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
