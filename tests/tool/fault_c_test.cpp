// The C interface of the fault library (kivxml_fault.h) as a program links
// it: its answers, its arguments, and that it refuses what the library
// refuses.
#include "kivxml_fault.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kivxml.h"

namespace {

// One row of the table: a document and the answer the locator must give for it. The line, column
// and reason are compared only when the result is 1.
struct Case {
  const char* what;
  std::string doc;
  int result;
  int line;
  int column;
  const char* reason;
};

// Must stay defined above the table and unchanged, since rows hold the pointer from its c_str().
const std::string kDropped =
    "reference to entity 'u' would be dropped: no declaration of it is read";

// Lines and columns count from 1. A mismatched closing tag is placed at its name: in "  <b></c>"
// the tag starts at column 6 and the c is column 8. An entity in text is placed at its ampersand,
// as in "<a>x&u;</a>" at column 5, but one in an attribute at the start of the element's tag,
// hence column 2 for " <b c=". Without a DOCTYPE the same reference is an undefined entity; with
// an external DTD named it is one that would be dropped.
const Case kCases[] = {
    {"well-formed", "<a x=\"1\"><b>t</b></a>", 0, 0, 0, ""},
    {"declared entity", "<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>", 0, 0, 0,
     ""},
    {"mismatched tag", "<a>\n  <b></c>\n</a>", 1, 2, 8, "mismatched tag"},
    {"empty", "", 1, 1, 1, "no element found"},
    {"unclosed", "<a>\n<b/>\n", 1, 3, 1, "no element found"},
    {"second root", "<a/>\n<b/>", 1, 2, 1, "junk after document element"},
    {"undefined entity", "<a>&u;</a>", 1, 1, 4, "undefined entity"},
    {"dropped in text", "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a>x&u;</a>", 1, 2, 5,
     kDropped.c_str()},
    {"dropped in an attribute",
     "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a>\n <b c=\"&amp;&u;\"/></a>", 1, 3, 2,
     kDropped.c_str()},
    {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a>&e;</a>",
     1, 1, 45,
     "reference to external entity 'e' would be dropped: external entities "
     "are never read"},
};

// Joins the three outputs so that one comparison covers them and a failure prints the whole place.
std::string Place(int line, int column, const char* reason) {
  return std::to_string(line) + ":" + std::to_string(column) + ": " + reason;
}

TEST(FaultC, AnswersAndMatchesTheLibrary) {
  for (const Case& c : kCases) {
    // Values no answer can produce, so that an output left alone can be told from one that was
    // written.
    int line = -7, column = -7;
    char reason[160] = "untouched";
    int result = kivLocateXMLFault(c.doc.data(), c.doc.size(), &line, &column,
                                   reason, sizeof reason);
    ASSERT_EQ(result, c.result) << c.what;
    if (result == 1) {
      EXPECT_EQ(Place(line, column, reason), Place(c.line, c.column, c.reason))
          << c.what;
    } else {
      // Well-formed: nothing written.
      EXPECT_EQ(line, -7) << c.what;
      EXPECT_STREQ(reason, "untouched") << c.what;
    }
    XMLTag* tree = kivXMLFromString(c.doc.c_str());
    // Both libraries must agree: the parser returns no tree exactly for the rows where the locator
    // reports a fault.
    EXPECT_EQ(tree == nullptr, result == 1) << c.what;
    kivDeleteXMLTag(tree);
  }
}

TEST(FaultC, OutputsMayBeLeftOutAndTheReasonIsCut) {
  const std::string doc = "<a></b>";
  // A null buffer with a nonzero size still counts as no buffer, and the result does not depend on
  // any output being asked for.
  EXPECT_EQ(
      kivLocateXMLFault(doc.data(), doc.size(), nullptr, nullptr, nullptr, 99),
      1);
  int column = 0;
  EXPECT_EQ(
      kivLocateXMLFault(doc.data(), doc.size(), nullptr, &column, nullptr, 0),
      1);
  // The b of "</b>" in "<a></b>".
  EXPECT_EQ(column, 6);
  // "mismatched tag" cut to the room given, the NUL included; no room
  // writes nothing.
  struct Cut {
    std::size_t size;
    const char* kept;
  };
  // The size counts the NUL: 4 keeps three characters, and 15 is the first that holds all 14 of
  // the message.
  for (const Cut& cut : {Cut{1, ""}, Cut{4, "mis"}, Cut{15, "mismatched tag"},
                         Cut{16, "mismatched tag"}}) {
    char reason[32] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
    EXPECT_EQ(kivLocateXMLFault(doc.data(), doc.size(), nullptr, nullptr,
                                reason, cut.size),
              1);
    EXPECT_STREQ(reason, cut.kept) << cut.size;
    // The first byte past the room given must keep its filler; the 31 x's reach beyond the largest
    // size, 16.
    EXPECT_EQ(reason[cut.size], 'x') << cut.size;
  }
  char untouched[4] = "abc";
  // With size 0 not even a NUL may be stored.
  kivLocateXMLFault(doc.data(), doc.size(), nullptr, nullptr, untouched, 0);
  EXPECT_STREQ(untouched, "abc");
  // A cut never splits a UTF-8 sequence: the entity's name is two bytes.
  const std::string named = "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&\xC3\xA9;</a>";
  char reason[24];
  ASSERT_EQ(kivLocateXMLFault(named.data(), named.size(), nullptr, nullptr,
                              reason, sizeof reason),
            1);
  // "reference to entity '" is 21 bytes; the name's first byte would be
  // the 22nd, its second the 23rd, and then the NUL.
  EXPECT_STREQ(reason, "reference to entity '\xC3\xA9");
  // One byte less leaves 22 for text: the 21 of the prefix and half of the name's character, so
  // that half is dropped too.
  ASSERT_EQ(kivLocateXMLFault(named.data(), named.size(), nullptr, nullptr,
                              reason, 23),
            1);
  EXPECT_STREQ(reason, "reference to entity '");
}

TEST(FaultC, TextIsItsLengthNotItsNul) {
  const char doc[] = "<a>x</a>\0<b>";
  // The NUL and what follows are part of the document.
  EXPECT_EQ(
      kivLocateXMLFault(doc, sizeof doc - 1, nullptr, nullptr, nullptr, 0), 1);
  // Up to the NUL, as kivXMLFromString reads it.
  EXPECT_EQ(kivLocateXMLFault(doc, 8, nullptr, nullptr, nullptr, 0), 0);
  // A length that stops early cuts the document.
  int line = 0, column = 0;
  // Five bytes are "<a>x<", and the fault is at the unfinished tag's bracket, column 5.
  EXPECT_EQ(kivLocateXMLFault(doc, 5, &line, &column, nullptr, 0), 1);
  EXPECT_EQ(column, 5);
}

TEST(FaultC, BadArgumentsAndUnreadableFiles) {
  int line = 9, column = 9;
  char reason[64];
  EXPECT_EQ(
      kivLocateXMLFault(nullptr, 3, &line, &column, reason, sizeof reason), -1);
  EXPECT_EQ(Place(line, column, reason), "0:0: bad argument");
  // Set away from zero again, so that the zeros checked next must come from the second call.
  line = column = 9;
  EXPECT_EQ(
      kivLocateXMLFaultInFile(nullptr, &line, &column, reason, sizeof reason),
      -1);
  EXPECT_EQ(Place(line, column, reason), "0:0: bad argument");
  const std::string missing = std::string(KIVXML_TOOL_DATA) + "/missing.xml";
  EXPECT_EQ(kivLocateXMLFaultInFile(missing.c_str(), &line, &column, reason,
                                    sizeof reason),
            -1);
  EXPECT_EQ(Place(line, column, reason), "0:0: No such file or directory");
#if !defined(_WIN32)
  // On POSIX systems a directory can be opened for reading and only the read fails, with EISDIR;
  // Windows reports it differently.
  EXPECT_EQ(kivLocateXMLFaultInFile(KIVXML_TOOL_DATA, &line, &column, reason,
                                    sizeof reason),
            -1);
  EXPECT_STREQ(reason, "Is a directory");
#endif
}

TEST(FaultC, FilesInSeveralPiecesAsText) {
  // Faults in the first piece, across the 64 KiB boundary and far past it,
  // and the entity rule's limit from a file of the tool's data.
  std::string items;
  for (int i = 0; i < 9000; ++i) items += "<i>abc</i>\n";  // 99 KB
  struct File {
    const char* what;
    std::string doc;
    // Expected answer in the form Place gives; empty means well-formed.
    const char* place;
  };
  const File files[] = {
      {"good", "<r>\n" + items + "</r>\n", ""},
      {"late fault", "<r>\n" + items + "<i>abc</j>\n</r>\n",
       "9002:9: mismatched tag"},
      {"early fault", "<r><i></r>\n" + items + "</r>\n", "1:9: mismatched tag"},
  };
  const std::string path = testing::TempDir() + "kivxml_fault_c_test.xml";
  for (const File& f : files) {
    // Binary mode keeps Windows from turning each newline into two bytes, so the file holds
    // exactly the bytes later passed as text. It also empties what the previous round left.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(f.doc.data(), 1, f.doc.size(), file);
    std::fclose(file);
    int line = 0, column = 0;
    char reason[64];
    int fromFile = kivLocateXMLFaultInFile(path.c_str(), &line, &column, reason,
                                           sizeof reason);
    // The reason buffer starts uninitialised, so it is read only after a fault has filled it.
    std::string place = fromFile == 1 ? Place(line, column, reason) : "";
    EXPECT_EQ(fromFile, *f.place != '\0' ? 1 : 0) << f.what;
    EXPECT_EQ(place, f.place) << f.what;
    // The same bytes from memory, in one call, must give the same result and place as the file.
    int fromText = kivLocateXMLFault(f.doc.data(), f.doc.size(), &line, &column,
                                     reason, sizeof reason);
    EXPECT_EQ(fromText, fromFile) << f.what;
    if (fromText == 1) {
      EXPECT_EQ(Place(line, column, reason), place) << f.what;
    }
  }
  std::remove(path.c_str());
  int line = 0, column = 0;
  // Larger than the 64 bytes used above, since the message expected here is 68 characters long and
  // would be cut.
  char reason[128];
  const std::string laughs = std::string(KIVXML_TOOL_DATA) + "/laughs.xml";
  ASSERT_EQ(kivLocateXMLFaultInFile(laughs.c_str(), &line, &column, reason,
                                    sizeof reason),
            1);
  EXPECT_EQ(Place(line, column, reason),
            "14:7: limit on input amplification factor (from DTD and "
            "entities) breached");
}

}  // namespace
