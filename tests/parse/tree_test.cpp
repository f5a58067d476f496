// What the tree keeps of a document: names, attributes in order, children,
// and each element's text runs trimmed and joined. Each case is parsed both
// with kivXMLFromString and through a handle in one final piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed.h"

namespace {

using kivtest::FeedPieces;
using kivtest::ParseWhole;

struct Case {
  std::string doc;
  std::string tree;
};

void ExpectTrees(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWhole(c.doc), c.tree) << "document: " << c.doc;
    kivtest::FeedResult fed = FeedPieces({c.doc});
    EXPECT_EQ(fed.answers, std::vector<int>{1}) << "document: " << c.doc;
    EXPECT_EQ(fed.tree, c.tree) << "document (fed): " << c.doc;
  }
}

TEST(ParseTree, Structure) {
  ExpectTrees({
      {"<a/>", "a"},
      {"<a></a>", "a"},
      {"<a><b/><c/></a>", "a(b,c)"},
      {"<a><b><c><d>t</d></c></b></a>", "a(b(c(d\"t\")))"},
      {"<a><b/><b/><b>2</b></a>", "a(b,b,b\"2\")"},
      {"<a\n>\n</a\n>", "a"},
      // Declaration, document type, comments and processing instructions
      // around the document element leave no trace.
      {"<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE a>\n<?pi x?>\n<a/>\n"
       "<!-- after -->\n<?pi after?>\n",
       "a"},
      // Indentation between children leaves no text.
      {"<a>\n  <b>\n    <c/>\n  </b>\n\t<d/>\r\n</a>", "a(b(c),d)"},
  });
}

TEST(ParseTree, TextRunsTrimmedAndJoined) {
  ExpectTrees({
      {"<a> x <b>y</b> z </a>", "a\"xz\"(b\"y\")"},
      {"<a>x<b/>y<c/>z</a>", "a\"xyz\"(b,c)"},
      {"<a>\n  <b/>\n  tail\n</a>", "a\"tail\"(b)"},
      {"<a>  x \n y  </a>", "a\"x \n y\""},
      {"<a> \t\r\n </a>", "a"},
      // Comments and processing instructions do not end a run.
      {"<a>x <!-- c --> y</a>", "a\"x  y\""},
      {"<a>x <?pi data?> y</a>", "a\"x  y\""},
      {"<a> <!-- c --> x <!-- d --> </a>", "a\"x\""},
      // A run longer than any before it.
      {"<a> " + std::string(1000, 'x') + " </a>",
       "a\"" + std::string(1000, 'x') + "\""},
      {"<a>" + std::string(300, ' ') + "<b>" + std::string(200, 'y') + "</b>" +
           std::string(300, '\n') + "</a>",
       "a(b\"" + std::string(200, 'y') + "\")"},
  });
}

TEST(ParseTree, OnlyFourBytesAreWhiteSpace) {
  ExpectTrees({
      // References to the four bytes are trimmed like the bytes themselves.
      {"<a>&#32;x&#32;</a>", "a\"x\""},
      {"<a>&#9;&#10;&#13;&#x20;x&#x9;&#xA;&#xD;</a>", "a\"x\""},
      // Inside a run they stay, a carriage return included.
      {"<a>x&#13;y&#9;z</a>", "a\"x\ry\tz\""},
      // A line end in the document reaches the tree as a line feed.
      {"<a>x\r\ny\rz</a>", "a\"x\ny\nz\""},
      // No-break space (U+00A0), written raw or as a reference, and other
      // Unicode spaces are text.
      {"<a>\xC2\xA0x\xC2\xA0</a>", "a\"\xC2\xA0x\xC2\xA0\""},
      {"<a>&#160;x&#xA0;</a>", "a\"\xC2\xA0x\xC2\xA0\""},
      {"<a>\xE2\x80\x83x\xE3\x80\x80</a>", "a\"\xE2\x80\x83x\xE3\x80\x80\""},
      {"<a>&#x85;x&#x2028;</a>", "a\"\xC2\x85x\xE2\x80\xA8\""},
  });
}

