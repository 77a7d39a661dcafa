// records/insert_checks.cpp - the checks a record passes before it is
// stored: unique indexes, required columns and insert rules (record layer).
//
// Each check reports the first index or column that refuses the record
// through the offending number and leaves the data file and the trees
// untouched, so a refused record never leaves half an insert behind.
#include "records/records_internal.h"
#include "types/types.h"

namespace {

constexpr uint16_t kUniqueFlags = DB_INX_UNIQUE1 | DB_INX_UNIQUE;
constexpr int16_t kInsRuleParentNeeded = 1;

void set_offending(int16_t *offending, int16_t number) {
  if (offending != nullptr) *offending = number;
}

// A value of TYPE in a field of ROOM bytes, seen through a copy that is zero
// past the room when the field is narrower than the widest value.
class field_view {
 public:
  field_view(int16_t type, uint8_t *field, int32_t room) : type_(type), field_(field), room_(room) {
    direct_ = room >= BREF_VALUE_SIZE;
    if (!direct_) {
      mem_setlarge(scratch_, 0, sizeof scratch_);
      if (room > 0) mem_movelarge(scratch_, field, room);
    }
  }
  bool isnull() const { return db_isnull(type_, direct_ ? field_ : scratch_) != 0; }
  void initialise() {
    if (direct_) {
      db_initval(type_, field_);
      return;
    }
    db_initval(type_, scratch_);
    if (room_ > 0) mem_movelarge(field_, scratch_, room_);
  }

 private:
  int16_t type_;
  uint8_t *field_;
  int32_t room_;
  bool direct_;
  uint8_t scratch_[BREF_VALUE_SIZE];
};

}  // namespace

int rec_findkey(db_base *base, int16_t table, int16_t index, const void *key, int32_t *addr,
                bool *failed) {
  const int16_t before = err_get();
  err_clear();
  bt_tree tree = cat_tree(base, table, index);
  db_cursor cursor{};
  int found = bt_search(base->indexfile, 1, &cursor, key, 0, &tree, 0);
  int32_t at = found ? bt_cursoraddr(&cursor, nullptr) : 0;
  *failed = err_get() != 0;
  if (!*failed) err_set(before);
  if (addr != nullptr) *addr = at;
  return *failed ? 0 : found;
}

int16_t rec_uniquecheck(db_base *base, int16_t table, const void *record, int32_t own,
                        int16_t *offending) {
  const cat_tabledesc &t = *cat_table(base, table);
  for (int16_t i = 1; i < t.Indexes && cat_validindex(base, table, i); ++i) {
    if ((cat_index(base, table, i)->Flags & kUniqueFlags) == 0) continue;
    uint8_t key[DB_KEYBUFSIZE];
    if (!rec_buildkey(base, table, i, record, key)) continue;
    int32_t holder = 0;
    bool failed = false;
    int found = rec_findkey(base, table, i, key, &holder, &failed);
    if (failed) return 0;
    if (found && !(own != 0 && holder == own)) {
      set_offending(offending, i);
      err_set(DB_EUNIQUE);
      return 0;
    }
  }
  return 1;
}

int16_t rec_requiredcheck(db_base *base, int16_t table, void *record, int16_t *offending) {
  const cat_tabledesc &t = *cat_table(base, table);
  auto *rec = static_cast<uint8_t *>(record);
  for (int16_t c = 1; cat_validfield(base, table, c); ++c) {
    const cat_fielddesc &f = *cat_field(base, table, c);
    field_view value(f.Type, rec + f.Addr, cat_fieldroom(t, f));
    if (!value.isnull()) continue;
    if ((f.Flags & DB_COL_DEFAULT) != 0) {
      value.initialise();
    } else if ((f.Flags & DB_COL_REQUIRED) != 0) {
      set_offending(offending, c);
      err_set(DB_EREQUIRED);
      return 0;
    }
  }
  return 1;
}

int16_t rec_insrulecheck(db_base *base, int16_t table, const void *record, int16_t *offending) {
  if (cat_table(base, table)->Parents <= 0 || base->relations == nullptr) return 1;
  const int32_t nrels = base->nrelations;
  for (int32_t r = 0; r < nrels; ++r) {
    const cat_reldesc &rel = base->relations[r];
    if (rel.RelTable != table || rel.InsRule != kInsRuleParentNeeded) continue;
    uint8_t key[DB_KEYBUFSIZE];
    // A child index the table lacks gives no key: the relation is skipped
    // like one whose key cannot be built.
    if (!cat_validindex(base, table, rel.RelIndex) ||
        !rec_buildkey(base, table, rel.RelIndex, record, key))
      continue;
    // A parent index the base lacks holds no parent record.
    bool failed = false;
    if (!cat_validindex(base, rel.RefTable, rel.RefIndex) ||
        !rec_findkey(base, rel.RefTable, rel.RefIndex, key, nullptr, &failed)) {
      set_offending(offending, rel.RelIndex);
      err_set(DB_EINSRULE);
      return 0;
    }
  }
  return 1;
}
