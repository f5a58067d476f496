// A lent document element (kivGetParserXML without detach) that changes
// hands leaves the parser for good: whatever the new owner does with it
// afterwards, a failed feed or the parser's end never frees it, and the
// parser hands it out no more. Every way of giving it up, for small
// documents and documents in pages, completed by a final piece or not, fed
// whole and in pieces. White-box so that pages can be forced from the first
// block; the sanitizer build turns any second owner into a use after free,
// a double free or a leak.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kivxml.h"
#include "memory/page_source.h"
#include "tree_notation.h"

namespace {

using kivtest::Describe;

int Feed(XMLParser* parser, const std::string& text, int final) {
  return kivParserXMLBuffer(parser, text.data(), static_cast<int>(text.size()),
                            final);
}

struct Document {
  const char* what;
  std::string text;
};

std::vector<Document> Documents() {
  std::string wide = "<w a=\"1\">";
  for (int i = 0; i < 3000; ++i)
    wide += "<c n=\"" + std::to_string(i) + "\">text of the child</c>";
  wide += "</w>";
  return {{"small", "<a k=\"v\"><b>t</b><c/></a>"}, {"wide", wide}};
}

// How the document reaches the parser: whole or in pieces, and whether the
// last piece says it is final (a completed but unfinished document still
// fails on the next element).
struct Feeding {
  const char* what;
  size_t piece;  // 0: whole
  bool final;
};
const Feeding kFeedings[] = {
    {"whole, final", 0, true},
    {"whole, not final", 0, false},
    {"in pieces of 7, final", 7, true},
    {"in pieces of 7, not final", 7, false},
};

// Feeds the document and returns the lent root.
XMLTag* FeedAndLend(XMLParser* parser, const std::string& doc,
                    const Feeding& feeding) {
  const size_t piece = feeding.piece == 0 ? doc.size() : feeding.piece;
  for (size_t at = 0; at < doc.size(); at += piece) {
    const std::string part = doc.substr(at, piece);
    const bool last = at + piece >= doc.size();
    if (Feed(parser, part, last && feeding.final ? 1 : 0) != 1) return nullptr;
  }
  return kivGetParserXML(parser, 0);
}

// Ways to give the lent root up. `keep` is what the test still owns
// afterwards (null: nothing), checked and deleted once the parser is gone.
struct GiveUp {
  const char* what;
  std::function<XMLTag*(XMLTag* lent)> run;
};

std::vector<GiveUp> Ways() {
  return {
      {"adopted, the other tree deleted",
       [](XMLTag* lent) {
         XMLTag* other = kivCreateXMLTag("other");
         EXPECT_EQ(kivAddXMLTagSubTag(other, -1, lent), lent);
         kivDeleteXMLTag(other);
         return static_cast<XMLTag*>(nullptr);
       }},
      {"adopted, detached again",
       [](XMLTag* lent) {
         XMLTag* other = kivCreateXMLTag("other");
         EXPECT_EQ(kivAddXMLTagSubTag(other, -1, lent), lent);
         EXPECT_EQ(kivGetXMLTagSubTag(other, 0, 1), lent);
         kivDeleteXMLTag(other);
         return lent;
       }},
      {"adopted, deleted through its new parent",
       [](XMLTag* lent) {
         XMLTag* other = kivCreateXMLTag("other");
         EXPECT_EQ(kivAddXMLTagSubTag(other, -1, lent), lent);
         EXPECT_EQ(kivDelXMLTagSubTag(other, lent), 1);
         kivDeleteXMLTag(other);
         return static_cast<XMLTag*>(nullptr);
       }},
      {"adopted, cleared with its siblings",
       [](XMLTag* lent) {
         XMLTag* other = kivCreateXMLTag("other");
         kivAddXMLTagSubTag(other, -1, kivCreateXMLTag("sibling"));
         EXPECT_EQ(kivAddXMLTagSubTag(other, 0, lent), lent);
         EXPECT_EQ(kivClearXMLTagSubTag(other), 1);
         kivDeleteXMLTag(other);
         return static_cast<XMLTag*>(nullptr);
       }},
      {"adopted, moved on to a third tree",
       [](XMLTag* lent) {
         XMLTag* other = kivCreateXMLTag("other");
         XMLTag* third = kivCreateXMLTag("third");
         EXPECT_EQ(kivAddXMLTagSubTag(other, -1, lent), lent);
         EXPECT_EQ(kivAddXMLTagSubTag(third, 0, lent), lent);
         kivDeleteXMLTag(other);
         return third;
       }},
      {"adopted, still a child",
       [](XMLTag* lent) {
         XMLTag* other = kivCreateXMLTag("other");
         EXPECT_EQ(kivAddXMLTagSubTag(other, -1, lent), lent);
         return other;
       }},
      {"deleted by the caller",
       [](XMLTag* lent) {
         kivDeleteXMLTag(lent);
         return static_cast<XMLTag*>(nullptr);
       }},
  };
}

// What the kept tree must look like: the document somewhere inside it.
bool Holds(XMLTag* kept, const std::string& described) {
  if (Describe(kept) == described) return true;
  for (int i = 0; i < kivGetXMLTagSubTagCount(kept); ++i)
    if (Describe(kivGetXMLTagSubTag(kept, i, 0)) == described) return true;
  return false;
}

class LentRoot : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) kivxml::internal::SetDirectBytesForTesting(0);
  }
  void TearDown() override {
    kivxml::internal::SetDirectBytesForTesting(kivxml::internal::kDirectBytes);
  }
};

