// The parser handle: refused arguments, the final flag, when the document
// element can be had, who owns it, and how long it lives. Trees that must be
// freed by the library are left to it; the sanitizer build reports a leak or
// a double free.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "feed.h"

namespace {

using kivtest::Describe;

int Feed(XMLParser* parser, const char* text, int final) {
  return kivParserXMLBuffer(parser, text, static_cast<int>(std::strlen(text)),
                            final);
}

class ParserHandle : public ::testing::Test {
 protected:
  void SetUp() override {
    parser_ = kivCreateXMLParser();
    ASSERT_NE(parser_, nullptr);
  }
  void TearDown() override { kivDeleteXMLParser(parser_); }

  XMLParser* parser_ = nullptr;
};

TEST(ParserNullHandle, EveryCallIsHarmless) {
  EXPECT_EQ(kivParserXMLBuffer(nullptr, "<a/>", 4, 1), 0);
  EXPECT_EQ(kivParserXMLBuffer(nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(kivGetParserXML(nullptr, 0), nullptr);
  EXPECT_EQ(kivGetParserXML(nullptr, 1), nullptr);
  kivDeleteXMLParser(nullptr);
}

TEST(ParserLifetime, CreateAndDeleteInEveryState) {
  kivDeleteXMLParser(kivCreateXMLParser());  // fresh

  XMLParser* parser = kivCreateXMLParser();
  EXPECT_EQ(Feed(parser, "<a>x</a", 0), 1);  // partial token held by libexpat
  kivDeleteXMLParser(parser);

  parser = kivCreateXMLParser();
  EXPECT_EQ(Feed(parser, "<a></b>", 1), 0);  // failed
  kivDeleteXMLParser(parser);
}

// Deleting a handle in the middle of a document frees every open element
// and what hangs below them.
TEST(ParserLifetime, DeleteMidDocumentFreesOpenElements) {
  XMLParser* parser = kivCreateXMLParser();
  EXPECT_EQ(Feed(parser, "<a k=\"v\">t<b><c/><d>u<e>w", 0), 1);
  kivDeleteXMLParser(parser);

  parser = kivCreateXMLParser();
  EXPECT_EQ(Feed(parser, "<a><b/>", 0), 1);
  EXPECT_EQ(Feed(parser, "<c>", 0), 1);
  kivDeleteXMLParser(parser);
}

// No caller ever held the completed document element: deleting the handle
// frees it.
TEST(ParserLifetime, DeleteFreesRootNeverHandedOut) {
  XMLParser* parser = kivCreateXMLParser();
  EXPECT_EQ(Feed(parser, "<a x=\"1\"><b>t</b><c/></a>", 1), 1);
  kivDeleteXMLParser(parser);
}

// A lent document element outlives the handle; the caller deletes it.
TEST(ParserLifetime, LentRootSurvivesDelete) {
  XMLParser* parser = kivCreateXMLParser();
  EXPECT_EQ(Feed(parser, "<a><b>t</b></a>", 1), 1);
  XMLTag* root = kivGetParserXML(parser, 0);
  ASSERT_NE(root, nullptr);
  kivDeleteXMLParser(parser);
  EXPECT_EQ(Describe(root), "a(b\"t\")");
  kivDeleteXMLTag(root);
}

TEST(ParserLifetime, DetachedRootSurvivesDelete) {
  XMLParser* parser = kivCreateXMLParser();
  EXPECT_EQ(Feed(parser, "<a><b>t</b></a>", 1), 1);
  XMLTag* root = kivGetParserXML(parser, 1);
  kivDeleteXMLParser(parser);
  EXPECT_EQ(Describe(root), "a(b\"t\")");
  kivDeleteXMLTag(root);
}

// Handles share nothing: two documents fed alternately.
TEST(ParserLifetime, HandlesAreIndependent) {
  XMLParser* one = kivCreateXMLParser();
  XMLParser* two = kivCreateXMLParser();
  EXPECT_EQ(Feed(one, "<a>x", 0), 1);
  EXPECT_EQ(Feed(two, "<b><c>", 0), 1);
  EXPECT_EQ(Feed(one, "<d/>y</a>", 1), 1);
  EXPECT_EQ(Feed(two, "</c>z</e>", 1), 0);  // fails alone
  XMLTag* a = kivGetParserXML(one, 1);
  EXPECT_EQ(Describe(a), "a\"xy\"(d)");
  EXPECT_EQ(kivGetParserXML(two, 1), nullptr);
  kivDeleteXMLParser(one);
  kivDeleteXMLParser(two);
  kivDeleteXMLTag(a);
}

// A null buffer is refused without touching the document: it goes on.
TEST_F(ParserHandle, NullBufferLeavesDocumentOpen) {
  EXPECT_EQ(Feed(parser_, "<a><b>", 0), 1);
  EXPECT_EQ(kivParserXMLBuffer(parser_, nullptr, 3, 0), 0);
  EXPECT_EQ(kivParserXMLBuffer(parser_, nullptr, 0, 1), 0);
  EXPECT_EQ(kivParserXMLBuffer(parser_, nullptr, -1, 1), 0);
  EXPECT_EQ(Feed(parser_, "x</b></a>", 1), 1);
  XMLTag* root = kivGetParserXML(parser_, 1);
  EXPECT_EQ(Describe(root), "a(b\"x\")");
  kivDeleteXMLTag(root);
}

TEST_F(ParserHandle, NullBufferKeepsCompletedRoot) {
  EXPECT_EQ(Feed(parser_, "<a/>", 1), 1);
  XMLTag* root = kivGetParserXML(parser_, 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(kivParserXMLBuffer(parser_, nullptr, 4, 1), 0);
  EXPECT_EQ(kivGetParserXML(parser_, 1), root);
  EXPECT_EQ(Describe(root), "a");
  kivDeleteXMLTag(root);  // lent, so deleting the handle would not free it
}

TEST_F(ParserHandle, ZeroLengthFinalPieceEndsDocument) {
  EXPECT_EQ(Feed(parser_, "<a>", 0), 1);
  EXPECT_EQ(Feed(parser_, "x</a>", 0), 1);
  EXPECT_EQ(kivParserXMLBuffer(parser_, "ignored", 0, 1), 1);
  XMLTag* root = kivGetParserXML(parser_, 1);
  EXPECT_EQ(Describe(root), "a\"x\"");
  kivDeleteXMLTag(root);
}

// Any nonzero flag is final: the document is complete, and a later piece is
// input after the end.
TEST(ParserFinalFlag, AnyNonzeroValueIsFinal) {
  for (int flag : {1, 2, -1, 256, INT_MIN, INT_MAX}) {
    XMLParser* parser = kivCreateXMLParser();
    EXPECT_EQ(Feed(parser, "<a>x</a>", flag), 1) << flag;
    EXPECT_EQ(Describe(kivGetParserXML(parser, 0)), "a\"x\"") << flag;
    EXPECT_EQ(kivParserXMLBuffer(parser, "", 0, 0), 0) << flag;
    EXPECT_EQ(kivGetParserXML(parser, 0), nullptr) << flag;
    kivDeleteXMLParser(parser);
  }
  // Final with the element still open fails and frees it.
  for (int flag : {2, -1}) {
    XMLParser* parser = kivCreateXMLParser();
    EXPECT_EQ(Feed(parser, "<a><b>x</b>", flag), 0) << flag;
    EXPECT_EQ(kivGetParserXML(parser, 0), nullptr) << flag;
    kivDeleteXMLParser(parser);
  }
}

// The document element is there only once its end tag has been read.
TEST_F(ParserHandle, RootNullWhileOpen) {
  EXPECT_EQ(Feed(parser_, "<a><b></b><c/>", 0), 1);
  EXPECT_EQ(kivGetParserXML(parser_, 0), nullptr);
  EXPECT_EQ(kivGetParserXML(parser_, 1), nullptr);
  EXPECT_EQ(Feed(parser_, "</a>", 1), 1);
  XMLTag* root = kivGetParserXML(parser_, 1);
  EXPECT_EQ(Describe(root), "a(b,c)");
  kivDeleteXMLTag(root);
}

TEST_F(ParserHandle, LentTwiceIsSameThenDetachedOnce) {
  EXPECT_EQ(Feed(parser_, "<a><b/></a>", 1), 1);
  XMLTag* lent = kivGetParserXML(parser_, 0);
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(kivGetParserXML(parser_, 0), lent);
  XMLTag* detached = kivGetParserXML(parser_, 1);
  EXPECT_EQ(detached, lent);
  EXPECT_EQ(kivGetParserXML(parser_, 1), nullptr);
  EXPECT_EQ(kivGetParserXML(parser_, 0), nullptr);
  kivDeleteXMLTag(detached);
}

TEST_F(ParserHandle, DetachFlagAnyNonzero) {
  EXPECT_EQ(Feed(parser_, "<a/>", 1), 1);
  XMLTag* root = kivGetParserXML(parser_, INT_MIN);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(kivGetParserXML(parser_, 0), nullptr);
  kivDeleteXMLTag(root);
}

// Input after the final piece fails. A lent tree is freed with the failure;
// a detached one is the caller's and stays.
TEST_F(ParserHandle, InputAfterFinalFreesLentRoot) {
  EXPECT_EQ(Feed(parser_, "<a><b>t</b></a>", 1), 1);
  ASSERT_NE(kivGetParserXML(parser_, 0), nullptr);
  EXPECT_EQ(Feed(parser_, "<c/>", 1), 0);
  EXPECT_EQ(kivGetParserXML(parser_, 0), nullptr);
  EXPECT_EQ(Feed(parser_, "", 1), 0);
}

TEST_F(ParserHandle, InputAfterFinalKeepsDetachedRoot) {
  EXPECT_EQ(Feed(parser_, "<a><b>t</b></a>", 1), 1);
  XMLTag* root = kivGetParserXML(parser_, 1);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Feed(parser_, "<c/>", 0), 0);
  EXPECT_EQ(Feed(parser_, "", 1), 0);
  EXPECT_EQ(Describe(root), "a(b\"t\")");
  kivDeleteXMLTag(root);
}

// A lent root that became a child elsewhere belongs to its new parent: a
// failed feed lets go of it instead of freeing it under that parent (the
// sanitizer build sees a use after free otherwise).
TEST_F(ParserHandle, FailureKeepsLentRootAdoptedElsewhere) {
  EXPECT_EQ(Feed(parser_, "<a><b>t</b></a>", 0), 1);
  XMLTag* lent = kivGetParserXML(parser_, 0);
  ASSERT_NE(lent, nullptr);
  XMLTag* other = kivCreateXMLTag("other");
  ASSERT_EQ(kivAddXMLTagSubTag(other, -1, lent), lent);
  EXPECT_EQ(Feed(parser_, "junk", 1), 0);
  EXPECT_EQ(kivGetParserXML(parser_, 0), nullptr);
  const char* text = kivXMLToString(other);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "<other><a><b>t</b></a></other>");
  kivDeleteXMLParser(parser_);
  parser_ = nullptr;
  EXPECT_STREQ(kivXMLToString(other), "<other><a><b>t</b></a></other>");
  kivDeleteXMLTag(other);
}

TEST_F(ParserHandle, SecondRootFreesCompletedOne) {
  EXPECT_EQ(Feed(parser_, "<a><b>t</b></a>", 0), 1);
  EXPECT_EQ(Feed(parser_, "<c/>", 1), 0);
  EXPECT_EQ(kivGetParserXML(parser_, 0), nullptr);
}

// A negative length is refused by libexpat: the feed fails like any other
// failure, frees what was built, and the handle stays failed.
TEST_F(ParserHandle, NegativeLengthFails) {
  EXPECT_EQ(Feed(parser_, "<a><b>", 0), 1);
  EXPECT_EQ(kivParserXMLBuffer(parser_, "</b></a>", -1, 0), 0);
  EXPECT_EQ(Feed(parser_, "</b></a>", 1), 0);
  EXPECT_EQ(kivGetParserXML(parser_, 0), nullptr);
}

TEST(ParserNegativeLength, OnFreshHandle) {
  for (int length : {-1, -4, INT_MIN}) {
    XMLParser* parser = kivCreateXMLParser();
    EXPECT_EQ(kivParserXMLBuffer(parser, "<a/>", length, 1), 0) << length;
    EXPECT_EQ(Feed(parser, "<a/>", 1), 0) << length;
    EXPECT_EQ(kivGetParserXML(parser, 0), nullptr) << length;
    kivDeleteXMLParser(parser);
  }
}

// After a failure every feed answers 0, the final one and empty ones too,
// and no tree ever appears.
TEST_F(ParserHandle, FailureIsFinal) {
  EXPECT_EQ(Feed(parser_, "<a></b>", 0), 0);
  EXPECT_EQ(Feed(parser_, "", 0), 0);
  EXPECT_EQ(Feed(parser_, "<a/>", 0), 0);
  EXPECT_EQ(Feed(parser_, "", 1), 0);
  EXPECT_EQ(kivGetParserXML(parser_, 0), nullptr);
}

TEST(ParserFromString, OneElement) {
  XMLTag* a = kivXMLFromString("<a/>");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Describe(a), "a");
  EXPECT_EQ(kivGetXMLTagSubTagCount(a), 0);
  EXPECT_EQ(kivGetXMLTagParentTag(a), nullptr);
  kivDeleteXMLTag(a);
}

}  // namespace
