/* The smallest C user of an installed kivXML: build, parse, write. */
#include <stdio.h>

#include <kivxml.h>

int main(void) {
  XMLTag* root = kivXMLFromString("<greeting lang=\"en\">hello</greeting>");
  XMLTag* who = kivCreateXMLTag("who");
  if (!root || !who) return 1;
  kivSetXMLTagValue(who, "world");
  if (!kivAddXMLTagSubTag(root, -1, who)) return 1;
  puts(kivXMLToString(root));
  kivDeleteXMLTag(root);
  return 0;
}
