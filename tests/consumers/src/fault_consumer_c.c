/* A C user of the fault library: built and linked by a C compiler alone.
 * Prints "well-formed" for a good file, LINE:COLUMN: REASON for a bad one. */
#include <stdio.h>

#include <kivxml_fault.h>

int main(int argc, char** argv) {
  int line = 0;
  int column = 0;
  char reason[256];
  int result;
  if (argc != 2) return 2;
  result =
      kivLocateXMLFaultInFile(argv[1], &line, &column, reason, sizeof reason);
  if (result < 0) {
    fprintf(stderr, "%s: %s\n", argv[1], reason);
    return 2;
  }
  if (result == 0)
    printf("well-formed\n");
  else
    printf("%d:%d: %s\n", line, column, reason);
  return 0;
}
