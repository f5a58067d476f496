/* Reads a small inventory in two pieces, marks the items that run low, adds a
 * note and prints the result as XML. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kivxml.h>

int main(void) {
  const char* pieces[] = {
      "<inventory>\n  <item sku=\"A1\" qty=\"12\">bolts</item>\n",
      "  <item sku=\"B2\" qty=\"3\">nuts</item>\n</inventory>\n"};
  XMLParser* parser = kivCreateXMLParser();
  XMLTag* root = NULL;
  int ok = parser != NULL;
  for (int i = 0; ok && i < 2; ++i) {
    ok = kivParserXMLBuffer(parser, pieces[i], (int)strlen(pieces[i]), i == 1);
  }
  if (ok) root = kivGetParserXML(parser, 1); /* detach: the tree is ours */
  kivDeleteXMLParser(parser);
  if (!root) {
    fputs("inventory: not well-formed\n", stderr);
    return 1;
  }

  int count = kivGetXMLTagSubTagCount(root);
  for (int i = 0; i < count; ++i) {
    XMLTag* item = kivGetXMLTagSubTag(root, i, 0); /* lent by root */
    const char* qty = kivGetXMLTagAttr(item, "qty");
    if (qty && atoi(qty) < 5) kivSetXMLTagAttr(item, "low", "yes");
    printf("%s: %s\n", kivGetXMLTagAttr(item, "sku"), kivGetXMLTagValue(item));
  }

  XMLTag* note = kivCreateXMLTag("note"); /* ours until added */
  kivSetXMLTagValue(note, "checked");
  if (!kivAddXMLTagSubTag(root, -1, note)) kivDeleteXMLTag(note);

  puts(kivXMLToString(root)); /* the string lives in root's cache */
  kivDeleteXMLTag(root);      /* ends the note too */
  return 0;
}
