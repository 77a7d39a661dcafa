// records/records.h - the front door of the record layer for the layers
// above: record packing, keys and relation keys.
//
// The stored body of a record (what the data file keeps for it) and the
// key of an index are described at the top of records/record_packing.cpp
// and records/key_building.cpp.
#ifndef TARVELO_RECORDS_RECORDS_H
#define TARVELO_RECORDS_RECORDS_H

#include <cstdint>

#include "catalog/catalog.h"

// The longest key text, in characters; a key buffer holds it and a zero.
constexpr int32_t REC_KEYTEXT_MAX = DB_KEYBUFSIZE - 1;

// The operations below take valid table and index numbers (REQUIRES); the
// db_* calls of records/record_calls.cpp check them. None allocates memory
// or sets a code.

// rec_pack: the size of the stored body of RECORD of TABLE; with BODY not
// null the body is also written there. Call it once without BODY to learn
// the size.
int32_t rec_pack(db_base *base, int16_t table, const void *record, void *body);
// rec_unpack: RECORD of TABLE filled from the LENGTH bytes of BODY; columns
// the body does not reach become null. The table's Size. REQUIRES: a
// SYS_BLOB record buffer has room for 4 + LENGTH bytes.
int32_t rec_unpack(db_base *base, int16_t table, void *record, const void *body, int32_t length);
// rec_buildkey: the key of index INDEX of TABLE for RECORD into KEY
// (DB_KEYBUFSIZE bytes). 1 when built; 0 when it cannot be (a composite key
// text would reach 82 characters, a binary key is larger than the buffer,
// a key column is not a column of the table); KEY then holds what was
// built so far.
[[nodiscard]] int16_t rec_buildkey(db_base *base, int16_t table, int16_t index, const void *record,
                                   void *key);
// rec_foldchar: the key form of character C under COLLATION (256 entries,
// 0 = empty; null = all empty): the collation entry, else C below 0x80 or
// the plain letter of C, then a..z upper-cased.
uint8_t rec_foldchar(const uint8_t *collation, uint8_t c);
// rec_foldtext: TEXT in key form, in place, under BASE's collation table
// (BASE may be null: the default fold).
void rec_foldtext(const db_base *base, char *text);
// rec_copyrelkey: the key columns of index CINDEX of CTABLE in CHILD get
// the values of the key columns of index PINDEX of PTABLE in PARENT, pair
// by pair; with PARENT null they become null. A pair whose columns differ
// in type is left alone. The number of pairs (the smaller entry count).
int16_t rec_copyrelkey(db_base *base, int16_t ctable, int16_t cindex, void *child, int16_t ptable,
                       int16_t pindex, const void *parent);

// ---- record cores --------------------------------------------------------
//
// The operations below touch one stored record of an open base (both files
// open). None takes the call bracket or clears the error cell: the engine's
// db_* entry points do. Each sets a code in the error cell when it fails.
// Record locks are one byte of the data file at the record's address; they
// are taken only in a shared base (DAT_OPEN_SHARED or DAT_OPEN_NOLOCK) that
// is not read-only, and succeed at once otherwise.

// rec_lock: 1 locked (or no locking needed), 0 with DB_ELOCKREC (49), also
// for an address below 1024 in a shared base (it would overlap the header).
[[nodiscard]] int16_t rec_lock(db_base *base, int32_t dbadr);
// rec_unlock: 1 released (or no locking needed), 0 with DB_EUNLOCKREC (50).
[[nodiscard]] int16_t rec_unlock(db_base *base, int32_t dbadr);
// rec_islocked: 1 when some program (this one included) holds a lock on the
// record, 0 when it is free. Sets no code.
int16_t rec_islocked(db_base *base, int32_t dbadr);
// rec_read: read core. The record at DBADR (or, with DBADR 0, under CURSOR)
// of TABLE into RECORD (none: only the length and version are looked at),
// locked first when LOCK is not 0; its version through VERSION when not
// null. Columns without the read right come back null. 1, also for a
// record marked deleted (DB_WDELETED, 41, left in the cell); 0 with 54, 49,
// 37 or 21. A SYS_BLOB record fills only the table's Size bytes of RECORD
// (the whole record: rec_readblob).
[[nodiscard]] int16_t rec_read(db_base *base, int16_t table, void *record, db_cursor *cursor,
                               int32_t dbadr, int16_t lock, int32_t *version);
