/*
 * kivXML: an in-memory XML element tree over libexpat, behind a plain C API.
 *
 * Conventions
 *  1. Two opaque handles: XMLTag* (one element and, through it, its subtree)
 *     and XMLParser* (one parse in progress). Their members are private.
 *  2. Every function tests its handle arguments for null first; a null handle
 *     gives the function's null result (NULL, 0, or nothing) and changes
 *     nothing.
 *  3. Booleans are exactly 0 or 1. Counts and indexes are 32-bit; an index is
 *     compared as unsigned, so -1 lies beyond the end of every list. A flag
 *     (detach, final) counts as set when it is nonzero.
 *  4. Strings passed in are NUL-terminated bytes and are copied; the library
 *     never keeps a caller's pointer. Bytes pass unchanged: no conversion of
 *     character encoding (parsed text is UTF-8).
 *  5. Strings returned point into the library's records: never free them, and
 *     read them only while they are valid (each function says how long). A
 *     returned string is a valid argument to a changing call on the same
 *     element (the element's own XML text reads as "" there: every changing
 *     call empties the cache first).
 *  6. A tree without parent (a root) belongs to whoever received it; it ends
 *     with kivDeleteXMLTag, or by becoming a child with kivAddXMLTagSubTag.
 *     An element owns its children: deleting it deletes its whole subtree.
 *  7. Each element caches its XML text (kivXMLToString). A change to an element
 *     empties that element's cache only; an ancestor keeps its older text
 *     until the ancestor itself is changed.
 *  8. Running out of memory gives the function's failure result (NULL or 0)
 *     and leaves every list as it was.
 *  9. No locks: calls on the same tree, or on one parser, must not overlap.
 */
#ifndef KIVXML_H
#define KIVXML_H

#if defined(_WIN32)
#if defined(KIVXML_BUILDING)
#define KIVXML_API __declspec(dllexport)
#else
#define KIVXML_API __declspec(dllimport)
#endif
#define KIVXML_CALL __cdecl
#else
#if defined(KIVXML_BUILDING)
#define KIVXML_API __attribute__((visibility("default")))
#else
#define KIVXML_API
#endif
#define KIVXML_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct XMLTag XMLTag;
typedef struct XMLParser XMLParser;

/* Maintainers: these declarations are the one list of the exports. A new
 * function is declared here and defined in src/api/exports.cpp; the build
 * gives it the next ordinal (cmake/kivXML.ordinals: appended, never sorted
 * in, as programs load functions by ordinal) and the test `exports` names
 * every other file it must reach. */

/* ---- Elements: lifetime, name, value, parent ---- */

/* New root element named `name` (copied; any non-empty bytes accepted), with an
 * empty value and no attributes, children or parent. The caller owns it.
 * NULL when name is NULL or empty, or memory runs out. */
KIVXML_API XMLTag* KIVXML_CALL kivCreateXMLTag(const char* name);

/* Deletes tag and its whole subtree; every pointer into them becomes invalid.
 * Meant for roots; an element that still has a parent is first taken out of
 * its parent's list (emptying the parent's cache). NULL: nothing happens. */
KIVXML_API void KIVXML_CALL kivDeleteXMLTag(XMLTag* tag);

/* The element's name, never empty; valid while the element lives (a name never
 * changes). NULL when tag is NULL. */
KIVXML_API const char* KIVXML_CALL kivGetXMLTagName(XMLTag* tag);

/* The element's text value ("" when it has none); valid until the value
 * changes or the element is deleted. NULL when tag is NULL. */
KIVXML_API const char* KIVXML_CALL kivGetXMLTagValue(XMLTag* tag);

/* Replaces the value with a copy of `value` (NULL: the value becomes empty);
 * empties the element's cache. 1 on success; 0 when tag is NULL or memory runs
 * out (the value is then unchanged). */
KIVXML_API int KIVXML_CALL kivSetXMLTagValue(XMLTag* tag, const char* value);

