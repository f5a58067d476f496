// Small subtrees kept from large trees, many of them: each holds little
// beyond its own size, so that thousands fit even the 2 GiB of a 32-bit
// process (the DLL), and a parse after they are all freed works.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivxml.h"

namespace {

// About 0.7 MB of records: its tree takes about 2 MiB, past any single
// block.
std::string LargeDocument() {
  std::string doc = "<records>";
  for (int i = 0; i < 8000; ++i) {
    const std::string n = std::to_string(i);
    doc += "<record id=\"" + n + "\" note=\"a note on record " + n +
           " that is long\"><name>short</name><text>a value longer than an " +
           "inline string " + n + "</text></record>";
  }
  return doc + "</records>";
}

// Where the address space is 2 GiB, 2,000 survivors that each held a large
// block would fill it; elsewhere fewer show the same and cost less.
constexpr int kSurvivors = sizeof(void*) == 4 ? 2000 : 200;

TEST(KeptSubtrees, ManySmallSurvivorsOfLargeTrees) {
  const std::string doc = LargeDocument();
  XMLTag* tree = kivXMLFromString(doc.c_str());
  ASSERT_NE(tree, nullptr);
  const int records = kivGetXMLTagSubTagCount(tree);
  // Each survivor is a record detached from a fresh copy of the whole tree
  // (copies are cheaper than parses and take frames the same way); the rest
  // of the copy is freed at once.
  std::vector<XMLTag*> kept;
  for (int i = 0; i < kSurvivors; ++i) {
    XMLTag* copy = kivCloneXMLTag(tree);
    ASSERT_NE(copy, nullptr) << "copy " << i;
    XMLTag* record = kivGetXMLTagSubTag(copy, (i * 7) % records, 1);
    ASSERT_NE(record, nullptr);
    kept.push_back(record);
    kivDeleteXMLTag(copy);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    const std::string id = std::to_string((i * 7) % records);
    ASSERT_EQ(kivGetXMLTagAttr(kept[i], "id"), id);
    ASSERT_EQ(kivGetXMLTagValue(kivGetXMLTagSubTag(kept[i], 1, 0)),
              "a value longer than an inline string " + id);
  }
  kivDeleteXMLTag(tree);
  // A parse while they live, and one after they are gone.
  XMLTag* again = kivXMLFromString(doc.c_str());
  ASSERT_NE(again, nullptr);
  kivDeleteXMLTag(again);
  for (XMLTag* record : kept) kivDeleteXMLTag(record);
  again = kivXMLFromString(doc.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(kivGetXMLTagSubTagCount(again), records);
  kivDeleteXMLTag(again);
}

}  // namespace
