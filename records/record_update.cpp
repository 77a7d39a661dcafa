// records/record_update.cpp - rewriting a record in place (record layer):
// the update core under db_update, db_updatever and the rules that change
// children.
//
// Order of the steps, each only after the earlier ones passed:
//   1. update right of the table                      47
//   2. the stored record: marked deleted              60
//      with a version: locked by any program          48
//      with a version: changed since it was read      59
//   3. columns without the update right take their stored values
//   4. unique check, own address allowed              46
//   5. required check (initial values filled in)      55
//   6. update rules of the relations                  57.. from children
//   7. insert rules, when asked for                   56
//   8. rewrite with the keys moved
// Steps 2 and 3 come before the checks and the rules (the rewrite repeats
// them): the rules change children by comparing the parent's stored key
// with its new one, so they must see the key the rewrite will really store,
// and must not run at all for a rewrite that is going to be refused.
#include "records/change_internal.h"

namespace {

// SYS_BLOB: the data and its length (Size, and the Blob column where the
// data begins) are one value; the rewrite never keeps them back.
bool kept_together(int16_t table, int16_t column) {
  return table == SYS_BLOB && (column == 1 || column == 5);
}

// The columns of RECORD that the user may not update get their values from
// STORED, as the rewrite will store them.
void keep_stored_columns(db_base *base, int16_t table, void *record, const void *stored) {
  const cat_tabledesc &t = *cat_table(base, table);
  for (int16_t c = 1; c < t.Cols && cat_validfield(base, table, c); ++c) {
    const cat_fielddesc &f = *cat_field(base, table, c);
    if ((f.Flags & DB_RIGHT_UPDATE) != 0 || kept_together(table, c)) continue;
    int32_t room = cat_fieldroom(t, f);
    if (room > 0)
      mem_movelarge(static_cast<uint8_t *>(record) + f.Addr,
                    static_cast<const uint8_t *>(stored) + f.Addr, room);
  }
}

// On the way out, the kept values the user may not read either are nulled
// again in the caller's buffer, as the rewrite leaves them: an update never
// shows a column the user may not read.
class hide_unreadable {
 public:
  hide_unreadable(db_base *base, int16_t table, void *record)
      : base_(base), table_(table), record_(static_cast<uint8_t *>(record)) {}
  ~hide_unreadable() {
    const cat_tabledesc &t = *cat_table(base_, table_);
    for (int16_t c = 1; c < t.Cols && cat_validfield(base_, table_, c); ++c) {
      const cat_fielddesc &f = *cat_field(base_, table_, c);
      if ((f.Flags & (DB_RIGHT_UPDATE | DB_RIGHT_READ)) != 0 || kept_together(table_, c)) continue;
      int32_t room = cat_fieldroom(t, f);
      if (room > 0) cat_setnull(f.Type, record_ + f.Addr, room);
    }
  }
  hide_unreadable(const hide_unreadable &) = delete;
  hide_unreadable &operator=(const hide_unreadable &) = delete;

 private:
  db_base *base_;
  int16_t table_;
  uint8_t *record_;
};

}  // namespace

int16_t rec_updatecore(db_base *base, int16_t table, void *record, int32_t version,
                       int16_t *offending, int16_t insrule) {
  if (!(rec_tablerights(base, table) & DB_RIGHT_UPDATE)) {
    err_set(DB_ENOTALLOWED);
    return 0;
  }
  const int32_t dbadr = rec_address(record);
  int32_t stored_version = 0;
  int16_t deleted = 0;
  rec_block stored(rec_readstored(base, table, dbadr, &stored_version, &deleted));
  if (!stored) return 0;
  if (deleted) {
    err_set(DB_EUPDDELETED);
    return 0;
  }
  if (version != 0) {
    if (dat_isshared(base->datafile) && rec_islocked(base, dbadr)) {
      err_set(DB_EVERLOCKED);
      return 0;
    }
    if (version != stored_version) {
      err_set(DB_ECHANGED);
      return 0;
    }
  }
  hide_unreadable hide(base, table, record);
  keep_stored_columns(base, table, record, stored.get());
  if (!rec_uniquecheck(base, table, record, dbadr, offending)) return 0;
  if (!rec_requiredcheck(base, table, record, offending)) return 0;
  if (!rec_updaterules(base, table, record, stored.get(), offending)) return 0;
  if (insrule && !rec_insrulecheck(base, table, record, offending)) return 0;
  if (!rec_rewrite(base, table, record, version, 1)) return 0;
  if (table == SYS_REL) rec_relrefresh(base, record);
  return 1;
}
