/*
 * Loads kivXML.dll the way a host program without an import library does:
 * LoadLibrary, then GetProcAddress by name and by ordinal. Checks that both
 * ways reach the same function for every export, that the ordinals a host
 * program was built with still hold, that every export is cdecl on 32-bit
 * Windows (the caller removes the arguments), and runs a parse, an edit and a
 * write through the ordinal-resolved pointers. Exit code 0 when everything
 * holds.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "kivxml.h"

static int failures = 0;

#define CHECK(cond)                                                      \
  do {                                                                   \
    if (!(cond)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                        \
    }                                                                    \
  } while (0)

/* Every export with its ordinal, in ordinal order: the table of the DLL's
 * module-definition file, generated as KIVXML_EXPORT(name, ordinal) lines. */
struct Export {
  const char* name;
  int ordinal;
};
static const struct Export kExports[] = {
#define KIVXML_EXPORT(name, ordinal) {#name, ordinal},
#include "kivxml_exports.h"
#undef KIVXML_EXPORT
};
enum { kExportCount = sizeof kExports / sizeof kExports[0] };

/* The ordinals called below, written out as a host program has them: they
 * never change, whatever is added after them. */
enum {
  kAddXMLTagSubTag = 2,
  kCloneXMLTag = 5,
  kCreateXMLParser = 6,
  kCreateXMLTag = 7,
  kDeleteXMLParser = 10,
  kDeleteXMLTag = 11,
  kGetParserXML = 12,
  kGetXMLTagAttr = 13,
  kGetXMLTagName = 17,
  kGetXMLTagSubTag = 19,
  kParserXMLBuffer = 22,
  kSetXMLTagAttr = 24,
  kXMLFromString = 27,
  kXMLToString = 28
};

typedef void (*AnyFn)(void);
static AnyFn byOrdinal[kExportCount + 1];

/* The signatures used below, as a host program would declare them. */
typedef XMLTag*(KIVXML_CALL* TagOfText)(const char*);
typedef XMLTag*(KIVXML_CALL* TagOfTag)(XMLTag*);
typedef XMLTag*(KIVXML_CALL* TagOfTagIntInt)(XMLTag*, int, int);
typedef XMLTag*(KIVXML_CALL* TagOfTagIntTag)(XMLTag*, int, XMLTag*);
typedef XMLTag*(KIVXML_CALL* TagOfParserInt)(XMLParser*, int);
typedef XMLParser*(KIVXML_CALL* NewParser)(void);
typedef int(KIVXML_CALL* Feed)(XMLParser*, const char*, int, int);
typedef int(KIVXML_CALL* IntOfTagTextText)(XMLTag*, const char*, const char*);
typedef const char*(KIVXML_CALL* TextOfTag)(XMLTag*);
typedef const char*(KIVXML_CALL* TextOfTagText)(XMLTag*, const char*);
typedef void(KIVXML_CALL* EndTag)(XMLTag*);
typedef void(KIVXML_CALL* EndParser)(XMLParser*);

#if defined(__i386__)
/* Calls fn with four zero arguments on the stack and returns how far the
 * stack pointer moved across the call: a cdecl callee leaves the arguments
 * for the caller to remove, so the answer is -16; a callee that pops its own
 * arguments (stdcall) gives -16 + 4 * its argument count. The stack pointer
 * is restored either way. The result of the call is stored in *result. */
static int StackDeltaOfCall(AnyFn fn, void** result) {
  int delta;
  void* ret;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "subl $16, %%esp\n\t"
      "movl $0, (%%esp)\n\t"
      "movl $0, 4(%%esp)\n\t"
      "movl $0, 8(%%esp)\n\t"
      "movl $0, 12(%%esp)\n\t"
      "call *%[fn]\n\t"
      "movl %%esp, %[delta]\n\t"
      "subl %%esi, %[delta]\n\t"
      "movl %%esi, %%esp\n\t"
      : [delta] "=&D"(delta), "=a"(ret)
      : [fn] "b"(fn)
      : "ecx", "edx", "esi", "memory", "cc");
  *result = ret;
  return delta;
}
#else
/* 64-bit Windows has one calling convention: the caller passes the first
 * four arguments in registers and owns the stack, so the stack never moves
 * and the cdecl answer is the only one; four zero arguments suit every
 * export. */