// rec_readblob: read blob core. A new SYS_BLOB record buffer (address, then
// the stored body) taken with mem_alloc; PREVIOUS (may be null) is released
// on success. Null with 54, 49, 37 or 21.
[[nodiscard]] void *rec_readblob(db_base *base, void *previous, db_cursor *cursor, int32_t dbadr,
                                 int16_t lock);
// rec_rewrite: RECORD (its Address set) rewritten in place, with rights
// masking (columns without the update right keep their stored value, also
// in RECORD afterwards unless the user may not read them either), the
// version check when VERSION is not 0 (48, 59), 60 for a record marked
// deleted, and its keys moved when MOVEKEYS is not 0.
[[nodiscard]] int16_t rec_rewrite(db_base *base, int16_t table, void *record, int32_t version,
                                  int16_t movekeys);
// rec_movekeys: for every index of TABLE whose key differs between OLDREC
// and NEWREC, the pair (old key, DBADR) deleted and (new key, DBADR)
// inserted; each changed index descriptor written back (shared index file)
// or marked dirty.
[[nodiscard]] int16_t rec_movekeys(db_base *base, int16_t table, const void *newrec,
                                   const void *oldrec, int32_t dbadr);
// rec_writeback: the descriptor DESCRIPTOR (a row of the in-memory array of
// SYSTABLE: SYS_TABLE, SYS_COLUMN or SYS_INDEX) rewritten into its row:
// rights stored as all four bits, the dirty flag cleared, version 0, no
// key moves, every column written whatever the user's column rights. The
// in-memory rights are kept; an index descriptor that could not be written
// keeps its dirty flag. The last dirty index descriptor of a table after
// SYS_USER stores that table's row first (its Recs may have waited).
[[nodiscard]] int16_t rec_writeback(db_base *base, int16_t systable, void *descriptor);
// rec_settlerow: the SYS_TABLE row at DBADR (or, with DBADR 0, under
// CURSOR) brought up to date before a caller reads or changes it: when the
// Recs of the table it describes waits (records/descriptor_writeback.cpp),
// the table's dirty index descriptors are written back, the row first, so
// that no later write-back overwrites what the caller stores. 1 also when
// nothing waited or no table has its row there; 0 with the write's code.
[[nodiscard]] int16_t rec_settlerow(db_base *base, db_cursor *cursor, int32_t dbadr);
// rec_treechanged: after a B-tree call on index INDEX of TABLE changed its
// tree (root and count already copied back): written back at once when the
// index file is shared, else marked dirty; when it is index 1 of SYS_TABLE,
// SYS_COLUMN or SYS_INDEX and its root moved, the data-file header's root
// field follows it and the header is written.
[[nodiscard]] int16_t rec_treechanged(db_base *base, int16_t table, int16_t index);
// rec_writedirty: every index descriptor of the base with the dirty flag
// written back, stopping at the first failure (flush and close of a base
// whose index file is exclusive).
[[nodiscard]] int16_t rec_writedirty(db_base *base);

// ---- record insert -------------------------------------------------------

// rec_insertcore: db_insert without the call bracket and the read-only and
// SYS_USER refusals: insert right (47), unique check (46), required check
// (55), insert rules (56), store, Recs raised and the SYS_TABLE row
// rewritten (or left to wait, records/descriptor_writeback.cpp). OFFENDING
// (may be null) gets 0, or the index or column number of a refusal. A
// SYS_REL row inserted joins the relations in memory, which stay as many as
// SYS_REL's Recs.
[[nodiscard]] int16_t rec_insertcore(db_base *base, int16_t table, void *record,
                                     int16_t *offending);
