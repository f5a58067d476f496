// The attribute list: by name, by position, duplicates, refusals, and
// arguments that point into the list itself.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tree_util.h"

namespace {

using kivtest::Describe;
using kivtest::Make;
using kivtest::Tree;

// One changing call on an element built from `start`: its result and the
// element afterwards.
struct ChangeCase {
  // Used with start only in the failure trace; it plays no part in the check.
  const char* what;
  const char* start;
  // Borrows the element: RunChangeCases keeps holding it and describes it after the call, so the
  // callable must not destroy it.
  std::function<int(XMLTag*)> call;
  int result;
  // Compared as exact text, so the order of attributes and any duplicates count. An element left
  // without attributes reads "e", with no brackets.
  const char* after;
};

// Each case gets a fresh element, so no change carries over into the next. A start that cannot be
// built ends this helper, not the calling test; a wrong result or wrong text is reported and the
// remaining cases still run.
void RunChangeCases(const std::vector<ChangeCase>& cases) {
  for (const ChangeCase& k : cases) {
    // The checks below sit on the same lines for every case, so only this trace tells which case
    // failed.
    SCOPED_TRACE(std::string(k.what) + " on " + k.start);
    Tree t = Make(k.start);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(k.call(t.get()), k.result);
    EXPECT_EQ(Describe(t.get()), k.after);
  }
}

// One call of `op` with a name and a value (null where the call takes none)
// on an element built from `start`: its result and the element afterwards.
struct StringCase {
  const char* what;
  const char* start;
  // Handed to the operation as it stands, so null and "" are two different inputs.
  const char* name;
  const char* value;
  int result;
  const char* after;
};
using StringOp = int (*)(XMLTag*, const char*, const char*);

// The same scheme as RunChangeCases for operations that take plain strings. Because op is a bare
// function pointer, a library function can be passed directly, and so can a lambda, provided it
// captures nothing.
void RunStringCases(StringOp op, const std::vector<StringCase>& cases) {
  for (const StringCase& k : cases) {
    SCOPED_TRACE(std::string(k.what) + " on " + k.start);
    Tree t = Make(k.start);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(op(t.get(), k.name, k.value), k.result);
    EXPECT_EQ(Describe(t.get()), k.after);
  }
}

// Setting searches for the whole name, case included, and changes the first match where it stands.
// On e[a=1,a=2], setting a to 3 gives e[a=3,a=2]: the later duplicate is left alone. When no name
// matches, the pair goes to the end, so "a" does not match "ab", nor "x:a" match "a".
TEST(SetAttrTest, ReplacesOrAppends) {
  RunStringCases(
      kivSetXMLTagAttr,
      {
          {"a=1", "e", "a", "1", 1, "e[a=1]"},
          {"a=2", "e[a=1]", "a", "2", 1, "e[a=2]"},
          {"b=9", "e[a=1,b=2,c=3]", "b", "9", 1, "e[a=1,b=9,c=3]"},
          {"d=4", "e[a=1,b=2,c=3]", "d", "4", 1, "e[a=1,b=2,c=3,d=4]"},
          {"first of two", "e[a=1,a=2]", "a", "3", 1, "e[a=3,a=2]"},
          {"prefix name appends", "e[ab=1]", "a", "2", 1, "e[ab=1,a=2]"},
          {"longer name appends", "e[ab=1]", "abc", "2", 1, "e[ab=1,abc=2]"},
          {"other case appends", "e[ab=1]", "AB", "2", 1, "e[ab=1,AB=2]"},
          {"prefixed name is its own", "e[a=1]", "x:a", "2", 1, "e[a=1,x:a=2]"},
      });
}

// Unlike setting, adding never replaces: a=2 added to e[a=1] gives e[a=1,a=2] and still returns 1.
// A duplicate also goes to the end, not next to its namesake.
TEST(AddAttrTest, AppendsWithoutSearch) {
  RunStringCases(
      kivAddXMLTagAttr,
      {
          {"new", "e", "a", "1", 1, "e[a=1]"},
          {"after others", "e[a=1,b=2]", "c", "3", 1, "e[a=1,b=2,c=3]"},
          {"duplicate", "e[a=1]", "a", "2", 1, "e[a=1,a=2]"},
          {"duplicate in the middle", "e[a=1,b=2,c=3]", "b", "9", 1,
           "e[a=1,b=2,c=3,b=9]"},
      });
}

// No operation stores an empty name or an empty value.
TEST(AttrRefusalTest, NullOrEmptyStringsAreRefused) {
  using Op = int (*)(XMLTag*, const char*, const char*);
  // The positional setter appears with 0 and with 1. Both are valid positions in the two-attribute
  // element used below, so a refusal can come only from the strings, not from the index.
  const Op ops[] = {
      [](XMLTag* t, const char* n, const char* v) {
        return kivSetXMLTagAttr(t, n, v);
      },
      [](XMLTag* t, const char* n, const char* v) {
        return kivAddXMLTagAttr(t, n, v);
      },
      [](XMLTag* t, const char* n, const char* v) {
        return kivSetXMLTagAttrNameValue(t, 0, n, v);
      },
      [](XMLTag* t, const char* n, const char* v) {
        return kivSetXMLTagAttrNameValue(t, 1, n, v);
      },
  };
  struct Args {
    const char* name;
    const char* value;
  };
  // Names that exist are paired with an empty value as well: {"a", ""} must neither delete a nor
  // blank it.
  const Args args[] = {{nullptr, "1"}, {"", "1"},          {"a", nullptr},
                       {"a", ""},      {nullptr, nullptr}, {"", ""},
                       {"b", ""},      {"", "2"}};
  for (size_t op = 0; op < sizeof ops / sizeof ops[0]; ++op) {
    for (const Args& a : args) {
      // The operations are unnamed lambdas, so their position identifies them. Null is spelled out
      // separately because a std::string cannot be built from a null pointer, and because it must
      // read differently from ''.
      SCOPED_TRACE("op " + std::to_string(op) + " name " +
                   (a.name ? "'" + std::string(a.name) + "'" : "null") +
                   " value " +
                   (a.value ? "'" + std::string(a.value) + "'" : "null"));
      // Built anew for every pair, so damage done by one refused call cannot be blamed on the
      // next.
      Tree t = Make("e[a=1,b=2]");
      EXPECT_EQ(ops[op](t.get(), a.name, a.value), 0);
      // The return value alone would miss a half-done change, such as a name replaced before the
      // value was found to be empty.
      EXPECT_EQ(Describe(t.get()), "e[a=1,b=2]");
    }
  }
}

// Reading by name follows the same whole-name, first-match rule. Looking up "a" in
// e[abc=1,ab=2,a=3] has to pass two names that merely begin with it and return "3". An empty name
// finds nothing, even in an empty list.
TEST(GetAttrTest, FindsTheFirstWholeName) {
  struct Case {
    const char* start;
    const char* name;
    const char* value;  // null: nothing found
  };
  const std::vector<Case> cases = {
      {"e[a=1]", "a", "1"},
      {"e[a=1,b=2,c=3]", "c", "3"},
      {"e[a=1,a=2]", "a", "1"},
      {"e[abc=1,ab=2,a=3]", "ab", "2"},
      {"e[abc=1,ab=2,a=3]", "a", "3"},
      {"e[ab=1]", "a", nullptr},
      {"e[ab=1]", "abc", nullptr},
      {"e[ab=1]", "AB", nullptr},
      {"e[ab=1]", "ab ", nullptr},
      {"e[ab=1]", " ab", nullptr},
      {"e[ab=1]", "", nullptr},
      {"e[x:a=1]", "a", nullptr},
      {"e", "a", nullptr},
      {"e", "", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.start) + " '" + k.name + "'");
    Tree t = Make(k.start);
    const char* got = kivGetXMLTagAttr(t.get(), k.name);
    if (k.value == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, k.value);
    }
  }
  // The null name is tried outside the table because the table's trace appends the name to a
  // string, which a null pointer does not allow.
  Tree t = Make("e[a=1]");
  EXPECT_EQ(kivGetXMLTagAttr(t.get(), nullptr), nullptr);
}

