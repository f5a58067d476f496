// Entity references that libexpat would drop while reporting success: when a
// document names an external DTD or refers to a parameter entity, libexpat
// cannot know the declarations it did not read and leaves out a reference to
// an undeclared entity. The library refuses such a document, in text and in
// attribute values (given, defaulted or inside an entity's replacement text),
// however the input is cut; documents that lose nothing still parse. Also
// refused on every libexpat: an entity of unbalanced content referenced in
// content, and an empty version in the XML declaration, which some libexpat
// releases take.
#include <expat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "feed.h"

namespace {

using kivtest::CheckRefused;
using kivtest::Chunks;
using kivtest::FeedPieces;

const std::string kXhtml =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">";
const std::string kSystem = "<!DOCTYPE r SYSTEM \"r.dtd\">";
// Joins both kinds of declaration: those in the subset are read, while the external DTD stays
// unread, so a name missing from the subset may still be declared there.
std::string WithSubset(const std::string& subset) {
  return "<!DOCTYPE r SYSTEM \"r.dtd\" [" + subset + "]>";
}
// Once %ext; has been passed over unread, a non-validating parser must not process the entity
// declarations that follow, as the unread part could have declared the same name first. So z
// counts as undeclared although its declaration is in plain sight.
const std::string kUnreadPe =
    "<!DOCTYPE r [<!ENTITY % ext SYSTEM \"ext.dtd\"> %ext; <!ENTITY z \"Z\">]>";

// UTF-16 of an ASCII text, in either byte order, with a byte order mark.
std::string Utf16(const std::string& ascii, bool bigEndian) {
  // Each character becomes two bytes: A is 00 41 in big-endian order and 41 00 in little-endian.
  // The zero byte is only right for ASCII input, and it is what the tests look for to recognise
  // these documents.
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : ascii) {
    if (bigEndian) out += '\0';
    out += c;
    if (!bigEndian) out += '\0';
  }
  return out;
}

struct Case {
  const char* what;
  // A std::string and not a C string, because the UTF-16 documents contain zero bytes and need
  // their length kept.
  std::string doc;
};

