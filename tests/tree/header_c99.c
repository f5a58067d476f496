/* The public header used from strict C99: it must come first and stand on its
 * own, survive a second inclusion, and declare every function with the types
 * a C caller expects (an incompatible pointer initialisation below is a
 * constraint violation, an error under -pedantic-errors). */
#include "kivxml.h"

#include <stdio.h>
#include <string.h>

/* Signatures shared by the pointers below. KIVXML_CALL is part of each pointer type, so whatever
   it expands to has to agree with the header's declarations too. */
typedef XMLTag*(KIVXML_CALL* TagOfName)(const char*);
typedef void(KIVXML_CALL* TagAction)(XMLTag*);
typedef int(KIVXML_CALL* IntOfTag)(XMLTag*);
typedef const char*(KIVXML_CALL* TextOfTag)(XMLTag*);
typedef XMLTag*(KIVXML_CALL* TagOfTag)(XMLTag*);
typedef int(KIVXML_CALL* IntOfTagText)(XMLTag*, const char*);
typedef int(KIVXML_CALL* IntOfTagTextText)(XMLTag*, const char*, const char*);
typedef int(KIVXML_CALL* IntOfTagIndex)(XMLTag*, int);
typedef const char*(KIVXML_CALL* TextOfTagIndex)(XMLTag*, int);
typedef const char*(KIVXML_CALL* TextOfTagText)(XMLTag*, const char*);

/* The checks in main call through these pointers, so each function has to match its type when
   compiling and also be found when linking. */
static const TagOfName create = kivCreateXMLTag;
static const TagAction deleteTag = kivDeleteXMLTag;
static const TextOfTag getName = kivGetXMLTagName;
static const TextOfTag getValue = kivGetXMLTagValue;
static const IntOfTagText setValue = kivSetXMLTagValue;
static const TagOfTag getParent = kivGetXMLTagParentTag;
static const IntOfTag getSubTagCount = kivGetXMLTagSubTagCount;
/* Where no typedef fits, the type is written out. The const after the star makes the pointer
   itself constant, not what the function returns. */
static XMLTag*(KIVXML_CALL* const getSubTag)(XMLTag*, int,
                                             int) = kivGetXMLTagSubTag;
static XMLTag*(KIVXML_CALL* const addSubTag)(XMLTag*, int,
                                             XMLTag*) = kivAddXMLTagSubTag;
static int(KIVXML_CALL* const delSubTag)(XMLTag*, XMLTag*) = kivDelXMLTagSubTag;
static const IntOfTag clearSubTag = kivClearXMLTagSubTag;
static const TextOfTagText getAttr = kivGetXMLTagAttr;
static const IntOfTagTextText setAttr = kivSetXMLTagAttr;
static const IntOfTagText delAttr = kivDelXMLTagAttr;
static const IntOfTag clearAttr = kivClearXMLTagAttr;
static const IntOfTag getAttrCount = kivGetXMLTagAttrCount;
static const TextOfTagIndex getAttrName = kivGetXMLTagAttrName;
static const TextOfTagIndex getAttrValue = kivGetXMLTagAttrValue;
static int(KIVXML_CALL* const setAttrNameValue)(
    XMLTag*, int, const char*, const char*) = kivSetXMLTagAttrNameValue;
static const IntOfTagTextText addAttr = kivAddXMLTagAttr;
static const IntOfTagIndex removeAttr = kivRemoveXMLTagAttr;
static const TagOfTag cloneTag = kivCloneXMLTag;
/* The explicit void matters in C: empty parentheses would leave the parameters unspecified and
   could accept a declaration that has some. */
static XMLParser*(KIVXML_CALL* const createParser)(void) = kivCreateXMLParser;
static void(KIVXML_CALL* const deleteParser)(XMLParser*) = kivDeleteXMLParser;
static int(KIVXML_CALL* const parserBuffer)(XMLParser*, const char*, int,
                                            int) = kivParserXMLBuffer;
static XMLTag*(KIVXML_CALL* const getParserXML)(XMLParser*,
                                                int) = kivGetParserXML;
static const TagOfName fromString = kivXMLFromString;
static const TextOfTag toString = kivXMLToString;

static int failures = 0;

/* Counts a failure and carries on, so one run reports every failed check. The calls under test are
   arguments here, so they run whether or not the check holds. */
static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  XMLTag* root = create("a");
  XMLTag* child = create("b");
  XMLTag* copy;
  XMLTag* parsed;
  XMLParser* parser;
  /* Written exactly as the library prints it, with double quotes and a self-closed e, because the
     round trip below compares the characters. */
  const char doc[] = "<d x=\"1\"><e/></d>";

  check(root != NULL && child != NULL, "create");
  /* Index -1 appends. From here the child belongs to root and is removed through it, not by a
     deleteTag of its own. */
  check(addSubTag(root, -1, child) == child, "addSubTag");
  check(getParent(child) == root, "getParent");
  check(getSubTag(root, 0, 0) == child, "getSubTag");
  check(getSubTagCount(root) == 1, "getSubTagCount");
  check(setValue(child, "t") == 1, "setValue");
  check(strcmp(getValue(child), "t") == 0, "getValue");
  check(strcmp(getName(root), "a") == 0, "getName");
  check(setAttr(root, "x", "1") == 1, "setAttr");
  check(addAttr(root, "y", "2") == 1, "addAttr");
  /* Entry 1 is y=2 and becomes z=3 in place, so the count stays at 2 and the printed order is x,
     then z. */
  check(setAttrNameValue(root, 1, "z", "3") == 1, "setAttrNameValue");
  check(strcmp(getAttr(root, "z"), "3") == 0, "getAttr");
  check(getAttrCount(root) == 2, "getAttrCount");
  check(strcmp(getAttrName(root, 0), "x") == 0, "getAttrName");
  check(strcmp(getAttrValue(root, 0), "1") == 0, "getAttrValue");
  check(strcmp(toString(root), "<a x=\"1\" z=\"3\"><b>t</b></a>") == 0,
        "toString");
  copy = cloneTag(root);
  /* Both texts can be compared in one expression because each element keeps its own. */
  check(copy != NULL && strcmp(toString(copy), toString(root)) == 0, "clone");
  /* Entry 1 goes by index and the remaining x by name, which empties root's list. The copy still
     has both attributes for clearAttr to remove. */
  check(removeAttr(root, 1) == 1, "removeAttr");
  check(delAttr(root, "x") == 1, "delAttr");
  check(clearAttr(copy) == 1, "clearAttr");
  /* This deletes the child as well, so its pointer must not be used again. The copy keeps its own
     b for clearSubTag. */
  check(delSubTag(root, child) == 1, "delSubTag");
  check(clearSubTag(copy) == 1, "clearSubTag");
  deleteTag(copy);
  deleteTag(root);

  parsed = fromString(doc);
  check(parsed != NULL && strcmp(toString(parsed), doc) == 0, "fromString");
  deleteTag(parsed);
  parser = createParser();
  check(parser != NULL, "createParser");
  /* The length parameter is an int while strlen gives a size_t, hence the cast. */
  check(parserBuffer(parser, doc, (int)strlen(doc), 1) == 1, "parserBuffer");
  parsed = getParserXML(parser, 1);
  check(parsed != NULL, "getParserXML");
  /* The tree fetched with flag 1 belongs to the caller: it outlives the parser and needs its own
     deletion. */
  deleteParser(parser);
  deleteTag(parsed);
  /* The exit status is the only result a test runner needs; the details went to stderr. */
  return failures == 0 ? 0 : 1;
}
