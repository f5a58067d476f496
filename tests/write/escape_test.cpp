// Escaping on the way out. Attribute values: & ' " < > as entities, tab, line
// feed and carriage return as character references. Element text: & < > as
// entities, carriage return as a reference, quotes raw. Every other byte,
// UTF-8 and control bytes included, is written as it is.
#include <gtest/gtest.h>

#include <cstdio>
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

// Every byte value that matters, at every position of strings of 0 to 40
// bytes: on either side of each 4-, 8- and 16-byte boundary, where the
// writer's searches change blocks, in short strings (kept inline) and long
// ones (on the heap), alone, in pairs and in runs.
struct ByteCase {
  unsigned char byte;
  const char* inAttribute;  // as written in an attribute value
  const char* inText;       // as written in element text
};
const std::vector<ByteCase> kBytes = {
    {'&', "&amp;", "&amp;"}, {'<', "&lt;", "&lt;"},    {'>', "&gt;", "&gt;"},
    {'"', "&quot;", "\""},   {'\'', "&apos;", "'"},    {'\t', "&#9;", "\t"},
    {'\n', "&#10;", "\n"},   {'\r', "&#13;", "&#13;"}, {'a', "a", "a"},
    {' ', " ", " "},         {'=', "=", "="},          {'%', "%", "%"},
    {'(', "(", "("},         {'?', "?", "?"},          {';', ";", ";"},
    {'#', "#", "#"},         {0x01, "\x01", "\x01"},   {0x0B, "\x0B", "\x0B"},
    {0x0C, "\x0C", "\x0C"},  {0x0E, "\x0E", "\x0E"},   {0x1F, "\x1F", "\x1F"},
    {0x7F, "\x7F", "\x7F"},  {0x80, "\x80", "\x80"},   {0xA6, "\xA6", "\xA6"},
    {0xBC, "\xBC", "\xBC"},  {0xBE, "\xBE", "\xBE"},   {0xFF, "\xFF", "\xFF"},
};

std::string Written(const std::string& stored, bool attribute) {
  std::string out;
  for (char c : stored) {
    const ByteCase* found = nullptr;
    for (const ByteCase& b : kBytes) {
      if (b.byte == static_cast<unsigned char>(c)) found = &b;
    }
    if (found == nullptr) {
      out += c;
    } else {
      out += attribute ? found->inAttribute : found->inText;
    }
  }
  return out;
}

void ExpectWritten(const std::string& stored) {
  ASSERT_EQ(WithAttr(stored), "<a x=\"" + Written(stored, true) + "\"/>");
  ASSERT_EQ(WithValue(stored), "<a>" + Written(stored, false) + "</a>");
}

TEST(WriteEscape, EveryByteAtEveryPosition) {
  // Length 0: no attribute is stored empty, and an element with an empty
  // value takes the short form (WriteForm).
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string filler(length, 'x');
    for (const ByteCase& b : kBytes) {
      const char c = static_cast<char>(b.byte);
      char trace[80];
      std::snprintf(trace, sizeof trace, "length %zu, byte 0x%02X", length,
                    b.byte);
      SCOPED_TRACE(trace);
      ASSERT_NO_FATAL_FAILURE(ExpectWritten(std::string(length, c)));
      for (std::size_t at = 0; at < length; ++at) {
        std::string one = filler;
        one[at] = c;
        ASSERT_NO_FATAL_FAILURE(ExpectWritten(one)) << "at " << at;
        if (at + 1 < length) {
          std::string two = one;
          two[at + 1] = '&';
          ASSERT_NO_FATAL_FAILURE(ExpectWritten(two)) << "at " << at;
          std::string ends = one;
          ends[length - 1] = '<';
          ASSERT_NO_FATAL_FAILURE(ExpectWritten(ends)) << "at " << at;
        }
      }
    }
  }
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
