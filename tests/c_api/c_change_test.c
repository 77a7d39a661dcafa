/* Records changed from plain C through the public header alone: a parent
 * table and a child table tied by a relation (SYS_REL) with a cascading
 * delete rule and a restricting update rule; updates, a version-checked
 * update, a cascading delete and an undelete, then the base reopened and
 * read back. It works in the current directory. */
#include <stdio.h>
#include <string.h>

#include "c_test_support.h"

enum { SYS_TABLE = 0, SYS_COLUMN = 1, SYS_INDEX = 2, SYS_REL = 3, SYS_DELETED = 5 };
enum { PART = 20, LINE = 21 };

/* Both tables: Address, Key (WORD), Name (TEXT 16); 22 bytes. Index 1 is
 * on Key: unique for PART (its code), not for LINE (the part it names). */
typedef struct {
  int32_t address;
  int16_t key;
  char name[16];
} row_t;

static void define_table(db_base *b, int16_t number, const char *name, int16_t parents,
                         int16_t children, uint16_t key_flags) {
  unsigned char row[128];
  struct {
    const char *name;
    int16_t type;
    int32_t addr, size;
  } cols[3] = {{"Address", DB_DBADR, 0, 4}, {"Key", DB_WORD, 4, 2}, {"Name", DB_TEXT, 6, 16}};
  int16_t k;
  CHECK(db_initrec(b, SYS_TABLE, row) == 1);
  put16(b, SYS_TABLE, "Table", row, number);
  put(b, SYS_TABLE, "Name", row, name);
  put32(b, SYS_TABLE, "Recs", row, 0);
  put16(b, SYS_TABLE, "Cols", row, 3);
  put16(b, SYS_TABLE, "Indexes", row, 2);
  put32(b, SYS_TABLE, "Size", row, (int32_t)sizeof(row_t));
  put16(b, SYS_TABLE, "Color", row, 0);
  put16(b, SYS_TABLE, "Icon", row, 0);
  put16(b, SYS_TABLE, "Children", row, children);
  put16(b, SYS_TABLE, "Parents", row, parents);
  put16(b, SYS_TABLE, "Flags", row, (int16_t)DB_RIGHTS_ALL);
  CHECK(insert(b, SYS_TABLE, row) == 1);
  for (k = 0; k < 3; ++k) {
    CHECK(db_initrec(b, SYS_COLUMN, row) == 1);
    put16(b, SYS_COLUMN, "Table", row, number);
    put16(b, SYS_COLUMN, "Number", row, k);
    put(b, SYS_COLUMN, "Name", row, cols[k].name);
    put16(b, SYS_COLUMN, "Type", row, cols[k].type);
    put32(b, SYS_COLUMN, "Addr", row, cols[k].addr);
    put32(b, SYS_COLUMN, "Size", row, cols[k].size);
    put16(b, SYS_COLUMN, "Format", row, cols[k].type);
    put16(b, SYS_COLUMN, "Flags", row, (int16_t)DB_RIGHTS_ALL);
    CHECK(insert(b, SYS_COLUMN, row) == 1);
  }
  for (k = 0; k < 2; ++k) {
    db_inxcols inx;
    memset(&inx, 0, sizeof inx);
    inx.bytes = 4;
    inx.cols[0].column = k;
    CHECK(db_initrec(b, SYS_INDEX, row) == 1);
    put16(b, SYS_INDEX, "Table", row, number);
    put16(b, SYS_INDEX, "Number", row, k);
    put(b, SYS_INDEX, "Name", row, "");
    put16(b, SYS_INDEX, "Type", row, k == 0 ? DB_DBADR : DB_WORD);
    put32(b, SYS_INDEX, "Root", row, 0);
    put32(b, SYS_INDEX, "NumKeys", row, 0);
    put(b, SYS_INDEX, "InxCols", row, &inx);
    put16(b, SYS_INDEX, "Flags", row, (int16_t)(k == 1 ? key_flags : 0));
    CHECK(insert(b, SYS_INDEX, row) == 1);
  }
}

