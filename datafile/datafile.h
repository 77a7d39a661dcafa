// datafile/datafile.h - the data file (DAT): header, record slots, moves,
// deletion marks, space accounting and record scrambling.
//
// The interface of the datafile layer; the layers above include only this.
// The header format is described at the top of datafile/datafile_header.cpp,
// the slot format at the top of datafile/record_slots.cpp.
//
// Every operation reports by its result and leaves its code (DB_* of
// include/tarvelo.h) in the error cell; none clears the cell. A failed step
// leaves the slots it did not reach unchanged.
#ifndef TARVELO_DATAFILE_DATAFILE_H
#define TARVELO_DATAFILE_DATAFILE_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// A record address: the file offset of the record's first allocation, at
// least DAT_FIRST_REC; 0 means no record. A record keeps it for life.
typedef int32_t dbadr;

// DO NOT CHANGE THESE VALUES: they are stored in the data file.
constexpr int32_t DAT_HEADER_SIZE = 1024;       // header bytes at offset 0
constexpr int32_t DAT_FIRST_REC = 1024;         // first allocation of every file
constexpr uint16_t DAT_VERSION = 0x0200;        // newest format this engine reads
constexpr uint16_t DAT_BASE_SCRAMBLE = 0x0100;  // base_flags: scramble every record

// Runtime flags of one opening (db_datafile::open_flags, dat_open).
constexpr uint16_t DAT_OPEN_SHARED = 0x0100;     // shared, with region locking
constexpr uint16_t DAT_OPEN_NOLOCK = 0x0200;     // shared, without region locking
constexpr uint16_t DAT_OPEN_READONLY = 0x0400;   // read only; never writes the file
constexpr uint16_t DAT_OPEN_USERADMIN = 0x8000;  // changes to SYS_USER allowed

// Slot flags (dat_slot::flags). DO NOT CHANGE: stored in every slot.
constexpr uint16_t DAT_SLOT_MOVED = 0x0001;      // the record lives at moved_to
constexpr uint16_t DAT_SLOT_MOVEDCOPY = 0x0002;  // this allocation holds a moved record
constexpr uint16_t DAT_SLOT_DELETED = 0x0004;    // the record is marked deleted
constexpr uint16_t DAT_SLOT_SCRAMBLED = 0x0008;  // the record bytes are scrambled

static_assert(std::endian::native == std::endian::little,
              "the header and slot rows are the file's little-endian bytes");

// The 1024-byte header, the same bytes in memory and in the file. Field by
// field description: datafile/datafile_header.cpp.
struct dat_header {
  int16_t in_call;
  uint16_t base_flags;
  uint16_t version;
  int16_t fieldsize;
  int32_t change_count;
  int32_t file_size;
  int32_t next_rec;
  int32_t systable_rec;
  int32_t syscolumn_rec;
  int32_t sysindex_rec;
  int32_t systable_root;
  int32_t syscolumn_root;
  int32_t sysindex_root;
  int32_t released;
  uint8_t created[12];  // TSTMP
  uint8_t lastuse[12];  // TSTMP
  int16_t spare;
  int16_t open_count;
  uint8_t scramble_key[8];
  int16_t slot_offset;
  int16_t slot_size;
  uint8_t unused[680];
  uint8_t collation[256];
};
static_assert(sizeof(dat_header) == DAT_HEADER_SIZE);
static_assert(offsetof(dat_header, base_flags) == 2);
static_assert(offsetof(dat_header, version) == 4);
static_assert(offsetof(dat_header, fieldsize) == 6);
static_assert(offsetof(dat_header, change_count) == 8);
static_assert(offsetof(dat_header, file_size) == 12);
static_assert(offsetof(dat_header, next_rec) == 16);
static_assert(offsetof(dat_header, systable_rec) == 20);
static_assert(offsetof(dat_header, syscolumn_rec) == 24);
static_assert(offsetof(dat_header, sysindex_rec) == 28);
static_assert(offsetof(dat_header, systable_root) == 32);
static_assert(offsetof(dat_header, syscolumn_root) == 36);
static_assert(offsetof(dat_header, sysindex_root) == 40);
static_assert(offsetof(dat_header, released) == 44);
static_assert(offsetof(dat_header, created) == 48);
static_assert(offsetof(dat_header, lastuse) == 60);
static_assert(offsetof(dat_header, spare) == 72);
static_assert(offsetof(dat_header, open_count) == 74);
static_assert(offsetof(dat_header, scramble_key) == 76);
static_assert(offsetof(dat_header, slot_offset) == 84);
static_assert(offsetof(dat_header, slot_size) == 86);
static_assert(offsetof(dat_header, unused) == 88);
static_assert(offsetof(dat_header, collation) == 768);

