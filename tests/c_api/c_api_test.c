/* The db_* interface called from plain C: the header compiles as C99 and the
 * calls link against the library. */
#include <stdio.h>
#include <string.h>

#include "c_test_support.h"

int main(void) {
  CHECK(db_error(NULL) == 0);
  CHECK(strcmp(db_errortext(DB_ENOMEM), db_errortext(21)) == 0);
  CHECK(strcmp(db_errortext(0), "no error") == 0);

  {
    int32_t a = 0, b = 0;
    char text[DB_VALTEXT_ROOM];
    char name[8];
    CHECK(db_str2val(DB_LONG, "-1234", &a) == 1);
    CHECK(db_val2str(DB_LONG, &a, text) == 1);
    CHECK(strcmp(text, "-1234") == 0);
    CHECK(db_valsize(DB_LONG, &a) == 4);
    CHECK(db_compare(DB_LONG, &a, &b) < 0);
    CHECK(db_compare(DB_TEXT | DB_PATTERN, "M*R", "MAIER") == 0);
    CHECK(db_typename(DB_TEXT, name) == 1 && strcmp(name, "TEXT") == 0);
    db_setnull(DB_LONG, &a);
    CHECK(db_isnull(DB_LONG, &a) == 1);
  }
  return checks_result("c api");
}
