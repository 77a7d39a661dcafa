// engine/reorg_records.cpp - the record phase of a reorganisation (engine
// layer): every live record of the old data file inserted into the new
// base with db_insert, in file order, with the blobs it refers to.
//
// Not copied: deleted records, the moved-away copies of records (a record
// is read through its first slot), the rows of the catalog tables 0 to 3
// (copied before), SYS_DELETED rows (their records are gone for good) and
// SYS_BLOB records, which are copied only when a blob reference names them.
//
// Figures: copied counts every record read for copying; lost the slots
// whose bytes could not be read, and the records the old catalog counted
// that the walk did not reach (at least one when damage ended the walk);
// deleted the SYS_DELETED rows met (live or deleted) of tables whose
// deletions are recorded; scanned where the walk stopped.
#include <cstring>

#include "engine/reorg_internal.h"

namespace {

constexpr int32_t kBlobFixed = 74;  // Size, Ext, Name and Flags of a SYS_BLOB body
constexpr int32_t kBlobSizeAt = 4;  // the Size column of a SYS_BLOB record buffer

// SYS_DELETED row layout (catalog/builtin_catalog.cpp): the Table column.
constexpr int32_t kDeletedTableAt = 8;

// The tables whose deletions are recorded in SYS_DELETED.
bool recorded(int16_t table) {
  return table >= CAT_BUILTIN_TABLES || table == SYS_CALC || table == SYS_QUERY ||
         table == SYS_REPORT || table == SYS_BATCH;
}

// Records of these tables are not copied by the walk.
bool passed_over(int16_t table) {
  return (table >= SYS_TABLE && table <= SYS_REL) || table == SYS_DELETED || table == SYS_BLOB;
}

// Releases a block of mem_alloc when it goes out of scope.
struct block {
  uint8_t *p = nullptr;
  block() = default;
  explicit block(uint8_t *q) : p(q) {}
  ~block() { mem_free(p); }
  block(const block &) = delete;
  block &operator=(const block &) = delete;
};

// A zeroed block of SIZE bytes; null with 21.
uint8_t *zeroed(int32_t size) {
  auto *p = static_cast<uint8_t *>(mem_alloc(size));
  if (p == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  mem_setlarge(p, 0, size);
  return p;
}

// The SYS_DELETED row at AT names a table whose deletions are recorded.
// An unreadable row counts as none.
bool names_recorded_table(reorg_state &s, int32_t at) {
  int32_t length = 0;
  block body(reorg_readbody(s.old, at, &length, nullptr));
  if (body.p == nullptr) return false;
  uint8_t row[16] = {};  // SYS_DELETED rows have 10 bytes
  (void)rec_unpack(s.base, SYS_DELETED, row, body.p, length);
  int16_t table = 0;
  std::memcpy(&table, row + kDeletedTableAt, sizeof table);
  return recorded(table);
}

// The SYS_BLOB record at OLD of the old file inserted into the new base;
// its new address into NEW_ADDRESS. 0 with 37 when no sound blob is there,
// 21, or the code of the insert: a blob that could not be stored fails the
// copy rather than leave its record without it.
int copy_blob(reorg_state &s, int32_t old, int32_t *new_address) {
  int32_t length = 0;
  int16_t table = 0;
  block body(reorg_readbody(s.old, old, &length, &table));
  if (body.p == nullptr) return 0;
  int32_t size = 0;
  if (length >= kBlobFixed) std::memcpy(&size, body.p, sizeof size);
  // The Size column says how many data bytes follow the fixed part; a
  // record that holds fewer is no blob the new base could store.
  if (table != SYS_BLOB || length < kBlobFixed || size < 0 || size > length - kBlobFixed) {
    err_set(DB_EREAD);
    return 0;
  }
  const int32_t room = cat_table(s.base, SYS_BLOB)->Size;
  const int64_t need = int64_t{length} + kBlobSizeAt;
  if (need > INT32_MAX) {
    err_set(DB_ENOMEM);
    return 0;
  }
  block rec(zeroed(need > room ? static_cast<int32_t>(need) : room));
  if (rec.p == nullptr) return 0;
  (void)rec_unpack(s.base, SYS_BLOB, rec.p, body.p, length);
  int16_t offending = 0;
  if (db_insert(s.base, SYS_BLOB, rec.p, &offending) != 1) return 0;
  std::memcpy(new_address, rec.p, sizeof *new_address);
  return s.map.add(old, *new_address, SYS_BLOB);
}

// Every blob reference (type 14) of RECORD, a record buffer of TABLE,
// copied with its blob and set to the blob's new address.
int copy_blobs(reorg_state &s, int16_t table, uint8_t *record) {
  const cat_tabledesc &t = *cat_table(s.base, table);
  for (int16_t c = 1; cat_validfield(s.base, table, c); ++c) {
    const cat_fielddesc &f = *cat_field(s.base, table, c);
    if (f.Type != DB_BLOBREF || cat_fieldroom(t, f) < 4) continue;
    int32_t old = 0;
    std::memcpy(&old, record + f.Addr, sizeof old);
    if (old == 0) continue;
    int32_t now = 0;
    if (!copy_blob(s, old, &now)) return 0;
    std::memcpy(record + f.Addr, &now, sizeof now);
  }
  return 1;
}

// RECORD inserted as a record of TABLE copied from OLD; entered in the map.
int insert_record(reorg_state &s, int16_t table, uint8_t *record, int32_t old) {
  int16_t offending = 0;
  if (db_insert(s.base, table, record, &offending) != 1) return 0;
  int32_t now = 0;
  std::memcpy(&now, record, sizeof now);
  return s.map.add(old, now, table);
}

// The live record at AT of TABLE copied. 1 also when its bytes could not
// be read (it is counted lost); 0 with the code that ends the copy.
int copy_record(reorg_state &s, int16_t table, int32_t at) {
  if (cat_checktable(s.base, table) == nullptr) return 0;  // 42: no such table in the catalog
  int32_t length = 0;
  block body(reorg_readbody(s.old, at, &length, nullptr));
  if (body.p == nullptr) {
    if (err_get() == DB_ENOMEM) return 0;
    s.figures.lost++;
    return 1;
  }
  // Room for the Address the insert writes, also in a table without columns.
  const int32_t size = cat_table(s.base, table)->Size;
  block rec(zeroed(size > 4 ? size : 4));
  if (rec.p == nullptr) return 0;
  (void)rec_unpack(s.base, table, rec.p, body.p, length);
  s.figures.copied++;
  return copy_blobs(s, table, rec.p) && insert_record(s, table, rec.p, at);
}

// The walk of the old file from its first record to the end of its data.
int copy_all(reorg_state &s, bool *damaged) {
  reorg_walker walk(s.old, s.old_end);
  for (;;) {
    dat_slot slot{};
    int32_t at = 0;
    const reorg_found found = walk.next(&slot, &at);
    s.figures.scanned = walk.offset();
    if (found == reorg_found::end) return 1;
    if (found == reorg_found::damaged) {
      *damaged = true;  // the records behind it are lost as well
      return 1;
    }
    if ((slot.flags & DAT_SLOT_MOVEDCOPY) != 0) continue;
    if (slot.table == SYS_DELETED && names_recorded_table(s, at)) s.figures.deleted++;
    if ((slot.flags & DAT_SLOT_DELETED) != 0 || passed_over(slot.table)) continue;
    if (at == s.catalog.user_at) continue;  // inserted first
    s.handled++;
    if (!copy_record(s, slot.table, at)) return 0;
  }
}

// The records the old catalog counts in the tables the walk copies.
int64_t counted_records(const reorg_catalog &c) {
  int64_t n = 0;
  for (int32_t i = 0; i < c.have[SYS_TABLE]; ++i) {
    const cat_tabledesc &t = c.tables[i];
    if (t.Table >= SYS_USER && t.Table != SYS_DELETED && t.Table != SYS_BLOB && t.Recs > 0)
      n += t.Recs;
  }
  return n;
}

// Takes the relations in memory aside for its lifetime: the base holds
// none meanwhile (no array, count 0), so no rule runs.
class no_relations {
 public:
  explicit no_relations(db_base *base)
      : base_(base), rows_(base->relations), count_(base->nrelations) {
    base_->relations = nullptr;
    base_->nrelations = 0;
  }
  ~no_relations() {
    base_->relations = rows_;
    base_->nrelations = count_;
  }
  no_relations(const no_relations &) = delete;
  no_relations &operator=(const no_relations &) = delete;

 private:
  db_base *base_;
  cat_reldesc *rows_;
  int32_t count_;
};

}  // namespace

int reorg_copyrecords(reorg_state &s) {
  no_relations quiet(s.base);
  reorg_catalog &c = s.catalog;
  if (c.user_at != 0) {
    s.handled++;
    s.figures.copied++;
    if (!insert_record(s, SYS_USER, c.user, c.user_at)) return 0;
  }
  bool damaged = false;
  if (!copy_all(s, &damaged)) return 0;
  int64_t missing = counted_records(c) - s.handled;
  if (damaged && missing < 1) missing = 1;
  if (missing > 0)
    s.figures.lost += static_cast<int32_t>(missing > INT32_MAX ? INT32_MAX : missing);
  return reorg_fixaddresses(s);
}