const std::vector<Case>& Dropping() {
  // What would be lost, for j declared as "[&i;]" and i as "1&u;2": a="&j;" would come out as
  // [12], with no error. In the case of the default expanded too early, a refers to b, and b is
  // declared only after the ATTLIST has expanded the default, so "1&a;2" would shrink to 12 as
  // well.
  static const std::vector<Case> docs = {
      {"the first example: an external DTD's entities",
       kXhtml +
           "<html><p title=\"&copy;2024\">Price:&nbsp;10&euro;</p></html>"},
      {"the second example: a declaration after an unread parameter entity",
       kUnreadPe + "<r>a&z;b</r>"},
      {"only in an attribute value", kSystem + "<r><s a=\"x&copy;y\"/></r>"},
      {"in an attribute value between escapes",
       kSystem + "<r a='&amp;&#38;&lt;&#x3C;&u;&gt;&quot;'/>"},
      {"in the second attribute, quotes of the other kind inside",
       kSystem + "<r a='\"&amp;\"' b=\"'&u;'\"/>"},
      {"in an attribute, declared after an unread parameter entity",
       kUnreadPe + "<r a=\"&z;\"/>"},
      {"in the text of a deep element",
       kSystem + "<r><a><b><c>x&u;</c></b></a></r>"},
      {"an internal entity refers to an undeclared one, in an attribute",
       WithSubset("<!ENTITY i \"1&u;2\">") + "<r a=\"&i;\"/>"},
      {"an internal entity refers to an undeclared one, in text",
       WithSubset("<!ENTITY i \"1&u;2\">") + "<r>&i;</r>"},
      {"two internal entities deep, in an attribute",
       WithSubset("<!ENTITY j \"[&i;]\"><!ENTITY i \"1&u;2\">") +
           "<r a=\"&j;\"/>"},
      {"a start tag inside an entity loses it",
       WithSubset("<!ENTITY e \"<x a='1&u;2'/>\">") + "<r>&e;</r>"},
      {"a start tag two entities deep loses it",
       WithSubset("<!ENTITY w \"<y>&e;</y>\"><!ENTITY e \"<x a='&u;'/>\">") +
           "<r>&w;</r>"},
      {"a defaulted attribute loses it",
       WithSubset("<!ATTLIST r t CDATA \"1&u;2\">") + "<r/>"},
      {"a default expanded before the entity it names was declared",
       WithSubset("<!ENTITY a \"&b;\"><!ATTLIST r t CDATA \"1&a;2\"><!ENTITY b "
                  "\"B\">") +
           "<r/>"},
      {"an external parsed entity in content, without any external DTD",
       "<!DOCTYPE r [<!ENTITY e SYSTEM \"e.xml\">]><r>a&e;b</r>"},
      {"an external parsed entity inside an internal one",
       "<!DOCTYPE r [<!ENTITY w \"[&e;]\"><!ENTITY e SYSTEM \"e.xml\">]>"
       "<r>&w;</r>"},
      {"a start tag longer than libexpat's context",
       kSystem + "<r a=\"" + std::string(5000, 'x') + "\" b=\"&u;\"/>"},
      {"UTF-16LE, in an attribute", Utf16(kSystem + "<r a=\"&u;\"/>", false)},
      {"UTF-16BE, in an attribute", Utf16(kSystem + "<r a=\"&u;\"/>", true)},
      {"ISO-8859-1, a name with a Latin-1 letter",
       "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" +
           WithSubset("<!ENTITY \xE9 \"E\">") + "<r a=\"&\xE9;&\xE8;\"/>"},
  };
  return docs;
}

struct Good {
  const char* what;
  std::string doc;
  // The expected tree in short form: the name, attributes in square brackets, children in
  // parentheses separated by commas, and text in quotes. So r[a=I]"I" is an r with attribute a and
  // text I.
  const char* tree;
};

const std::vector<Good>& Keeping() {
  // Replacement text is scanned twice. "I&#38;#38;J" is stored as "I&#38;J" when the entity is
  // declared, and using it gives I&J. A general reference such as &u; is left alone at the
  // declaration, so it does harm only where the entity is used, and inside CDATA, a comment or a
  // processing instruction it is not a reference at all.
  static const std::vector<Good> docs = {
      {"an external DTD, no reference",
       kXhtml + "<html><p title=\"x\">y</p></html>", "html(p[title=x]\"y\")"},
      {"predefined entities and character references",
       kSystem + "<r a='&amp;&lt;&#38;&#x41;&quot;&apos;&gt;'>&amp;&#65;</r>",
       "r[a=&<&A\"'>]\"&A\""},
      {"internal entities, a character reference in the replacement text",
       WithSubset("<!ENTITY i \"I&#38;#38;J\">") + "<r a=\"&i;\">&i;</r>",
       "r[a=I&J]\"I&J\""},
      {"an undeclared name inside CDATA in an entity is no reference",
       WithSubset("<!ENTITY c \"<![CDATA[&u;]]><!--&u;--><?p &u;?>\">") +
           "<r>&c;</r>",
       "r\"&u;\""},
      {"a start tag inside an entity with a declared entity",
       WithSubset("<!ENTITY i \"I\"><!ENTITY e \"<x a='&i;'/>\">") +
           "<r>&e;&e;</r>",
       "r(x[a=I],x[a=I])"},
      {"a default with a declared entity",
       WithSubset("<!ENTITY i \"I\"><!ATTLIST r t CDATA \"&i;\">") + "<r/>",
       "r[t=I]"},
      {"a losing default that the start tag overrides",
       WithSubset("<!ATTLIST r t CDATA \"&u;\">") + "<r t=\"given\"/>",
       "r[t=given]"},
      {"only the first declaration of an attribute counts",
       WithSubset("<!ATTLIST r t CDATA \"ok\"><!ATTLIST r t CDATA \"&u;\">") +
           "<r/>",
       "r[t=ok]"},
      {"an entity that would lose a reference, never used",
       WithSubset("<!ENTITY i \"&u;\">") + "<r a=\"&amp;\"/>", "r[a=&]"},
      {"standalone, internal entities",
       "<?xml version=\"1.0\" standalone=\"yes\"?>"
       "<!DOCTYPE r [<!ENTITY i \"I\">]><r a=\"&i;\">&i;</r>",
       "r[a=I]\"I\""},
      {"a declaration after an unread parameter entity, not used",
       kUnreadPe + "<r a=\"b\">c</r>", "r[a=b]\"c\""},
      {"UTF-16LE with an internal entity",
       Utf16(WithSubset("<!ENTITY i \"I\">") + "<r a=\"&i;&amp;\"/>", false),
       "r[a=I&]"},
      {"ISO-8859-1, a declared name with a Latin-1 letter",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
           WithSubset("<!ENTITY \xE9 \"E\">") + "<r a=\"&\xE9;\"/>",
       "r[a=E]"},
  };
  return docs;
}

