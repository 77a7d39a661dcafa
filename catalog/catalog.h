// catalog/catalog.h - the front door of the catalog layer for the layers
// above: the descriptor rows, the base handle and its flags, the built-in
// catalog, descriptor lookup and the frame of an engine call.
//
// Row layouts: catalog/catalog_rows.h. The built-in catalog's values:
// catalog/builtin_catalog.cpp.
#ifndef TARVELO_CATALOG_CATALOG_H
#define TARVELO_CATALOG_CATALOG_H

#include <cstdint>

#include "catalog/base_flags.h"
#include "catalog/base_handle.h"
#include "catalog/catalog_rows.h"
#include "indexfile/indexfile.h"
#include "platform/error_cell.h"
#include "tarvelo.h"

// Numbers of the system tables.
enum : int16_t {
  SYS_TABLE = 0,
  SYS_COLUMN = 1,
  SYS_INDEX = 2,
  SYS_REL = 3,
  SYS_USER = 4,
  SYS_DELETED = 5,
  SYS_ICON = 6,
  SYS_TATTR = 7,
  SYS_FORMAT = 8,
  SYS_LOOKUP = 9,
  SYS_CALC = 10,
  SYS_MASK = 11,
  SYS_QUERY = 12,
  SYS_REPORT = 13,
  SYS_BATCH = 14,
  SYS_BLOB = 15,
  SYS_DUMMY16 = 16,
  SYS_DUMMY19 = 19,
};

// ---- built-in catalog (builtin_catalog.cpp) ------------------------------

constexpr int16_t CAT_BUILTIN_TABLES = 20;
constexpr int16_t CAT_BUILTIN_FIELDS = 110;
constexpr int16_t CAT_BUILTIN_INDEXES = 33;

// cat_prepare: fills Cols and Indexes of the built-in table descriptors
// from the field and index descriptors. Does its work once per program run;
// later calls return at once. Run at the start of every create and open.
void cat_prepare();
// The built-in rows; the table rows are prepared first (cat_prepare). All
// Address and Root values are 0. They live for the whole run.
const cat_tabledesc *cat_builtintables();
const cat_fielddesc *cat_builtinfields();
const cat_indexdesc *cat_builtinindexes();
// cat_buildfirstrow: OUT[t] gets the positions of column 0 and index 0 of
// each of the NTABLES tables: running sums of Cols and Indexes from 0.
void cat_buildfirstrow(const cat_tabledesc *tables, cat_firstrow *out, int16_t ntables);

// ---- catalogs built in memory (memory_catalog.cpp) -----------------------

// A user table to add to a catalog built in memory. TABLE's Table, Cols and
// Indexes are filled in (numbers follow the system tables in order); the
// Table and Number of its rows are set from their positions.
struct cat_usertable {
  cat_tabledesc table;
  const cat_fielddesc *fields;
  int16_t nfields;
  const cat_indexdesc *indexes;
  int16_t nindexes;
};

// cat_usebuiltin: BASE's catalog becomes a working copy of the built-in
// catalog (20 tables, no relations, its own first-row table), followed by
// the NUSERS tables of USERS and the NRELS relations of RELS. The Recs of
// SYS_TABLE, SYS_COLUMN, SYS_INDEX and SYS_REL count the rows; Children and
// Parents count the relations. REQUIRES: BASE holds no catalog arrays.
// 1, or 0 with DB_ENOMEM (21) and no array left allocated.
[[nodiscard]] int cat_usebuiltin(db_base *base, const cat_usertable *users = nullptr,
                                 int16_t nusers = 0, const cat_reldesc *rels = nullptr,
                                 int16_t nrels = 0);
// cat_freecatalog: releases BASE's catalog arrays and first-row table and
// sets the counts to 0. Safe on a base without them.
void cat_freecatalog(db_base *base);
// cat_openmemory: a zeroed base handle with no files whose catalog is made
// by cat_usebuiltin (same arguments): what the catalog and record calls
// need before bases are stored in files. Null with DB_ENOMEM (21). Release
// it with cat_closememory.
[[nodiscard]] db_base *cat_openmemory(const cat_usertable *users = nullptr, int16_t nusers = 0,
                                      const cat_reldesc *rels = nullptr, int16_t nrels = 0);
void cat_closememory(db_base *base);

// ---- descriptor lookup (descriptor_lookup.cpp) ---------------------------

// Unchecked: REQUIRES valid numbers (the engine's own callers).
cat_tabledesc *cat_table(db_base *base, int16_t table);
cat_fielddesc *cat_field(db_base *base, int16_t table, int16_t field);
cat_indexdesc *cat_index(db_base *base, int16_t table, int16_t index);
int16_t cat_firstcol(const db_base *base, int16_t table);
int16_t cat_firstinx(const db_base *base, int16_t table);

