// kivXMLFromString hands libexpat the string in pieces. White-box: the piece
// is made tiny, so that every cut a large document would see (inside a tag, a
// reference, a multi-byte character, a declaration) falls inside these small
// ones, and each must give exactly what one final call gives: the same tree,
// the same refusal, a large tree still gathered into one set of frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../memory/paged_document.h"
#include "feed.h"
#include "kivxml.h"
#include "parse/xml_parser.h"
#include "tree/xml_tag.h"

namespace {

using kivtest::ParseWhole;

// One final call for every document here: the pieces are larger than all.
constexpr size_t kWhole = size_t{1} << 20;

class StringPieces : public ::testing::Test {
 protected:
  void TearDown() override { kivxml::internal::SetStringPieceForTesting(0); }

  // The tree (or "null") with pieces of `piece` bytes.
  static std::string Parse(const std::string& doc, size_t piece) {
    kivxml::internal::SetStringPieceForTesting(piece);
    return ParseWhole(doc);
  }
};

struct Case {
  const char* what;
  std::string doc;
};

const std::vector<Case>& Accepted() {
  static const std::vector<Case> docs = {
      {"attributes and nested values",
       "<a k=\"v\" l='w'> one <b>two<c/>three</b> four </a>"},
      {"references, CDATA and a comment",
       "<a>1 &lt; 2 &amp;&#32;&#x263A;<![CDATA[ <raw> ]]><!-- c --></a>"},
      {"an internal entity",
       "<!DOCTYPE d [<!ENTITY e \"entity text\">]>"
       "<d a=\"&e;\">&e;<i>&e; &e;</i></d>"},
      {"multi-byte characters in names and values",
       "<\xC3\xA9t\xC3\xA9 \xC3\xBC=\"\xF0\x9F\x98\x80\">"
       "\xC2\xA0\xE2\x82\xAC\xF0\x9F\x98\x80</\xC3\xA9t\xC3\xA9>"},
      {"a declaration and an encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r a=\"\xE9\">\xE9</r>"},
      {"a byte order mark", "\xEF\xBB\xBF<r>bom</r>"},
      {"white space around the document", "\n <r>\r\n x \r\n</r> \n"},
      {"a long value across many pieces", "<r>" + std::string(5000, 'v') +
                                              "<s/>" + std::string(3000, 'w') +
                                              "</r>"},
  };
  return docs;
}

const std::vector<Case>& Refused() {
  static const std::vector<Case> docs = {
      {"mismatched end tag", "<a><b></a></b>"},
      {"unclosed document", "<a><b>text</b>"},
      {"a second document element", "<a/><b/>"},
      {"junk after the document", "<a/>junk"},
      {"an undefined entity", "<a>&nope;</a>"},
      {"a bad character reference", "<a>&#0;</a>"},
      {"a broken multi-byte character", "<a>\xC3(</a>"},
      {"an external DTD's entity that would be dropped",
       "<!DOCTYPE r SYSTEM \"r.dtd\"><r><s a=\"x&copy;y\"/></r>"},
      {"a reference after an unread parameter entity",
       "<!DOCTYPE r [<!ENTITY % ext SYSTEM \"ext.dtd\"> %ext; "
       "<!ENTITY z \"Z\">]><r>a&z;b</r>"},
      {"nothing but white space", "  \n "},
      {"the empty string", ""},
  };
  return docs;
}

TEST_F(StringPieces, EveryCutGivesTheWholeTree) {
  for (const Case& c : Accepted()) {
    const std::string expected = Parse(c.doc, kWhole);
    ASSERT_NE(expected, "null") << c.what;
    // The last two end the string exactly at a piece's end.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64},
                         c.doc.size(), c.doc.size() / 2}) {
      if (c.doc.size() % 2 != 0 && piece == c.doc.size() / 2) continue;
      EXPECT_EQ(Parse(c.doc, piece), expected)
          << c.what << ", pieces of " << piece;
    }
  }
}

TEST_F(StringPieces, EveryCutRefusesWhatTheWholeRefuses) {
  for (const Case& c : Refused()) {
    for (size_t piece : {kWhole, size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
      EXPECT_EQ(Parse(c.doc, piece), "null")
          << c.what << ", pieces of " << piece;
    }
  }
}

// A large document is gathered into one set whatever its first piece, so
// that its tree still goes back frame by frame.
TEST_F(StringPieces, LargeDocumentStillGathered) {
  const std::string doc = kivtest::PagedDocument(3000);
  ASSERT_GE(doc.size(), kivxml::internal::kDirectBytes);
  for (size_t piece : {kWhole, size_t{4096}, size_t{7}}) {
    kivxml::internal::SetStringPieceForTesting(piece);
    XMLTag* root = kivXMLFromString(doc.c_str());
    ASSERT_NE(root, nullptr) << "pieces of " << piece;
    EXPECT_TRUE(XMLTag::FreedWholeForTesting(root)) << "pieces of " << piece;
    kivDeleteXMLTag(root);
  }
}

}  // namespace
