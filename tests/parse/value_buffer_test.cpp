// The text of the open elements is collected in one buffer; before it would
// outgrow a string's limit the open elements take what they have, so that
// the limit applies to each element's value alone (a document whose values
// are each under it parses, however much text the open elements hold
// together). White-box: the bound is lowered so that every document here
// spills, at every size, fed whole and in pieces, and must give the same
// tree as without.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed.h"
#include "parse/xml_parser.h"

namespace {

using kivtest::Chunks;
using kivtest::FeedPieces;
using kivtest::ParseWhole;

const std::vector<std::string>& Documents() {
  static const std::vector<std::string> docs = {
      "<a> one <b> two <c> three </c> four </b> five </a>",
      "<a>x<b/>y<c/>z</a>",
      "<a>  lead<b>\n  inner  \n</b>   trail  </a>",
      "<a>x <!-- c --> y<b>1 &lt; 2 &amp;&#32;</b><![CDATA[ <raw> ]]></a>",
      "<!DOCTYPE d [<!ENTITY e \"entity text\">]><d>&e;<i>&e; &e;</i>&e;</d>",
      "<r>" + std::string(300, 't') + "<s>" + std::string(200, 'u') + "<t>" +
          std::string(100, 'v') + "</t>" + std::string(50, 'w') + "</s>" +
          std::string(25, 'x') + "</r>",
      "<a><b><c><d><e>deep</e>d</d>c</c>b</b>a</a>",
      "<a k=\"v\">\xC2\xA0nbsp\xC2\xA0<b>\t\r\n</b>end</a>",
  };
  return docs;
}

class ValueBuffer : public ::testing::Test {
 protected:
  void TearDown() override {
    kivxml::internal::SetTextSpillBoundForTesting(
        kivxml::internal::ByteString::kMaxSize);
    kivxml::internal::SetTextLimitForTesting(
        kivxml::internal::ByteString::kMaxSize);
  }
};

TEST_F(ValueBuffer, SpillingGivesTheSameTree) {
  for (const std::string& doc : Documents()) {
    const std::string expected = ParseWhole(doc);
    ASSERT_NE(expected, "null") << doc;
    for (size_t bound : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{16},
                         size_t{100}, size_t{400}}) {
      SCOPED_TRACE(doc.substr(0, 30) + ", bound " + std::to_string(bound));
      kivxml::internal::SetTextSpillBoundForTesting(bound);
      EXPECT_EQ(ParseWhole(doc), expected);
      for (size_t piece : {size_t{1}, size_t{3}, size_t{7}}) {
        kivtest::FeedResult fed = FeedPieces(Chunks(doc, piece));
        EXPECT_EQ(fed.tree, expected) << "pieces of " << piece;
      }
      kivxml::internal::SetTextSpillBoundForTesting(
          kivxml::internal::ByteString::kMaxSize);
    }
  }
}

// A refused document after a spill frees what the open elements took.
TEST_F(ValueBuffer, FailureAfterSpillFreesEverything) {
  kivxml::internal::SetTextSpillBoundForTesting(1);
  EXPECT_EQ(ParseWhole("<a>some text<b>more text<c>and more</b></a>"), "null");
  kivtest::FeedResult fed =
      FeedPieces(Chunks("<a>some text<b>more text<c>and more", 2));
  EXPECT_EQ(fed.tree, "null");
}

// The limit counts a run as it is kept: white space that trimming drops at
// its end may take the buffer past the limit, and is left out as it comes,
// however the pieces fall. A limit of 8 stands in for a string's.
TEST_F(ValueBuffer, LimitCountsTheRunAsKept) {
  struct Case {
    const char* doc;
    const char* tree;  // "null": refused
  };
  const Case cases[] = {
      {"<a>01234567</a>", nullptr},         {"<a>01234567 \n\t </a>", nullptr},
      {"<a>01234567  <b/>  </a>", nullptr}, {"<a>          </a>", nullptr},
      {"<a>01234567 \n x</a>", "null"},     {"<a>01234567 x</a>", "null"},
      {"<a>012345678</a>", "null"},
  };
  for (const Case& c : cases) {
    // The tree each gives without the stand-in limit.
    const std::string expected = c.tree != nullptr ? c.tree : ParseWhole(c.doc);
    ASSERT_NE(ParseWhole(c.doc), "null") << c.doc;
    kivxml::internal::SetTextLimitForTesting(8);
    EXPECT_EQ(ParseWhole(c.doc), expected) << c.doc;
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
      EXPECT_EQ(FeedPieces(Chunks(c.doc, piece)).tree, expected)
          << c.doc << ", pieces of " << piece;
    }
    kivxml::internal::SetTextLimitForTesting(
        kivxml::internal::ByteString::kMaxSize);
  }
}

}  // namespace
