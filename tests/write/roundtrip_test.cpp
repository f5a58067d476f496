// Round trips over generated input, seeded so a failure repeats: writing a
// tree the parser can produce and parsing the text gives the same tree, and
// writing that again gives the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kivxml.h"
#include "tree_notation.h"

namespace {

using Rng = std::mt19937;

template <typename T>
const T& Pick(Rng& rng, const std::vector<T>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0,
                                                         from.size() - 1)(rng)];
}

int Below(Rng& rng, int n) {
  return std::uniform_int_distribution<int>(0, n - 1)(rng);
}

// Exact comparison of two subtrees, without recursion; empty when equal.
std::string Difference(XMLTag* x, XMLTag* y) {
  std::vector<std::pair<XMLTag*, XMLTag*>> stack{{x, y}};
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    if (a == nullptr || b == nullptr) return "null element";
    std::string where = std::string("in ") + kivGetXMLTagName(a) + ": ";
    if (std::string(kivGetXMLTagName(a)) != kivGetXMLTagName(b))
      return where + "name " + kivGetXMLTagName(b);
    if (std::string(kivGetXMLTagValue(a)) != kivGetXMLTagValue(b))
      return where + "value [" + kivGetXMLTagValue(a) + "] vs [" +
             kivGetXMLTagValue(b) + "]";
    int attrs = kivGetXMLTagAttrCount(a);
    if (attrs != kivGetXMLTagAttrCount(b)) return where + "attribute count";
    for (int i = 0; i < attrs; ++i) {
      if (std::string(kivGetXMLTagAttrName(a, i)) != kivGetXMLTagAttrName(b, i))
        return where + "attribute name " + std::to_string(i);
      if (std::string(kivGetXMLTagAttrValue(a, i)) !=
          kivGetXMLTagAttrValue(b, i))
        return where + "attribute value [" + kivGetXMLTagAttrValue(a, i) +
               "] vs [" + kivGetXMLTagAttrValue(b, i) + "]";
    }
    int children = kivGetXMLTagSubTagCount(a);
    if (children != kivGetXMLTagSubTagCount(b)) return where + "child count";
    for (int i = 0; i < children; ++i)
      stack.emplace_back(kivGetXMLTagSubTag(a, i, 0),
                         kivGetXMLTagSubTag(b, i, 0));
  }
  return "";
}

// write(t) parses back to t, and writing that gives the same text again.
void ExpectRoundTrip(XMLTag* tree, const std::string& origin) {
  const std::string first = kivXMLToString(tree);
  XMLTag* back = kivXMLFromString(first.c_str());
  ASSERT_NE(back, nullptr) << origin << "\nwritten: " << first;
  EXPECT_EQ(Difference(tree, back), "") << origin << "\nwritten: " << first;
  EXPECT_EQ(kivXMLToString(back), first) << origin;
  kivDeleteXMLTag(back);
}

const std::vector<std::string> kNames = {
    "a", "b", "p:c", "_d", "e.f-g", "\xC3\xA9l", "x1", "\xE4\xB8\xAD"};
const std::vector<std::string> kAttrNames = {"k",        "p:q", "xmlns:p", "z",
                                             "\xC3\xA9", "_1",  "a-b"};
// Bytes and sequences that need care on the way out and back in.
const std::vector<std::string> kAwkward = {
    "&",        "'",        "\"",           "<",
    ">",        "\t",       "\n",           "\r",
    " ",        "x",        "]]>",          "&amp;",
    "&#10;",    "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
    "\xC2\xA0", "  ",       "y z"};

std::string AwkwardText(Rng& rng, int pieces) {
  std::string text;
  for (int i = 0; i < pieces; ++i) text += Pick(rng, kAwkward);
  return text;
}

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Element text as the parser leaves it: nothing to trim at either end.
std::string Trimmed(std::string text) {
  std::size_t begin = 0;
  while (begin < text.size() && IsXmlSpace(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && IsXmlSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A random tree of the kind the parser builds: distinct attribute names,
// non-empty attribute values, trimmed text.
XMLTag* RandomTree(Rng& rng, int depth) {
  XMLTag* tag = kivCreateXMLTag(Pick(rng, kNames).c_str());
  std::vector<std::string> names = kAttrNames;
  std::shuffle(names.begin(), names.end(), rng);
  int attrs = Below(rng, 4);
  for (int i = 0; i < attrs; ++i) {
    std::string value = AwkwardText(rng, 1 + Below(rng, 5));
    kivAddXMLTagAttr(tag, names[i].c_str(), value.c_str());
  }
  if (Below(rng, 3) != 0)
    kivSetXMLTagValue(tag, Trimmed(AwkwardText(rng, Below(rng, 8))).c_str());
  int children = depth > 0 ? Below(rng, 4) : 0;
  for (int i = 0; i < children; ++i)
    kivAddXMLTagSubTag(tag, -1, RandomTree(rng, depth - 1));
  return tag;
}

TEST(WriteRoundTrip, GeneratedTrees) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Rng rng(seed);
    XMLTag* tree = RandomTree(rng, 1 + Below(rng, 5));
    ExpectRoundTrip(
        tree, "seed " + std::to_string(seed) + ": " + kivtest::Describe(tree));
    kivDeleteXMLTag(tree);
  }
}

// Every element of a tree writes in place what a detached copy of it writes:
// the walk stops at the element it was asked about, whatever lies above,
// and closes each element after its last child, however the children are
// nested (chains of only children, last children with children of their
// own, leaves between them).
TEST(WriteRoundTrip, EveryElementWritesItsOwnSubtree) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    Rng rng(seed);
    XMLTag* tree = RandomTree(rng, 2 + Below(rng, 5));
    std::vector<XMLTag*> stack{tree};
    while (!stack.empty()) {
      XMLTag* tag = stack.back();
      stack.pop_back();
      XMLTag* copy = kivCloneXMLTag(tag);
      ASSERT_NE(copy, nullptr);
      const std::string alone = kivXMLToString(copy);
      EXPECT_EQ(kivXMLToString(tag), alone)
          << "seed " << seed << ": " << kivtest::Describe(tag);
      kivDeleteXMLTag(copy);
      for (int i = 0; i < kivGetXMLTagSubTagCount(tag); ++i)
        stack.push_back(kivGetXMLTagSubTag(tag, i, 0));
    }
    ExpectRoundTrip(tree, "seed " + std::to_string(seed));
    kivDeleteXMLTag(tree);
  }
}

