// Hostile input: entity amplification must fail (libexpat's protection is on
// at its defaults), and external entities must never be loaded: a document
// that refers to a file leaves no trace of that file in the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include "kivxml.h"

namespace {

XMLTag* ParseInPieces(const std::string& doc, size_t piece) {
  XMLParser* p = kivCreateXMLParser();
  int ok = 1;
  for (size_t at = 0; at < doc.size() && ok; at += piece) {
    size_t n = std::min(piece, doc.size() - at);
    ok = kivParserXMLBuffer(p, doc.data() + at, static_cast<int>(n), 0);
  }
  if (ok) ok = kivParserXMLBuffer(p, "", 0, 1);
  XMLTag* t = kivGetParserXML(p, 1);
  kivDeleteXMLParser(p);
  EXPECT_EQ(ok != 0, t != nullptr);
  return t;
}

std::string BillionLaughs() {
  std::string doc = "<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
  for (int i = 1; i <= 10; ++i) {
    doc += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doc += "&lol" + std::to_string(i - 1) + ";";
    doc += "\">";
  }
  doc += "]><lolz>&lol10;</lolz>";
  return doc;
}

// One entity of 100 KiB referenced 50,000 times: a few hundred KiB of input
// that would expand to 5 GB.
std::string QuadraticBlowup(bool inAttribute) {
  std::string doc = "<!DOCTYPE kaboom [<!ENTITY a \"" +
                    std::string(100 * 1024, 'a') + "\">]>";
  std::string refs;
  for (int i = 0; i < 50000; ++i) refs += "&a;";
  if (inAttribute)
    doc += "<kaboom x=\"" + refs + "\"/>";
  else
    doc += "<kaboom>" + refs + "</kaboom>";
  return doc;
}

TEST(Hostile, EntityAmplificationFails) {
  const std::vector<std::pair<const char*, std::string>> docs = {
      {"billion laughs", BillionLaughs()},
      {"quadratic blowup in text", QuadraticBlowup(false)},
      {"quadratic blowup in an attribute", QuadraticBlowup(true)},
  };
  for (const auto& d : docs) {
    SCOPED_TRACE(d.first);
    EXPECT_EQ(kivXMLFromString(d.second.c_str()), nullptr);
    EXPECT_EQ(ParseInPieces(d.second, 4096), nullptr);
  }
}

std::vector<std::string> Documents(const std::string& path) {
  const std::string pub = "PUBLIC \"-//KIV//SECRET//EN\" \"" + path + "\"";
  const std::string sys = "SYSTEM \"" + path + "\"";
  const std::string url = "SYSTEM \"file://" + path + "\"";
  return {
      "<!DOCTYPE a " + sys + "><a/>",
      "<!DOCTYPE a " + pub + "><a/>",
      "<!DOCTYPE a " + sys + " [<!ENTITY i \"in\">]><a>&i;</a>",
      "<!DOCTYPE a [<!ENTITY e " + sys + ">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e " + pub + ">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e " + url + ">]><a>x&e;y</a>",
      "<!DOCTYPE a [<!ENTITY e " + sys + ">]><a x=\"&e;\"/>",
      "<!DOCTYPE a [<!ENTITY e " + sys + "><!ATTLIST a x CDATA \"&e;\">]><a/>",
      "<!DOCTYPE a [<!ENTITY e " + sys +
          "><!ENTITY f \"&e;\"><!ATTLIST a x CDATA \"&f;\">]><a>&f;</a>",
      "<!DOCTYPE a [<!ENTITY % p " + sys + "> %p;]><a/>",
      "<!DOCTYPE a [<!ENTITY % p " + pub + "> %p;]><a>&e;</a>",
  };
}

void ExpectNoTrace(const std::string& doc, const char* marker) {
  SCOPED_TRACE(doc);
  XMLTag* whole = kivXMLFromString(doc.c_str());
  XMLTag* pieces = ParseInPieces(doc, 7);
  for (XMLTag* t : {whole, pieces}) {
    if (t == nullptr) continue;
    const char* text = kivXMLToString(t);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).find(marker), std::string::npos) << text;
    kivDeleteXMLTag(t);
  }
}

#if !defined(_WIN32)
// A file with a marker that must never show up in a tree.
class ExternalEntity : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kivxml-secret-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    path_ = tmpl;
    const std::string content = "<s>" + std::string(kMarker) + "</s>";
    ASSERT_EQ(write(fd, content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    close(fd);
  }
  void TearDown() override { std::remove(path_.c_str()); }

  static constexpr const char* kMarker = "KIVXML-SECRET-MARKER";
  std::string path_;
};

TEST_F(ExternalEntity, NeverLoaded) {
#if defined(__linux__)
  // Any open of the file is reported, whatever the library would make of it.
  // Where inotify cannot be had, the content check below still stands.
  int in = inotify_init1(IN_NONBLOCK);
  if (in >= 0 &&
      inotify_add_watch(in, path_.c_str(), IN_OPEN | IN_ACCESS) < 0) {
    close(in);
    in = -1;
  }
#endif
  for (const std::string& doc : Documents(path_)) ExpectNoTrace(doc, kMarker);
#if defined(__linux__)
  if (in >= 0) {
    char buf[4096];
    EXPECT_LT(read(in, buf, sizeof buf), 0) << "the file was opened";
    close(in);
  }
#endif
}
#endif  // !_WIN32

TEST(Hostile, SystemFileNeverLoaded) {
  for (const std::string& doc : Documents("/etc/passwd"))
    ExpectNoTrace(doc, "root:");
}

}  // namespace
