/*
 * tarvelo.h - the public interface of the Tarvelo record database engine.
 *
 * This is the one header an application reads and includes. It compiles as
 * C and as C++ and depends on nothing but <stdint.h>. Every layer of the
 * engine that implements one of these calls includes it for the call's
 * declaration and for the records it hands out; it holds declarations only.
 *
 * Conventions of every call:
 *  - Calls return 1 for success and 0 for failure, -1 where they return a
 *    number, and a null pointer where they return a handle or buffer. The
 *    cause is always in the error cell: read it with db_error().
 *  - Every call that takes a base sets the error cell to 0 first and copies
 *    it into the base's error field last.
 *  - Texts are zero-ended CP437 (char *); values, records and buffers are
 *    void *. 16-bit values are int16_t/uint16_t, 32-bit values int32_t.
 *  - All integers in the files are little-endian.
 */
#ifndef TARVELO_H
#define TARVELO_H

#include <stdint.h>

#if defined(TARVELO_BUILDING)
#define DB_API __attribute__((visibility("default")))
#else
#define DB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Error codes
 *
 * DO NOT CHANGE THESE VALUES: applications compare against them and the
 * console prints them. 0 is success; 31 and 41 are warnings left by calls
 * that still succeed; no code from 1 to 20 is ever set.
 * ------------------------------------------------------------------------ */
enum {
  DB_OK = 0,
  DB_ENOMEM = 21,        /* a memory allocation failed (any layer) */
  DB_EINDCREATE = 22,    /* creating the index file failed */
  DB_EINDOPEN = 23,      /* opening the index file failed */
  DB_EINDCLOSE = 24,     /* closing the index file failed */
  DB_EPAGEREAD = 25,     /* reading an index page failed */
  DB_EPAGEWRITE = 26,    /* writing an index page failed */
  DB_EKEYNOTFOUND = 27,  /* a key that had to be in an index was not found */
  DB_EDATCREATE = 28,    /* creating the data file or its first header failed */
  DB_EDATOPEN = 29,      /* opening the data file or reading its header failed */
  DB_EDATCLOSE = 30,     /* closing the data file failed */
  DB_WINUSE = 31,        /* warning: base in use elsewhere or not closed properly */
  DB_EVERSION = 32,      /* the data file's version is greater than 0x0200 */
  DB_ENEWREC = 33,       /* writing a new record failed */
  DB_EDELMARK = 34,      /* marking a record deleted failed */
  DB_EUNDELETE = 35,     /* bringing a record back failed */
  DB_EREWRITE = 36,      /* rewriting a record failed */
  DB_EREAD = 37,         /* a read from the data file failed */
  DB_EWRITE = 38,        /* a write to the data file failed */
  DB_ELOCKBASE = 39,     /* obtaining the base's lock failed */
  DB_EUNLOCKBASE = 40,   /* releasing the base's lock failed */
  DB_WDELETED = 41,      /* warning: the record read is marked deleted */
  DB_ETABLE = 42,        /* table number out of range */
  DB_EFIELD = 43,        /* field number out of range */
  DB_EINDEX = 44,        /* index number out of range */
  DB_EKEYBUILD = 45,     /* a composite key would exceed 81 characters */
  DB_EUNIQUE = 46,       /* a unique index already holds the key */
  DB_ENOTALLOWED = 47,   /* read-only base, missing right, or SYS_USER change */
  DB_EVERLOCKED = 48,    /* record under version control is locked elsewhere */
  DB_ELOCKREC = 49,      /* locking a record failed */
  DB_EUNLOCKREC = 50,    /* unlocking a record failed */
  DB_ELOGIN = 51,        /* the login at open failed */
  DB_ECATWRITE = 52,     /* writing the built-in catalog into a new base failed */
  DB_ECATLOAD = 53,      /* loading the catalog of a base failed */
  DB_ENOADDR = 54,       /* address 0 and no positioned cursor */
  DB_EREQUIRED = 55,     /* a field that must have a value is empty */
  DB_EINSRULE = 56,      /* insert rule: referenced record does not exist */
  DB_EDELRULE = 57,      /* delete rule: record still referred to */
  DB_EUPDRULE = 58,      /* update rule: referenced key still referred to */
  DB_ECHANGED = 59,      /* the record changed since the caller read it */
  DB_EUPDDELETED = 60    /* the record to be updated is marked deleted */
};

/* An open base. Created by db_create or db_open, released by db_close. */
typedef struct db_base db_base;

/* db_error: the 16-bit code of the last call on BASE, or of the program-wide
 * error cell when BASE is null (after a failed db_create or db_open, after
 * db_close, or to read the cell while a base is open). Sets no code. */
DB_API int16_t db_error(db_base *base);

/* db_errortext: a short English description of CODE, for logs and tools;
 * "unknown error" for codes not in the table. The text is static. */
DB_API const char *db_errortext(int16_t code);

/* ---- field types and values (types/) ----------------------------------- */

/* None of the calls of this section takes a base or sets an error code.
 * Values may sit at any offset of a buffer; integers are little-endian. */

/* Type codes. DO NOT CHANGE THESE VALUES: they are stored in the catalog of
 * every base. Bit 15 of a type word passed to db_compare is the pattern
 * flag. */
enum {
  DB_TEXT = 0,
  DB_WORD = 1,
  DB_LONG = 2,
  DB_FLOAT = 3,
  DB_CFLOA = 4,
  DB_DATE = 5,
  DB_TIME = 6,
  DB_TSTMP = 7,
  DB_BLOB8 = 8,
  DB_BLOB9 = 9,
  DB_BLOB10 = 10,
  DB_PIC = 11,
  DB_FILE = 12,
  DB_DBADR = 13,
  DB_BLOBREF = 14,
  DB_USERTYPE_FIRST = 15,
  DB_USERTYPE_LAST = 19,
  DB_NTYPES = 20
};
#define DB_PATTERN 0x8000u

