/* A base used from plain C through the public header alone: created with
 * a user, a table defined by inserting its rows into SYS_TABLE, SYS_COLUMN
 * and SYS_INDEX, records inserted, the base closed, reopened with a login,
 * its records counted and read back. The one argument is the directory to work in
 * (ending with '/'). */
#include <stdio.h>
#include <string.h>

#include "c_test_support.h"

/* The program drives one base handle through three sessions: the first defines the table and its
   user, the second stores records, and the third looks at what was kept. Rows are built the same
   way throughout: a stack buffer is prepared by db_initrec, filled by column name, then inserted.
   Table, column and index rows are tied together only by the number PART, so the counts and
   offsets given in them must agree. A session that yields no handle ends the run with 1, since the
   later calls need it. */
enum { SYS_TABLE = 0, SYS_COLUMN = 1, SYS_INDEX = 2, SYS_USER = 4, PART = 20 };

/* ADDR and SIZE place the field inside the record buffer, so successive columns must not overlap:
   Name at 4 with 34 bytes ends where Qty starts, at 38. */
static void add_column(db_base *b, int16_t number, const char *name, int16_t type, int32_t addr,
                       int32_t size) {
  unsigned char row[64];
  CHECK(db_initrec(b, SYS_COLUMN, row) == 1);
  put16(b, SYS_COLUMN, "Table", row, PART);
  put16(b, SYS_COLUMN, "Number", row, number);
  put(b, SYS_COLUMN, "Name", row, name);
  put16(b, SYS_COLUMN, "Type", row, type);
  put32(b, SYS_COLUMN, "Addr", row, addr);
  put32(b, SYS_COLUMN, "Size", row, size);
  put16(b, SYS_COLUMN, "Format", row, type);
  put16(b, SYS_COLUMN, "Flags", row, (int16_t)DB_RIGHTS_ALL);
  CHECK(insert(b, SYS_COLUMN, row) == 1);
}

static void add_index(db_base *b, int16_t number, int16_t type, int16_t column, int16_t length,
                      uint16_t flags) {
  unsigned char row[128];
  db_inxcols cols;
  memset(&cols, 0, sizeof cols);
  /* One entry is filled and takes 4 bytes; the memset leaves the remaining entries zero. */
  cols.bytes = 4;
  cols.cols[0].column = column;
  cols.cols[0].length = length;
  CHECK(db_initrec(b, SYS_INDEX, row) == 1);
  put16(b, SYS_INDEX, "Table", row, PART);
  put16(b, SYS_INDEX, "Number", row, number);
  put(b, SYS_INDEX, "Name", row, "");
  put16(b, SYS_INDEX, "Type", row, type);
  /* An index without keys has Root and NumKeys 0, the same state rec_deltree leaves behind; the
     inserts that follow grow the tree. */
  put32(b, SYS_INDEX, "Root", row, 0);
  put32(b, SYS_INDEX, "NumKeys", row, 0);
  put(b, SYS_INDEX, "InxCols", row, &cols);
  put16(b, SYS_INDEX, "Flags", row, (int16_t)flags);
  CHECK(insert(b, SYS_INDEX, row) == 1);
}

/* PART: Address, Name (TEXT 34, unique index), Qty (LONG). */
static void define_part(db_base *b) {
  unsigned char row[64];
  CHECK(db_initrec(b, SYS_TABLE, row) == 1);
  put16(b, SYS_TABLE, "Table", row, PART);
  put(b, SYS_TABLE, "Name", row, "PART");
  put32(b, SYS_TABLE, "Recs", row, 0);
  put16(b, SYS_TABLE, "Cols", row, 3);
  put16(b, SYS_TABLE, "Indexes", row, 2);
  /* The row size is the sum of the columns, 4 + 34 + 4 = 42, and insert_part's buffer has exactly
     this length. */
  put32(b, SYS_TABLE, "Size", row, 42);
  put16(b, SYS_TABLE, "Color", row, 0);
  put16(b, SYS_TABLE, "Icon", row, 0);
  put16(b, SYS_TABLE, "Children", row, 0);
  put16(b, SYS_TABLE, "Parents", row, 0);
  put16(b, SYS_TABLE, "Flags", row, (int16_t)DB_RIGHTS_ALL);
  CHECK(insert(b, SYS_TABLE, row) == 1);
  add_column(b, 0, "Address", DB_DBADR, 0, 4);
  add_column(b, 1, "Name", DB_TEXT, 4, 34);
  add_column(b, 2, "Qty", DB_LONG, 38, 4);
  add_index(b, 0, DB_DBADR, 0, 0, 0);
  /* The key length 33 leaves the last of the field's 34 bytes for the ending zero. */
  add_index(b, 1, DB_TEXT, 1, 33, DB_INX_UNIQUE);
}

