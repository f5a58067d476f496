// Our patches to the pinned libexpat (cmake/expat-patches/) whose fault the
// library's own calls never reach, proven on libexpat directly: each case
// fails on the pinned source without its patch. Built only with the pinned
// libexpat (tests.cmake).
#include <expat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct ParserDeleter {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// 0002: XML_ParseBuffer must not parse more bytes than XML_GetBuffer made
// room for; reading them runs past the end of libexpat's buffer.
TEST(ExpatPatches, ParseBufferRefusesALengthBeyondTheBuffer) {
  Parser p(XML_ParserCreate(nullptr));
  ASSERT_TRUE(p);
  void* buffer = XML_GetBuffer(p.get(), 16);
  ASSERT_NE(buffer, nullptr);
  std::memcpy(buffer, "<r>", 3);
  // Far more than any buffer libexpat allocates for a 16-byte request.
  // Refused as a wrong argument, before a byte is read. Without the patch
  // libexpat takes the length and parses on from "<r>" into the rest of its
  // buffer, and stops at the byte after it as an invalid token: the test
  // tells the patch by the error it gets; nothing is read past the buffer,
  // so there is no over-read for the sanitizers to report.
  EXPECT_EQ(XML_ParseBuffer(p.get(), 1 << 20, 0), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(p.get()), XML_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(XML_GetCurrentByteIndex(p.get()), -1);

  // Exactly what was asked for still parses.
  Parser q(XML_ParserCreate(nullptr));
  const char doc[] = "<r>text</r>";
  buffer = XML_GetBuffer(q.get(), sizeof doc - 1);
  ASSERT_NE(buffer, nullptr);
  std::memcpy(buffer, doc, sizeof doc - 1);
  EXPECT_EQ(XML_ParseBuffer(q.get(), sizeof doc - 1, 1), XML_STATUS_OK);
}

// 0006: an entity whose replacement text would breach the amplification
// limit is refused before it is opened, so none of its content reaches a
// handler. Without the patch libexpat opens it, reports its elements one by
// one, and stops part way through.
TEST(ExpatPatches, ExpansionRefusedBeforeTheEntityOpens) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "<x/>";
  const std::string doc =
      "<!DOCTYPE r [<!ENTITY e '" + text + "'>]><r><y/>&e;</r>";
  Parser p(XML_ParserCreate(nullptr));
  ASSERT_TRUE(p);
  // The document's 460 bytes would expand to about 860: with the limit at
  // 1.5 times the input and active from the first byte, the one expansion
  // of e breaches it.
  ASSERT_TRUE(
      XML_SetBillionLaughsAttackProtectionActivationThreshold(p.get(), 0));
  ASSERT_TRUE(
      XML_SetBillionLaughsAttackProtectionMaximumAmplification(p.get(), 1.5f));
  int elements = 0;
  XML_SetUserData(p.get(), &elements);
  XML_SetStartElementHandler(p.get(),
                             [](void* data, const XML_Char*, const XML_Char**) {
                               ++*static_cast<int*>(data);
                             });
  EXPECT_EQ(XML_Parse(p.get(), doc.data(), static_cast<int>(doc.size()), 1),
            XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(p.get()), XML_ERROR_AMPLIFICATION_LIMIT_BREACH);
  // <r> and <y>, and nothing from inside e.
  EXPECT_EQ(elements, 2);

  // Below the limit the same document parses whole.
  Parser q(XML_ParserCreate(nullptr));
  ASSERT_TRUE(
      XML_SetBillionLaughsAttackProtectionActivationThreshold(q.get(), 0));
  ASSERT_TRUE(
      XML_SetBillionLaughsAttackProtectionMaximumAmplification(q.get(), 3.0f));
  elements = 0;
  XML_SetUserData(q.get(), &elements);
  XML_SetStartElementHandler(q.get(),
                             [](void* data, const XML_Char*, const XML_Char**) {
                               ++*static_cast<int*>(data);
                             });
  EXPECT_EQ(XML_Parse(q.get(), doc.data(), static_cast<int>(doc.size()), 1),
            XML_STATUS_OK);
  EXPECT_EQ(elements, 102);
}

}  // namespace
