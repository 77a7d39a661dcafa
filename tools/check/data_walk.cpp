// tools/check/data_walk.cpp - the walk over a data file's allocations.
//
// What a sound data file looks like, checked here:
//  (1) version is at most DAT_VERSION; next_rec lies between 1024 and
//      file_size, and file_size within the file.
//  (2) in_call is 0 while this program holds the base's lock, and
//      open_count is 0 while this program has the base open shared (an
//      exclusive opening elsewhere would have kept it out): anything else
//      is left by a program that ended inside a call or without closing.
//  (3) From 1024 the allocations lie back to back up to exactly next_rec,
//      each a whole number of fieldsize units, each slot header sound.
//  (4) A slot has only the flags 0x0001 moved, 0x0002 moved copy, 0x0004
//      deleted and 0x0008 scrambled; a moved copy is neither moved nor
//      deleted itself.
//  (5) A first slot names a table of the base; a moved first slot points
//      at a moved copy of the same table, and no two point at one copy.
//  (6) At next_rec the file holds the zeros of its pre-extension: a slot
//      there was written after the header was last stored.
#include "tools/check/data_walk.h"

#include <algorithm>

#include "datafile/datafile.h"
#include "platform/file_io.h"

namespace {

constexpr uint16_t kKnownFlags =
    DAT_SLOT_MOVED | DAT_SLOT_MOVEDCOPY | DAT_SLOT_DELETED | DAT_SLOT_SCRAMBLED;

void check_header(db_datafile *df, int32_t file_length, check_report *report) {
  const dat_header &h = df->header;
  if (h.version > DAT_VERSION)
    report->add(check_repair::not_by_reorg, "data file: version 0x%04x is newer than 0x%04x",
                h.version, DAT_VERSION);
  if (h.next_rec < DAT_FIRST_REC)
    report->add(check_repair::by_reorg, "data file: next_rec %d lies inside the header",
                h.next_rec);
  if (h.next_rec > h.file_size)
    report->add(check_repair::by_reorg, "data file: next_rec %d lies beyond file_size %d",
                h.next_rec, h.file_size);
  if (file_length >= 0 && h.file_size > file_length)
    report->add(check_repair::by_reorg, "data file: file_size %d, but the file holds %d bytes",
                h.file_size, file_length);
  if (h.released < 0)
    report->add(check_repair::by_reorg, "data file: released is negative (%d)", h.released);
  if (h.in_call != 0)
    report->add(check_repair::by_reorg,
                "data file: in_call is %d while no program is inside a call (a program "
                "ended inside one)",
                h.in_call);
  if (h.open_count != 0)
    report->add(check_repair::by_reorg,
                "data file: open_count is %d: the base was not closed properly", h.open_count);
}

void check_tail(db_datafile *df, int32_t file_length, check_report *report) {
  const dat_header &h = df->header;
  const int64_t slot_end = int64_t{h.next_rec} + h.slot_offset + h.slot_size;
  if (file_length < 0 || slot_end > file_length) return;  // nothing lies beyond next_rec
  dat_slot slot{};
  if (dat_readslot(df, h.next_rec, &slot) && dat_slotblank(df, slot)) return;
  report->add(check_repair::by_reorg,
              "data file: an allocation was written at next_rec %d after the header was last "
              "stored (a program ended without closing the base)",
              h.next_rec);
}

}  // namespace

const walk_record *data_walk::find(int32_t address) const {
  auto it = std::lower_bound(records.begin(), records.end(), address,
                             [](const walk_record &r, int32_t a) { return r.address < a; });
  return it != records.end() && it->address == address ? &*it : nullptr;
}

