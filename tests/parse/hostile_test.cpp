// Hostile documents: entity amplification is refused by libexpat's own
// protection, external entities are never loaded, and a reference to one
// in content is refused rather than dropped.
#include <gtest/gtest.h>

#include <string>

#include "feed.h"

namespace {

using kivtest::Chunks;
using kivtest::FeedPieces;
using kivtest::ParseWhole;

// Ten levels of ten references each: 10^9 copies of "lol".
std::string Laughs(const std::string& use) {
  std::string doc = "<!DOCTYPE l [<!ENTITY l0 \"lol\">";
  for (int level = 1; level <= 9; ++level) {
    doc += "<!ENTITY l" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) doc += "&l" + std::to_string(level - 1) + ";";
    doc += "\">";
  }
  return doc + "]>" + use;
}

TEST(ParseHostile, EntityAmplificationRefused) {
  for (const std::string& doc :
       {Laughs("<l>&l9;</l>"), Laughs("<l a=\"&l9;\"/>"),
        Laughs("<l><m>&l8;</m><m>&l8;</m><m>&l9;</m></l>")}) {
    EXPECT_EQ(ParseWhole(doc), "null");
    EXPECT_EQ(kivtest::CheckRefused(FeedPieces(Chunks(doc, 64))), "");
  }
}

// One large entity used many times: a gigabyte of text from a small input.
TEST(ParseHostile, QuadraticBlowupRefused) {
  std::string doc =
      "<!DOCTYPE q [<!ENTITY x \"" + std::string(10000, 'x') + "\">]><q>";
  for (int i = 0; i < 100000; ++i) doc += "&x;";
  doc += "</q>";
  EXPECT_EQ(ParseWhole(doc), "null");
}

// Amplification within the defaults is fine.
TEST(ParseHostile, ModestEntityUseAccepted) {
  std::string doc = Laughs("<l>&l2;</l>");
  std::string lols;
  for (int i = 0; i < 100; ++i) lols += "lol";
  EXPECT_EQ(ParseWhole(doc), "l\"" + lols + "\"");
}

struct External {
  const char* what;
  std::string doc;
  std::string tree;  // "null" when the document is refused
};

TEST(ParseHostile, ExternalEntitiesNotLoaded) {
  const External cases[] = {
      {"external subset", "<!DOCTYPE a SYSTEM \"/etc/passwd\"><a>x</a>",
       "a\"x\""},
      {"public external subset",
       "<!DOCTYPE a PUBLIC \"-//X//Y//EN\" \"/etc/passwd\"><a/>", "a"},
      {"system entity in text",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a>[&e;]</a>",
       "null"},
      {"public entity in text",
       "<!DOCTYPE a [<!ENTITY e PUBLIC \"-//X//Y//EN\" "
       "\"file:///etc/passwd\">]><a>&e;<b/></a>",
       "null"},
      {"parameter entity",
       "<!DOCTYPE a [<!ENTITY % p SYSTEM \"/etc/passwd\"> %p;]><a>x</a>",
       "a\"x\""},
      {"system entity in an attribute",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"/etc/passwd\">]><a x=\"&e;\"/>",
       "null"},
  };
  for (const External& c : cases) {
    std::string tree = ParseWhole(c.doc);
    EXPECT_EQ(tree, c.tree) << c.what;
    EXPECT_EQ(tree.find("root"), std::string::npos) << c.what;
    kivtest::FeedResult fed = FeedPieces(Chunks(c.doc, 3));
    EXPECT_EQ(fed.tree, c.tree) << c.what << ", in pieces";
  }
}

}  // namespace