TEST(DelAttrTest, RemovesTheFirstWholeName) {
  RunStringCases(
      [](XMLTag* t, const char* name, const char*) {
        // Deleting takes no value, so the third parameter is there only to fit StringOp; the rows
        // pass null for it.
        return kivDelXMLTagAttr(t, name);
      },
      {
          {"a", "e[a=1,b=2,c=3]", "a", nullptr, 1, "e[b=2,c=3]"},
          {"b", "e[a=1,b=2,c=3]", "b", nullptr, 1, "e[a=1,c=3]"},
          {"c", "e[a=1,b=2,c=3]", "c", nullptr, 1, "e[a=1,b=2]"},
          {"first of two", "e[a=1,b=2,a=3]", "a", nullptr, 1, "e[b=2,a=3]"},
          {"prefix", "e[ab=1]", "a", nullptr, 0, "e[ab=1]"},
          {"longer", "e[ab=1]", "abc", nullptr, 0, "e[ab=1]"},
          {"other case", "e[ab=1]", "AB", nullptr, 0, "e[ab=1]"},
          {"trailing space", "e[ab=1]", "ab ", nullptr, 0, "e[ab=1]"},
          {"shorter one behind a longer", "e[abc=1,ab=2]", "ab", nullptr, 1,
           "e[abc=1]"},
          {"empty name", "e[ab=1]", "", nullptr, 0, "e[ab=1]"},
          {"null name", "e[ab=1]", nullptr, nullptr, 0, "e[ab=1]"},
          {"empty list", "e", "a", nullptr, 0, "e"},
      });
  // Repeated calls.
  RunChangeCases({
      {"both of two", "e[a=1,b=2,a=3]",
       [](XMLTag* t) {
         // Each successful delete returns 1, so a sum of 2 means that both found something. The
         // list goes from e[a=1,b=2,a=3] through e[b=2,a=3] to e[b=2].
         return kivDelXMLTagAttr(t, "a") + kivDelXMLTagAttr(t, "a");
       },
       2, "e[b=2]"},
      {"third time", "e[a=1,a=2]",
       [](XMLTag* t) {
         // These two calls use up both entries; only the third result is returned, and it must be
         // 0 on the now empty list.
         kivDelXMLTagAttr(t, "a");
         kivDelXMLTagAttr(t, "a");
         return kivDelXMLTagAttr(t, "a");
       },
       0, "e"},
  });
}