// cat_wordpair: index INDEX of TABLE has the word-pair key shape: exactly
// two key columns, both WORD with room for their values in the record. Its
// key is one LONG (the first column in the high 16 bits, the second in the
// low 16 bits), whatever key type its row names. Unchecked.
bool cat_wordpair(db_base *base, int16_t table, int16_t index);
// cat_keytype: the type under which the keys of index INDEX of TABLE are
// compared: LONG for the word-pair shape (compared as the row's Type, a
// TEXT say, the keys (1,0) and (2,0) would be equal), else its row's Type.
// The row itself keeps its stored Type. Unchecked.
uint16_t cat_keytype(db_base *base, int16_t table, int16_t index);
// The tree triple of index INDEX of TABLE (its key type as cat_keytype
// gives it, Root and NumKeys), and the copy back of Root and NumKeys after
// a B-tree call. Unchecked.
bt_tree cat_tree(db_base *base, int16_t table, int16_t index);
void cat_settree(db_base *base, int16_t table, int16_t index, const bt_tree &tree);

// Validity of numbers: a table below ntables, a field below the table's
// Cols, an index below its Indexes, and the row inside its array (so that
// a catalog whose counts disagree never leads past its arrays). No code.
bool cat_validtable(const db_base *base, int16_t table);
bool cat_validfield(const db_base *base, int16_t table, int16_t field);
bool cat_validindex(const db_base *base, int16_t table, int16_t index);

// Checked: null with DB_ETABLE (42), DB_EFIELD (43) or DB_EINDEX (44) when
// a number is not valid (also when a table's rows would lie past the
// arrays, or BASE is null). Other codes in the cell are replaced.
[[nodiscard]] cat_tabledesc *cat_checktable(db_base *base, int16_t table);
[[nodiscard]] cat_fielddesc *cat_checkfield(db_base *base, int16_t table, int16_t field);
[[nodiscard]] cat_indexdesc *cat_checkindex(db_base *base, int16_t table, int16_t index);

// Name lookups: the number of the first table, column of TABLE or index of
// TABLE whose name equals NAME after both are upper-cased; -1 when none
// does (also for a NAME of more than 33 characters, of which at most 34
// bytes are read). Only valid numbers are looked at.
int16_t cat_findtable(const db_base *base, const char *name);
int16_t cat_findfield(db_base *base, int16_t table, const char *name);
int16_t cat_findindex(db_base *base, int16_t table, const char *name);

// cat_copyname: NAME (at most 33 characters read from a 34-byte field)
// into DEST[34], always zero-ended.
void cat_copyname(char *dest, const char *name);

// ---- values inside record buffers (field_values.cpp) --------------------

// cat_istext: TEXT, CFLOA and FILE, whose value is a zero-ended text.
inline bool cat_istext(int16_t type) {
  return type == DB_TEXT || type == DB_CFLOA || type == DB_FILE;
}
// cat_isblob: the types whose value is a length and that many data bytes.
inline bool cat_isblob(int16_t type) { return type >= DB_BLOB8 && type <= DB_PIC; }
// cat_fieldroom: the bytes of field F inside a record buffer of table T:
// its Size, kept inside the buffer (0 for an offset outside it).
int32_t cat_fieldroom(const cat_tabledesc &t, const cat_fielddesc &f);
// cat_textlen: length of the text at TEXT, looking at no more than ROOM
// bytes; ROOM when no zero byte lies within them.
int32_t cat_textlen(const void *text, int32_t room);
// cat_textinfield: the length of the text at TEXT as a field of ROOM bytes
// holds it: its length, or ROOM - 1 when no zero byte lies in the field
// (such a text is stored and handed out cut to ROOM - 1 characters).
int32_t cat_textinfield(const void *text, int32_t room);
// cat_blobinfield: the data length of the BLOB at VALUE as a field of ROOM
// bytes holds it: its length L kept to 0 .. ROOM - 4 (0 when the field has
// no room for L), as it is stored.
int32_t cat_blobinfield(const void *value, int32_t room);
// cat_setnull: the null value of TYPE into a field of ROOM bytes; bytes of
// the null value past ROOM are not written.
void cat_setnull(int16_t type, void *field, int32_t room);

// ---- frame of an engine call ----------------------------------------------

// One db_* call on a base: the error cell is set to 0 on entry and copied
// into the base's error field on every way out (when there is a base).
class cat_callframe {
 public:
  explicit cat_callframe(db_base *base) : base_(base) { err_clear(); }
  ~cat_callframe() {
    if (base_) base_->error = err_get();
  }
  cat_callframe(const cat_callframe &) = delete;
  cat_callframe &operator=(const cat_callframe &) = delete;

 private:
  db_base *base_;
};

#endif
