// A document fed in pieces gives the same tree as the document fed whole,
// wherever the pieces end: inside names, references, UTF-8 sequences, CDATA
// markers, comments and line ends. Nothing is asserted before the final
// piece: libexpat may hold events back until then.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed.h"

namespace {

using kivtest::Chunks;
using kivtest::FeedPieces;
using kivtest::FeedResult;
using kivtest::SplitAt;

const std::vector<std::string>& Documents() {
  static const std::vector<std::string> docs = {
      "<a>hello</a>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!DOCTYPE r [<!ENTITY e \"<q w='2'>ent</q>\"><!ENTITY t \"tx\">]>\r\n"
      "<r a=\"1\" b='&lt;&#x20AC;&amp;'>\r\n"
      "  <p:x xmlns:p=\"urn:p\">caf\xC3\xA9 &#233;&t;</p:x>\r\n"
      "  <!-- comment -->x<?pi data?>y\r\n"
      "  <c><![CDATA[ <raw> ]]]></c>&e;\r\n"
      "  <d e=\"\" f=\"&#10;\"/>\r\n"
      "</r>\r\n",
      "<a>x\r\ny&#32;<b>\xF0\x9F\x98\x80</b> z </a>",
  };
  return docs;
}

std::string Whole(const std::string& doc) {
  std::string tree = kivtest::ParseWhole(doc);
  EXPECT_NE(tree, "null") << doc;
  return tree;
}

void ExpectAccepted(const FeedResult& fed, const std::string& tree,
                    const std::string& how) {
  for (std::size_t i = 0; i < fed.answers.size(); ++i)
    EXPECT_EQ(fed.answers[i], 1) << how << ", piece " << i;
  EXPECT_EQ(fed.tree, tree) << how;
}

TEST(ParseIncremental, SplitAtEveryByte) {
  for (const std::string& doc : Documents()) {
    const std::string tree = Whole(doc);
    for (std::size_t at = 0; at <= doc.size(); ++at) {
      ExpectAccepted(FeedPieces(SplitAt(doc, at)), tree,
                     "cut at " + std::to_string(at) + " of " + doc);
      ExpectAccepted(FeedPieces(SplitAt(doc, at), true), tree,
                     "cut at " + std::to_string(at) + ", empty final, " + doc);
    }
  }
}

TEST(ParseIncremental, SmallPieces) {
  for (const std::string& doc : Documents()) {
    const std::string tree = Whole(doc);
    for (std::size_t size = 1; size <= 5; ++size) {
      ExpectAccepted(FeedPieces(Chunks(doc, size)), tree,
                     "pieces of " + std::to_string(size) + ", " + doc);
      ExpectAccepted(
          FeedPieces(Chunks(doc, size), true), tree,
          "pieces of " + std::to_string(size) + ", empty final, " + doc);
    }
  }
}

TEST(ParseIncremental, RunSplitAcrossFeeds) {
  ExpectAccepted(FeedPieces({"<a>he", "llo</a>"}), "a\"hello\"", "he|llo");
  ExpectAccepted(FeedPieces({"<a> he", "", "llo ", "</a>"}), "a\"hello\"",
                 "with an empty piece");
  // A carriage return at the end of one piece and a line feed at the start
  // of the next are one line end.
  ExpectAccepted(FeedPieces({"<a>x\r", "\ny</a>"}), "a\"x\ny\"", "CR|LF");
  // Spaces at the end of the run are trimmed though they come in a piece of
  // their own.
  ExpectAccepted(FeedPieces({"<a>x", "   ", "</a>"}), "a\"x\"", "x|spaces");
  // So are spaces at its start, in pieces of their own or not; inside the
  // run they stay, though a piece starts with them.
  ExpectAccepted(FeedPieces({"<a>", "  ", " \n", " x y", "</a>"}), "a\"x y\"",
                 "spaces|spaces|x y");
  ExpectAccepted(FeedPieces({"<a>x", " ", " y </a>"}), "a\"x  y\"",
                 "x|space|space y");
  ExpectAccepted(FeedPieces({"<a> <b/>", " ", "x<c/> ", "y</a>"}),
                 "a\"xy\"(b,c)", "runs between children");
}

// Many pieces, each with many elements: the tree does not depend on how the
// input is cut, for sizes below and above libexpat's own buffer.
TEST(ParseIncremental, LargeDocumentInPieces) {
  std::string doc = "<r>";
  for (int i = 0; i < 3000; ++i)
    doc += "\n  <i n=\"" + std::to_string(i) + "\">v" + std::to_string(i) +
           "&amp;</i>";
  doc += "\n</r>";
  const std::string tree = Whole(doc);
  for (std::size_t size : {7, 1000, 1024, 4096, 65536})
    ExpectAccepted(FeedPieces(Chunks(doc, size)), tree,
                   "pieces of " + std::to_string(size));
}

}  // namespace

// libexpat settles the encoding on the first bytes it gets: a first piece of
// one byte must not decide it, or a UTF-16 document without a byte order
// mark that the whole accepts would be refused fed in small pieces.
TEST(ParseIncremental, EncodingSettledByTheSameBytesHoweverCut) {
  auto utf16 = [](const std::string& ascii, bool little) {
    std::string out;
    for (char c : ascii) {
      out += little ? c : '\0';
      out += little ? '\0' : c;
    }
    return out;
  };
  const std::string docs[] = {
      utf16(" <r a='1'>x</r>", true),
      utf16(" <r a='1'>x</r>", false),
      utf16("<r>x</r>", true),
      "\xEF\xBB\xBF<r>x</r>",
      " <r>x</r>",
  };
  for (const std::string& doc : docs) {
    const FeedResult whole = FeedPieces({doc});
    ASSERT_EQ(whole.answers, std::vector<int>{1});
    for (std::size_t at = 0; at <= doc.size(); ++at) {
      ExpectAccepted(FeedPieces(SplitAt(doc, at)), whole.tree,
                     "cut at " + std::to_string(at));
      ExpectAccepted(FeedPieces({doc.substr(0, at), "", doc.substr(at)}, true),
                     whole.tree, "cut at " + std::to_string(at) + ", empties");
    }
    for (std::size_t size = 1; size <= 5; ++size) {
      ExpectAccepted(FeedPieces(Chunks(doc, size)), whole.tree,
                     "pieces of " + std::to_string(size));
    }
  }
  // A one-byte document, and a lone byte ended by an empty final piece, are
  // refused as libexpat refuses them whole.
  EXPECT_EQ(FeedPieces({"<"}).answers, std::vector<int>{0});
  EXPECT_EQ(FeedPieces({"<"}, true).answers, (std::vector<int>{1, 0}));
}
