// Documents that are not well-formed: no tree, everything built on the way
// freed once (the sanitizer build checks that), and once a feed has failed
// every later feed on the handle fails too, however the input is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed.h"

namespace {

using kivtest::CheckRefused;
using kivtest::Chunks;
using kivtest::FeedPieces;
using kivtest::SplitAt;

struct Bad {
  const char* what;
  // Holds no NUL byte, since ParseWhole passes c_str() and would stop there; the NUL case spells
  // its character as a reference instead.
  std::string doc;
};

// Built once and shared by the three table-driven tests, so a document added here is tried whole,
// in small pieces and at every cut.
const std::vector<Bad>& BadDocuments() {
  static const std::vector<Bad> docs = {
      {"empty input", ""},
      {"white space only", " \n\t "},
      {"comment only", "<!-- c -->"},
      {"text only", "text"},
      {"never closed", "<a>"},
      {"inner never closed", "<a><b>x</b><c>"},
      {"mismatched", "<a></b>"},
      {"mismatched at depth 5",
       "<a x=\"1\">t<b><c>u<d><e>v</f></e></d></c></b></a>"},
      {"end tag without start", "</a>"},
      {"extra end tag", "<a></a></a>"},
      {"second document element", "<a/><b/>"},
      {"second element after a full tree", "<a><b>x</b><c y=\"1\"/></a><d/>"},
      {"text after the document element", "<a/>x"},
      {"text before the document element", "x<a/>"},
      {"repeated attribute", "<a x=\"1\" x=\"2\"/>"},
      {"unquoted attribute", "<a x=1/>"},
      {"less-than in attribute", "<a x=\"<\"/>"},
      {"undefined entity", "<a>&nope;</a>"},
      {"bare ampersand", "<a>&</a>"},
      {"reference to NUL", "<a>&#0;</a>"},
      {"control byte", "<a>\x01</a>"},
      {"invalid UTF-8", "<a>\xFF</a>"},
      {"truncated UTF-8", "<a>\xC3</a>"},
      {"unclosed comment", "<a><!-- </a>"},
      {"unclosed CDATA", "<a><![CDATA[x</a>"},
      {"unclosed start tag", "<a"},
      {"entity opens what the document closes",
       "<!DOCTYPE d [<!ENTITY e \"<x>\">]><d>&e;</x></d>"},
      {"declaration not first", "<a/><?xml version=\"1.0\"?>"},
      {"bad name", "<1a/>"},
  };
  return docs;
}

TEST(ParseFailure, FromStringGivesNull) {
  for (const Bad& bad : BadDocuments())
    EXPECT_EQ(kivtest::ParseWhole(bad.doc), "null") << bad.what;
  // Checked apart from the table because a std::string cannot stand for a null pointer.
  EXPECT_EQ(kivXMLFromString(nullptr), nullptr);
}

TEST(ParseFailure, WholeFeedRefused) {
  for (const Bad& bad : BadDocuments()) {
    // The single piece is also the final one, so exactly one answer comes back and it must be 0.
    kivtest::FeedResult fed = FeedPieces({bad.doc});
    EXPECT_EQ(fed.answers, std::vector<int>{0}) << bad.what;
    EXPECT_EQ(fed.tree, "null") << bad.what;
    // With a separate empty final piece the first answer may be 1: "<a>" is fine until the input
    // ends. So the rule is checked here, not a fixed list of answers.
    EXPECT_EQ(CheckRefused(FeedPieces({bad.doc}, true)), "") << bad.what;
  }
}

TEST(ParseFailure, RefusedInEveryCut) {
  for (const Bad& bad : BadDocuments()) {
    // For example, "<a></b>" in pieces of 5 arrives as "<a></" and "b>", so the error shows only
    // in the second feed.
    for (std::size_t size = 1; size <= 5; ++size) {
      EXPECT_EQ(CheckRefused(FeedPieces(Chunks(bad.doc, size))), "")
          << bad.what << ", pieces of " << size;
      EXPECT_EQ(CheckRefused(FeedPieces(Chunks(bad.doc, size), true)), "")
          << bad.what << ", pieces of " << size << " and an empty final one";
    }
    // Both ends are included: at 0 the first piece is empty, at doc.size() the final one is. An
    // empty document still runs once, as two empty pieces.
    for (std::size_t at = 0; at <= bad.doc.size(); ++at)
      EXPECT_EQ(CheckRefused(FeedPieces(SplitAt(bad.doc, at))), "")
          << bad.what << ", cut at " << at;
  }
}

// libexpat 2.5.0 may answer success to a piece after an error; the handle
// must not.
TEST(ParseFailure, MismatchedTagFedInPiecesStaysFailed) {
  // After the wrong "</c>", the "</b>" and "</a>" would balance the open tags, so a handle that
  // forgot the error could accept them.
  kivtest::FeedResult fed =
      FeedPieces({"<a><b>", "</c>", "</b>", "</a>", "", " "}, true);
  EXPECT_EQ(CheckRefused(fed), "");
  EXPECT_EQ(fed.answers.back(), 0);
}

TEST(ParseFailure, EntityOpenedElementFedByteByByteStaysFailed) {
  // Put in as plain text, the entity would give balanced tags, <d><x></x></d>; it is refused
  // because an element must end in the same entity it starts in.
  const std::string doc = "<!DOCTYPE d [<!ENTITY e \"<x>\">]><d>&e;</x></d>";
  kivtest::FeedResult fed = FeedPieces(Chunks(doc, 1));
  EXPECT_EQ(CheckRefused(fed), "");
  fed = FeedPieces(Chunks(doc, 1), true);
  EXPECT_EQ(CheckRefused(fed), "");
  EXPECT_EQ(fed.answers.back(), 0);
}

// A failure deep in a wide tree frees every open element and everything
// below them: nothing may leak or be freed twice.
TEST(ParseFailure, LargePartialTreeFreed) {
  std::string doc = "<r>";
  for (int i = 0; i < 2000; ++i)
    doc += "<i n=\"" + std::to_string(i) + "\">text<j/>more</i>";
  doc += "<x><y><z>open";
  // The braces give all three sizes one type, which the initializer list needs.
  for (std::size_t size : {doc.size(), std::size_t{7}, std::size_t{4096}}) {
    std::vector<std::string> pieces = Chunks(doc, size);
    // Comes while z is still open inside y, and as the last piece it is also the final one.
    pieces.push_back("</y>");
    EXPECT_EQ(CheckRefused(FeedPieces(pieces)), "") << "pieces of " << size;
  }
}

}  // namespace
