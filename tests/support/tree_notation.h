// Compact text form of a tree, so that test expectations read at a glance:
//   name[attr=value,attr=value]"value"(child,child)
// Each part appears only when it is not empty. Example: a[x=1]"hi"(b,c"w").
#ifndef KIVXML_TESTS_TREE_NOTATION_H
#define KIVXML_TESTS_TREE_NOTATION_H

#include <string>

#include "kivxml.h"

namespace kivtest {

// Describes tag's subtree through the public functions only. Walks with an
// explicit stack, so it also works on very deep trees. "null" for a null tag.
std::string Describe(XMLTag* tag);

// Builds a tree from the same notation (values may not hold '"'); the caller
// owns the result. Returns null on a syntax error.
XMLTag* Build(const std::string& notation);

// Checks that every child's parent link points back to its parent, over the
// whole subtree; returns an empty string when it holds, else what is wrong.
std::string CheckParents(XMLTag* tag);

}  // namespace kivtest

#endif
