/* kivxml_fault.h in strict C99, as a C program links the fault library: with
 * a C compiler alone. Prints LINE:COLUMN: REASON for the file it is given and
 * exits 0 when that matches the refusal it expects. */
#include <stdio.h>
#include <string.h>

#include "kivxml_fault.h"

int main(int argc, char** argv) {
  int line = 0;
  int column = 0;
  char reason[64];
  int (*locate)(const char*, size_t, int*, int*, char*, size_t) =
      kivLocateXMLFault;
  if (argc < 2) return 2;
  if (kivLocateXMLFaultInFile(argv[1], &line, &column, reason, sizeof reason) !=
      1)
    return 1;
  printf("%d:%d: %s\n", line, column, reason);
  if (line != 3 || column != 14 || strcmp(reason, "mismatched tag") != 0)
    return 1;
  return locate("<a/>", 4, NULL, NULL, NULL, 0) == 0 ? 0 : 1;
}