// Each case refused whole (kivXMLFromString takes no NUL bytes, so UTF-16
// only through a handle), in one feed and in pieces of 1 to 5 bytes, with
// and without a zero-length final piece.
void ExpectRefusedHoweverCut(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    if (c.doc.find('\0') == std::string::npos) {
      EXPECT_EQ(kivtest::ParseWhole(c.doc), "null") << c.what;
    }
    EXPECT_EQ(CheckRefused(FeedPieces({c.doc})), "") << c.what;
    for (std::size_t size = 1; size <= 5; ++size) {
      EXPECT_EQ(CheckRefused(FeedPieces(Chunks(c.doc, size))), "")
          << c.what << ", pieces of " << size;
      EXPECT_EQ(CheckRefused(FeedPieces(Chunks(c.doc, size), true)), "")
          << c.what << ", pieces of " << size << ", zero final";
    }
  }
}

TEST(DroppedEntity, RefusedWholeAndInEveryCut) {
  ExpectRefusedHoweverCut(Dropping());
}

// Each document gives its tree whole, in one feed and in pieces of 1 to 5
// bytes, with and without a zero-length final piece.
void ExpectTreeHoweverCut(const std::vector<Good>& docs) {
  for (const Good& g : docs) {
    // kivXMLFromString takes no NUL bytes, so UTF-16 goes in one feed.
    if (g.doc.find('\0') == std::string::npos) {
      EXPECT_EQ(kivtest::ParseWhole(g.doc), g.tree) << g.what;
    }
    EXPECT_EQ(FeedPieces({g.doc}).tree, g.tree) << g.what;
    for (std::size_t size = 1; size <= 5; ++size) {
      kivtest::FeedResult fed = FeedPieces(Chunks(g.doc, size));
      EXPECT_EQ(fed.tree, g.tree) << g.what << ", pieces of " << size;
      EXPECT_EQ(FeedPieces(Chunks(g.doc, size), true).tree, g.tree)
          << g.what << ", pieces of " << size << ", zero final";
    }
  }
}

TEST(DroppedEntity, NothingLostStillParses) {
  ExpectTreeHoweverCut(Keeping());
}