void walk_datafile(db_base *base, check_report *report, tool_progress *progress, data_walk *out) {
  db_datafile *df = base->datafile;
  const int16_t code = err_get();
  const int32_t file_length = file_seek(df->fd, 0, 2);
  const dat_header &h = df->header;
  check_header(df, file_length, report);

  out->tables.assign(static_cast<size_t>(base->ntables), walk_table{});
  std::vector<std::pair<int32_t, int16_t>> moves;  // (moved_to, table) of moved first slots
  std::vector<walk_copy> &copies = out->copies;
  int64_t end = h.next_rec;
  if (file_length >= 0 && end > file_length) end = file_length;
  int64_t offset = DAT_FIRST_REC;
  bool stopped = false;
  while (offset < end) {
    if (progress) progress->show("data file", offset, end);
    const int32_t at = static_cast<int32_t>(offset);
    dat_slot slot{};
    if (!dat_readslot(df, at, &slot)) {
      report->add(check_repair::not_by_reorg,
                  "data file: the slot at %d cannot be read (a damaged slot header); the walk "
                  "stops there",
                  at);
      stopped = true;
      break;
    }
    const int64_t size = dat_allocsize(df, slot);
    if (size <= 0 || size % h.fieldsize != 0 || offset + size > h.next_rec) {
      report->add(check_repair::not_by_reorg,
                  "data file: the slot at %d (length %d, slack %d) gives an allocation of %lld "
                  "bytes, %s; the walk stops there",
                  at, slot.length, slot.slack, static_cast<long long>(size),
                  size % h.fieldsize != 0 ? "not a whole number of units" : "past next_rec");
      stopped = true;
      break;
    }
    out->allocations++;
    if ((slot.flags & ~kKnownFlags) != 0)
      report->add(check_repair::not_by_reorg, "data file: the slot at %d has unknown flags 0x%04x",
                  at, slot.flags);
    const bool copy = (slot.flags & DAT_SLOT_MOVEDCOPY) != 0;
    const bool valid_table = cat_validtable(base, slot.table);
    if (copy) {
      if ((slot.flags & (DAT_SLOT_MOVED | DAT_SLOT_DELETED)) != 0)
        report->add(check_repair::not_by_reorg,
                    "data file: the moved copy at %d is marked moved or deleted (flags 0x%04x)",
                    at, slot.flags);
      copies.push_back(walk_copy{at, slot.table, slot.length + int64_t{slot.slack}});
    } else {
      const bool deleted = (slot.flags & DAT_SLOT_DELETED) != 0;
      const int32_t moved_to = (slot.flags & DAT_SLOT_MOVED) ? slot.moved_to : 0;
      out->records.push_back(
          walk_record{at, slot.table, deleted, slot.length + int64_t{slot.slack}, moved_to});
      if (!valid_table) {
        report->add(check_repair::not_by_reorg,
                    "data file: the record at %d belongs to table %d, which the base does not "
                    "have",
                    at, slot.table);
      } else {
        walk_table &t = out->tables[static_cast<size_t>(slot.table)];
        (deleted ? t.deleted : t.live)++;
      }
      if (slot.flags & DAT_SLOT_MOVED) moves.emplace_back(slot.moved_to, slot.table);
    }
    if (valid_table) out->tables[static_cast<size_t>(slot.table)].bytes += size;
    offset += size;
  }
  if (!stopped && offset != h.next_rec && h.next_rec > DAT_FIRST_REC)
    report->add(check_repair::by_reorg,
                "data file: the allocations end at %lld, but next_rec is %d",
                static_cast<long long>(offset), h.next_rec);
  out->complete = !stopped && offset == h.next_rec;

  // (5) Every move points at a moved copy of its own table, one move per copy.
  for (const auto &[to, table] : moves) {
    auto it = std::lower_bound(copies.begin(), copies.end(), to,
                               [](const walk_copy &c, int32_t a) { return c.address < a; });
    if (it == copies.end() || it->address != to) {
      if (out->complete)
        report->add(check_repair::not_by_reorg,
                    "data file: a record of table %d moved to %d, where no moved copy is", table,
                    to);
      continue;
    }
    if (it->table != table)
      report->add(check_repair::not_by_reorg,
                  "data file: a record of table %d moved to %d, a copy of table %d", table, to,
                  it->table);
    if (++it->claims == 2)
      report->add(check_repair::not_by_reorg,
                  "data file: two records moved to the same copy at %d", to);
  }
  if (out->complete) check_tail(df, file_length, report);
  err_set(code);
}
