/*
 * What a 32-bit program can have of its 2 GiB address space after the
 * library held a large tree: parses a 200 MB document built in memory,
 * frees it, and reserves the address space that is left, in 1 MiB pieces,
 * until the system refuses. The library may keep only a small share of it
 * (its reserve is capped in a 32-bit process), so at least 1,800 MiB must
 * be had again. Built without --large-address-aware, as the toolchain
 * builds programs by default: the harder case, 2 GiB in all. Prints the
 * figures before the parse and after the free. Exit code 0 when it holds.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "kivxml.h"

enum { kPiece = 1 << 20 };
/* A 64-bit process has terabytes: counting stops at 4 GiB. */
enum { kMostPieces = 4096 };

/* The address space that can still be reserved now, in MiB, given back
 * afterwards. */
static unsigned ReservableMiB(void) {
  static void* pieces[kMostPieces];
  unsigned n = 0;
  while (n < kMostPieces) {
    void* piece = VirtualAlloc(NULL, kPiece, MEM_RESERVE, PAGE_NOACCESS);
    if (piece == NULL) break;
    pieces[n++] = piece;
  }
  for (unsigned i = 0; i < n; ++i) VirtualFree(pieces[i], 0, MEM_RELEASE);
  return n;
}

/* A document of about `bytes` bytes of records, built in one block. */
static char* Document(size_t bytes) {
  static const char kRecord[] =
      "<record id=\"%u\" note=\"a note on record %u that is long\">"
      "<name>short %u</name><text>a value that is longer than an inline "
      "string %u</text>mixed <b>bold</b> content of record %u</record>";
  char* doc = malloc(bytes + 512);
  if (doc == NULL) return NULL;
  size_t at = (size_t)sprintf(doc, "<records>");
  for (unsigned i = 0; at < bytes; ++i) {
    at += (size_t)sprintf(doc + at, kRecord, i, i, i, i, i);
  }
  strcpy(doc + at, "</records>");
  return doc;
}

int main(void) {
  const unsigned before = ReservableMiB();
  char* doc = Document((size_t)200 << 20);
  if (doc == NULL) {
    fprintf(stderr, "no memory for the document\n");
    return 1;
  }
  XMLTag* tree = kivXMLFromString(doc);
  free(doc);
  if (tree == NULL) {
    fprintf(stderr, "the parse failed\n");
    return 1;
  }
  const unsigned count = kivGetXMLTagSubTagCount(tree);
  kivDeleteXMLTag(tree);
  const unsigned after = ReservableMiB();
  printf(
      "records %u; reservable before the parse %u MiB, after the free %u "
      "MiB\n",
      count, before, after);
  if (after < 1800) {
    fprintf(stderr, "only %u MiB can be had again (at least 1800)\n", after);
    return 1;
  }
  return 0;
}