TEST(AttrByIndexTest, ReadsNameAndValue) {
  Tree t = Make("e[a=1,bb=22,c=3]");
  EXPECT_EQ(kivGetXMLTagAttrCount(t.get()), 3);
  const char* names[] = {"a", "bb", "c"};
  const char* values[] = {"1", "22", "3"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(kivGetXMLTagAttrName(t.get(), i), names[i]);
    EXPECT_STREQ(kivGetXMLTagAttrValue(t.get(), i), values[i]);
  }
  // Valid positions run from 0 to count - 1, so 3 is the first one past the end. The extreme
  // integers would expose a range check that overflows or treats a negative index as valid.
  for (int index : {3, 4, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(kivGetXMLTagAttrName(t.get(), index), nullptr);
    EXPECT_EQ(kivGetXMLTagAttrValue(t.get(), index), nullptr);
  }
  // With no attributes, even position 0 is out of range.
  Tree empty = Make("e");
  EXPECT_EQ(kivGetXMLTagAttrCount(empty.get()), 0);
  EXPECT_EQ(kivGetXMLTagAttrName(empty.get(), 0), nullptr);
  EXPECT_EQ(kivGetXMLTagAttrValue(empty.get(), 0), nullptr);
}

TEST(RemoveAttrTest, RemovesByPosition) {
  // The index is captured by value because the returned callable runs after this lambda has
  // returned; a reference to the parameter would dangle.
  auto remove = [](int index) {
    return [index](XMLTag* t) { return kivRemoveXMLTagAttr(t, index); };
  };
  // Removing closes the gap, so later entries move down one position. In e[a=1,a=2], position 1
  // takes out a=2, an entry that a single delete by name would not reach because it stops at the
  // first a.
  RunChangeCases({
      {"0", "e[a=1,b=2,c=3]", remove(0), 1, "e[b=2,c=3]"},
      {"1", "e[a=1,b=2,c=3]", remove(1), 1, "e[a=1,c=3]"},
      {"2", "e[a=1,b=2,c=3]", remove(2), 1, "e[a=1,b=2]"},
      {"3", "e[a=1,b=2,c=3]", remove(3), 0, "e[a=1,b=2,c=3]"},
      {"-1", "e[a=1,b=2,c=3]", remove(-1), 0, "e[a=1,b=2,c=3]"},
      {"INT_MIN", "e[a=1,b=2,c=3]", remove(INT_MIN), 0, "e[a=1,b=2,c=3]"},
      {"0 of none", "e", remove(0), 0, "e"},
      {"second of duplicates", "e[a=1,a=2]", remove(1), 1, "e[a=1]"},
  });
}

TEST(SetAttrNameValueTest, ReplacesInPlace) {
  // Copies the two pointers, not the characters. That is enough here because the arguments are
  // string literals, which outlive every call.
  auto set = [](int index, const char* name, const char* value) {
    return [=](XMLTag* t) {
      return kivSetXMLTagAttrNameValue(t, index, name, value);
    };
  };
  // The setter replaces an existing entry and never appends: with three attributes, position 3 is
  // refused although it is the next free one. It does not look for the new name elsewhere, so
  // giving entry 1 the name a leaves two entries called a.
  RunChangeCases({
      {"0", "e[a=1,b=2,c=3]", set(0, "x", "9"), 1, "e[x=9,b=2,c=3]"},
      {"2", "e[a=1,b=2,c=3]", set(2, "x", "9"), 1, "e[a=1,b=2,x=9]"},
      {"same name", "e[a=1,b=2,c=3]", set(1, "b", "9"), 1, "e[a=1,b=9,c=3]"},
      {"name of another", "e[a=1,b=2,c=3]", set(1, "a", "9"), 1,
       "e[a=1,a=9,c=3]"},
      {"count", "e[a=1,b=2,c=3]", set(3, "d", "4"), 0, "e[a=1,b=2,c=3]"},
      {"beyond", "e[a=1,b=2,c=3]", set(4, "d", "4"), 0, "e[a=1,b=2,c=3]"},
      {"-1", "e[a=1,b=2,c=3]", set(-1, "d", "4"), 0, "e[a=1,b=2,c=3]"},
      {"INT_MIN", "e[a=1,b=2,c=3]", set(INT_MIN, "d", "4"), 0,
       "e[a=1,b=2,c=3]"},
      {"empty list", "e", set(0, "d", "4"), 0, "e"},
  });
}

// Renaming b gives e[a=1,a=9,c=3]. By name, a is still "1" because that entry stands first; once
// it is deleted, the same lookup reaches "9".
TEST(SetAttrNameValueTest, ByNameSeesTheEarlierOfTwo) {
  Tree t = Make("e[a=1,b=2,c=3]");
  ASSERT_EQ(kivSetXMLTagAttrNameValue(t.get(), 1, "a", "9"), 1);
  EXPECT_STREQ(kivGetXMLTagAttr(t.get(), "a"), "1");
  ASSERT_EQ(kivDelXMLTagAttr(t.get(), "a"), 1);
  EXPECT_STREQ(kivGetXMLTagAttr(t.get(), "a"), "9");
}

// Clearing succeeds on an element that has no attributes too. The set that follows shows the
// element remains usable, and the final text shows that none of the old entries come back.
TEST(ClearAttrTest, EmptiesTheList) {
  for (const char* start : {"e", "e[a=1]", "e[a=1,a=2,b=3]"}) {
    SCOPED_TRACE(start);
    Tree t = Make(start);
    EXPECT_EQ(kivClearXMLTagAttr(t.get()), 1);
    EXPECT_EQ(kivGetXMLTagAttrCount(t.get()), 0);
    EXPECT_EQ(kivGetXMLTagAttrName(t.get(), 0), nullptr);
    EXPECT_EQ(kivGetXMLTagAttr(t.get(), "a"), nullptr);
    EXPECT_EQ(kivSetXMLTagAttr(t.get(), "n", "v"), 1);
    EXPECT_EQ(Describe(t.get()), "e[n=v]");
  }
}

TEST(AttrBytesTest, StoredAndReturnedUnchanged) {
  // The API stores raw bytes: markup characters are not escaped, "&amp;" is not decoded, line ends
  // are kept, and \xff, which is never valid in UTF-8, is not rejected. A single space is not an
  // empty value and so is accepted.
  const std::vector<std::string> values = {
      "<&\"'>",     "&amp;",
      "a\tb\nc\rd", "\xc3\xa9\xe2\x82\xac\xff",
      " ",          std::string(500, 'v')};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    Tree t(kivCreateXMLTag("e"));
    // The name gets the same treatment: it has a space and a '!', which XML does not allow in a
    // name, yet it is stored as given.
    ASSERT_EQ(kivSetXMLTagAttr(t.get(), "odd name!", value.c_str()), 1);
    // Comparing with a std::string compares the characters, not the addresses.
    EXPECT_EQ(kivGetXMLTagAttr(t.get(), "odd name!"), value);
    EXPECT_EQ(kivGetXMLTagAttrValue(t.get(), 0), value);
    EXPECT_STREQ(kivGetXMLTagAttrName(t.get(), 0), "odd name!");
  }
}