/* Handlers of the two dispatch tables (db_settype). */
typedef int16_t (*db_comparefn)(const void *a, const void *b);
typedef int32_t (*db_sizefn)(const void *value);

/* db_valsize: stored size of VALUE of TYPE; 0 when the size slot is empty. */
DB_API int32_t db_valsize(int16_t type, const void *value);
/* db_keysize: size of VALUE in a key entry; the pattern flag is ignored. */
DB_API int16_t db_keysize(uint16_t type, const void *value);
/* db_compare: sign of A against B; with DB_PATTERN on TEXT or FILE, A is a
 * pattern (`*`, `?`, `#`) matched against B, 0 meaning a match. */
DB_API int16_t db_compare(uint16_t type, const void *a, const void *b);
/* db_settype: replaces both slots of TYPE (0..19); 1 on success, 0 (and no
 * change) for a code out of range. A null handler empties its slot. */
DB_API int16_t db_settype(int16_t type, db_comparefn compare, db_sizefn size);
/* db_setnull: writes the null value of TYPE into VALUE's room (nothing for
 * codes above 14; a BLOB's data after its length is not touched). */
DB_API void db_setnull(int16_t type, void *value);
/* db_initval: writes the initial value of TYPE (DATE today, TIME now with
 * fraction 0 and the reserved byte kept, TSTMP both); nothing above 14. */
DB_API void db_initval(int16_t type, void *value);
/* db_isnull: 1 when VALUE is TYPE's null value (always for codes above 14),
 * else 0. */
DB_API int16_t db_isnull(int16_t type, const void *value);

/* Room a value text may need: every type but TEXT, CFLOA and FILE (whose
 * text is the value's own) fits into DB_VALTEXT_ROOM bytes; the longest is a
 * FLOAT of tiny magnitude written without exponent. Key texts are at most
 * DB_KEYTEXT_ROOM bytes, except TEXT and FILE (width + 1). */
#define DB_VALTEXT_ROOM 344
#define DB_KEYTEXT_ROOM 78

/* db_typename: NAME (room for 6 characters) gets the name of TYPE ("TEXT",
 * "BLOB", "?????" for 15..19); 1 for codes 0..19, else 0 and the empty text. */
DB_API int16_t db_typename(int16_t type, char *name);
/* db_str2val: the value of TYPE read from its internal TEXT into VALUE's
 * room (a TEXT, CFLOA or FILE room must hold the whole text). The empty text
 * gives the null value. 1 on success; 0 for a code above 14, a DATE whose
 * day, month and year all read 0, or a TSTMP whose date part fails. */
DB_API int16_t db_str2val(int16_t type, const char *text, void *value);
/* db_val2str: the internal text of VALUE into TEXT (see DB_VALTEXT_ROOM); a
 * null value gives the empty text. 1 for codes 0..14, else 0 (empty text). */
DB_API int16_t db_val2str(int16_t type, const void *value, char *text);
/* db_keytext: the fixed-width key text of VALUE into TEXT; WIDTH is used
 * only by TEXT and FILE (cut or blank-filled to it). Codes above 14 give the
 * empty text. See DB_KEYTEXT_ROOM. */
DB_API void db_keytext(int16_t type, int16_t width, const void *value, char *text);
/* db_setcountry: installs the national settings read by the display masks:
 * tables of 12 short and 12 long month names (January first; either may be
 * null, which turns those names off), the decimal and the thousands
 * separator. The engine keeps the pointers: the caller keeps the names alive. */
DB_API void db_setcountry(const char *const *short_months, const char *const *long_months,
                          char decimal, char thousands);

/* Display masks. db_compilemask compiles MASK for TYPE into COMPILED, which
 * needs 2 bytes per mask character plus 2. db_formatmask turns the internal
 * TEXT into display text in place; db_parsemask turns display TEXT into
 * internal text in place (a date needs 21 bytes of room) and answers 1 when
 * the entry fitted the mask, 0 when something was refused (it still writes
 * its best internal text). Both handle at most 255 characters (longer texts
 * are cut) and write at most 256 bytes; an empty text or mask stays as it
 * is. None of these calls sets an error code. */
DB_API void db_compilemask(int16_t type, const char *mask, void *compiled);
DB_API void db_formatmask(int16_t type, char *text, const void *compiled);
DB_API int16_t db_parsemask(int16_t type, char *text, const void *compiled);

/* ---- catalog descriptors, records and keys (catalog/, records/) ------- */

/* Rights: the low four bits of a table's or column's flags. DO NOT CHANGE
 * THESE VALUES (nor the flag bits below): they are stored in the catalog of
 * every base. Stored descriptors carry all four rights; the rights of the
 * user are put into the in-memory copies at login. */
#define DB_RIGHT_INSERT 0x0001u /* table: insert allowed; column: stored on insert */
#define DB_RIGHT_DELETE 0x0002u /* table: delete allowed */
#define DB_RIGHT_UPDATE 0x0004u /* table: update allowed; column: changed on update */
#define DB_RIGHT_READ 0x0008u   /* table: read allowed; column: returned on read */
#define DB_RIGHTS_ALL 0x000Fu

/* Column flags (fieldinfo.flags, above the rights). */
#define DB_COL_MARK 0x0010u     /* stored and reported only */
#define DB_COL_REQUIRED 0x0020u /* an empty value fails insert and update (55) */
#define DB_COL_DEFAULT 0x0200u  /* an empty value becomes the type's default */
/* Table flags (tableinfo.flags, above the rights). */
#define DB_TAB_APPLICATION 0x0040u /* SYS_CALC, SYS_QUERY, SYS_REPORT, SYS_BATCH */
#define DB_TAB_BUSY 0x8000u        /* relation rules of the table are running */
/* Index flags (indexinfo.flags). */
#define DB_INX_UNIQUE1 0x0001u /* unique (either bit) */
#define DB_INX_UNIQUE 0x0002u  /* unique; the bit the built-in catalog uses */
#define DB_INX_DIRTY 0x0008u   /* root or key count still to be written back */
#define DB_INX_BUILD 0x0010u   /* being filled by db_addkeys */