static void add_user(db_base *b, const char *name, const char *password) {
  unsigned char row[1118];
  char key[34], stored[DB_PASSWORD_ROOM];
  int32_t empty_list = 0;
  memset(key, 0, sizeof key);
  strcpy(key, name);
  /* The stored name is the folded one, so a login typed as "clerk" is reported back as "CLERK". */
  db_foldtext(b, key);
  CHECK(db_userpassword(b, name, password, stored) == 1);
  CHECK(db_initrec(b, SYS_USER, row) == 1);
  put(b, SYS_USER, "Name", row, key);
  put(b, SYS_USER, "Password", row, stored);
  put32(b, SYS_USER, "Count", row, 0);
  put(b, SYS_USER, "Access", row, &empty_list);
  put16(b, SYS_USER, "Flags", row, 0);
  CHECK(insert(b, SYS_USER, row) == 1);
}

/* The insert's result is returned unchecked, because one caller expects a refusal. */
static int insert_part(db_base *b, const char *name, int32_t qty) {
  unsigned char row[42];
  CHECK(db_initrec(b, PART, row) == 1);
  put(b, PART, "Name", row, name);
  put32(b, PART, "Qty", row, qty);
  return insert(b, PART, row);
}

int main(int argc, char **argv) {
  const char *dir = argc > 1 ? argv[1] : "";
  char name[] = "capi";
  char user[34];
  db_base *b;
  tableinfo t;
  baseinfo info;

  b = db_create(name, dir, DB_CREATE_USERADMIN, 16, 16);
  CHECK(b != NULL);
  if (b == NULL) return 1;
  CHECK(strcmp(name, "CAPI") == 0);
  define_part(b);
  add_user(b, "clerk", "pw");
  CHECK(db_close(b) == 1);

  /* db_open writes the folded name back into this buffer, so it must be writable and is filled
     afresh before each login. */
  strcpy(user, "clerk");
  b = db_open(name, dir, 0, 16, 4, user, "pw");
  CHECK(b != NULL);
  if (b == NULL) return 1;
  CHECK(strcmp(user, "CLERK") == 0);
  CHECK(insert_part(b, "bolt", 10) == 1);
  CHECK(insert_part(b, "nut", 20) == 1);
  CHECK(insert_part(b, "screw", 30) == 1);
  /* Keys compare without regard to case, so "BOLT" collides with "bolt" in the unique index; the
     record count read later must still be 3. */
  CHECK(insert_part(b, "BOLT", 40) == 0 && db_error(b) == DB_EUNIQUE);
  CHECK(db_flush(b) == 1);
  CHECK(db_close(b) == 1);

  strcpy(user, "clerk");
  CHECK(db_open(name, dir, 0, 16, 4, user, "wrong") == NULL);
  /* A refused open gives no handle, so its error is read through a null base. */
  CHECK(db_error(NULL) == DB_ELOGIN);
  b = db_open(name, dir, DB_OPEN_SHARED | DB_OPEN_INDEXSHARED, 16, 4, user, "PW");
  CHECK(b != NULL);
  if (b == NULL) return 1;
  memset(&t, 0, sizeof t);
  strcpy(t.name, "part");
  /* With -1 as the number the table is looked up by t.name, and its number is the result. */
  CHECK(db_tableinfo(b, -1, &t) == PART);
  CHECK(t.recs == 3);
  CHECK(t.cols == 3 && t.size == 42);
  {
    /* The records read back in the order of the Name index, and one found
     * by its name. */
    static const char *names[] = {"bolt", "nut", "screw"};
    unsigned char row[42];
    char text[34];
    int32_t qty = 0;
    int n = 0;
    db_cursor *c = db_opencursor(b);
    CHECK(c != NULL);
    CHECK(db_setcursor(b, PART, 1, 1, c) == 1);
    /* The bound on n is tested first, so names[n] stays inside its three entries; the skip after
       the loop then proves there is no fourth record. */
    while (n < 3 && db_skip(b, c, 1) == 1) {
      CHECK(db_read(b, PART, row, c, 0, 0) == 1);
      CHECK(db_getfield(b, PART, 1, row, text) == 1 && strcmp(text, names[n]) == 0);
      CHECK(db_getfield(b, PART, 2, row, &qty) == 1 && qty == 10 * (n + 1));
      ++n;
    }
    CHECK(n == 3 && db_skip(b, c, 1) == 0);
    CHECK(db_initrec(b, PART, row) == 1);
    put(b, PART, "Name", row, "NUT");
    CHECK(db_search(b, PART, 1, 1, c, row, 0) == 1);
    /* Here the record is read by the address under the cursor, where the loop above passed the
       cursor itself and address 0. */
    CHECK(db_read(b, PART, row, NULL, db_cursoraddr(b, c, NULL), 0) == 1);
    CHECK(db_getfield(b, PART, 2, row, &qty) == 1 && qty == 20);
    CHECK(db_closecursor(b, c) == 0);
  }
  CHECK(db_baseinfo(b, &info) == 1);
  CHECK(strcmp(info.username, "CLERK") == 0);
  CHECK(info.datainfo.version == db_libversion());
  CHECK(db_close(b) == 1);

  return checks_result("c api bases");
}