const std::vector<std::string> kAttrPieces = {
    "x",        " ",      "\t",     "\n",   "\r\n",  "&amp;", "&lt;",
    "&gt;",     "&quot;", "&apos;", "&#9;", "&#10;", "&#13;", "&#x20AC;",
    "\xC3\xA9", "'",      "\"",     "&e;",  "]]>",   ">"};
const std::vector<std::string> kContentPieces = {"text",
                                                 " ",
                                                 "\n  ",
                                                 "\r\n",
                                                 "\t",
                                                 "&amp;",
                                                 "&lt;",
                                                 "&gt;",
                                                 "&#13;",
                                                 "&#32;",
                                                 "&#xA0;",
                                                 "\xC2\xA0",
                                                 "'",
                                                 "\"",
                                                 "<!-- c -->",
                                                 "<?pi x?>",
                                                 "<![CDATA[ <&> ]]>",
                                                 "<![CDATA[]]>",
                                                 "]",
                                                 "&e;",
                                                 "&m;",
                                                 "\xE2\x82\xAC",
                                                 "a\rb",
                                                 "]]&gt;"};

// Random well-formed documents with everything the parser must see through:
// references, entities, CDATA, comments, processing instructions, line ends,
// white space between tags, empty attributes.
class DocumentWriter {
 public:
  explicit DocumentWriter(Rng& rng) : rng_(rng) {}

  std::string Document() {
    std::string doc;
    if (Below(rng_, 2) != 0)
      doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    doc +=
        "<!DOCTYPE r [<!ENTITY e \"ent &amp; more\">"
        "<!ENTITY m \"<m k='&#38;#60;'>in</m>\">]>\n";
    if (Below(rng_, 2) != 0) doc += "<!-- before -->\n";
    Element(doc, 1 + Below(rng_, 5));
    if (Below(rng_, 2) != 0) doc += "\n<?after x?>\n";
    return doc;
  }

 private:
  void Element(std::string& doc, int depth) {
    const std::string name = Pick(rng_, kNames);
    doc += "<" + name;
    std::vector<std::string> names = kAttrNames;
    std::shuffle(names.begin(), names.end(), rng_);
    int attrs = Below(rng_, 4);
    for (int i = 0; i < attrs; ++i) {
      bool apostrophes = Below(rng_, 2) != 0;
      doc += Pick(rng_, std::vector<std::string>{" ", "\n  ", "\t"});
      doc += names[i] + "=" + (apostrophes ? "'" : "\"");
      int pieces = Below(rng_, 5);
      for (int p = 0; p < pieces; ++p) {
        std::string piece = Pick(rng_, kAttrPieces);
        if (piece == (apostrophes ? "'" : "\""))
          piece = apostrophes ? "&#39;" : "&#34;";
        doc += piece;
      }
      doc += apostrophes ? "'" : "\"";
    }
    if (depth == 0 || Below(rng_, 4) == 0) {
      doc += "/>";
      return;
    }
    doc += ">";
    int items = Below(rng_, 7);
    for (int i = 0; i < items; ++i) {
      if (Below(rng_, 3) == 0)
        Element(doc, depth - 1);
      else
        doc += Pick(rng_, kContentPieces);
    }
    doc += "</" + name + ">";
  }

  Rng& rng_;
};

TEST(WriteRoundTrip, GeneratedDocuments) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Rng rng(seed);
    const std::string doc = DocumentWriter(rng).Document();
    XMLTag* tree = kivXMLFromString(doc.c_str());
    ASSERT_NE(tree, nullptr) << "seed " << seed << ": " << doc;
    ExpectRoundTrip(tree, "seed " + std::to_string(seed) + ": " + doc);

    // The same document fed in random pieces gives the same tree.
    XMLParser* parser = kivCreateXMLParser();
    int answers = 1;
    for (std::size_t at = 0; at < doc.size();) {
      std::size_t size = 1 + Below(rng, 40);
      if (size > doc.size() - at) size = doc.size() - at;
      answers &= kivParserXMLBuffer(parser, doc.data() + at,
                                    static_cast<int>(size), 0);
      at += size;
    }
    answers &= kivParserXMLBuffer(parser, "", 0, 1);
    XMLTag* fed = kivGetParserXML(parser, 1);
    kivDeleteXMLParser(parser);
    EXPECT_EQ(answers, 1) << "seed " << seed;
    EXPECT_EQ(Difference(tree, fed), "") << "seed " << seed << ": " << doc;
    kivDeleteXMLTag(fed);
    kivDeleteXMLTag(tree);
  }
}

}  // namespace
