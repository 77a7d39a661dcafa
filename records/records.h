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

#endif