/* The element's parent, lent; NULL for a root or when tag is NULL. */
KIVXML_API XMLTag* KIVXML_CALL kivGetXMLTagParentTag(XMLTag* tag);

/* ---- Child list ---- */

/* Number of children; 0 when tag is NULL. */
KIVXML_API int KIVXML_CALL kivGetXMLTagSubTagCount(XMLTag* tag);

/* The child at `index`, or NULL when the index is out of range or tag is NULL.
 * Without detach the child is lent. With detach (nonzero) it leaves the list,
 * has no parent and belongs to the caller; the caches stay as they were. */
KIVXML_API XMLTag* KIVXML_CALL kivGetXMLTagSubTag(XMLTag* tag, int index,
                                                  int detach);

/* Inserts subTag as a child at `index` (out of range, -1 included: at the end)
 * and returns it; from then on tag owns it. A child of another element is
 * moved (the old parent's cache is emptied). Already a child of tag: stays
 * where it is and is returned. NULL, changing no list, when tag or subTag is
 * NULL, when subTag is tag or one of its ancestors, or memory runs out.
 * Empties tag's cache whenever tag is not NULL. */
KIVXML_API XMLTag* KIVXML_CALL kivAddXMLTagSubTag(XMLTag* tag, int index,
                                                  XMLTag* subTag);

/* Deletes the child subTag with its subtree: 1. Not a child of tag (or NULL):
 * 0 and nothing is deleted. Empties tag's cache whenever tag is not NULL. */
KIVXML_API int KIVXML_CALL kivDelXMLTagSubTag(XMLTag* tag, XMLTag* subTag);

/* Deletes every child with its subtree; 1, or 0 when tag is NULL. Empties the
 * cache. */
KIVXML_API int KIVXML_CALL kivClearXMLTagSubTag(XMLTag* tag);

/* ---- Attribute list ---- */
/* Names and values are never empty. Returned strings stay valid until a
 * successful change of the element's attribute list (or its deletion). Every
 * changing call empties the element's cache, also when it refuses. */

/* Value of the first attribute named exactly `name` (case-sensitive, whole
 * name); NULL when absent or when tag or name is NULL. */
KIVXML_API const char* KIVXML_CALL kivGetXMLTagAttr(XMLTag* tag,
                                                    const char* name);

/* Sets the first attribute named `name` to `value`, or appends a new one. 1 on
 * success; 0 when name or value is NULL or empty, or memory runs out. */
KIVXML_API int KIVXML_CALL kivSetXMLTagAttr(XMLTag* tag, const char* name,
                                            const char* value);

/* Removes the first attribute named `name`: 1; 0 when there is none. */
KIVXML_API int KIVXML_CALL kivDelXMLTagAttr(XMLTag* tag, const char* name);

/* Removes every attribute; 1, or 0 when tag is NULL. */
KIVXML_API int KIVXML_CALL kivClearXMLTagAttr(XMLTag* tag);

/* Number of attributes; 0 when tag is NULL. */
KIVXML_API int KIVXML_CALL kivGetXMLTagAttrCount(XMLTag* tag);

/* Name or value of the attribute at `index`; NULL when out of range. */
KIVXML_API const char* KIVXML_CALL kivGetXMLTagAttrName(XMLTag* tag, int index);
KIVXML_API const char* KIVXML_CALL kivGetXMLTagAttrValue(XMLTag* tag,
                                                         int index);

/* Replaces name and value of the attribute at `index` (which must exist; this
 * never appends). The index comes before the strings. 1 on success; 0 when a
 * string is NULL or empty, the index is out of range, or memory runs out. */
KIVXML_API int KIVXML_CALL kivSetXMLTagAttrNameValue(XMLTag* tag, int index,
                                                     const char* name,
                                                     const char* value);

/* Appends an attribute without looking for one of the same name. 1 on success;
 * 0 when a string is NULL or empty, or memory runs out. */
KIVXML_API int KIVXML_CALL kivAddXMLTagAttr(XMLTag* tag, const char* name,
                                            const char* value);