typedef void* (*FourArgs)(void*, void*, void*, void*);
static int StackDeltaOfCall(AnyFn fn, void** result) {
  *result = ((FourArgs)fn)(NULL, NULL, NULL, NULL);
  return -16;
}
#endif

static DWORD WINAPI ThreadBody(LPVOID arg) {
  (void)arg;
  return 0;
}

static void CheckTable(HMODULE dll) {
  int i;
  for (i = 0; i < kExportCount; ++i) {
    FARPROC byName = GetProcAddress(dll, kExports[i].name);
    FARPROC byOrd = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
    CHECK(kExports[i].ordinal == i + 1);
    if (byName == NULL || byName != byOrd) {
      fprintf(stderr, "ordinal %d, %s: %s\n", i + 1, kExports[i].name,
              byName == NULL ? "not found by name"
                             : "the ordinal gives another function");
      ++failures;
    }
    byOrdinal[i + 1] = (AnyFn)byOrd;
  }
  CHECK(GetProcAddress(dll, MAKEINTRESOURCEA(kExportCount + 1)) == NULL);
  /* Neither the entry point nor decorated names are exported. */
  CHECK(GetProcAddress(dll, "DllMain") == NULL);
  CHECK(GetProcAddress(dll, "_kivXMLToString") == NULL);
  CHECK(GetProcAddress(dll, "kivXMLToString@4") == NULL);
}

/* The fixed ordinals above reach the functions of their names. */
static void CheckFixed(HMODULE dll, const char* name, int ordinal) {
  if (ordinal > kExportCount ||
      GetProcAddress(dll, name) != (FARPROC)byOrdinal[ordinal]) {
    fprintf(stderr, "ordinal %d is no longer %s\n", ordinal, name);
    ++failures;
  }
}

static void CheckFixedOrdinals(HMODULE dll) {
#define FIXED(name) CheckFixed(dll, "kiv" #name, k##name)
  FIXED(AddXMLTagSubTag);
  FIXED(CloneXMLTag);
  FIXED(CreateXMLParser);
  FIXED(CreateXMLTag);
  FIXED(DeleteXMLParser);
  FIXED(DeleteXMLTag);
  FIXED(GetParserXML);
  FIXED(GetXMLTagAttr);
  FIXED(GetXMLTagName);
  FIXED(GetXMLTagSubTag);
  FIXED(ParserXMLBuffer);
  FIXED(SetXMLTagAttr);
  FIXED(XMLFromString);
  FIXED(XMLToString);
#undef FIXED
}

static void CheckCdecl(void) {
  int i;
  for (i = 1; i <= kExportCount; ++i) {
    void* result = NULL;
    int delta;
    if (byOrdinal[i] == NULL) continue;
    /* Zero arguments are null handles: every export returns its null result
     * for them, except kivCreateXMLParser, which takes none. */
    delta = StackDeltaOfCall(byOrdinal[i], &result);
    if (delta != -16) {
      fprintf(stderr, "%s is not cdecl: stack moved by %d\n",
              kExports[i - 1].name, delta);
      ++failures;
    }
    if (i == kCreateXMLParser) {
      CHECK(result != NULL);
      ((EndParser)byOrdinal[kDeleteXMLParser])(result);
    } else if (i != kDeleteXMLParser && i != kDeleteXMLTag) {
      CHECK(result == NULL);
    }
  }
}