// One open data file, owned by its db_base. Taken from far memory by
// dat_create or dat_open and released by dat_close.
struct db_datafile {
  fhandle fd;           // platform file handle
  uint16_t open_flags;  // DAT_OPEN_*; 0 or DAT_OPEN_USERADMIN after create
  int16_t depth;        // nesting depth of the call bracket (engine)
  // The change counter as the outermost bracket read it on entry, with the
  // in-call count (engine); held for that bracket's change check only.
  bool entry_counter_held;
  int32_t entry_counter;
  dat_header header;    // working copy of the header
};

// Exclusive: none of shared, no-lock and read-only. Shared: either shared
// flag.
inline bool dat_isexclusive(const db_datafile *df) {
  return (df->open_flags & (DAT_OPEN_SHARED | DAT_OPEN_NOLOCK | DAT_OPEN_READONLY)) == 0;
}
inline bool dat_isshared(const db_datafile *df) {
  return (df->open_flags & (DAT_OPEN_SHARED | DAT_OPEN_NOLOCK)) != 0;
}
inline bool dat_isreadonly(const db_datafile *df) {
  return (df->open_flags & DAT_OPEN_READONLY) != 0;
}

// ---- file and header (datafile_lifecycle.cpp, datafile_header.cpp) -------

// dat_create: create (truncating) PATH with a new header carrying
// HEADER_FLAGS as base_flags, pre-extended to KILOBYTES (at least 1). The
// handle is exclusive (open_flags 0), open_count 1. Null with DB_ENOMEM (21)
// or DB_EDATCREATE (28) and nothing left open. A failed pre-extension
// leaves DB_EWRITE (38) and still returns the handle.
[[nodiscard]] db_datafile *dat_create(const char *path, uint16_t header_flags, int32_t kilobytes);
// dat_open: open PATH with OPEN_FLAGS (DAT_OPEN_*). Null with DB_ENOMEM
// (21), DB_EDATOPEN (29: cannot open, header unreadable or unusable, or the
// raised open_count not written) or DB_EVERSION (32). Success may leave the
// warning DB_WINUSE (31): the base is open elsewhere or was not closed.
// After an opening that never closed (open_count raised), next_rec in the
// copy moves past the records it wrote beyond the stored next_rec.
// An exclusive opening raises open_count and writes the header; a shared or
// read-only one writes nothing.
[[nodiscard]] db_datafile *dat_open(const char *path, uint16_t open_flags);
// dat_close: lowers open_count (exclusive), sets lastuse, writes the header
// (not when read-only; a shared opening writes only lastuse, since its copy
// may be older than the file by then), closes and releases DF either way.
// 0 with DB_EDATCLOSE (30) when the header write or the close failed.
// REQUIRES: DF came from dat_create or dat_open and is not used afterwards.
[[nodiscard]] int dat_close(db_datafile *df);
// dat_readheader: the 1024 header bytes from the file into the copy, with
// the old-layout fixes of dat_open; 1 only when all arrived and the header
// is one dat_open accepts. On 0 the copy is unchanged. Sets no code.
[[nodiscard]] int dat_readheader(db_datafile *df);
// dat_writeheader: the copy to the file; 1 when all 1024 bytes were written
// or the handle is read-only (then nothing is written). Sets no code.
[[nodiscard]] int dat_writeheader(db_datafile *df);
// dat_extend: the file H grows by KILOBYTES whole kilobytes of zeros at its
// end, whatever the header's file_size says, written in chunks of up to
// 64 KiB. 1 on success (also for 0 or fewer kilobytes, which write
// nothing); 0 with DB_EWRITE (38) after a failed seek or short write.
[[nodiscard]] int dat_extend(fhandle h, int32_t kilobytes);
// dat_growto: make the file at least KILOBYTES long: nothing when file_size
// already reaches it, else extend, set file_size to the file's end and
// write the header. 0 with DB_EWRITE (38) on failure.
[[nodiscard]] int dat_growto(db_datafile *df, int32_t kilobytes);
// dat_growfor: make room for an allocation of BYTES: extend by BYTES in
// kilobytes rounded up, at least 8, set file_size to the file's end and
// write the header (in every mode). 0 with DB_EWRITE (38) on failure.
[[nodiscard]] int dat_growfor(db_datafile *df, int32_t bytes);

// ---- record slots (record_slots.cpp, record_write.cpp) -----------------

// A slot header, the same bytes in memory and in the file (the first 16
// in files of the older layout). Format: datafile/record_slots.cpp.
struct dat_slot {
  int32_t moved_to;
  int32_t length;
  int32_t slack;
  int16_t table;
  uint16_t flags;
  int32_t record_version;
};
static_assert(sizeof(dat_slot) == 20);
static_assert(offsetof(dat_slot, length) == 4);
static_assert(offsetof(dat_slot, slack) == 8);
static_assert(offsetof(dat_slot, table) == 12);
static_assert(offsetof(dat_slot, flags) == 14);
static_assert(offsetof(dat_slot, record_version) == 16);