/* Every key is held in a key buffer of DB_KEYBUFSIZE bytes: a binary value
 * of the index's key type, or a text of at most 81 characters and a zero. */
#define DB_KEYBUFSIZE 82

/* The key columns of an index (68 bytes, the InxCols value): BYTES is 4 x
 * the number of columns (1..16); each entry gives the column number and,
 * for TEXT and FILE, the number of characters the column gives the key
 * (0 for the other types). Entries past the count are zero. */
typedef struct db_inxcol {
  int16_t column;
  int16_t length;
} db_inxcol;
typedef struct db_inxcols {
  int32_t bytes;
  db_inxcol cols[16];
} db_inxcols;

/* A table descriptor as handed to applications. */
typedef struct tableinfo {
  char name[34];
  int32_t recs;     /* rows */
  int16_t cols;     /* columns, Address included */
  int16_t indexes;
  int32_t size;     /* record buffer size in bytes */
  int16_t color;
  int16_t icon;
  int16_t children; /* relations referring to this table */
  int16_t parents;  /* relations in which this table refers to another */
  uint16_t flags;   /* DB_RIGHT_*, DB_TAB_* */
} tableinfo;

/* A field (column) descriptor as handed to applications. */
typedef struct fieldinfo {
  char name[34];
  int16_t type;   /* DB_TEXT ... */
  int32_t addr;   /* offset in the record buffer */
  int32_t size;   /* room in the record buffer */
  int16_t format;
  uint16_t flags; /* DB_RIGHT_*, DB_COL_* */
} fieldinfo;

/* An index descriptor as handed to applications. */
typedef struct indexinfo {
  char name[34];
  char columns[82]; /* key column names joined by ",", at most 81 characters */
  int16_t type;     /* key type */
  int32_t root;     /* root page, 0 for an empty tree */
  int32_t num_keys;
  db_inxcols inxcols;
  uint16_t flags;   /* DB_INX_* */
} indexinfo;

/* The calls below take an open base and check their numbers: a table
 * number is valid when 0 <= table < the number of tables, a field or index
 * number when it is below the table's Cols or Indexes. Except for the
 * rights and name calls, each sets the error cell to 0 first and copies it
 * into the base's error last. None takes the call bracket. */

/* db_tableinfo: INFO gets the descriptor of TABLE; with TABLE -1 the table
 * is looked up by INFO->name (compared upper-cased). The table number, or
 * -1 with DB_ETABLE (42). */
DB_API int16_t db_tableinfo(db_base *base, int16_t table, tableinfo *info);
/* db_fieldinfo: INFO gets column FIELD of TABLE; with FIELD -1 the column
 * is looked up by INFO->name. The field number, or -1 with DB_ETABLE (42)
 * or DB_EFIELD (43). */
DB_API int16_t db_fieldinfo(db_base *base, int16_t table, int16_t field, fieldinfo *info);
/* db_indexinfo: INFO gets index INDEX of TABLE, with the names of its key
 * columns in INFO->columns; with INDEX -1 the index is looked up by
 * INFO->name. The index number, or -1 with DB_ETABLE (42) or DB_EINDEX (44). */
DB_API int16_t db_indexinfo(db_base *base, int16_t table, int16_t index, indexinfo *info);
/* db_initrec: every column of RECORD (Address included) gets its type's
 * null value. RECORD has the table's size. 1, or 0 with DB_ETABLE (42). */
DB_API int16_t db_initrec(db_base *base, int16_t table, void *record);
/* db_getfield: the value of FIELD in RECORD into VALUE (its stored size,
 * at most the column's size; a text or BLOB that does not fit the column is
 * handed out cut, zero-ended or with the length of the data copied, a
 * negative BLOB length as 0). Only the bytes of the record (the table's
 * size) are read: a column the row ends before is handed out as its type's
 * null value. 1, or 0 with DB_ETABLE (42) or DB_EFIELD (43). */
DB_API int16_t db_getfield(db_base *base, int16_t table, int16_t field, const void *record,
                           void *value);
/* db_putfield: VALUE into FIELD of RECORD, cut to the column's size; a cut
 * TEXT, CFLOA or FILE stays zero-ended. Of VALUE only the text and its zero
 * byte, or a BLOB's 4 + L bytes, are read (the padding byte of the stored
 * size is written as 0); a negative BLOB length is stored as 0. 1, or 0
 * with DB_ETABLE (42) or DB_EFIELD (43). */
DB_API int16_t db_putfield(db_base *base, int16_t table, int16_t field, void *record,
                           const void *value);
/* db_cmpfield: the order of FIELD in record A against B under the column's
 * type (negative, 0, positive); 0 also for invalid numbers (42, 43) and for
 * a column the row ends before. Texts must be zero-ended inside their
 * column and the record in both records. */
DB_API int16_t db_cmpfield(db_base *base, int16_t table, int16_t field, const void *a,
                           const void *b);
/* Rights (DB_RIGHT_*) of a table, of a column, and common to all key columns
 * of an index; 0 for invalid numbers, which set 42, 43 or 44. These three do
 * not clear the error cell. */
DB_API int16_t db_tablerights(db_base *base, int16_t table);
DB_API int16_t db_fieldrights(db_base *base, int16_t table, int16_t field);
DB_API int16_t db_indexrights(db_base *base, int16_t table, int16_t index);
/* Names inside the catalog, valid until the base is closed; the empty text
 * for numbers that are not valid. They set no code. */
DB_API const char *db_tablename(db_base *base, int16_t table);
DB_API const char *db_fieldname(db_base *base, int16_t table, int16_t field);
DB_API const char *db_indexname(db_base *base, int16_t table, int16_t index);

/* Stored bodies and keys. Each call sets the error cell to 0 first and
 * copies it into the base's error last; none touches a file. */

/* db_packrec: the stored body of RECORD of TABLE into BODY (when not null);
 * the body's size in bytes, or -1 with DB_ETABLE (42). Call it once with
 * BODY null to learn the size. */
