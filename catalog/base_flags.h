// catalog/base_flags.h - the create and open flags of a base (catalog layer).
//
// db_create and db_open take one 16-bit flag word each and split it: only
// the high byte reaches the data file and only the low byte the index file,
// so a program that shares a base sets the matching bits in both bytes
// (0x0101 shares both files with region locking; 0x0100 alone shares the
// data file and keeps the index file exclusive).
//
// They sit beside the base handle, in the lowest layer that knows the
// handle, so that the record layer (read-only bases, user administration)
// and the engine read the same names. The data file keeps its own names for
// the bits it receives (DAT_OPEN_*, datafile/datafile.h), and so does the
// index file (IND_*, indexfile/indexfile.h); the asserts below
// keep the two in step. DO NOT CHANGE THESE VALUES: applications pass them
// and the create flags are stored in both file headers.
#ifndef TARVELO_CATALOG_BASE_FLAGS_H
#define TARVELO_CATALOG_BASE_FLAGS_H

#include <cstdint>

#include "datafile/datafile.h"
#include "indexfile/indexfile.h"

// ---- create flags (db_create) -------------------------------------------
//
//   BITS    GOES TO                               MEANING
//   0x7F00  base_flags of the data-file header    0x0100 every record stored
//                                                 scrambled; others stored only
//   0x8000  open_flags of the new data-file       user administration: this
//           handle                                opening may change SYS_USER
//   0x00FF  flags of the index-file header        0x0001 index pages scrambled
constexpr uint16_t BASE_CREATE_DATAHEADER = 0x7F00;   // mask: data-file header flags
constexpr uint16_t BASE_CREATE_DATAOPEN = 0x8000;     // mask: data-file open flags
constexpr uint16_t BASE_CREATE_INDEXHEADER = 0x00FF;  // mask: index-file header flags
constexpr uint16_t BASE_CREATE_SCRAMBLERECS = 0x0100;
constexpr uint16_t BASE_CREATE_USERADMIN = 0x8000;
constexpr uint16_t BASE_CREATE_SCRAMBLEPAGES = 0x0001;

// ---- open flags (db_open) -------------------------------------------------
//
//   BITS    GOES TO              MEANING
//   0x0100  data file            shared, with region locking (call bracket)
//   0x0200  data file            shared, without region locking
//   0x0400  data file            read-only
//   0x8000  data file            user administration (may change SYS_USER)
//   0x0001  index file           shared (write-through)
//   0x0004  index file           shared (write-through)
//   0x0002  index file           write-through: any of 0x0007 writes every
//                                page to the file at once
//   0x0008  index file           read-only
//
// A data file is shared with 0x0100 or 0x0200, read-only with 0x0400 and
// exclusive with none of the three; an index file is shared with 0x0001 or
// 0x0004 and read-only with 0x0008. A base is shared when its data file is.
constexpr uint16_t BASE_OPEN_DATAFILE = 0xFF00;   // mask: what the data file gets
constexpr uint16_t BASE_OPEN_INDEXFILE = 0x00FF;  // mask: what the index file gets
constexpr uint16_t BASE_OPEN_SHARED = 0x0100;
constexpr uint16_t BASE_OPEN_NOLOCK = 0x0200;
constexpr uint16_t BASE_OPEN_READONLY = 0x0400;
constexpr uint16_t BASE_OPEN_USERADMIN = 0x8000;
constexpr uint16_t BASE_OPEN_INDEXSHARED = 0x0001;
constexpr uint16_t BASE_OPEN_INDEXSHARED2 = 0x0004;
constexpr uint16_t BASE_OPEN_INDEXWRITETHROUGH = 0x0007;  // mask: any bit
constexpr uint16_t BASE_OPEN_INDEXREADONLY = 0x0008;

static_assert(BASE_CREATE_SCRAMBLERECS == DAT_BASE_SCRAMBLE);
static_assert(BASE_CREATE_USERADMIN == DAT_OPEN_USERADMIN);
static_assert(BASE_OPEN_SHARED == DAT_OPEN_SHARED);
static_assert(BASE_OPEN_NOLOCK == DAT_OPEN_NOLOCK);
static_assert(BASE_OPEN_READONLY == DAT_OPEN_READONLY);
static_assert(BASE_OPEN_USERADMIN == DAT_OPEN_USERADMIN);
static_assert(BASE_CREATE_SCRAMBLEPAGES == IND_SCRAMBLED);
static_assert((BASE_OPEN_INDEXSHARED | BASE_OPEN_INDEXSHARED2) == IND_OPEN_SHARED);
static_assert(BASE_OPEN_INDEXWRITETHROUGH == IND_OPEN_WRITETHROUGH);
static_assert(BASE_OPEN_INDEXREADONLY == IND_OPEN_READONLY);
static_assert((BASE_CREATE_DATAHEADER | BASE_CREATE_DATAOPEN | BASE_CREATE_INDEXHEADER) == 0xFFFF);

#endif
