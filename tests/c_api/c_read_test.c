/* Reading a base back from plain C: a table defined through the catalog
 * tables, records inserted, the base closed and opened again, then walked
 * with a cursor, read by address and under the cursor, searched with a
 * pattern, a blob read into a buffer of the engine's and a record locked.
 * The base is made in the current directory and removed at the end. */
#include <stdio.h>
#include <string.h>

#include "c_test_support.h"

/* Row layouts of the catalog tables, as an application writes them. */
enum { TABLE_ROW = 62, COLUMN_ROW = 56, INDEX_ROW = 122 };
enum { CITY = 20, CITY_SIZE = 30, CITY_NAME = 4, CITY_FOUNDED = 28 };

static void put16_at(unsigned char *row, int at, int16_t v) { memcpy(row + at, &v, 2); }
static void put32_at(unsigned char *row, int at, int32_t v) { memcpy(row + at, &v, 4); }

static int define_city(db_base *b) {
  static const struct {
    const char *name;
    int16_t type;
    int32_t addr, size;
  } cols[] = {{"Address", DB_DBADR, 0, 4}, {"Name", DB_TEXT, 4, 24}, {"Founded", DB_WORD, 28, 2}};
  unsigned char t[TABLE_ROW], c[COLUMN_ROW], x[INDEX_ROW];
  int16_t offending = 0, k;
  memset(t, 0, sizeof t);
  put16_at(t, 4, CITY);
  strcpy((char *)t + 6, "CITY");
  put16_at(t, 44, 3);         /* Cols */
  put16_at(t, 46, 2);         /* Indexes */
  put32_at(t, 48, CITY_SIZE); /* Size */
  put16_at(t, 60, 0x000F);    /* all rights */
  if (db_insert(b, 0, t, &offending) != 1) return 0;
  for (k = 0; k < 3; ++k) {
    memset(c, 0, sizeof c);
    put16_at(c, 4, CITY);
    put16_at(c, 6, k);
    strcpy((char *)c + 8, cols[k].name);
    put16_at(c, 42, cols[k].type);
    put32_at(c, 44, cols[k].addr);
    put32_at(c, 48, cols[k].size);
    put16_at(c, 52, cols[k].type);
    put16_at(c, 54, 0x000F);
    if (db_insert(b, 1, c, &offending) != 1) return 0;
  }
  for (k = 0; k < 2; ++k) {
    memset(x, 0, sizeof x);
    put16_at(x, 4, CITY);
    put16_at(x, 6, k);
    put16_at(x, 42, k == 0 ? DB_DBADR : DB_TEXT);
    put32_at(x, 52, 4);                /* one key column */
    put16_at(x, 56, k);                /* Address, then Name */
    put16_at(x, 58, k == 0 ? 0 : 23);  /* key length of the text */
    if (db_insert(b, 2, x, &offending) != 1) return 0;
  }
  return 1;
}

static db_base *reopen(void) {
  char name[] = "cread";
  return db_open(name, "", 0, 32, 4, NULL, NULL);
}

int main(void) {
  static const char *names[] = {"Zug", "Bern", "Basel", "Aarau", "Biel"};
  static const int16_t founded[] = {1242, 1191, 1000, 1240, 1220};
  int32_t addr[5];
  char name[] = "cread";
  unsigned char rec[CITY_SIZE];
  db_base *b = db_create(name, "", 0, 64, 64);
  db_cursor *cur;
  int16_t offending = 0, i;
  CHECK(b != NULL);
  if (b == NULL) return 1;
  CHECK(strcmp(name, "CREAD") == 0);
  CHECK(define_city(b) == 1);
  CHECK(db_close(b) == 1);

  b = reopen();
  CHECK(b != NULL);
  if (b == NULL) return 1;
  for (i = 0; i < 5; ++i) {
    CHECK(db_initrec(b, CITY, rec) == 1);
    CHECK(db_putfield(b, CITY, 1, rec, names[i]) == 1);
    CHECK(db_putfield(b, CITY, 2, rec, &founded[i]) == 1);
    CHECK(db_insert(b, CITY, rec, &offending) == 1);
    memcpy(&addr[i], rec, 4);
  }
  {
    /* A blob, read back below. */
    unsigned char blob[80 + 16];
    int32_t size = 16;
    memset(blob, 0, sizeof blob);
    memcpy(blob + 4, &size, 4);
    memcpy(blob + 78, "sixteen bytes..", 16);
    CHECK(db_insert(b, 15, blob, &offending) == 1);
  }
  CHECK(db_close(b) == 1);

  b = reopen();
  CHECK(b != NULL);
  if (b == NULL) return 1;
  cur = db_opencursor(b);
  CHECK(cur != NULL);

  /* A walk along the Name index reads the cities in name order. */
  {
    static const int order[] = {3, 2, 1, 4, 0};  /* Aarau Basel Bern Biel Zug */
    int n = 0;
    CHECK(db_setcursor(b, CITY, 1, 1, cur) == 1);
    while (db_skip(b, cur, 1) == 1 && n < 5) {
      int32_t a;
      int16_t year;
      CHECK(db_read(b, CITY, rec, cur, 0, 0) == 1);
      memcpy(&a, rec, 4);
      memcpy(&year, rec + CITY_FOUNDED, 2);
      CHECK(a == addr[order[n]]);
      CHECK(strcmp((const char *)rec + CITY_NAME, names[order[n]]) == 0);
      CHECK(year == founded[order[n]]);
      ++n;
    }
    CHECK(n == 5);
    CHECK(db_islast(b, cur) == 1);
  }

  /* By address, with its version. */
  {
    int32_t version = 0;
    CHECK(db_readver(b, CITY, rec, NULL, addr[1], &version) == 1);
    CHECK(version == 1);
    CHECK(strcmp((const char *)rec + CITY_NAME, "Bern") == 0);
    CHECK(db_read(b, CITY, rec, NULL, 0, 0) == 0);
    CHECK(db_error(b) == DB_ENOADDR);
  }

  /* A pattern: the cities beginning with B, one after another. */
  {
    char key[DB_KEYBUFSIZE];
    int n = 0;
    CHECK(db_initrec(b, CITY, rec) == 1);
    CHECK(db_putfield(b, CITY, 1, rec, "b*") == 1);
    CHECK(db_makekey(b, CITY, 1, rec, key) == 1);
    if (db_search(b, CITY, 1, 1, cur, rec, 0) == 1) {
      do ++n;
      while (db_nextmatch(b, cur, 1, key) == 1);
    }
    CHECK(n == 3);
    CHECK(db_error(b) == 0);
  }

  /* The blob, through a cursor on SYS_BLOB, in a buffer of the engine's. */
  {
    unsigned char *got;
    int32_t size = 0;
    CHECK(db_setcursor(b, 15, 0, 1, cur) == 1);
    got = (unsigned char *)db_readblob(b, NULL, cur, 0, 0);
    CHECK(got != NULL);
    if (got != NULL) {
      memcpy(&size, got + 4, 4);
      CHECK(size == 16);
      CHECK(memcmp(got + 78, "sixteen bytes..", 16) == 0);
    }
    db_free(got);
  }

  /* Locks succeed at once in a base opened for exclusive use. */
  CHECK(db_lockrec(b, addr[0]) == 1);
  CHECK(db_unlockrec(b, addr[0]) == 1);
  CHECK(db_closecursor(b, cur) == 0);
  CHECK(db_close(b) == 1);
  remove("CREAD.DAT");
  remove("CREAD.IND");

  return checks_result("c read");
}