/* Removes the attribute at `index`: 1; 0 when out of range. */
KIVXML_API int KIVXML_CALL kivRemoveXMLTagAttr(XMLTag* tag, int index);

/* ---- Deep copy ---- */

/* A new, independent root holding a copy of tag's subtree (names, values,
 * attributes and cached texts). The caller owns it. NULL when tag is NULL or
 * memory runs out (nothing is left behind). */
KIVXML_API XMLTag* KIVXML_CALL kivCloneXMLTag(XMLTag* tag);

/* ---- Parsing ---- */

/* A new parser for one document, owned by the caller; NULL when memory runs
 * out. */
KIVXML_API XMLParser* KIVXML_CALL kivCreateXMLParser(void);

/* Ends the parser. A document element it returned through kivGetParserXML
 * stays valid and is the caller's to delete (or to add to another tree).
 * NULL: nothing happens. */
KIVXML_API void KIVXML_CALL kivDeleteXMLParser(XMLParser* parser);

/* Feeds the next `length` bytes of the document; `final` nonzero marks the last
 * piece (a zero length ends the document). 1 when accepted. 0 when the input
 * is not well-formed, comes after the end or after an earlier failure, or
 * memory runs out (an element whose value, its trimmed text runs joined,
 * would pass 2^31 - 2 bytes counts as that; the limit is each element's
 * own): the tree built so far (or held) is then freed. Nothing
 * outside the document is ever read, so a reference to an entity whose
 * declaration is not read (one in an external DTD, or after an unread
 * parameter entity) or to an external entity in text would be lost: such a
 * document is refused the same way rather than parsed without it. 0 without
 * any change when parser or buffer is NULL. */
KIVXML_API int KIVXML_CALL kivParserXMLBuffer(XMLParser* parser,
                                              const char* buffer, int length,
                                              int final);

/* The completed document element, or NULL while it is still open. With detach
 * (nonzero) the parser lets go of it and the caller owns it. Without, it is
 * lent: the parser still holds it, later calls return it again, and a later
 * failed feed frees it. A lent root that leaves the parser's hold leaves it
 * for good: once it has been added to another element with
 * kivAddXMLTagSubTag, or deleted with kivDeleteXMLTag, the parser never frees
 * it and never hands it out again (this function returns NULL from then on),
 * whatever its new tree does with it later. It survives kivDeleteXMLParser
 * (the caller then deletes it). NULL also once the root was detached or
 * freed by a failed feed. */
KIVXML_API XMLTag* KIVXML_CALL kivGetParserXML(XMLParser* parser, int detach);

/* Parses a whole NUL-terminated document into a new tree owned by the caller.
 * NULL when text is NULL, not well-formed, would lose an entity reference (as
 * for kivParserXMLBuffer), or memory runs out. */
KIVXML_API XMLTag* KIVXML_CALL kivXMLFromString(const char* text);

/* ---- Writing ---- */

/* Compact XML text of tag's subtree: no declaration, no line breaks; text and
 * attribute values escaped. Writing a tree and parsing the text again gives
 * the same tree for every parsed tree. A tree set up by hand round-trips when
 * its names are XML names and its values and attribute values hold only
 * characters XML can carry: it does not when an element value begins or ends
 * with white space (space, tab, line feed, or a carriage return, which is
 * written as &#13; yet trimmed like the others: parsing trims every text run),
 * or when a value or attribute value holds bytes XML cannot carry (control
 * bytes such as 0x01, invalid UTF-8): the text is then refused. Attribute
 * values keep any white space. Cached in
 * tag: repeated calls return the same pointer until tag itself is changed (a
 * change below tag does not empty tag's cache). Valid until that change or
 * tag's deletion. NULL when tag is NULL or memory runs out. */
KIVXML_API const char* KIVXML_CALL kivXMLToString(XMLTag* tag);

#ifdef __cplusplus
}
#endif

#endif /* KIVXML_H */
