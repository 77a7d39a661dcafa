/* An application of the installed library: includes the public header and
 * calls the engine. */
#include <stdio.h>
#include <tarvelo.h>

int main(void) {
  if (db_error(NULL) != 0) {
    fprintf(stderr, "fresh error cell is not 0\n");
    return 1;
  }
  printf("tarvelo consumer: %s\n", db_errortext(DB_ENOMEM));
  return 0;
}