TEST(AttrBytesTest, ArgumentsAreCopied) {
  char name[] = "abc";
  char value[] = "xyz";
  Tree t(kivCreateXMLTag("e"));
  kivSetXMLTagAttr(t.get(), name, value);
  kivAddXMLTagAttr(t.get(), name, value);
  // Rewrites the second entry with the same text, so that all three storing calls have been given
  // these buffers before they change.
  kivSetXMLTagAttrNameValue(t.get(), 1, name, value);
  // Had the list kept the caller's pointers, the text below would read Zbc=Zyz.
  name[0] = 'Z';
  value[0] = 'Z';
  EXPECT_EQ(Describe(t.get()), "e[abc=xyz,abc=xyz]");
  EXPECT_NE(kivGetXMLTagAttrName(t.get(), 0), name);
}

// Arguments that point into the very list being changed. Each case runs with
// short strings, whose bytes may sit in the list's own storage, and long ones,
// which may sit apart; either way a read after release shows up under the
// sanitizers.
class AttrAliasTest : public ::testing::TestWithParam<size_t> {
 protected:
  // The three strings differ in letter and in length: 2, 5 and 3 bytes for parameter 2, and 40, 43
  // and 41 for parameter 40. A mixed-up source or a stale length therefore shows in the result.
  std::string N() const { return std::string(GetParam(), 'n'); }
  std::string V() const { return std::string(GetParam() + 3, 'v'); }
  std::string W() const { return std::string(GetParam() + 1, 'w'); }
};

