// datafile/record_write.cpp - writing new records and rewriting them, in
// place or by moving. Slot format: datafile/record_slots.cpp.
#include "datafile/datafile_internal.h"
#include "tarvelo.h"

namespace {

// allocate: a new allocation at next_rec for LENGTH bytes with FLAGS and
// VERSION; the address, or 0 (the caller sets its code). next_rec advances
// only when the allocation is written and, in a shared opening, the header
// that publishes it too.
dbadr allocate(db_datafile *df, int16_t table, int32_t length, const void *record, int16_t scramble,
               uint16_t flags, int32_t version) {
  dat_header &h = df->header;
  if (length < 0) return 0;
  int64_t need = int64_t{length} + slot_overhead(df);
  int64_t size = (need + h.fieldsize - 1) / h.fieldsize * h.fieldsize;
  if (int64_t{h.next_rec} + size > INT32_MAX) return 0;
  if (int64_t{h.next_rec} + need > h.file_size && !dat_growfor(df, static_cast<int32_t>(size)))
    return 0;

  bool scrambled = scramble_applies(df, scramble);
  dat_slot slot{};
  slot.length = length;
  slot.slack = static_cast<int32_t>(size - need);
  slot.table = table;
  slot.flags = scrambled ? (flags | DAT_SLOT_SCRAMBLED) : flags;
  slot.record_version = version;
  dbadr address = h.next_rec;
  if (!slot_write_record(df, address, slot, record, length, scrambled)) return 0;
  h.next_rec = static_cast<int32_t>(address + size);
  if (dat_isshared(df) && !dat_writeheader(df)) {
    // Not published: other programs may allocate here, so it is not ours.
    h.next_rec = address;
    return 0;
  }
  return address;
}

// Record versions count up and wrap; they are only compared for equality.
int32_t next_version(int32_t version) {
  return static_cast<int32_t>(static_cast<uint32_t>(version) + 1u);
}

}  // namespace

dbadr dat_newrec(db_datafile *df, int16_t table, int32_t length, const void *record,
                 int16_t scramble) {
  dbadr address = allocate(df, table, length, record, scramble, 0, 1);
  if (address == 0) err_set(DB_ENEWREC);
  return address;
}

int dat_rewrite(db_datafile *df, int16_t table, int32_t length, const void *record,
                int16_t scramble, dbadr address) {
  dat_slots slots{};
  bool ok = length >= 0 && slots_read(df, address, &slots, slot_bound::allocated) &&
            (slots.first.flags & DAT_SLOT_DELETED) == 0;
  if (ok) {
    const dat_slot &holder = slots.holder();
    int64_t capacity = slot_capacity(holder);
    bool scrambled = scramble_applies(df, scramble);
    if (capacity >= length) {
      // In place: the allocation holding the bytes takes them into its
      // slack; the header is not touched.
      dat_slot slot = holder;
      // A first slot that is not moved points nowhere, whatever a failed
      // move may have left there.
      if (!slots.moved) slot.moved_to = 0;
      slot.slack = static_cast<int32_t>(capacity - length);
      slot.length = length;
      slot.record_version = next_version(holder.record_version);
      slot.flags = scrambled ? (slot.flags | DAT_SLOT_SCRAMBLED)
                             : (slot.flags & static_cast<uint16_t>(~DAT_SLOT_SCRAMBLED));
      ok = slot_write_record(df, slots.current, slot, record, length, scrambled);
    } else {
      // Move: until the first slot points at the new allocation, the record
      // stays readable where it was.
      dbadr moved_to = allocate(df, table, length, record, scramble, DAT_SLOT_MOVEDCOPY,
                                next_version(holder.record_version));
      ok = moved_to != 0;
      if (ok) {
        dat_slot first = slots.first;
        first.moved_to = moved_to;
        first.flags |= DAT_SLOT_MOVED;
        // Readers of the first slot's scramble flag see the current bytes.
        first.flags = scrambled ? (first.flags | DAT_SLOT_SCRAMBLED)
                                : (first.flags & static_cast<uint16_t>(~DAT_SLOT_SCRAMBLED));
        ok = slot_write(df, address, first);
      }
      if (ok) {
        df->header.released = static_cast<int32_t>(df->header.released + capacity);
        ok = dat_writeheader(df);
      }
    }
  }
  if (!ok) err_set(DB_EREWRITE);
  return ok ? 1 : 0;
}