// Every case above is one that libexpat alone accepts, losing the reference:
// none is refused merely because libexpat refuses it anyway.
TEST(DroppedEntity, LibexpatAloneAcceptsEachCase) {
  for (const Case& c : Dropping()) {
    // With no encoding given, libexpat goes by the byte order mark or the XML declaration, which
    // the UTF-16 and ISO-8859-1 cases rely on.
    XML_Parser parser = XML_ParserCreate(nullptr);
    ASSERT_NE(parser, nullptr);
    // The whole document goes in as the final piece, with its length given so that zero bytes
    // count. No handlers are set, so external entities are skipped without an error. A new case
    // that fails here does not belong in Dropping().
    EXPECT_EQ(
        XML_Parse(parser, c.doc.data(), static_cast<int>(c.doc.size()), 1),
        XML_STATUS_OK)
        << c.what << ": " << XML_ErrorString(XML_GetErrorCode(parser));
    // The check above is an EXPECT, so a failing case still gets here and its parser is freed
    // before the next one is created.
    XML_ParserFree(parser);
  }
}

// Two kinds of ill-formed documents that some libexpat releases take and later
// ones refuse; the library refuses them on every build.
std::string Internal(const std::string& subset) {
  return "<!DOCTYPE t0 [" + subset + "]>";
}

const std::vector<Case>& IllFormed() {
  static const std::vector<Case> docs = {
      {"an entity opens an element and ends with an empty entity",
       Internal("<!ENTITY g0 ''><!ENTITY g1 '<t1>&g0;'>") +
           "<t0>&g1;</t1></t0>"},
      {"an entity opens an element and ends with a text entity",
       Internal("<!ENTITY g0 'x'><!ENTITY g1 '<t1>&g0;'>") +
           "<t0>&g1;</t1></t0>"},
      {"the unbalanced entity two references deep",
       Internal("<!ENTITY g0 ''><!ENTITY g1 '<t1>&g0;'><!ENTITY g2 "
                "'<t2/>&g1;'>") +
           "<t0>&g2;</t1></t0>"},
      {"an entity closes an element it did not open, then a reference",
       Internal("<!ENTITY g0 ''><!ENTITY g1 '</t1>&g0;'>") +
           "<t0><t1>&g1;</t0>"},
      {"an element opened in one entity, closed in the one it refers to",
       Internal("<!ENTITY g0 '</t1>'><!ENTITY g1 '<t1>&g0;'>") +
           "<t0>&g1;</t0>"},
      {"markup from a character reference in the literal",
       Internal("<!ENTITY g0 ''><!ENTITY g1 '&#60;t1>&g0;'>") +
           "<t0>&g1;</t1></t0>"},
      {"a quoted '/>' does not end the open tag",
       Internal("<!ENTITY g0 ''><!ENTITY g1 \"<t1 a='/>'>&g0;\">") +
           "<t0>&g1;</t1></t0>"},
      {"standalone, the entity in a deep element",
       "<?xml version='1.0' standalone='yes'?>" +
           Internal("<!ENTITY g0 ''><!ENTITY g1 '<t2>&g0;'>") +
           "<t0><t1>&g1;</t2></t1></t0>"},
      {"UTF-16LE", Utf16(Internal("<!ENTITY g0 ''><!ENTITY g1 '<t1>&g0;'>") +
                             "<t0>&g1;</t1></t0>",
                         false)},
      {"an empty version in apostrophes", "<?xml version=''?><a/>"},
      {"an empty version in quotes, an encoding after it",
       "<?xml version=\"\" encoding=\"UTF-8\"?><a/>"},
      {"an empty version, spaces around '=', standalone after it",
       "<?xml version = '' standalone='yes'?><a/>"},
      {"an empty version, then a DOCTYPE with entities",
       "<?xml version=''?>" + Internal("<!ENTITY g0 'x'>") + "<t0>&g0;</t0>"},
      {"UTF-16BE, an empty version", Utf16("<?xml version=''?><a/>", true)},
  };
  return docs;
}