DB_API int32_t db_packrec(db_base *base, int16_t table, const void *record, void *body);
/* db_unpackrec: RECORD of TABLE filled from the LENGTH bytes of BODY;
 * columns the body does not reach are null, texts longer than their column
 * are cut. The table's size, or -1 with DB_ETABLE (42). A SYS_BLOB record
 * (table 15) holds its data after the row: its buffer needs 4 + LENGTH
 * bytes, and db_packrec reads 78 + its Size column's bytes of it. */
DB_API int32_t db_unpackrec(db_base *base, int16_t table, void *record, const void *body,
                            int32_t length);
/* db_makekey: the key of index INDEX of TABLE for RECORD into KEY
 * (DB_KEYBUFSIZE bytes). 1; 0 with DB_EKEYBUILD (45) when the key cannot be
 * built (a key text of several columns would reach 82 characters), or with
 * DB_ETABLE (42) or DB_EINDEX (44). */
DB_API int16_t db_makekey(db_base *base, int16_t table, int16_t index, const void *record,
                          void *key);
/* db_foldtext: TEXT in key form, in place: each character through the
 * base's collation table (or its plain letter), then a..z upper-cased. BASE
 * may be null (the default fold). Returns the error cell (0). */
DB_API int16_t db_foldtext(db_base *base, char *text);

/* ---- bases, records and cursors (engine/, records/) -------------------- */

/* indexfile: a cursor, one slot of an open base's cursor table (taken with
 * db_opencursor). It stands on a key of one index and follows the base's
 * own inserts and deletes. Its fields are private to the engine. */
typedef struct db_cursor db_cursor;

/* ---- the call bracket (engine/) ----------------------------------------
 *
 * Every call that reads or changes a base runs inside one bracket. In a base
 * opened shared (DB_OPEN_SHARED or DB_OPEN_NOLOCK) the outermost bracket
 * takes the base's lock (bytes 0 and 1 of the data file; not with
 * DB_OPEN_NOLOCK), counts this program in the data file's in-call count,
 * and reloads the table and index descriptors and drops the cached index
 * pages when another program changed the base since this one last looked;
 * a call that changes the base then raises the base's change counter. In a
 * base opened for exclusive use the bracket does nothing. Brackets nest:
 * calls made inside a held bracket take no lock and check for no change. */

/* A busy handler: asked when the base's lock could not be taken (LOCKING 1,
 * after the platform's own waiting) or released (LOCKING 0). It answers
 * DB_BUSY_RETRY (try again, without limit), DB_BUSY_CARRYON (go on as if the
 * lock had been taken or released), DB_BUSY_GIVEUP (fail with DB_ELOCKBASE,
 * 39, or DB_EUNLOCKBASE, 40); any other answer fails without setting a
 * code. It runs inside the engine call that met the conflict and must not
 * call the engine for the same base. */
typedef int16_t (*db_busyfn)(int16_t locking);
#define DB_BUSY_RETRY 1
#define DB_BUSY_CARRYON 2
#define DB_BUSY_GIVEUP 3

/* db_busyhandler: installs HANDLER for the whole program (null removes it;
 * without one a lock conflict fails at once with 39). Sets no code. */
DB_API void db_busyhandler(db_busyfn handler);
/* db_lockbase: enters the bracket and brings BASE up to date (WRITE 1: as a
 * call that changes the base) and keeps the bracket held until
 * db_unlockbase, so that the calls between run as one. 1 entered; 0 with
 * DB_ELOCKBASE (39), DB_EREAD (37) or the code of a failed reload, the
 * bracket then not held. */
DB_API int16_t db_lockbase(db_base *base, int16_t write);
/* db_unlockbase: leaves the bracket db_lockbase entered. 1 left; 0 with
 * DB_EUNLOCKBASE (40) when the lock could not be released or no bracket of
 * BASE is held (the files are then not touched). */
DB_API int16_t db_unlockbase(db_base *base);

/* ---- bases (engine/) ---------------------------------------------------
 *
 * A base NAME in directory PATH is the pair of files PATH NAME ".DAT" and
 * PATH NAME ".IND". db_create and db_open upper-case NAME in place; PATH is
 * used exactly as given (it ends with its own '/' or is empty, for the
 * current directory). PATH and NAME together have at most 251 characters. */

/* Create flags (db_create). DO NOT CHANGE THESE VALUES: they are stored in
 * the file headers. */
#define DB_CREATE_SCRAMBLERECS 0x0100u  /* every record stored scrambled */
#define DB_CREATE_USERADMIN 0x8000u     /* this opening may change SYS_USER */
#define DB_CREATE_SCRAMBLEPAGES 0x0001u /* every index page stored scrambled */
/* Open flags (db_open). The high byte goes to the data file, the low byte
 * to the index file: a program that shares a base sets both (0x0101). */
#define DB_OPEN_SHARED 0x0100u        /* data file shared, with the base lock */
#define DB_OPEN_NOLOCK 0x0200u        /* data file shared, without the lock */
#define DB_OPEN_READONLY 0x0400u      /* data file read-only */
#define DB_OPEN_USERADMIN 0x8000u     /* this opening may change SYS_USER */
#define DB_OPEN_INDEXSHARED 0x0001u   /* index file shared (writes through) */
#define DB_OPEN_INDEXSHARED2 0x0004u  /* index file shared (writes through) */
#define DB_OPEN_WRITETHROUGH 0x0002u  /* index pages written at once */
#define DB_OPEN_INDEXREADONLY 0x0008u /* index file read-only */

/* db_create: creates (replacing any base of that name) and opens the base
 * NAME in PATH with FLAGS, the data file pre-extended to DATA_KB and the
 * index file to INDEX_KB kilobytes, writes the built-in catalog into it
 * and loads it back. The base is open for exclusive use with a 16 KiB page
 * cache, 10 cursors and no user; its error field is 0, while a failed
 * pre-extension leaves DB_EWRITE (38) in the error cell. Null on failure
 * with DB_ENOMEM (21), DB_EDATCREATE (28, also for a name too long or a
 * base open elsewhere), DB_EINDCREATE (22), DB_EINDOPEN (23),
 * DB_ECATWRITE (52) or DB_ECATLOAD (53); files already created stay on
 * disk. Release the base with db_close. */
