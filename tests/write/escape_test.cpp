// Escaping on the way out. Attribute values: & ' " < > as entities, tab, line
// feed and carriage return as character references. Element text: & < > as
// entities, carriage return as a reference, quotes raw. Every other byte,
// UTF-8 and control bytes included, is written as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivxml.h"

namespace {

struct Case {
  std::string stored;
  std::string written;
};

std::string WithAttr(const std::string& value) {
  XMLTag* a = kivCreateXMLTag("a");
  EXPECT_EQ(kivSetXMLTagAttr(a, "x", value.c_str()), 1);
  std::string text = kivXMLToString(a);
  kivDeleteXMLTag(a);
  return text;
}

std::string WithValue(const std::string& value) {
  XMLTag* a = kivCreateXMLTag("a");
  EXPECT_EQ(kivSetXMLTagValue(a, value.c_str()), 1);
  std::string text = kivXMLToString(a);
  kivDeleteXMLTag(a);
  return text;
}

TEST(WriteEscape, AttributeValues) {
  const std::vector<Case> cases = {
      {"&'\"<>", "&amp;&apos;&quot;&lt;&gt;"},
      {"&amp;", "&amp;amp;"},
      {"&#10;", "&amp;#10;"},
      {"\t\n\r", "&#9;&#10;&#13;"},
      {"a\tb\nc\rd\r\n", "a&#9;b&#10;c&#13;d&#13;&#10;"},
      {" x  y ", " x  y "},
      {"\xC3\xA9\xE2\x82\xAC\x80\xFF", "\xC3\xA9\xE2\x82\xAC\x80\xFF"},
      {"\x01\x0B\x0C\x1F\x7F", "\x01\x0B\x0C\x1F\x7F"},
      {"]]>", "]]&gt;"},
      {"plain", "plain"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithAttr(c.stored), "<a x=\"" + c.written + "\"/>")
        << "value: " << c.stored;
}

TEST(WriteEscape, ElementText) {
  const std::vector<Case> cases = {
      {"&<>", "&amp;&lt;&gt;"},
      {"1 < 2", "1 &lt; 2"},
      {"'\"", "'\""},
      {"&amp;", "&amp;amp;"},
      {"\r", "&#13;"},
      {"a\r\nb", "a&#13;\nb"},
      {"\t\n", "\t\n"},
      {"]]>", "]]&gt;"},
      {"\xC3\xA9\x80\xFF", "\xC3\xA9\x80\xFF"},
      {"\x01\x7F", "\x01\x7F"},
      {"<b>not markup</b>", "&lt;b&gt;not markup&lt;/b&gt;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithValue(c.stored), "<a>" + c.written + "</a>")
        << "value: " << c.stored;
}

// Escaped text reads back as the value that was stored.
TEST(WriteEscape, ReadsBack) {
  const std::string awkward = "x&'\"<>\t\n\r\xC3\xA9]]>&amp;y";
  XMLTag* a = kivCreateXMLTag("a");
  ASSERT_EQ(kivSetXMLTagAttr(a, "k", awkward.c_str()), 1);
  ASSERT_EQ(kivSetXMLTagValue(a, awkward.c_str()), 1);
  XMLTag* back = kivXMLFromString(kivXMLToString(a));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(kivGetXMLTagAttr(back, "k")), awkward);
  EXPECT_EQ(std::string(kivGetXMLTagValue(back)), awkward);
  kivDeleteXMLTag(back);
  kivDeleteXMLTag(a);
}

}  // namespace