INSTANTIATE_TEST_SUITE_P(Lengths, AttrAliasTest, ::testing::Values(2, 40));

TEST_P(AttrAliasTest, SwapNameAndValueOfOneEntry) {
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    Tree t(kivCreateXMLTag("e"));
    kivAddXMLTagAttr(t.get(), "first", "1");
    kivAddXMLTagAttr(t.get(), "second", "2");
    // The temporary strings live until the end of the full expression, so their c_str() pointers
    // stay valid during the call.
    ASSERT_EQ(
        kivSetXMLTagAttrNameValue(t.get(), index, N().c_str(), V().c_str()), 1);
    // Each argument points at the string the other one replaces. Storing the new name before the
    // value had been read would destroy the value's source. With parameter 2, nn=vvvvv must become
    // vvvvv=nn.
    EXPECT_EQ(kivSetXMLTagAttrNameValue(t.get(), index,
                                        kivGetXMLTagAttrValue(t.get(), index),
                                        kivGetXMLTagAttrName(t.get(), index)),
              1);
    EXPECT_EQ(kivGetXMLTagAttrName(t.get(), index), V());
    EXPECT_EQ(kivGetXMLTagAttrValue(t.get(), index), N());
    EXPECT_EQ(kivGetXMLTagAttrCount(t.get()), 2);
  }
}