TEST(ParseTree, ReferencesAndEntitiesResolved) {
  ExpectTrees({
      {"<a>1 &lt; 2</a>", "a\"1 < 2\""},
      {"<a>&amp;&lt;&gt;&quot;&apos;</a>", "a\"&<>\"'\""},
      {"<a>&#x20AC;&#8364;</a>", "a\"\xE2\x82\xAC\xE2\x82\xAC\""},
      {"<a>&#x1F600;</a>", "a\"\xF0\x9F\x98\x80\""},
      {"<a>&amp;amp;</a>", "a\"&amp;\""},
      {"<!DOCTYPE a [<!ENTITY e \"hello\">]><a>&e; world</a>",
       "a\"hello world\""},
      // An entity's spaces are trimmed at the edge of a run like any other.
      {"<!DOCTYPE a [<!ENTITY s \"  \">]><a>&s;x&s;</a>", "a\"x\""},
      // An entity may hold markup; it builds elements like the document.
      {"<!DOCTYPE a [<!ENTITY e \"<b x='1'>in</b>\">]><a>p&e;q</a>",
       "a\"pq\"(b[x=1]\"in\")"},
      {"<!DOCTYPE a [<!ENTITY e1 \"[&e2;]\"><!ENTITY e2 \"&lt;\">]>"
       "<a>&e1;</a>",
       "a\"[<]\""},
  });
}

TEST(ParseTree, CdataIsText) {
  ExpectTrees({
      {"<a><![CDATA[ <x/> ]]></a>", "a\"<x/>\""},
      {"<a>p<![CDATA[&amp;]]>q</a>", "a\"p&amp;q\""},
      {"<a><![CDATA[   ]]></a>", "a"},
      {"<a> x <![CDATA[ ]]> </a>", "a\"x\""},
      {"<a><![CDATA[]]]]><![CDATA[>]]></a>", "a\"]]>\""},
      {"<a><![CDATA[x\r\ny]]></a>", "a\"x\ny\""},
  });
}

TEST(ParseTree, Attributes) {
  ExpectTrees({
      {"<a x=\"1\"/>", "a[x=1]"},
      {"<a z=\"1\" y=\"2\" x='3'/>", "a[z=1,y=2,x=3]"},
      // An empty value is dropped, the others keep their order.
      {"<a x=\"\" y=\"1\"/>", "a[y=1]"},
      {"<a x=\"1\" y='' z=\"3\"/>", "a[x=1,z=3]"},
      {"<a x=\"\"/>", "a"},
      // Values are not trimmed.
      {"<a x=\" \"/>", "a[x= ]"},
      {"<a x=\"  v  \"/>", "a[x=  v  ]"},
      {"<a x=\"&lt;&amp;&gt;&quot;&apos;\"/>", "a[x=<&>\"']"},
      // Line ends and tabs written raw become spaces; as references they
      // stay.
      {"<a x=\"1\t2\n3\r\n4\"/>", "a[x=1 2 3 4]"},
      {"<a x=\"1&#9;2&#10;3&#13;4\"/>", "a[x=1\t2\n3\r4]"},
      {"<a x=\"&#160;\"/>", "a[x=\xC2\xA0]"},
      {"<!DOCTYPE a [<!ENTITY e \"ent\">]><a x=\"[&e;]\"/>", "a[x=[ent]]"},
      {"<a x=\"1\"><b y=\"2\">t</b></a>", "a[x=1](b[y=2]\"t\")"},
      // libexpat adds the defaults the internal subset declares, after the
      // attributes written in the tag.
      {"<!DOCTYPE a [<!ATTLIST a d CDATA \"dv\">]><a x=\"1\"/>", "a[x=1,d=dv]"},
  });
}

TEST(ParseTree, NamespacesArePlainNames) {
  ExpectTrees({
      {"<p:a xmlns:p=\"u\"/>", "p:a[xmlns:p=u]"},
      {"<a xmlns=\"u\"><b/></a>", "a[xmlns=u](b)"},
      {"<p:a xmlns:p=\"u\" p:x=\"1\"><p:b/><q:c xmlns:q=\"v\"/></p:a>",
       "p:a[xmlns:p=u,p:x=1](p:b,q:c[xmlns:q=v])"},
      // Without namespace processing an unbound prefix is just a name.
      {"<u:a u:x=\"1\"/>", "u:a[u:x=1]"},
  });
}

TEST(ParseTree, NamesAndEncodings) {
  ExpectTrees({
      {"<_a.b-c\xC3\xA9 d\xC3\xA9=\"1\"/>", "_a.b-c\xC3\xA9[d\xC3\xA9=1]"},
      {"\xEF\xBB\xBF<a>x</a>", "a\"x\""},
      // Text arrives as UTF-8 whatever the document's encoding.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"\xE9\">\xE9</a>",
       "a[x=\xC3\xA9]\"\xC3\xA9\""},
      {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><a>x</a>", "a\"x\""},
      // libexpat takes these Latin-1 letters in names (it refuses them in
      // UTF-8 names, so such a tree cannot be parsed back from its text).
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a\xAA \xB5=\"1\"/>",
       "a\xC2\xAA[\xC2\xB5=1]"},
  });
}