DB_API db_base *db_create(char *name, const char *path, uint16_t flags, int32_t data_kb,
                          int32_t index_kb);
/* db_open: opens the base NAME in PATH with FLAGS, a page cache of CACHE_KB
 * kilobytes and CURSORS cursors, and logs USER in with PASSWORD (null means
 * the empty text) against SYS_USER. When SYS_USER has no rows any user and
 * password are accepted. Otherwise USER must name a row (compared in key
 * form) whose Password is the stored form of PASSWORD (db_userpassword);
 * every attempt on an existing name raises the row's Count and sets its
 * LastUsed (not on a read-only base), also when the password is wrong. On
 * success the user's Flags and Access list narrow the rights of the tables
 * and columns, and USER (34 bytes of room when not null) gets the name as
 * stored. Null on failure with DB_ENOMEM (21), DB_EDATOPEN (29, also for a
 * name too long), DB_EVERSION (32), DB_EINDOPEN (23), DB_EPAGEREAD (25),
 * DB_ELOCKBASE (39), DB_ECATLOAD (53) or DB_ELOGIN (51). A base that is
 * open elsewhere or was not closed properly still opens, with the warning
 * DB_WINUSE (31) in its error field. */
DB_API db_base *db_open(char *name, const char *path, uint16_t flags, int32_t cache_kb,
                        int16_t cursors, char *user, const char *password);
/* db_close: writes back what BASE still holds in memory (index descriptors
 * changed since the last flush, cached index pages, the data-file header
 * with the time of last use) and releases BASE with everything it owns. 1
 * when everything was written and closed; 0 with the code in the error
 * cell (read it with db_error(NULL)): BASE is released all the same, except
 * when the bracket could not be entered (39) or the base not brought up to
 * date, when it stays open. */
DB_API int16_t db_close(db_base *base);

/* SYS_USER rows (table 4), written by an application that administers
 * users (DB_CREATE_USERADMIN or DB_OPEN_USERADMIN): Name in key form
 * (db_foldtext), Password the stored form made by db_userpassword, Count,
 * LastUsed, Access and Flags. DB_USER_READONLY in Flags takes the insert,
 * delete and update rights of every table away at login. The Access list
 * (a BLOB) then sets rights, applied in order: a table number, its rights
 * (DB_RIGHT_*), then pairs of column number and rights, ended by
 * DB_ACCESS_END or by the end of the list. */
#define DB_USER_READONLY 0x0001u
#define DB_ACCESS_END (-1)
#define DB_PASSWORD_ROOM 34

/* db_userpassword: the stored form of PASSWORD for USER into STORED
 * (DB_PASSWORD_ROOM bytes): a salted one-way hash of the password in key
 * form (its first 33 characters), salted with USER in key form, as 32
 * hexadecimal digits; the empty text for the empty password. Key forms use
 * BASE's collation table (BASE may be null: the default fold, which is
 * what every base uses unless an application filled its table). 1, or 0
 * (STORED empty) when the hash cannot be computed. Sets no code. */
DB_API int16_t db_userpassword(db_base *base, const char *user, const char *password,
                               char *stored);

/* ---- base information, flushing and extension (engine/) -------------- */

/* Snapshot of an open base (db_baseinfo). Packed: the fields lie back to
 * back, in this order, with exactly these widths. */
#pragma pack(push, 1)
typedef struct datainfo { /* from the data-file header */
  uint16_t version;       /* format version, 0x0200 */
  int16_t fieldsize;      /* allocation unit in bytes */
  int32_t file_size;      /* bytes of the file as last extended */
  int32_t next_rec;       /* where the next record goes */
  int32_t released;       /* bytes given up by deleted and moved records */
  uint8_t created[12];    /* TSTMP of creation */
  uint8_t lastuse[12];    /* TSTMP of the last close */
  int16_t spare;          /* stored only */
  uint8_t collation[256]; /* key text translation table, 0 = default */
} datainfo;
typedef struct treeinfo { /* from the index file */
  int32_t num_pages;      /* pages the file holds */
  int32_t used_pages;     /* pages in use, the header page included */
  int32_t free_page;      /* lowest page never handed out */
  int32_t num_vpages;     /* page-cache slots */
  int16_t num_cursors;    /* cursor slots */
  uint32_t calls;         /* page-cache lookups since the open */
  uint32_t hits;          /* lookups that found their page cached */
} treeinfo;
typedef struct baseinfo {
  char username[34];      /* user of this opening */
  char basename[256];     /* base name, upper-cased */
  char basepath[256];     /* path as given */
  struct datainfo datainfo;
  struct treeinfo treeinfo;
} baseinfo;
#pragma pack(pop)

/* db_baseinfo: INFO gets the snapshot of BASE, brought up to date first. 1;
 * 0 when the bracket could not be entered or the base not brought up to
 * date (39, 37). */
DB_API int16_t db_baseinfo(db_base *base, baseinfo *info);
/* db_flush: writes the changed index pages, the data-file header and (on a
 * base whose index file is not shared) the index descriptors changed since
 * the last flush. 1 when everything was written; 0 with DB_EPAGEWRITE (26),
 * DB_EWRITE (38), a record-rewrite code or a bracket code, what was not
 * written then being tried again by the next flush or close. */
DB_API int16_t db_flush(db_base *base);
/* db_extend: grows the data file to DATA_KB and the index file to INDEX_KB
 * kilobytes (files already that large are left alone). 0 success, -1 the
 * data file could not grow (DB_EWRITE, 38; the index file is left alone),
 * -2 the index file could not grow (38 or DB_EPAGEWRITE, 26). It takes no
 * bracket: on a shared base hold one with db_lockbase(base, 1) around it. */