/* A parse, an edit and a write through the ordinal-resolved pointers. */
static void RunDocument(void) {
  TagOfText fromString = (TagOfText)byOrdinal[kXMLFromString];
  NewParser createParser = (NewParser)byOrdinal[kCreateXMLParser];
  Feed feed = (Feed)byOrdinal[kParserXMLBuffer];
  TagOfParserInt parserXML = (TagOfParserInt)byOrdinal[kGetParserXML];
  EndParser deleteParser = (EndParser)byOrdinal[kDeleteXMLParser];
  TagOfTagIntInt subTag = (TagOfTagIntInt)byOrdinal[kGetXMLTagSubTag];
  TextOfTag tagName = (TextOfTag)byOrdinal[kGetXMLTagName];
  TextOfTagText attr = (TextOfTagText)byOrdinal[kGetXMLTagAttr];
  IntOfTagTextText setAttr = (IntOfTagTextText)byOrdinal[kSetXMLTagAttr];
  TagOfText createTag = (TagOfText)byOrdinal[kCreateXMLTag];
  TagOfTagIntTag addSubTag = (TagOfTagIntTag)byOrdinal[kAddXMLTagSubTag];
  TagOfTag cloneTag = (TagOfTag)byOrdinal[kCloneXMLTag];
  TextOfTag toString = (TextOfTag)byOrdinal[kXMLToString];
  EndTag deleteTag = (EndTag)byOrdinal[kDeleteXMLTag];

  static const char kDoc[] = "<a x=\"1\"><b>t</b></a>";
  XMLTag* root;
  XMLTag* b;
  XMLTag* copy;
  XMLTag* pieces;
  XMLParser* parser;

  if (failures) return; /* the table is wrong: calling through it is not safe */

  root = fromString(kDoc);
  CHECK(root != NULL);
  if (root == NULL) return;
  CHECK(strcmp(tagName(root), "a") == 0);
  CHECK(strcmp(attr(root, "x"), "1") == 0);
  b = subTag(root, 0, 0);
  CHECK(b != NULL && strcmp(tagName(b), "b") == 0);
  CHECK(setAttr(b, "k", "<&\"'>") == 1);
  CHECK(addSubTag(root, -1, createTag("c")) != NULL);
  CHECK(strcmp(toString(b), "<b k=\"&lt;&amp;&quot;&apos;&gt;\">t</b>") == 0);
  CHECK(strcmp(toString(root),
               "<a x=\"1\"><b k=\"&lt;&amp;&quot;&apos;&gt;\">t</b><c/></a>") ==
        0);
  copy = cloneTag(root);
  CHECK(copy != NULL && copy != root);
  CHECK(strcmp(toString(copy), toString(root)) == 0);
  deleteTag(copy);
  deleteTag(root);

  /* The same document fed in two pieces through a parser handle. */
  parser = createParser();
  CHECK(parser != NULL);
  if (parser == NULL) return;
  CHECK(feed(parser, kDoc, 7, 0) == 1);
  CHECK(parserXML(parser, 0) == NULL);
  CHECK(feed(parser, kDoc + 7, (int)strlen(kDoc + 7), 1) == 1);
  pieces = parserXML(parser, 1);
  CHECK(pieces != NULL && parserXML(parser, 0) == NULL);
  deleteParser(parser);
  if (pieces != NULL) {
    CHECK(strcmp(toString(pieces), kDoc) == 0);
    deleteTag(pieces);
  }
}

int main(void) {
  HMODULE dll = LoadLibraryA("kivXML.dll");
  HANDLE thread;
  if (dll == NULL) {
    fprintf(stderr, "LoadLibrary(kivXML.dll) failed: error %lu\n",
            (unsigned long)GetLastError());
    return 1;
  }
  /* A thread start and end reach DllMain with the thread notifications. */
  thread = CreateThread(NULL, 0, ThreadBody, NULL, 0, NULL);
  CHECK(thread != NULL);
  if (thread != NULL) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }

  CheckTable(dll);
  if (failures == 0) CheckFixedOrdinals(dll);
  if (failures == 0) CheckCdecl();
  RunDocument();

  CHECK(FreeLibrary(dll));
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("kivXML.dll: table, calling convention and document checks hold\n");
  return 0;
}