const std::vector<Good>& WellFormed() {
  static const std::vector<Good> docs = {
      {"an entity closes what it opens, then an empty entity",
       Internal("<!ENTITY g0 ''><!ENTITY g1 '<t1>&g0;</t1>'>") +
           "<t0>&g1;</t0>",
       "t0(t1)"},
      {"an empty element, then a text entity",
       Internal("<!ENTITY g0 'x'><!ENTITY g1 '<t1/>&g0;'>") + "<t0>&g1;</t0>",
       "t0\"x\"(t1)"},
      {"entities nested three deep, each balanced, used twice",
       Internal("<!ENTITY g0 'x'><!ENTITY g1 '<b>&g0;</b>&g0;'><!ENTITY g2 "
                "'<a>&g1;</a>'>") +
           "<t0>&g2;&g2;</t0>",
       "t0(a\"x\"(b\"x\"),a\"x\"(b\"x\"))"},
      {"tags in CDATA, a comment and a processing instruction",
       Internal("<!ENTITY g1 '<![CDATA[<t1>]]><!--<t1>--><?p <t1>?>'>") +
           "<t0>&g1;</t0>",
       "t0\"<t1>\""},
      {"a quoted '>' and '/' inside a tag",
       Internal("<!ENTITY g0 ''><!ENTITY g1 \"<t1 a='>/'>&g0;</t1>\">") +
           "<t0>&g1;</t0>",
       "t0(t1[a=>/])"},
      {"a character reference makes a '<' of text",
       Internal("<!ENTITY g1 '&#38;#60;t1>'>") + "<t0>&g1;</t0>", "t0\"<t1>\""},
      {"standalone, a balanced entity",
       "<?xml version='1.0' standalone='yes'?>" +
           Internal("<!ENTITY g1 '<t1>y</t1>'>") + "<t0>&g1;</t0>",
       "t0(t1\"y\")"},
      {"UTF-16LE, a balanced entity",
       Utf16(Internal("<!ENTITY g1 '<t1/>'>") + "<t0>&g1;</t0>", false),
       "t0(t1)"},
      {"version 1.1", "<?xml version=\"1.1\"?><a/>", "a"},
      {"a version of every allowed kind of character",
       "<?xml version='1.0-rc_2.X'?><a/>", "a"},
  };
  return docs;
}

TEST(IllFormed, RefusedWholeAndInEveryCut) {
  ExpectRefusedHoweverCut(IllFormed());
}

TEST(IllFormed, BalancedControlsParse) {
  ExpectTreeHoweverCut(WellFormed());
}

// The tables follow the releases that check: where this build's libexpat is
// one of them, it alone refuses every ill-formed case and takes every control.
TEST(IllFormed, CheckingLibexpatAgrees) {
  XML_Expat_Version v = XML_ExpatVersionInfo();
  if (v.major * 10000 + v.minor * 100 + v.micro < 20803)
    GTEST_SKIP() << "libexpat " << XML_ExpatVersion() << " checks neither";
  auto alone = [](const std::string& doc) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    bool ok = parser != nullptr &&
              XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) ==
                  XML_STATUS_OK;
    if (parser != nullptr) XML_ParserFree(parser);
    return ok;
  };
  for (const Case& c : IllFormed()) EXPECT_FALSE(alone(c.doc)) << c.what;
  for (const Good& g : WellFormed()) EXPECT_TRUE(alone(g.doc)) << g.what;
}

// Start tags are checked in libexpat's input context; a build of libexpat
// without it would make every document with a DOCTYPE and attributes fail.
TEST(DroppedEntity, LibexpatKeepsInputContext) {
  // Stays 0 when the feature is not listed at all, so a build without the context fails the check
  // just as one with a size of 0 does.
  long contextBytes = 0;
  // The list carries no count; it ends with an entry marked XML_FEATURE_END.
  for (const XML_Feature* f = XML_GetFeatureList();
       f->feature != XML_FEATURE_END; ++f) {
    if (f->feature == XML_FEATURE_CONTEXT_BYTES) contextBytes = f->value;
  }
  // Any size above zero will do, since a start tag longer than the context has its own case in
  // Dropping().
  EXPECT_GT(contextBytes, 0);
}

}  // namespace