// rec_storenew: RECORD packed (columns without the insert right nulled) and
// written as a new record, its Address set, and its keys added. 1 or 0.
[[nodiscard]] int16_t rec_storenew(db_base *base, int16_t table, void *record);
// rec_addkeys: the key of RECORD with DBADR added to every index of TABLE
// (ONLYBUILD not 0: only those with DB_INX_BUILD) whose key can be built.
[[nodiscard]] int16_t rec_addkeys(db_base *base, int16_t table, const void *record, int32_t dbadr,
                                  int16_t onlybuild);
// The checks of an insert (and of an undelete and update): 1 passes, 0 with
// the code and OFFENDING set. OWN is the record's own address (0 for a new
// record). rec_requiredcheck fills initial values of DB_COL_DEFAULT columns
// into RECORD.
[[nodiscard]] int16_t rec_uniquecheck(db_base *base, int16_t table, const void *record,
                                      int32_t own, int16_t *offending);
[[nodiscard]] int16_t rec_requiredcheck(db_base *base, int16_t table, void *record,
                                        int16_t *offending);
[[nodiscard]] int16_t rec_insrulecheck(db_base *base, int16_t table, const void *record,
                                       int16_t *offending);
// rec_deltree: every page of the tree of index INDEX of TABLE released, its
// Root and NumKeys 0, the descriptor written back or marked dirty.
[[nodiscard]] int16_t rec_deltree(db_base *base, int16_t table, int16_t index);
// rec_writecatalog: the base's working copy of the built-in catalog stored
// into a new base: every table, field and index descriptor as a row of its
// system table (each row's Address filled), the data-file header's three
// first-row addresses and three roots set, the SYS_INDEX index descriptors
// written back, the header written. Relations of the copy (a new base has
// none) are stored as rows of SYS_REL. 1, or 0 with DB_ECATWRITE (52).
[[nodiscard]] int16_t rec_writecatalog(db_base *base);

// ---- reads and search ----------------------------------------------------

// rec_search: CURSOR placed in index INDEX of TABLE by the key built from
// RECORD's key columns (texts in key form), in direction DIR (1 up, else
// down), at DBADR when not 0, with patterns for TEXT and FILE keys. 1 when
// the key there equals (or matches) the search key, else 0 without a code;
// 0 with DB_EKEYBUILD (45) when the key cannot be built, 25 for an
// unreadable page. REQUIRES: valid numbers, a cursor of BASE.
[[nodiscard]] int16_t rec_search(db_base *base, int16_t table, int16_t index, int16_t dir,
                                 db_cursor *cursor, const void *record, int32_t dbadr);
// rec_searchkey: rec_search with the ready key KEY.
[[nodiscard]] int16_t rec_searchkey(db_base *base, int16_t table, int16_t index, int16_t dir,
                                    db_cursor *cursor, const void *key, int32_t dbadr);


// ---- delete, undelete, update and rules ----------------------------------
//
// The cores of db_delete, db_undelete, db_update and db_updatever and the
// delete and update rules of the relations in SYS_REL. Like the cores
// above, none takes the call bracket or clears the error cell. OFFENDING
// (never null) gets the index or column number that made a change fail:
// the index of a unique violation (46), the column of a missing required
// value (55), the RelIndex of a failed insert rule (56), and the parent's
// RefIndex when a delete or update rule refused or failed (57, 58, 45, and
// a child's own code when the child reported a number).
//
// Keys are always built from the record as stored, every column included
// (rec_readstored): the rights of the user decide what a caller sees and
// changes, never which index entries a record has.

