// The name index of wide attribute lists, white-box: names made to collide
// under its fixed hash (every one of them has the same 32-bit hash: twelve
// pairs of six-letter blocks, each pair leading from one state of the hash
// to the same next one) cost what plain names cost. No entry lies further
// from its home than the bound, and every name is found where it is, built
// one entry at a time (as the element's appends do) or all at once (as the
// parse and the copy do).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree/attr_list.h"

namespace {

using kivxml::internal::AttrIndex;
using kivxml::internal::AttrList;

constexpr const char* kPairs[][2] = {
    {"orrydi", "mnvzfj"}, {"iunrui", "sqtpmw"}, {"ghcius", "mwgxfv"},
    {"szhiih", "iwtaes"}, {"nvskpl", "abgxtz"}, {"tzkclt", "cdvabl"},
    {"lcsvge", "jpylkp"}, {"xraoxz", "cydzos"}, {"xdexap", "qslngs"},
    {"shgdqg", "rupoou"}, {"jlycxs", "fmqhzg"}, {"vafqkg", "uitywh"},
};
constexpr size_t kNames = size_t{1} << 12;

std::vector<std::string> CraftedNames() {
  std::vector<std::string> names;
  for (size_t i = 0; i < kNames; ++i) {
    std::string name = "x";
    for (size_t k = 0; k < 12; ++k) name += kPairs[k][(i >> k) & 1];
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> PlainNames() {
  std::vector<std::string> names;
  for (size_t i = 0; i < kNames; ++i) names.push_back("n" + std::to_string(i));
  return names;
}

struct Built {
  AttrList list;
  AttrIndex* index = nullptr;
  ~Built() {
    AttrIndex::Destroy(index);
    list.Clear();
  }
};

// Fills `b` with `names` (each with the value "v"), indexed one by one or
// at the end.
void Build(Built& b, const std::vector<std::string>& names, bool oneByOne) {
  b.index = AttrIndex::Create(static_cast<uint32_t>(names.size()) + 1);
  ASSERT_NE(b.index, nullptr);
  for (const std::string& name : names) {
    ASSERT_TRUE(b.list.Add(name.c_str(), name.size(), "v", 1));
    if (oneByOne) b.index->Added(b.list, b.list.size() - 1);
  }
  if (!oneByOne) b.index->Rebuild(b.list);
}

TEST(AttrIndex, CraftedNamesStayWithinTheProbeBound) {
  const struct {
    const char* what;
    std::vector<std::string> names;
    bool keyed;  // the fixed hash was given up
  } cases[] = {
      {"crafted", CraftedNames(), true},
      {"plain", PlainNames(), false},
  };
  for (const auto& c : cases) {
    for (bool oneByOne : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (oneByOne ? ", one by one" : ""));
      Built b;
      Build(b, c.names, oneByOne);
      EXPECT_EQ(b.index->Keyed(), c.keyed);
      EXPECT_LE(b.index->LongestProbe(), AttrIndex::kLongestProbe);
      for (size_t i = 0; i < c.names.size(); ++i) {
        ASSERT_EQ(b.index->Find(b.list, c.names[i].c_str(), c.names[i].size()),
                  static_cast<int64_t>(i));
      }
      // Absent: a name not in the list, a name cut short by a byte, and one
      // that is longer.
      const std::string absent = "x" + std::string(72, 'q');
      EXPECT_EQ(b.index->Find(b.list, absent.c_str(), absent.size()), -1);
      EXPECT_EQ(
          b.index->Find(b.list, c.names[1].c_str(), c.names[1].size() - 1), -1);
      const std::string longer = c.names[2] + "a";
      EXPECT_EQ(b.index->Find(b.list, longer.c_str(), longer.size()), -1);
      // A name appended again keeps its first position.
      ASSERT_TRUE(b.list.Add(c.names[3].c_str(), c.names[3].size(), "w", 1));
      b.index->Added(b.list, b.list.size() - 1);
      EXPECT_EQ(b.index->Find(b.list, c.names[3].c_str(), c.names[3].size()),
                3);
    }
  }
}

}  // namespace