DB_API int16_t db_extend(db_base *base, int32_t data_kb, int32_t index_kb);
/* db_version: the format version of BASE's data file. Sets no code. */
DB_API uint16_t db_version(db_base *base);
/* db_libversion: 0x0200, the newest data-file version this engine reads and
 * the one it writes. */
DB_API uint16_t db_libversion(void);

/* ---- record insert (engine/) -------------------------------------------
 *
 * Calls that change records take OFFENDING, a cell (may be null) that is
 * set to 0 first and names the index or column that made the call fail. */

/* db_insert: RECORD (a record buffer of TABLE) inserted as a new record:
 * its Address gets the new record address, and columns without a value
 * but with DB_COL_DEFAULT get the type's initial value. Columns without
 * the user's insert right are stored empty. 0 with DB_ENOTALLOWED (47) on
 * a read-only base, for SYS_USER without user administration, for a table
 * without the insert right or out of range; DB_EUNIQUE (46, OFFENDING the
 * index) when a unique index already holds the key; DB_EREQUIRED (55,
 * OFFENDING the column) for an empty DB_COL_REQUIRED column; DB_EINSRULE
 * (56, OFFENDING the child index) when a relation with insert rule 1 finds
 * no parent record. Nothing is written on those refusals. A file failure
 * (33, 25, 26, 36 and so on) leaves what was written so far. */
DB_API int16_t db_insert(db_base *base, int16_t table, void *record, int16_t *offending);
/* db_addkeys: the keys of the stored record RECORD (its Address set) added
 * to every index of TABLE whose flags carry DB_INX_BUILD, to refill an
 * index emptied by db_deltree. No bracket and no rights: on a shared base
 * hold one with db_lockbase(base, 1). 1 when every key that could be built
 * was added; 0 with DB_ETABLE (42) or the index file's code. */
DB_API int16_t db_addkeys(db_base *base, int16_t table, const void *record);
/* db_deltree: every page of index INDEX of TABLE released and the index
 * left empty (the records stay; refill it with db_addkeys). No rights are
 * checked. 1; 0 with DB_ETABLE (42), DB_EINDEX (44), the index file's code
 * or a bracket code. */
DB_API int16_t db_deltree(db_base *base, int16_t table, int16_t index);

/* ---- record delete, undelete and update (engine/) ----------------------
 *
 * Each call sets the error cell and *OFFENDING (the cell may be null) to 0
 * first, and runs inside the call bracket as a changing call (in a shared
 * base: the base's lock, a reload when another program changed the base,
 * the change counter raised). 0 with DB_ENOTALLOWED (47) on a read-only
 * base, and, except for db_undelete, for SYS_USER without user
 * administration, for a table without the right for the change or out of
 * range. A bracket failure (39) fails the call before it does anything.
 *
 * Relations (rows of SYS_REL): deleting a parent record, or changing its
 * key, first applies the delete or update rule of every relation that
 * refers to its table: restrict refuses the change while a child has the
 * parent's key (DB_EDELRULE 57, DB_EUPDRULE 58); cascade deletes the
 * children, or rewrites them with the new key; set null clears their
 * referring columns. Each child is locked while it changes: one locked by
 * another program stops the rule with DB_ELOCKREC (49). Rules chain to the
 * children's own children and stop at a table whose rules are already
 * running (cycles, a table related to itself). When a rule fails, its
 * code stays (also a child's own: 46, 55, 47 ...) and *OFFENDING names the
 * parent index of the relation; DB_EKEYBUILD (45) when the parent's key
 * cannot be built. Children changed before a failure stay changed.
 *
 * Columns the user may not update keep their stored values: RECORD shows
 * them afterwards (null again where the user may not read them either). */

/* db_delete: the record at DBADR of TABLE deleted: its keys removed, its
 * slot marked deleted, the table's count lowered. A deletion from a user
 * table or from SYS_CALC, SYS_QUERY, SYS_REPORT or SYS_BATCH is recorded in
 * SYS_DELETED, from where db_undelete brings it back; deleting that
 * SYS_DELETED row makes it final, as every deletion from the other system
 * tables is at once. Then the record's lock is released: in a shared base
 * a delete of a record this program had not locked still succeeds and
 * leaves DB_EUNLOCKREC (50) in the error cell. 0 with DB_EKEYNOTFOUND (27)
 * for a record already deleted, DB_EREAD (37) where no record is. */
DB_API int16_t db_delete(db_base *base, int16_t table, int32_t dbadr, int16_t *offending);
/* db_undelete: the deleted record at DBADR brought back at the same
 * address, with its contents and keys, and its SYS_DELETED row removed
 * (the children deleted with it stay deleted). 0 with DB_EUNDELETE (35)
 * when the record is not marked deleted, DB_EKEYNOTFOUND (27) when no
 * SYS_DELETED row names it, DB_ENOTALLOWED (47) without the insert right
 * of its table, DB_EUNIQUE (46), DB_EREQUIRED (55) or DB_EINSRULE (56)
 * when it no longer passes the checks of an insert; it then stays deleted. */
DB_API int16_t db_undelete(db_base *base, int32_t dbadr, int16_t *offending);
/* db_update: the record named by the Address of RECORD (a record buffer of
 * TABLE) rewritten in place with RECORD's values, its keys moved in every
 * index whose key changed. Updating the SYS_TABLE row of SYS_USER needs
 * user administration (47). Then the record's lock is released as by
 * db_delete (50 when it was not held in a shared base). 0 with
 * DB_EUPDDELETED (60) for a record marked deleted, DB_EUNIQUE (46,
 * OFFENDING the index), DB_EREQUIRED (55, OFFENDING the column; initial
 * values of DB_COL_DEFAULT columns are filled into RECORD), DB_EINSRULE
 * (56, OFFENDING the child index). */
DB_API int16_t db_update(db_base *base, int16_t table, void *record, int16_t *offending);
/* db_updatever: db_update under version control, for a record read with
 * db_readver: VERSION is the version read (0: no check). 0 with
 * DB_EVERLOCKED (48) when any program, this one included, holds a lock on
 * the record, DB_ECHANGED (59) when the record was rewritten since VERSION
 * was read; both are checked before any rule runs. On success the new
 * version goes to *NEWVERSION (may be null). No lock is released. */