TEST_P(LentRoot, ChangingHandsLeavesTheParserForGood) {
  for (const Document& doc : Documents()) {
    for (const Feeding& feeding : kFeedings) {
      for (const GiveUp& way : Ways()) {
        for (bool failFirst : {true, false}) {
          SCOPED_TRACE(std::string(doc.what) + ", " + feeding.what + ", " +
                       way.what +
                       (failFirst ? ", a failed feed" : ", parser deleted"));
          XMLParser* parser = kivCreateXMLParser();
          XMLTag* lent = FeedAndLend(parser, doc.text, feeding);
          ASSERT_NE(lent, nullptr);
          const std::string described = Describe(lent);
          XMLTag* kept = way.run(lent);
          // The parser no longer holds it, lent or detached.
          EXPECT_EQ(kivGetParserXML(parser, 0), nullptr);
          EXPECT_EQ(kivGetParserXML(parser, 1), nullptr);
          if (failFirst) {
            EXPECT_EQ(Feed(parser, "<x/>", 1), 0);
            EXPECT_EQ(Feed(parser, "<x/>", 1), 0);
            EXPECT_EQ(kivGetParserXML(parser, 0), nullptr);
          }
          kivDeleteXMLParser(parser);
          if (kept != nullptr) {
            EXPECT_TRUE(Holds(kept, described));
            kivDeleteXMLTag(kept);
          }
        }
      }
    }
  }
}

// The parser keeps what stays its own: a lent root from which children were
// taken, a lent root that failed to change hands, and a lent root that was
// copied; and a parser deleted while its root is lent leaves the root to the
// caller, to be adopted or deleted like any other.
TEST_P(LentRoot, WhatStaysWithTheParser) {
  for (const Document& doc : Documents()) {
    for (const Feeding& feeding : kFeedings) {
      SCOPED_TRACE(std::string(doc.what) + ", " + feeding.what);
      XMLParser* parser = kivCreateXMLParser();
      XMLTag* lent = FeedAndLend(parser, doc.text, feeding);
      ASSERT_NE(lent, nullptr);
      EXPECT_EQ(kivGetXMLTagParentTag(lent), nullptr);
      // A child taken out is the caller's; one moved elsewhere belongs there.
      XMLTag* first = kivGetXMLTagSubTag(lent, 0, 1);
      ASSERT_NE(first, nullptr);
      XMLTag* other = kivCreateXMLTag("other");
      XMLTag* second = kivGetXMLTagSubTag(lent, 0, 0);
      ASSERT_EQ(kivAddXMLTagSubTag(other, 0, second), second);
      // A copy is a root of its own, never lent.
      XMLTag* copy = kivCloneXMLTag(lent);
      ASSERT_NE(copy, nullptr);
      ASSERT_EQ(kivAddXMLTagSubTag(other, -1, copy), copy);
      EXPECT_EQ(kivGetParserXML(parser, 0), lent);
      // Refused moves leave it lent: into its own child, into itself.
      XMLTag* inner = kivCreateXMLTag("inner");
      ASSERT_EQ(kivAddXMLTagSubTag(lent, 0, inner), inner);
      EXPECT_EQ(kivGetXMLTagParentTag(inner), lent);
      EXPECT_EQ(kivAddXMLTagSubTag(inner, 0, lent), nullptr);
      EXPECT_EQ(kivAddXMLTagSubTag(lent, 0, lent), nullptr);
      EXPECT_EQ(kivGetXMLTagParentTag(lent), nullptr);
      EXPECT_EQ(kivGetParserXML(parser, 0), lent);
      // The failed feed frees the lent root with what it still holds.
      EXPECT_EQ(Feed(parser, "<x/>", 1), 0);
      EXPECT_EQ(kivGetParserXML(parser, 0), nullptr);
      kivDeleteXMLParser(parser);
      EXPECT_EQ(kivGetXMLTagParentTag(first), nullptr);
      EXPECT_EQ(kivGetXMLTagParentTag(second), other);
      EXPECT_NE(kivXMLToString(other), nullptr);
      kivDeleteXMLTag(first);
      kivDeleteXMLTag(other);

      // The parser ends while its root is lent: the root is the caller's, a
      // plain root that a later adoption or deletion does not reach back
      // into the parser for.
      for (bool adopt : {false, true}) {
        parser = kivCreateXMLParser();
        lent = FeedAndLend(parser, doc.text, feeding);
        ASSERT_NE(lent, nullptr);
        EXPECT_EQ(kivGetParserXML(parser, 0), lent);
        kivDeleteXMLParser(parser);
        EXPECT_EQ(kivGetXMLTagParentTag(lent), nullptr);
        if (adopt) {
          other = kivCreateXMLTag("other");
          ASSERT_EQ(kivAddXMLTagSubTag(other, 0, lent), lent);
          kivDeleteXMLTag(other);
        } else {
          kivDeleteXMLTag(lent);
        }
      }
    }
  }
}

// Lent, then detached: the caller's, and the parser hands it out no more.
TEST_P(LentRoot, DetachedAfterLending) {
  for (const Document& doc : Documents()) {
    XMLParser* parser = kivCreateXMLParser();
    XMLTag* lent = FeedAndLend(parser, doc.text, kFeedings[0]);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(kivGetParserXML(parser, 0), lent);
    EXPECT_EQ(kivGetParserXML(parser, 1), lent);
    EXPECT_EQ(kivGetParserXML(parser, 0), nullptr);
    EXPECT_EQ(Feed(parser, "<x/>", 1), 0);
    kivDeleteXMLParser(parser);
    XMLTag* other = kivCreateXMLTag("other");
    ASSERT_EQ(kivAddXMLTagSubTag(other, 0, lent), lent);
    kivDeleteXMLTag(other);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, LentRoot, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "InPagesFromTheFirstBlock"
                                             : "AsTheLibraryRuns";
                         });

}  // namespace
