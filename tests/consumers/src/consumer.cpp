// The smallest C++ user of an installed kivXML, through the C++ layer.
#include <iostream>
#include <optional>

#include <kivxml.hpp>

int main() {
  kivxml::Tree root =
      kivxml::Tree::Parse("<greeting lang=\"en\">hello</greeting>");
  if (!root) return 1;
  std::optional<kivxml::Element> who =
      root.Root().AddChild(kivxml::Tree::Create("who"));
  if (!who || !who->SetValue("world")) return 1;
  std::cout << root.Root().Xml() << '\n';
  return 0;
}
