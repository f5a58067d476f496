// Moves the spam out of an inbox into a junk folder of its own and prints
// both documents.
#include <iostream>
#include <utility>

#include <kivxml.hpp>

int main() {
  kivxml::Tree inbox = kivxml::Tree::Parse(
      "<inbox>"
      "<mail from=\"ann\">Lunch at noon?</mail>"
      "<mail from=\"bob\" spam=\"yes\">You won!</mail>"
      "<mail from=\"cy\">Minutes attached</mail>"
      "</inbox>");
  if (!inbox) {
    std::cerr << "inbox: not well-formed\n";
    return 1;
  }
  kivxml::Tree junk = kivxml::Tree::Create("junk");

  kivxml::Element folder = inbox.Root();
  for (int i = folder.ChildCount() - 1; i >= 0; --i) {
    if (folder.Child(i).Attr("spam")) {
      kivxml::Tree mail = folder.DetachChild(i);  // ours now
      junk.Root().AddChild(std::move(mail));      // junk's now
    }
  }

  for (kivxml::Element mail : folder.Children()) {
    std::cout << mail.Attr("from").value_or("?") << ": " << mail.Value()
              << '\n';
  }
  std::cout << inbox.Root().Xml() << '\n' << junk.Root().Xml() << '\n';
  return 0;
}  // both trees end here, each exactly once