static void define_relation(db_base *b) {
  unsigned char row[32];
  CHECK(db_initrec(b, SYS_REL, row) == 1);
  put16(b, SYS_REL, "RefTable", row, PART);
  put16(b, SYS_REL, "RefIndex", row, 1);
  put16(b, SYS_REL, "RelTable", row, LINE);
  put16(b, SYS_REL, "RelIndex", row, 1);
  put16(b, SYS_REL, "InsRule", row, 1);
  put16(b, SYS_REL, "DelRule", row, 2); /* cascade */
  put16(b, SYS_REL, "UpdRule", row, 1); /* restrict */
  put16(b, SYS_REL, "Flags", row, 0);
  CHECK(insert(b, SYS_REL, row) == 1);
}

static int32_t add(db_base *b, int16_t table, int16_t key, const char *name) {
  row_t r;
  memset(&r, 0, sizeof r);
  r.key = key;
  strcpy(r.name, name);
  return insert(b, table, &r) == 1 ? r.address : 0;
}

static int32_t recs(db_base *b, int16_t table) {
  tableinfo t;
  memset(&t, 0, sizeof t);
  return db_tableinfo(b, table, &t) == table ? t.recs : -1;
}

int main(void) {
  char name[] = "change";
  db_base *b;
  row_t r;
  int32_t bolt, nut, version = 0, newversion = 0;
  int16_t offending = 0;

  b = db_create(name, "", 0, 16, 16);
  CHECK(b != NULL);
  if (b == NULL) return 1;
  define_table(b, PART, "PART", 0, 1, DB_INX_UNIQUE);
  define_table(b, LINE, "LINE", 1, 0, 0);
  define_relation(b);
  CHECK(db_close(b) == 1);

  b = db_open(name, "", DB_OPEN_SHARED | DB_OPEN_INDEXSHARED, 16, 4, NULL, NULL);
  CHECK(b != NULL);
  if (b == NULL) return 1;
  bolt = add(b, PART, 1, "bolt");
  nut = add(b, PART, 2, "nut");
  CHECK(bolt != 0 && nut != 0);
  CHECK(add(b, LINE, 1, "two bolts") != 0);
  CHECK(add(b, LINE, 1, "ten bolts") != 0);
  CHECK(add(b, LINE, 3, "no such part") == 0 && db_error(b) == DB_EINSRULE);

  /* The restricting update rule: bolt's code is referred to. */
  CHECK(db_lockrec(b, bolt) == 1);
  CHECK(db_read(b, PART, &r, NULL, bolt, 0) == 1);
  r.key = 9;
  CHECK(db_update(b, PART, &r, &offending) == 0);
  CHECK(db_error(b) == DB_EUPDRULE && offending == 1);
  CHECK(db_lockrec(b, bolt) == 1); /* the refused update released the lock too */
  strcpy(r.name, "Bolt");
  r.key = 1;
  CHECK(db_update(b, PART, &r, &offending) == 1 && db_error(b) == 0);

  /* Optimistic: the version read rewrites once. */
  CHECK(db_readver(b, PART, &r, NULL, nut, &version) == 1);
  strcpy(r.name, "Nut");
  CHECK(db_updatever(b, PART, &r, version, &newversion, &offending) == 1);
  CHECK(newversion == version + 1);
  CHECK(db_updatever(b, PART, &r, version, NULL, &offending) == 0);
  CHECK(db_error(b) == DB_ECHANGED);

  /* The cascading delete, then the part alone brought back. */
  CHECK(db_lockrec(b, bolt) == 1);
  CHECK(db_delete(b, PART, bolt, &offending) == 1 && db_error(b) == 0);
  CHECK(recs(b, PART) == 1 && recs(b, LINE) == 0 && recs(b, SYS_DELETED) == 3);
  CHECK(db_undelete(b, bolt, &offending) == 1);
  CHECK(recs(b, PART) == 2 && recs(b, LINE) == 0 && recs(b, SYS_DELETED) == 2);
  CHECK(db_undelete(b, bolt, &offending) == 0 && db_error(b) == DB_EUNDELETE);
  CHECK(db_close(b) == 1);

  b = db_open(name, "", 0, 16, 4, NULL, NULL);
  CHECK(b != NULL);
  if (b == NULL) return 1;
  CHECK(db_read(b, PART, &r, NULL, bolt, 0) == 1 && strcmp(r.name, "Bolt") == 0);
  CHECK(db_read(b, PART, &r, NULL, nut, 0) == 1 && strcmp(r.name, "Nut") == 0);
  CHECK(recs(b, PART) == 2 && recs(b, LINE) == 0);
  CHECK(db_close(b) == 1);

  return checks_result("c api changes");
}