TEST_P(AttrAliasTest, PointersFromTheSameListAreValidArguments) {
  const std::string n = N(), v = V(), w = W();
  // With parameter 2 this is e[nn=vvvvv,b=www].
  const std::string start = "e[" + n + "=" + v + ",b=" + w + "]";
  struct Case {
    const char* what;
    std::function<int(XMLTag*)> call;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"SetAttr own value",
       [&](XMLTag* t) {
         // Source and destination are the same stored string, so the value must survive being
         // replaced by itself.
         return kivSetXMLTagAttr(t, n.c_str(), kivGetXMLTagAttr(t, n.c_str()));
       },
       start},
      {"SetAttr name and value of two entries",
       [](XMLTag* t) {
         // The name leads back to entry 0 while the value comes from entry 1, so only the first
         // value changes.
         return kivSetXMLTagAttr(t, kivGetXMLTagAttrName(t, 0),
                                 kivGetXMLTagAttrValue(t, 1));
       },
       "e[" + n + "=" + w + ",b=" + w + "]"},
      {"SetAttr appends from a value and a name",
       [](XMLTag* t) {
         // No entry is named like the first value, so this takes the appending path, with both
         // arguments inside a list that may have to grow.
         return kivSetXMLTagAttr(t, kivGetXMLTagAttrValue(t, 0),
                                 kivGetXMLTagAttrName(t, 0));
       },
       "e[" + n + "=" + v + ",b=" + w + "," + v + "=" + n + "]"},
      {"AddAttr appends a copy of an entry",
       [](XMLTag* t) {
         return kivAddXMLTagAttr(t, kivGetXMLTagAttrName(t, 0),
                                 kivGetXMLTagAttrValue(t, 0));
       },
       "e[" + n + "=" + v + ",b=" + w + "," + n + "=" + v + "]"},
      {"SetAttrNameValue from the other entry",
       [](XMLTag* t) {
         // Afterwards both entries have the same name and value; the source entry must come
         // through untouched.
         return kivSetXMLTagAttrNameValue(t, 0, kivGetXMLTagAttrName(t, 1),
                                          kivGetXMLTagAttrValue(t, 1));
       },
       "e[b=" + w + ",b=" + w + "]"},
      {"SetAttrNameValue own name and value",
       [](XMLTag* t) {
         return kivSetXMLTagAttrNameValue(t, 1, kivGetXMLTagAttrName(t, 1),
                                          kivGetXMLTagAttrValue(t, 1));
       },
       start},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Tree t = Make(start);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(k.call(t.get()), 1);
    EXPECT_EQ(Describe(t.get()), k.after);
  }
}

// Appending copies of an entry, taken by its own pointers, while the list
// grows and moves its storage again and again.
TEST_P(AttrAliasTest, AddCopiesAnEntryWhileTheListGrows) {
  const std::string name = N(), value = V();
  Tree t(kivCreateXMLTag("e"));
  kivAddXMLTagAttr(t.get(), name.c_str(), value.c_str());
  // In round i the list grows to i + 1 entries by copying entry i - 1. All the names are equal, so
  // the set that follows matches entry 0 and rewrites it from entry i without adding anything.
  // After i = 39 there are exactly 40 entries.
  for (int i = 1; i < 40; ++i) {
    ASSERT_EQ(kivAddXMLTagAttr(t.get(), kivGetXMLTagAttrName(t.get(), i - 1),
                               kivGetXMLTagAttrValue(t.get(), i - 1)),
              1);
    ASSERT_EQ(kivSetXMLTagAttr(t.get(), kivGetXMLTagAttrName(t.get(), i),
                               kivGetXMLTagAttrValue(t.get(), i)),
              1);
  }
  ASSERT_EQ(kivGetXMLTagAttrCount(t.get()), 40);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(kivGetXMLTagAttrName(t.get(), i), name) << i;
    ASSERT_EQ(kivGetXMLTagAttrValue(t.get(), i), value) << i;
  }
}