DB_API int16_t db_updatever(db_base *base, int16_t table, void *record, int32_t version,
                            int32_t *newversion, int16_t *offending);

/* ---- cursors, record locks, reads and key search (engine/) ------------ */

/* Each call below sets the error cell to 0 first and copies it into the
 * base's error field last. Unless said otherwise it runs inside the call
 * bracket as a reading call: in a shared base it takes the base's lock, and
 * when another program changed the base it reloads first; when the bracket
 * cannot be entered (DB_ELOCKBASE, 39) the call fails without doing its
 * work.
 *
 * A cursor is one slot of the base's cursor table (as many slots as the
 * cursor count given to db_open; a base made by db_create has 10). It
 * stands before, on or after a key of one index, keeps its place between
 * calls and follows this base's own inserts and deletes; after changes by
 * other programs, place it again by key. A null cursor counts as a cursor
 * without a position. No call checks that a cursor belongs to the base
 * passed with it: passing another base's cursor is a caller error.
 *
 * Directions: 1 ascending, any other value descending. */

/* db_opencursor: a free cursor of BASE, now taken, without a position;
 * null when every slot is taken (the error cell stays 0). No bracket. */
DB_API db_cursor *db_opencursor(db_base *base);
/* db_closecursor: CURSOR's slot is cleared and free again (null is
 * ignored). Returns the error cell (0). No bracket. */
DB_API int16_t db_closecursor(db_base *base, db_cursor *cursor);
/* db_setcursor: CURSOR placed before the first key (DIR 1) or after the
 * last key (other DIR) of index INDEX of TABLE, so that db_skip by 1 or -1
 * reaches the first or last key. 1 placed; 0 for an empty index, an
 * unreadable page (25) or a null cursor (DB_ENOADDR, 54), the cursor then
 * without a position; 0 with DB_ETABLE (42) or DB_EINDEX (44) for numbers
 * out of range. */
DB_API int16_t db_setcursor(db_base *base, int16_t table, int16_t index, int16_t dir,
                            db_cursor *cursor);
/* db_skip: CURSOR moved STEP keys (negative: backwards). 1 when the whole
 * step was made (a STEP of 0 changes nothing and gives 1); 0 at an end of
 * the index, where the cursor stays on the first or last key, without a
 * position, or for an unreadable page (25). */
DB_API int16_t db_skip(db_base *base, db_cursor *cursor, int32_t step);
/* db_cursoraddr: the record address of the key under CURSOR, 0 without a
 * position; KEY (DB_KEYBUFSIZE bytes, may be null) gets the key. A cursor
 * before the first or after the last key of its page is moved onto it. */
DB_API int32_t db_cursoraddr(db_base *base, db_cursor *cursor, void *key);
/* db_nextmatch: CURSOR moved STEP keys (pass 1 or -1); 1 when the key
 * reached equals KEY, else 0. For a TEXT or FILE index a KEY holding `*`,
 * `?` or `#` is a pattern (`*` any run, `?` any character, `#` any digit):
 * the cursor goes on in steps of STEP over the keys that begin with the
 * part before the first of them until one matches (1) or none is left (0).
 * 0 also without a position. */
DB_API int16_t db_nextmatch(db_base *base, db_cursor *cursor, int16_t step, const void *key);
/* db_seekaddr: CURSOR walked forwards (DIR 1) or backwards from its key to
 * the key with record address DBADR. The signed number of keys passed; when
 * DBADR is not reached, the number passed up to the end, where the cursor
 * stays. 0 without a position. */
DB_API int32_t db_seekaddr(db_base *base, db_cursor *cursor, int16_t dir, int32_t dbadr);
/* db_isfirst, db_islast: 1 when CURSOR is on or before the first key
 * (after or on the last key) of its index, or has no position; else 0.
 * They read the cursor's page without the bracket. */
DB_API int16_t db_isfirst(db_base *base, db_cursor *cursor);
DB_API int16_t db_islast(db_base *base, db_cursor *cursor);

/* Record locks: one byte of the data file at the record's address, taken
 * only in a base opened shared (0x0100 or 0x0200) and not read-only; in
 * every other base both calls succeed at once. They do not nest and never
 * wait: a record this program or another already holds is refused. A lock
 * taken by db_lockrec or by db_read with the lock flag is released by
 * db_unlockrec, db_update or db_delete. */

/* db_lockrec: 1 locked; 0 with DB_ELOCKREC (49) when the record is held
 * (by any program, this one included) or, in a shared base, DBADR is below
 * 1024, where no record can be (those bytes hold the base's own lock). */
DB_API int16_t db_lockrec(db_base *base, int32_t dbadr);
/* db_unlockrec: 1 released; 0 with DB_EUNLOCKREC (50) when this program
 * did not hold it. */
DB_API int16_t db_unlockrec(db_base *base, int32_t dbadr);

/* Reads. The record is read at DBADR, or with DBADR 0 under CURSOR. Columns
 * the user may not read come back null, and so do the columns of a table
 * that a stored body does not reach. A record marked deleted is still read:
 * the call succeeds with DB_WDELETED (41) in the error cell. Failures:
 * DB_ENOADDR (54) for address 0 without a positioned cursor, DB_ELOCKREC
 * (49) when the asked-for lock was refused, DB_EREAD (37) for an address
 * where no record is (a lock taken by the read then stays: release it),
 * DB_ENOMEM (21). */

/* db_read: the record of TABLE into RECORD (the table's size), locked first
 * when LOCK is not 0. 1 read; 0, also with DB_ENOTALLOWED (47) when the
 * table lacks the read right or TABLE is out of range. */
DB_API int16_t db_read(db_base *base, int16_t table, void *record, db_cursor *cursor,
                       int32_t dbadr, int16_t lock);
