// A user of the fault library alone: parses the file it is given and prints
// the document, or line:column: reason for a bad one.
#include <cstdio>

#include <kivxml_fault.hpp>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  kivxml::ParseResult result = kivxml::ParseFileOrExplain(argv[1]);
  if (result) {
    std::printf("%s\n", std::string(result.tree().Root().Xml()).c_str());
    return 0;
  }
  std::printf("%llu:%llu: %s\n", result.line(), result.column(),
              result.reason());
  return 0;
}