// A refused or reading call leaves returned strings valid and unchanged.
TEST(AttrLifetimeTest, RefusedCallsKeepReturnedStrings) {
  Tree t = Make("e[a=1,b=2]");
  const char* value = kivGetXMLTagAttr(t.get(), "a");
  const char* name = kivGetXMLTagAttrName(t.get(), 1);
  // The refusals cover an empty value for an existing name, an empty name, positions past the end
  // and a name that is not there.
  EXPECT_EQ(kivSetXMLTagAttr(t.get(), "a", ""), 0);
  EXPECT_EQ(kivAddXMLTagAttr(t.get(), "", "x"), 0);
  EXPECT_EQ(kivSetXMLTagAttrNameValue(t.get(), 5, "q", "r"), 0);
  EXPECT_EQ(kivDelXMLTagAttr(t.get(), "zz"), 0);
  EXPECT_EQ(kivRemoveXMLTagAttr(t.get(), 2), 0);
  kivGetXMLTagAttrCount(t.get());
  kivGetXMLTagAttrValue(t.get(), 0);
  // On char pointers EXPECT_EQ compares addresses, so this asks for the very same storage; the
  // string comparisons below then read through the old pointers.
  EXPECT_EQ(kivGetXMLTagAttr(t.get(), "a"), value);
  EXPECT_EQ(kivGetXMLTagAttrName(t.get(), 1), name);
  EXPECT_STREQ(value, "1");
  EXPECT_STREQ(name, "b");
}

}  // namespace

namespace {

using Model = std::vector<std::pair<std::string, std::string>>;

// The reference answer for lookups by name: a plain scan that stops at the first match. The
// pointer leads into the model, so it holds only until the model changes.
const char* FirstValue(const Model& model, const std::string& name) {
  for (const auto& entry : model)
    if (entry.first == name) return entry.second.c_str();
  return nullptr;
}

// Every read by name and by position against the model, names that are not
// there included.
void ExpectLike(XMLTag* tag, const Model& model, int names) {
  // Comes first so that the loop over positions covers the whole list. A failed ASSERT leaves only
  // this helper; the calling test goes on.
  ASSERT_EQ(kivGetXMLTagAttrCount(tag), static_cast<int>(model.size()));
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_STREQ(kivGetXMLTagAttrName(tag, static_cast<int>(i)),
                 model[i].first.c_str());
    ASSERT_STREQ(kivGetXMLTagAttrValue(tag, static_cast<int>(i)),
                 model[i].second.c_str());
  }
  // Probes n0 to n(names - 1), so names must span the pool the caller drew from; otherwise some
  // entries would be checked by position only.
  for (int n = 0; n < names; ++n) {
    const std::string name = "n" + std::to_string(n);
    const char* want = FirstValue(model, name);
    const char* got = kivGetXMLTagAttr(tag, name.c_str());
    if (want == nullptr) {
      ASSERT_EQ(got, nullptr) << name;
    } else {
      ASSERT_NE(got, nullptr) << name;
      ASSERT_STREQ(got, want) << name;
    }
  }
}

