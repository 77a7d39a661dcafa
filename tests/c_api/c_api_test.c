/* The db_* interface called from plain C: the header compiles as C99 and the
 * calls link against the library. */
#include <stdio.h>
#include <string.h>

#include "tarvelo.h"

static int failures = 0;

#define CHECK(cond)                                               \
  do {                                                            \
    if (!(cond)) {                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                 \
    }                                                             \
  } while (0)

int main(void) {
  CHECK(db_error(NULL) == 0);
  CHECK(strcmp(db_errortext(DB_ENOMEM), db_errortext(21)) == 0);
  CHECK(strcmp(db_errortext(0), "no error") == 0);
  if (failures == 0) printf("c api: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
