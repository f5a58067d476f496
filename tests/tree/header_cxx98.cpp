// The public header compiled as old, strict C++: the functions keep C linkage
// (the library exports only unmangled names, so linking proves it).
#include "kivxml.h"

#include <cstring>

int main() {
  XMLTag* tag = kivCreateXMLTag("a");
  int ok = tag != 0 && kivSetXMLTagAttr(tag, "x", "1") == 1 &&
           std::strcmp(kivXMLToString(tag), "<a x=\"1\"/>") == 0;
  kivDeleteXMLTag(tag);
  return ok ? 0 : 1;
}
