// The XML text the layer writes (Xml, Write, WriteFile): the library's own
// text for an untouched tree, and the tree as it is after an edit below the
// element, where the kept text of kivXMLToString (CachedXml) is stale.
#include "kivxml.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

using kivxml::Element;
using kivxml::Tree;

std::string TempPath() {
  return ::testing::TempDir() + "kivxml-cxx-write-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() +
         ".xml";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What each of the three writes gives for e.
struct Written {
  std::string xml, stream, file;
};
Written WriteAllWays(Element e) {
  Written w;
  w.xml = e.Xml();
  std::ostringstream out;
  EXPECT_TRUE(e.Write(out));
  w.stream = out.str();
  const std::string path = TempPath();
  EXPECT_TRUE(e.WriteFile(path));
  w.file = ReadFile(path);
  std::remove(path.c_str());
  return w;
}

std::string Nested(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<d i=\"" + std::to_string(i) + "\">";
  text += "leaf";
  for (int i = 0; i < depth; ++i) text += "</d>";
  return text;
}

// Untouched trees: the three writes give exactly the library's own text,
// escapes included, for every shape the writer has a case for.
TEST(CxxLayerWrite, UntouchedTreesGiveTheLibrarysText) {
  const std::string big(40000, 'x');  // longer than the layer's out buffer
  const std::string cases[] = {
      "<a/>",
      "<a>text</a>",
      "<a x=\"1\" y=\"two\"/>",
      "<a><b/><c>v</c><d><e/></d></a>",
      "<a>v<b/>tail</a>",  // a value and children
      // Every byte either escaping replaces, in text and in attributes.
      "<a q=\"&amp;&lt;&gt;&apos;&quot;&#9;&#10;&#13;'x'\">"
      "&amp;&lt;&gt;'\"&#13;\t\n</a>",
      "<a v=\"caf\xc3\xa9 \xe2\x82\xac\">\xf0\x9f\x98\x80</a>",  // UTF-8 as is
      "<p:a xmlns:p=\"urn:p\" p:k=\"1\"><p:b/></p:a>",
      "<a v=\"" + big + "\">" + big + "&amp;" + big + "</a>",
      Nested(200),  // deeper than the walk's fixed positions
      "<w>" +
          [] {
            std::string many;
            for (int i = 0; i < 3000; ++i)
              many += "<c n=\"" + std::to_string(i) + "\"/>";
            return many;
          }() +
          "</w>",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    Tree doc = Tree::Parse(text);
    ASSERT_TRUE(doc);
    const std::string library(doc.Root().CachedXml());
    ASSERT_FALSE(library.empty());
    Written w = WriteAllWays(doc.Root());
    EXPECT_EQ(w.xml, library);
    EXPECT_EQ(w.stream, library);
    EXPECT_EQ(w.file, library);
    // A subtree alone, up to its own end tag.
    if (Element first = doc.Root().FirstChild()) {
      EXPECT_EQ(first.Xml(), std::string(first.CachedXml()));
    }
  }
}

// Strings set through the calls, with bytes no parsed document holds as
// they are (a carriage return, a tab in an attribute).
TEST(CxxLayerWrite, EditedStringsEscapeAsTheLibraryDoes) {
  Tree doc = Tree::Create("a");
  ASSERT_TRUE(doc);
  Element a = doc.Root();
  ASSERT_TRUE(a.SetAttr("k", "\t\r\n<&>\"'"));
  ASSERT_TRUE(a.SetValue("\t\r\n<&>\"'"));
  ASSERT_TRUE(a.AppendChild("b"));
  EXPECT_EQ(a.Xml(), std::string(a.CachedXml()));
  EXPECT_EQ(a.Xml(),
            "<a k=\"&#9;&#13;&#10;&lt;&amp;&gt;&quot;&apos;\">"
            "\t&#13;\n&lt;&amp;&gt;\"'<b/></a>");
}

// Each edit below the root, after the root's text was kept: the kept text
// stays as it was, and every write shows the edit.
TEST(CxxLayerWrite, EditsBelowTheElementShowInEveryWrite) {
  const char* kDoc = "<r><c k=\"old\"><g>v</g></c><d/></r>";
  const struct {
    const char* what;
    std::function<bool(Element r)> edit;
    const char* after;
  } cases[] = {
      {"a child's attribute",
       [](Element r) { return r.FirstChild("c").SetAttr("k", "new"); },
       "<r><c k=\"new\"><g>v</g></c><d/></r>"},
      {"a grandchild's value",
       [](Element r) { return r.Find("c/g").SetValue(7); },
       "<r><c k=\"old\"><g>7</g></c><d/></r>"},
      {"a child added below a child",
       [](Element r) { return bool(r.FirstChild("d").AppendChild("n")); },
       "<r><c k=\"old\"><g>v</g></c><d><n/></d></r>"},
      {"a grandchild removed",
       [](Element r) {
         Element c = r.FirstChild("c");
         return c.RemoveChild(c.FirstChild("g"));
       },
       "<r><c k=\"old\"/><d/></r>"},
      {"an attribute removed below",
       [](Element r) { return r.FirstChild("c").RemoveAttr("k"); },
       "<r><c><g>v</g></c><d/></r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree doc = Tree::Parse(kDoc);
    ASSERT_TRUE(doc);
    Element r = doc.Root();
    ASSERT_EQ(r.CachedXml(), kDoc);  // the text is kept in the root now
    ASSERT_TRUE(c.edit(r));
    EXPECT_EQ(r.CachedXml(), kDoc);  // kivXMLToString's rule
    Written w = WriteAllWays(r);
    EXPECT_EQ(w.xml, c.after);
    EXPECT_EQ(w.stream, c.after);
    EXPECT_EQ(w.file, c.after);
  }
}

// A stream buffer that takes `room` bytes and then refuses.
class ShortBuffer : public std::streambuf {
 public:
  explicit ShortBuffer(std::size_t room) : room_(room) {}
  std::string taken;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::size_t take = std::min<std::size_t>(room_, std::size_t(n));
    taken.append(s, take);
    room_ -= take;
    return std::streamsize(take);
  }
  int_type overflow(int_type c) override {
    if (room_ == 0 || traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::eof();
    taken += traits_type::to_char_type(c);
    --room_;
    return c;
  }

 private:
  std::size_t room_;
};

TEST(CxxLayerWrite, AFailingSinkFailsTheWrite) {
  std::string text = "<w>";
  for (int i = 0; i < 5000; ++i) text += "<item>value</item>";
  text += "</w>";
  Tree doc = Tree::Parse(text);
  ASSERT_TRUE(doc);
  ShortBuffer buffer(20000);  // more than one piece, less than the text
  std::ostream out(&buffer);
  EXPECT_FALSE(doc.Root().Write(out));
  EXPECT_EQ(buffer.taken, text.substr(0, buffer.taken.size()));
  EXPECT_FALSE(
      doc.Root().WriteFile(::testing::TempDir() + "no-such-folder/kivxml.xml"));
#if defined(__linux__)
  EXPECT_FALSE(doc.Root().WriteFile("/dev/full"));  // every write fails
#endif
}

}  // namespace