// rec_readstored: the record at DBADR of TABLE with every column as stored
// (no rights applied, no lock, no DB_WDELETED), its Address set, in a new
// buffer taken with mem_alloc (the table's Size; a SYS_BLOB record as long
// as its data needs). Its version and deleted flag through VERSION and
// DELETED when not null. Null with DB_EREAD (37) or DB_ENOMEM (21). The
// caller releases the buffer with mem_free.
[[nodiscard]] void *rec_readstored(db_base *base, int16_t table, int32_t dbadr, int32_t *version,
                                   int16_t *deleted);

// rec_deletecore: the live record at DBADR of TABLE deleted: delete right
// (47), for a SYS_DELETED row the record it names released for good, the
// delete rules, its keys removed and its slot marked deleted, Recs lowered
// and written back, and a SYS_DELETED row stored for it when the table is
// recorded (user tables, SYS_CALC, SYS_QUERY, SYS_REPORT, SYS_BATCH), else
// its space released. A record already marked deleted is refused with
// DB_EKEYNOTFOUND (27) before any rule runs. Steps done before a failure
// stay done.
[[nodiscard]] int16_t rec_deletecore(db_base *base, int16_t table, int32_t dbadr,
                                     int16_t *offending);
// rec_removerecord: the keys of the record at DBADR removed from every
// index of TABLE and its slot marked deleted.
[[nodiscard]] int16_t rec_removerecord(db_base *base, int16_t table, int32_t dbadr);
// rec_removekeys: the mirror of rec_addkeys: for every index of TABLE whose
// key can be built from RECORD, the pair (key, DBADR) deleted (27 when it
// is not there) and the descriptor written back or marked dirty.
[[nodiscard]] int16_t rec_removekeys(db_base *base, int16_t table, const void *record,
                                     int32_t dbadr);
// rec_undeletecore: the deleted record at DBADR brought back at its address
// with its contents and keys, through its SYS_DELETED row: 35 when the slot
// is not marked deleted, 27 without a row, 47 without the insert right of
// its table (or SYS_USER without user administration), then the unique
// (46), required (55) and insert-rule (56) checks on the stored record. On
// any of these the slot is marked deleted again. Recs of its table raised,
// the SYS_DELETED row removed and its Recs lowered. The lock the undelete
// takes on the row is released before it returns.
[[nodiscard]] int16_t rec_undeletecore(db_base *base, int32_t dbadr, int16_t *offending);
// rec_updatecore: RECORD (its Address names the stored record) rewritten:
// update right (47); 60 for a record marked deleted; with VERSION not 0,
// 48 when a program holds a lock on the record (shared base) and 59 when
// its version differs; the columns without the update right given their stored values
// in RECORD; the unique check with the record's own address (46), the
// required check (55), the update rules, with INSRULE not 0 the insert
// rules (56); then the rewrite with its keys moved. The version checks
// come before the rules, so a stale or deleted record never changes its
// children.
[[nodiscard]] int16_t rec_updatecore(db_base *base, int16_t table, void *record, int32_t version,
                                     int16_t *offending, int16_t insrule);

// rec_deleterules: the delete rules of every relation whose RefTable is
// TABLE, for the stored parent record PARENT about to be deleted: restrict
// (57 while a child has the parent's key), cascade (every child deleted
// through rec_deletecore) or set null (the child's referring columns
// cleared through rec_updatecore without insert rules). Each child is
// locked while it changes (49 when it cannot be). A table whose busy flag
// is set runs no rules, and relations whose child table is busy are passed
// over: that ends chains at cycles and self-relations. 45 when a rule
// needs the parent's key and it cannot be built.
[[nodiscard]] int16_t rec_deleterules(db_base *base, int16_t table, const void *parent,
                                      int16_t *offending);
// rec_updaterules: the update rules for the new parent record NEWREC whose
// stored form is OLDREC, for every relation whose parent key differs
// between them: restrict (58), cascade (the children rewritten with the
// new key) or set null. Otherwise as rec_deleterules.
[[nodiscard]] int16_t rec_updaterules(db_base *base, int16_t table, const void *newrec,
                                      const void *oldrec, int16_t *offending);

#endif
