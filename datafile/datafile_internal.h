// datafile/datafile_internal.h - private to the datafile layer: slot I/O and
// the record scrambler shared by its source files. Layers above use
// datafile/datafile.h only.
#ifndef TARVELO_DATAFILE_DATAFILE_INTERNAL_H
#define TARVELO_DATAFILE_DATAFILE_INTERNAL_H

#include "datafile/datafile.h"

// The slots of one record address: the first slot at the address and, when
// it has moved, the slot of the allocation now holding its bytes.
struct dat_slots {
  dat_slot first;
  dat_slot second;  // valid when moved
  bool moved;       // first.flags has DAT_SLOT_MOVED
  dbadr current;    // the allocation holding the bytes
  // The slot describing the bytes: second when moved, else first.
  const dat_slot &holder() const { return moved ? second : first; }
};

// header_load: the 1024 header bytes from the file into INTO, with the
// fixes of the older layouts made in INTO only: no scramble key yet (bytes
// 0-2 and 4-7 zero) takes bytes 52-59, slot_size 0 becomes 16. 1 when all
// 1024 bytes arrived. Sets no code.
[[nodiscard]] int header_load(db_datafile *df, dat_header *into);
// header_usable: the fields every slot computation divides by or adds
// (fieldsize, slot_offset, slot_size, next_rec) have values that keep
// allocations clear of the header and of each other.
[[nodiscard]] bool header_usable(const dat_header &h);

// take_over_unclosed: when open_count shows an opening that never closed,
// moves next_rec in the copy past the sound allocations that lie behind it
// (written after the stored header). 0 when the file's length cannot be
// learnt. Sets no code. Called by dat_open on a usable header.
[[nodiscard]] int take_over_unclosed(db_datafile *df);

// slot_overhead: slot_offset + slot_size, the bytes before the record bytes.
inline int32_t slot_overhead(const db_datafile *df) {
  return int32_t{df->header.slot_offset} + df->header.slot_size;
}
// slot_capacity: record bytes the allocation can hold (length + slack).
inline int64_t slot_capacity(const dat_slot &slot) { return int64_t{slot.length} + slot.slack; }

// slot_load: the slot at allocation PLACE; record version 1 in the older
// layout. False when it cannot be read or its numbers describe no
// allocation (negative length or slack, a move to below DAT_FIRST_REC).
// Sets no code.
[[nodiscard]] bool slot_load(db_datafile *df, int32_t place, dat_slot *slot);
// slot_blank: every stored field zero, as in the zeros the file is extended
// with. No slot ever written is blank: a 20-byte slot has a record version
// of at least 1, and a 16-byte one with length and slack 0 would head an
// allocation of 20 bytes, no multiple of the unit of 8.
[[nodiscard]] bool slot_blank(const db_datafile *df, const dat_slot &slot);
// slot_read: slot_load, failing with DB_EREAD.
[[nodiscard]] int slot_read(db_datafile *df, int32_t place, dat_slot *slot);
// Where slots_read looks for a record. allocated: only below next_rec, for
// everything that changes the file. anywhere: any address from
// DAT_FIRST_REC on whose slot is not blank, for reads.
enum class slot_bound { allocated, anywhere };
// slots_read: reads the first slot at ADDRESS and, if moved, the second.
// 0 with DB_EREAD when ADDRESS is outside BOUND or a slot is unsound.
[[nodiscard]] int slots_read(db_datafile *df, dbadr address, dat_slots *slots, slot_bound bound);
// slot_write: the slot header alone (slot_size bytes) at allocation PLACE.
[[nodiscard]] int slot_write(db_datafile *df, int32_t place, const dat_slot &slot);
// slot_write_record: the slot header and then LENGTH bytes of RECORD at
// allocation PLACE, the bytes scrambled with PLACE when SCRAMBLE; RECORD is
// not changed. 1 when every byte was written.
[[nodiscard]] int slot_write_record(db_datafile *df, int32_t place, const dat_slot &slot,
                                    const void *record, int32_t length, bool scramble);
// scramble_applies: the request or the base's flag asks for scrambling.
inline bool scramble_applies(const db_datafile *df, int16_t request) {
  return request != 0 || (df->header.base_flags & DAT_BASE_SCRAMBLE) != 0;
}
// dat_scramble: combines COUNT bytes at BYTES, which are bytes FIRST_INDEX
// onwards of a record held by the allocation at PLACE, with the key stream.
// Applying it twice restores them.
void dat_scramble(const db_datafile *df, int32_t place, uint8_t *bytes, int32_t count,
                  int32_t first_index);

#endif