// Names, attributes and values of every length around the 15 bytes a string
// keeps inline, and well past them: each byte where it belongs.
TEST(ParseTree, StringsOfEveryLengthAroundTheInlineBound) {
  const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  std::vector<Case> cases;
  for (size_t n : {1, 2, 3, 4, 7, 8, 9, 14, 15, 16, 17, 23, 24, 31, 32, 45}) {
    const std::string name = "n" + bytes.substr(0, n - 1);
    const std::string text = bytes.substr(bytes.size() - n);
    cases.push_back({"<" + name + " " + name + "=\"" + text + "\">" + text +
                         "</" + name + ">",
                     name + "[" + name + "=" + text + "]\"" + text + "\""});
  }
  ExpectTrees(cases);
}

// A document in UTF-16 holds NUL bytes, so it can only be fed with a length.
TEST(ParseTree, Utf16Document) {
  const char16_t text[] = u"\uFEFF<a x=\"\u00E9\">\u20AC</a>";
  std::string doc;
  for (char16_t unit : text) {
    if (unit == 0) break;
    doc += static_cast<char>(unit & 0xFF);  // little-endian
    doc += static_cast<char>(unit >> 8);
  }
  kivtest::FeedResult fed = FeedPieces({doc});
  EXPECT_EQ(fed.answers, std::vector<int>{1});
  EXPECT_EQ(fed.tree, "a[x=\xC3\xA9]\"\xE2\x82\xAC\"");
  fed = FeedPieces(kivtest::Chunks(doc, 1));
  EXPECT_EQ(fed.tree, "a[x=\xC3\xA9]\"\xE2\x82\xAC\"");
}

// Names, values and the parent links of a parsed tree read back through the
// element functions.
TEST(ParseTree, ElementsReadBack) {
  XMLTag* a = kivXMLFromString("<a k=\"v\">t<b/><c>u</c></a>");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(kivGetXMLTagParentTag(a), nullptr);
  EXPECT_STREQ(kivGetXMLTagName(a), "a");
  EXPECT_STREQ(kivGetXMLTagValue(a), "t");
  EXPECT_STREQ(kivGetXMLTagAttr(a, "k"), "v");
  ASSERT_EQ(kivGetXMLTagSubTagCount(a), 2);
  XMLTag* c = kivGetXMLTagSubTag(a, 1, 0);
  EXPECT_EQ(kivGetXMLTagParentTag(c), a);
  EXPECT_STREQ(kivGetXMLTagValue(c), "u");
  EXPECT_STREQ(kivGetXMLTagValue(kivGetXMLTagSubTag(a, 0, 0)), "");
  kivDeleteXMLTag(a);
}

// Every element of a parsed tree is named as parent by exactly the element
// that lists it: siblings after a deep subtree, an element after a closed
// sibling with children, a document element with many children. Whole and
// fed a byte at a time (a piece can end inside any tag).
TEST(ParseTree, EveryParentLinkIsTheListingElement) {
  std::string doc = "<r><a><b><c/><d>x</d></b><e/></a><f><g/></f>";
  for (int i = 0; i < 40; ++i) doc += "<h><i/></h>";
  doc += "<j/></r>";
  auto check = [](XMLTag* root) {
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(kivGetXMLTagParentTag(root), nullptr);
    std::vector<XMLTag*> stack{root};
    int elements = 0;
    while (!stack.empty()) {
      XMLTag* tag = stack.back();
      stack.pop_back();
      ++elements;
      for (int k = 0; k < kivGetXMLTagSubTagCount(tag); ++k) {
        XMLTag* child = kivGetXMLTagSubTag(tag, k, 0);
        EXPECT_EQ(kivGetXMLTagParentTag(child), tag)
            << kivGetXMLTagName(child) << " under " << kivGetXMLTagName(tag);
        stack.push_back(child);
      }
    }
    EXPECT_EQ(elements, 8 + 2 * 40 + 1);
  };
  XMLTag* whole = kivXMLFromString(doc.c_str());
  check(whole);
  kivDeleteXMLTag(whole);
  XMLParser* parser = kivCreateXMLParser();
  ASSERT_NE(parser, nullptr);
  for (size_t i = 0; i < doc.size(); ++i) {
    ASSERT_EQ(kivParserXMLBuffer(parser, doc.data() + i, 1,
                                 i + 1 == doc.size() ? 1 : 0),
              1);
  }
  XMLTag* fed = kivGetParserXML(parser, 1);
  kivDeleteXMLParser(parser);
  check(fed);
  kivDeleteXMLTag(fed);
}

}  // namespace
