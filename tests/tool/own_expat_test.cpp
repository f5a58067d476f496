// A program that links a libexpat of its own beside the fault library built
// with the pinned one: each keeps its own, as the renaming inside
// libkivXMLfault.a promises. Exits non-zero on a mix-up.
#include <cstdio>
#include <cstring>

#include "kivxml_fault.hpp"

extern "C" const char* XML_ExpatVersion(void);

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* pinned = argv[1];  // "expat_X.Y.Z" of the pinned source
  const char* own = XML_ExpatVersion();
  const char* locator = kivxml::LocatorExpatVersion().running;
  kivxml::ParseResult result = kivxml::ParseOrExplain("<a>\n</b>");
  std::printf("own %s, locator %s, fault %llu:%llu: %s\n", own, locator,
              result.line(), result.column(), result.reason());
  return std::strcmp(locator, pinned) == 0 && std::strcmp(own, pinned) != 0 &&
                 result.line() == 2 && result.column() == 3
             ? 0
             : 1;
}