// Random runs of every attribute operation over a pool of names with many
// duplicates, so that lists cross the size at which wide elements index
// their names, both ways, many times; copies and a parse of the element's
// text must read the same. First-match rules hold throughout.
TEST(AttrIndexTest, EveryOperationKeepsLookupsExact) {
  // The fixed seed makes every run repeat the same operations, so a failure can be reproduced.
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The small pool gives many duplicates and many deletes that hit; the large one gives more
    // distinct names and more misses.
    const int names = round % 2 == 0 ? 40 : 400;
    Tree tag(kivCreateXMLTag("e"));
    Model model;
    // Rises with every step, so no two values in a round are equal and a lookup that lands on the
    // wrong duplicate is noticed.
    int serial = 0;
    for (int step = 0; step < 1500; ++step) {
      const std::string name =
          "n" + std::to_string(random() % static_cast<unsigned>(names));
      const std::string value = "v" + std::to_string(serial++);
      // Out of 16: 0-4 set, 5-8 add, 9-10 delete by name, 11-12 remove by position, 13-14 replace
      // by position. The last branch clears the list one time in 20; on an empty list, 11 to 14
      // end up there as well.
      const unsigned kind = random() % 16;
      const int n = static_cast<int>(model.size());
      // Avoids a modulo by zero on an empty list; otherwise at lies between 0 and n - 1.
      const int at = n == 0 ? 0 : static_cast<int>(random() % n);
      if (kind < 5) {
        ASSERT_EQ(kivSetXMLTagAttr(tag.get(), name.c_str(), value.c_str()), 1);
        bool found = false;
        // Mirrors the setter: the break leaves later duplicates alone, and the pair is appended
        // only when the scan finds nothing.
        for (auto& entry : model) {
          if (entry.first == name) {
            entry.second = value;
            found = true;
            break;
          }
        }
        if (!found) model.emplace_back(name, value);
      } else if (kind < 9) {
        ASSERT_EQ(kivAddXMLTagAttr(tag.get(), name.c_str(), value.c_str()), 1);
        model.emplace_back(name, value);
      } else if (kind < 11) {
        // The name may be absent, so the result is kept and compared with what the model's own
        // search finds.
        const int r = kivDelXMLTagAttr(tag.get(), name.c_str());
        bool found = false;
        for (size_t i = 0; i < model.size(); ++i) {
          if (model[i].first == name) {
            model.erase(model.begin() + static_cast<long>(i));
            found = true;
            break;
          }
        }
        ASSERT_EQ(r, found ? 1 : 0);
      } else if (kind < 13 && n > 0) {
        ASSERT_EQ(kivRemoveXMLTagAttr(tag.get(), at), 1);
        model.erase(model.begin() + at);
      } else if (kind < 15 && n > 0) {
        ASSERT_EQ(kivSetXMLTagAttrNameValue(tag.get(), at, name.c_str(),
                                            value.c_str()),
                  1);
        // The new name may already stand elsewhere, so this can create a duplicate or change which
        // entry is the first of a name.
        model[static_cast<size_t>(at)] = {name, value};
      } else if (random() % 20 == 0) {
        ASSERT_EQ(kivClearXMLTagAttr(tag.get()), 1);
        model.clear();
      }
      // A full comparison reads every entry and every pool name, so it runs every 50 steps, plus
      // after each step that leaves 23 or 24 entries.
      if (step % 50 == 0 || model.size() == 23 || model.size() == 24) {
        ExpectLike(tag.get(), model, names);
      }
      if (step % 250 == 0) {
        Tree copy(kivCloneXMLTag(tag.get()));
        ExpectLike(copy.get(), model, names);
        // A copy changes on its own.
        ASSERT_EQ(kivSetXMLTagAttr(copy.get(), "n0", "copy only"), 1);
        // If the copy shared anything with the original, n0 would now read "copy only" here or the
        // count would be off.
        ExpectLike(tag.get(), model, names);
      }
    }
    // The last step is 1499, which is no multiple of 50, so the closing steps need a check of
    // their own.
    ExpectLike(tag.get(), model, names);
  }
}

// A parsed element with many attributes reads by name like one built by
// hand; its copy too.
TEST(AttrIndexTest, ParsedWideElement) {
  for (int count : {23, 24, 25, 100, 5000}) {
    SCOPED_TRACE(count);
    std::string doc = "<e";
    Model model;
    for (int i = 0; i < count; ++i) {
      // Stepping by 7 puts the names out of numeric order: for count 23 they run n0, n7, n14, n21,
      // n2, since 28 % 26 is 2. The pool is larger than count, so some lookups below ask for names
      // that are not there.
      const std::string name = "n" + std::to_string(i * 7 % (count + 3));
      // XML allows a name only once in a start tag and the parser would refuse a repeat, so the
      // model and the document both leave it out.
      if (FirstValue(model, name) != nullptr) continue;
      model.emplace_back(name, "v" + std::to_string(i));
      doc += " " + name + "=\"v" + std::to_string(i) + "\"";
    }
    doc += "/>";
    Tree tag(kivXMLFromString(doc.c_str()));
    ASSERT_NE(tag, nullptr);
    ExpectLike(tag.get(), model, count + 3);
    Tree copy(kivCloneXMLTag(tag.get()));
    ExpectLike(copy.get(), model, count + 3);
    // Renaming the first entry of a name to a name that stands later makes
    // it the first of that name.
    ASSERT_EQ(kivSetXMLTagAttrNameValue(tag.get(), 0,
                                        model.back().first.c_str(), "moved"),
              1);
    // For count 23 the last name is n24, so entry 0 changes from n0 to n24. Looking up n24 must
    // now give "moved" instead of "v22", n0 must be gone, and the last entry must still read "v22"
    // by position.
    model[0] = {model.back().first, "moved"};
    ExpectLike(tag.get(), model, count + 3);
  }
}

}  // namespace