// REQUIRES (all record operations but dat_readrec): in a shared opening
// the caller holds the call bracket, so that the header copy (next_rec,
// file_size) is the file's. They refuse addresses outside
// DAT_FIRST_REC..next_rec. dat_readrec reads any address from DAT_FIRST_REC
// on that heads a sound slot, so a copy older than the file still reads
// the records written since.
//
// A record is scrambled when SCRAMBLE is non-zero or base_flags has
// DAT_BASE_SCRAMBLE. RECORD is only read: the caller's bytes never change.

// dat_newrec: a new allocation at next_rec holding LENGTH bytes of RECORD
// for TABLE (record version 1). The address, or 0 with DB_ENEWREC (33).
// Writes the header when shared or when the file had to grow.
[[nodiscard]] dbadr dat_newrec(db_datafile *df, int16_t table, int32_t length, const void *record,
                               int16_t scramble);
// dat_rewrite: replace the bytes of the record at ADDRESS by LENGTH bytes of
// RECORD, raising its record version: in place when they fit the capacity
// of the allocation holding it, else moved to a new allocation (for TABLE)
// that the first slot points to. 0 with DB_EREWRITE (36), also for a record
// marked deleted; a failed move leaves the record where it was.
[[nodiscard]] int dat_rewrite(db_datafile *df, int16_t table, int32_t length, const void *record,
                              int16_t scramble, dbadr address);
// dat_readrec: the length of the record at ADDRESS, its bytes (plain) into
// BUFFER when BUFFER is not null (BUFSIZE bytes of room; a longer record
// fails), and the outputs that are not null: TABLE of the first slot,
// FIRST_SIZE (slot_size + length + slack of the first slot), VERSION (of
// the slot holding the bytes), DELETED and MOVED_COPY (flags of the first
// slot, 0 or 1). A deleted record reads normally. 0 with DB_EREAD (37) on
// failure, also for an address at or beyond next_rec where nothing was
// written; a record of 0 bytes also gives 0, with no code.
[[nodiscard]] int32_t dat_readrec(db_datafile *df, dbadr address, void *buffer, int32_t bufsize,
                                  int16_t *table, int32_t *first_size, int32_t *version,
                                  int16_t *deleted, int16_t *moved_copy);
// dat_loadrec: the record at ADDRESS whole, for a reader that wants its
// bytes without asking their length first: the plain bytes into a new
// block *BODY of *LENGTH bytes (mem_alloc; the caller releases it with
// mem_free), VERSION and DELETED as dat_readrec. The slot and the first
// EXPECT bytes after it (at most 4096) come in one read, so a record not
// longer than EXPECT and not moved costs one read. 1; 0 with DB_EREAD (37)
// where dat_readrec fails, or DB_ENOMEM (21), *BODY then null.
[[nodiscard]] int dat_loadrec(db_datafile *df, dbadr address, int32_t expect, void **body,
                              int32_t *length, int32_t *version, int16_t *deleted);
// dat_markdeleted: set the deleted flag of the first slot. 0 with
// DB_EDELMARK (34).
[[nodiscard]] int dat_markdeleted(db_datafile *df, dbadr address);
// dat_cleardeleted: clear the deleted flag of the first slot; fails when it
// is not set. 0 with DB_EUNDELETE (35).
[[nodiscard]] int dat_cleardeleted(db_datafile *df, dbadr address);
// dat_release: count the allocation holding the record (capacity plus
// overhead) in released; writes the header when shared. The slots stay as
// they are. 0 with DB_EWRITE (38).
[[nodiscard]] int dat_release(db_datafile *df, dbadr address);

// ---- walking the file (slot_walk.cpp) ----------------------------------

// dat_readslot: the slot header of the allocation at OFFSET as stored (no
// moves followed; record version 1 in the older layout). 1 on success, 0
// with DB_EREAD (37) when it cannot be read or is not a valid slot.
[[nodiscard]] int dat_readslot(db_datafile *df, int32_t offset, dat_slot *slot);
// dat_allocsize: bytes of the allocation that SLOT heads.
[[nodiscard]] int32_t dat_allocsize(const db_datafile *df, const dat_slot &slot);
// dat_slotblank: 1 when SLOT (as dat_readslot gives it) has every stored
// field zero: the zeros the file is extended with, never a written slot.
// A walk past next_rec stops at the first blank slot.
[[nodiscard]] int dat_slotblank(const db_datafile *df, const dat_slot &slot);
// dat_check: walks the allocations from DAT_FIRST_REC to next_rec; 1 when
// they lie back to back, each a multiple of fieldsize, ending exactly at
// next_rec, and every moved record's moved_to is one of them and holds a
// moved copy. 0 otherwise (DB_EREAD when a slot could not be read). COUNT,
// when not null, receives the number of allocations walked.
[[nodiscard]] int dat_check(db_datafile *df, int32_t *count);

#endif