/* db_readver: as db_read without a lock, and the record's version (raised
 * by every rewrite) into *VERSION, for db_updatever. */
DB_API int16_t db_readver(db_base *base, int16_t table, void *record, db_cursor *cursor,
                          int32_t dbadr, int32_t *version);
/* db_readblob: a SYS_BLOB record (table 15) in a new buffer: its address,
 * then the row and the blob data. PREVIOUS (may be null) is released when
 * the read succeeds and kept otherwise. Release the result with db_free or
 * hand it back as PREVIOUS. Null on failure, also with DB_ENOTALLOWED (47)
 * when SYS_BLOB lacks the read right. */
DB_API void *db_readblob(db_base *base, void *previous, db_cursor *cursor, int32_t dbadr,
                         int16_t lock);
/* db_free: releases a buffer the engine handed out (db_readblob); null is
 * ignored. Sets no code. */
DB_API void db_free(void *buffer);

/* Key search. Both calls place CURSOR in index INDEX of TABLE even when
 * nothing is found: with DIR 1 or a DBADR, on the first key not below the
 * search key; otherwise on the last key not above it. 1 when the key there
 * equals the search key (and, with a DBADR, carries that address); 0
 * otherwise, without an error code. For a TEXT or FILE index a search key
 * holding `*`, `?` or `#` is a pattern (blanks after a final `*` are
 * ignored): the cursor is placed by the part before the first of them and
 * steps in DIR over the keys that begin with it until one matches (1) or
 * none is left (0). db_skip and db_nextmatch continue from the key found.
 * Neither call checks rights. 0 with DB_ETABLE (42) or DB_EINDEX (44) for
 * numbers out of range, DB_ENOADDR (54) for a null cursor, DB_EPAGEREAD
 * (25) for an unreadable page. */

/* db_search: the search key built from the key columns of index INDEX in
 * RECORD (a record buffer of TABLE; texts are put into key form); 0 with
 * DB_EKEYBUILD (45) when it cannot be built. */
DB_API int16_t db_search(db_base *base, int16_t table, int16_t index, int16_t dir,
                         db_cursor *cursor, const void *record, int32_t dbadr);
/* db_searchkey: as db_search with KEY, a ready key (as db_makekey builds
 * it; DB_KEYBUFSIZE bytes are read at most). */
DB_API int16_t db_searchkey(db_base *base, int16_t table, int16_t index, int16_t dir,
                            db_cursor *cursor, const void *key, int32_t dbadr);

/* ---- reorganisation (engine/) -------------------------------------------
 *
 * A base's data file only grows: deleted records keep their slots and
 * moved records leave their old allocations behind. db_reorg rebuilds a
 * closed base into a fresh pair of files, with every live record in a
 * compact new slot and every index built anew, and puts them in place of
 * the old ones. It reads only the old data file, never the old index file:
 * it is also the way to recover a base whose program died with index
 * pages not yet written, or whose index file is lost. */

/* Figures of a reorganisation. Packed: the fields lie back to back, in
 * this order, with exactly these widths. */
#pragma pack(push, 1)
typedef struct reorginfo {
  int32_t copied;   /* catalog rows of user tables inserted, plus records read for copying */
  int32_t lost;     /* records whose bytes could not be read, plus records the old
                       catalog counted that the copy did not reach */
  int32_t deleted;  /* SYS_DELETED rows met (live or deleted) of user tables, SYS_CALC,
                       SYS_QUERY, SYS_REPORT and SYS_BATCH */
  int32_t scanned;  /* offset in the old data file where the copy stopped: the end
                       of its data, or the damaged slot that ended the copy */
  int32_t new_size; /* end of the used data of the new data file (its next_rec) */
  int16_t error;    /* the code the call ended with (0 on success) */
} reorginfo;
#pragma pack(pop)

/* db_reorg: rebuilds the base NAME in PATH (named as for db_open; NAME is
 * upper-cased in place), which must not be open anywhere. The copy goes
 * into a temporary base ~TMPnnnn in the same directory (the first number,
 * in hexadecimal, whose data file does not exist yet): the user's tables,
 * columns, indexes and relations, then every live record in file order
 * through db_insert, the first SYS_USER row first, each record with new
 * copies of the blobs its blob references name. Left behind: deleted
 * records, SYS_DELETED rows (nothing can be brought back afterwards) and
 * blobs that no reference names. DBADR columns are set to the new address
 * of the record they named, or 0 when it was not copied. The creation
 * stamp and the collation table of the data-file header are kept; every
 * record and index page is scrambled when SCRAMBLE is not 0, none when it
 * is 0. No relation rule runs during the copy. CACHE_KB is the page cache
 * of the new base while it is filled.
 *
 * The new files then replace the old ones, index file first, data file
 * last, each by a rename; the old index file waits under the name NAME
 * ".IN~" until the data file is in place and is deleted then. A base whose
 * program died after opening it exclusively is rebuilt with every record
 * it wrote to the data file, also those behind the end its header records.
 *
 * 1 when the base was rebuilt and the new files are in place; INFO (may be
 * null) gets the figures in either case. 0 with the code in the error
 * cell (read it with db_error(NULL)) and in INFO->error; the old base is
 * then as it was and the temporary files are deleted: DB_EDATOPEN (29: no
 * such base, or it is open in another program), DB_EVERSION (32),
 * DB_EDATCREATE (28: no temporary name free, the temporary base could not
 * be created, or the new data file could not be put in place),
 * DB_EINDCREATE (22: the new index file could not be put in place),
 * DB_EREAD (37: the old data file does not begin with a catalog, or a
 * catalog row or a blob a record names cannot be read), DB_ENOMEM (21),
 * DB_ETABLE (42: a record of a table the catalog does not know), or the
 * code of the db_insert that refused a row, a record or a blob (such as
 * DB_EUNIQUE, 46, or DB_EREQUIRED, 55). */
DB_API int16_t db_reorg(char *name, const char *path, int32_t cache_kb, int16_t scramble,
                        reorginfo *info);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARVELO_H */
