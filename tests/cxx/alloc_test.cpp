// The C++ layer's own memory running out. The layer takes its scratch
// memory through KIVXML_LAYER_MALLOC, which this program (and only this
// one, as every file of a program must agree) points at a counting function
// that can be told to fail the N-th block. Each scenario runs once to count
// its blocks, then once for every N with the N-th failing: the member must
// give its failure result and change nothing, and with no failure it must
// do its work. The library's own allocations are the library's sweep's.
#include <cstddef>
#include <cstdlib>

namespace {
long g_count = 0;
long g_fail_at = 0;  // 0: never fail
}  // namespace

static void* CountingMalloc(std::size_t size) {
  if (++g_count == g_fail_at) return nullptr;
  return std::malloc(size);
}

#define KIVXML_LAYER_MALLOC CountingMalloc
#include "kivxml.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using kivxml::Element;
using kivxml::Tree;

const std::string kLong(300, 'n');  // longer than the stack copies take
const std::string kLongOther(300, 'v');

// Runs `scenario(failing)` with no failure, counting blocks, then once with
// each block failing in turn; it says whether the outcome is the right one
// for that run. Its checks use std::string, which takes no block.
void Sweep(const std::function<bool(bool failing)>& scenario) {
  g_count = 0;
  g_fail_at = 0;
  ASSERT_TRUE(scenario(false)) << "without a failure";
  const long blocks = g_count;
  ASSERT_GT(blocks, 0) << "the scenario takes no block: nothing is swept";
  for (long n = 1; n <= blocks; ++n) {
    g_count = 0;
    g_fail_at = n;
    EXPECT_TRUE(scenario(true)) << "block " << n << " of " << blocks;
  }
  g_fail_at = 0;
}

TEST(CxxLayerAllocation, LongViewsAsArguments) {
  Tree doc = Tree::Parse("<a k=\"1\"><b/></a>");
  ASSERT_TRUE(doc);
  Element a = doc.Root();
  const std::string before(a.Xml());
  const std::string_view name(kLong), value(kLongOther);
  // Each change either happens whole or not at all.
  Sweep([&](bool failing) {
    bool set = a.SetAttr(name, value);
    if (failing) return !set && !a.Attr(kLong);
    return set && a.Attr(kLong) == value && a.RemoveAttr(kLong);
  });
  Sweep([&](bool failing) {
    bool set = a.SetAttr("k", value);
    if (failing) return !set && a.Attr("k") == "1";
    return set && a.Attr("k") == value && a.SetAttr("k", "1");
  });
  Sweep([&](bool failing) {
    bool set = a.AddAttr(name, "x");
    if (failing) return !set && a.AttrCount() == 1;
    return set && a.RemoveAttrAt(1);
  });
  Sweep([&](bool failing) {
    bool set = a.SetAttrAt(0, "k", value);
    if (failing) return !set && a.Attr("k") == "1";
    return set && a.SetAttr("k", "1");
  });
  Sweep([&](bool failing) {
    bool set = a.SetValue(value);
    if (failing) return !set && a.Value().empty();
    return set && a.Value() == value && a.SetValue("");
  });
  Sweep([&](bool failing) {
    Element child = a.AppendChild(name);
    if (failing) return !child && a.ChildCount() == 1;
    return child && child->Name() == name && a.RemoveChild(*child);
  });
  Sweep([&](bool failing) {
    Tree t = Tree::Create(name);
    return failing ? !t : t && t.Root().Name() == name;
  });
  // Lookups find nothing when the copy of the name has no memory.
  ASSERT_TRUE(a.SetAttr(kLong, "7"));
  Sweep([&](bool failing) {
    std::optional<int> n = a.AttrAs<int>(name);
    return failing ? !n : n == 7;
  });
  Sweep([&](bool failing) {
    bool removed = a.RemoveAttr(name);
    if (failing) return !removed && a.Attr(kLong);
    return removed && a.SetAttr(kLong, "7");
  });
  EXPECT_TRUE(a.RemoveAttr(kLong));
  EXPECT_EQ(a.Xml(), before);
}

TEST(CxxLayerAllocation, LongNamesPathsNumbersAndFiles) {
  Tree doc = Tree::Create("r");
  ASSERT_TRUE(doc);
  Element r = doc.Root();
  ASSERT_TRUE(r.AppendChild(std::string(kLong)));
  ASSERT_TRUE(r.AppendChild("x"));
  // A range of children by a long name copies the name.
  Sweep([&](bool failing) {
    int found = 0;
    for (Element e : r.Children(std::string(kLong))) found += e == *r.Child(0);
    return found == (failing ? 0 : 1);
  });
  // A path of more than 16 steps keeps its positions in a block.
  Element deep = r;
  for (int i = 0; i < 20; ++i) deep = *deep.AppendChild("d");
  std::string path = "d";
  for (int i = 1; i < 20; ++i) path += "/d";
  Sweep([&](bool failing) {
    Element found = r.Find(path);
    return failing ? !found : found == deep;
  });
  // A long double with many digits is copied for strtold.
  const std::string digits = "0." + std::string(200, '3');
  ASSERT_TRUE(r.SetValue(digits));
  Sweep([&](bool failing) {
    std::optional<long double> v = r.ValueAs<long double>();
    return failing ? !v : v.has_value();
  });
  // A file path given as a view long enough to be copied ("./" steps make
  // it so), and the piece buffer of ParseFile.
  std::string file = ::testing::TempDir();
  for (int i = 0; i < 150; ++i) file += "./";
  file += "kivxml-cxx-alloc.xml";
  const std::string padded = file + "|";
  const std::string_view view = std::string_view(padded).substr(0, file.size());
  Sweep([&](bool failing) {
    bool written = r.WriteFile(view);
    std::remove(file.c_str());
    return written != failing;
  });
  ASSERT_TRUE(r.WriteFile(file));
  Sweep([&](bool failing) {
    Tree back = Tree::ParseFile(view);
    return failing ? !back : back && back.Root().Xml() == r.Xml();
  });
  std::remove(file.c_str());
}

// The writes keep the positions of a tree deeper than 32 levels in blocks.
TEST(CxxLayerAllocation, WritesOfADeepTree) {
  Tree doc = Tree::Create("r");
  ASSERT_TRUE(doc);
  Element deep = doc.Root();
  for (int i = 0; i < 100; ++i) deep = deep.AppendChild("d");
  const std::string text(doc.Root().CachedXml());
  Sweep([&](bool failing) {
    const std::string written = doc.Root().Xml();
    return failing ? written.empty() : written == text;
  });
  const std::string file = ::testing::TempDir() + "kivxml-cxx-alloc-deep.xml";
  Sweep([&](bool failing) {
    const bool written = doc.Root().WriteFile(file);
    std::remove(file.c_str());
    return written != failing;
  });
  Sweep([&](bool failing) {
    std::ostringstream out;
    return doc.Root().Write(out) != failing;
  });
}

}  // namespace
