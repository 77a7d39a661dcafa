// records/record_rewrite.cpp - a stored record rewritten in place, with
// rights masking, the version check and its keys moved (record layer).
//
// Catalog rows carry the current user's rights in memory, never on disk:
// a SYS_TABLE or SYS_COLUMN row is written with all four rights bits set
// (the buffer's own Flags are put back afterwards), and a SYS_INDEX row
// without its dirty flag.
//
// Rights of the user (the rewrite through rec_rewrite): a column without
// the update right keeps its stored value, which the caller's buffer then
// shows too, unless the user may not read it either. The old record is read
// as stored for this, so a column the user may neither read nor change is
// never overwritten by the null it reads as.
#include <cstddef>

#include "records/records_internal.h"
#include "types/types.h"

namespace {

// SYS_BLOB: the data and its length are one value. Keeping an old Size (or
// the first data bytes, the Blob column) with new data would misdescribe
// the data, so they are not kept back by the update right.
bool kept_together(int16_t table, int16_t column) {
  return table == SYS_BLOB && (column == 1 || column == 5);
}

// The columns of TABLE without the update right take their values from OLD.
void keep_unchangeable(db_base *base, int16_t table, uint8_t *record, const uint8_t *old) {
  const cat_tabledesc &t = *cat_table(base, table);
  for (int16_t c = 1; cat_validfield(base, table, c); ++c) {
    const cat_fielddesc &f = *cat_field(base, table, c);
    if ((f.Flags & DB_RIGHT_UPDATE) != 0 || kept_together(table, c)) continue;
    int32_t room = cat_fieldroom(t, f);
    if (room > 0) mem_movelarge(record + f.Addr, old + f.Addr, room);
  }
}

// The kept values the user may not read either are nulled again in the
// caller's buffer once they are stored.
void hide_unreadable_kept(db_base *base, int16_t table, uint8_t *record) {
  const cat_tabledesc &t = *cat_table(base, table);
  for (int16_t c = 1; cat_validfield(base, table, c); ++c) {
    const cat_fielddesc &f = *cat_field(base, table, c);
    if ((f.Flags & (DB_RIGHT_UPDATE | DB_RIGHT_READ)) != 0 || kept_together(table, c)) continue;
    int32_t room = cat_fieldroom(t, f);
    if (room > 0) cat_setnull(f.Type, record + f.Addr, room);
  }
}

// The stored record at DBADR as it is stored, in a buffer of its own.
uint8_t *read_old(db_base *base, int16_t table, int32_t dbadr) {
  if (table == SYS_BLOB)
    return static_cast<uint8_t *>(rec_readblobcore(base, nullptr, nullptr, dbadr, 0, false));
  auto *old = static_cast<uint8_t *>(mem_alloc(cat_table(base, table)->Size));
  if (old == nullptr) {
    err_set(DB_ENOMEM);
    return nullptr;
  }
  if (!rec_readcore(base, table, old, nullptr, dbadr, 0, nullptr, false)) {
    mem_free(old);
    return nullptr;
  }
  return old;
}

// The rewrite of RECORD at DBADR once its catalog flags are set for the file.
int16_t rewrite_at(db_base *base, int16_t table, uint8_t *record, int32_t dbadr, int32_t version,
                   int16_t movekeys) {
  db_datafile *df = base->datafile;
  if (version != 0 && dat_isshared(df) && rec_islocked(base, dbadr)) {
    err_set(DB_EVERLOCKED);
    return 0;
  }
  int32_t slot_version = 0;
  int16_t deleted = -1;  // stays -1 unless the slots were read (37 set)
  (void)dat_readrec(df, dbadr, nullptr, 0, nullptr, nullptr, &slot_version, &deleted, nullptr);
  if (deleted < 0) return 0;
  if (deleted) {
    err_set(DB_EUPDDELETED);
    return 0;
  }
  if (version != 0 && version != slot_version) {
    err_set(DB_ECHANGED);
    return 0;
  }

  uint8_t *old = read_old(base, table, dbadr);
  if (old == nullptr) return 0;
  keep_unchangeable(base, table, record, old);
  // The size is taken after the kept values are in: they may be longer.
  int32_t length = 0;
  void *body = rec_packed(base, table, record, &length);
  if (body == nullptr) {
    mem_free(old);
    return 0;
  }
  int16_t ok = dat_rewrite(df, table, length, body, table == SYS_USER, dbadr) ? 1 : 0;
  mem_free(body);
  if (ok && movekeys) ok = rec_movekeys(base, table, record, old, dbadr);
  mem_free(old);
  hide_unreadable_kept(base, table, record);
  return ok;
}

}  // namespace

stored_rights::stored_rights(int16_t table, void *record) {
  int32_t flags_at = -1;
  if (table == SYS_TABLE) flags_at = offsetof(cat_tabledesc, Flags);
  if (table == SYS_COLUMN) flags_at = offsetof(cat_fielddesc, Flags);
  if (flags_at < 0) return;
  at_ = static_cast<uint8_t *>(record) + flags_at;
  flags_ = le16_get(at_);
  le16_put(at_, static_cast<uint16_t>(flags_ | DB_RIGHTS_ALL));
}

stored_rights::~stored_rights() {
  if (at_ != nullptr) le16_put(at_, flags_);
}

int16_t rec_rewrite(db_base *base, int16_t table, void *record, int32_t version,
                    int16_t movekeys) {
  auto *rec = static_cast<uint8_t *>(record);
  if (table == SYS_INDEX) {
    uint8_t *at = rec + offsetof(cat_indexdesc, Flags);
    le16_put(at, static_cast<uint16_t>(le16_get(at) & ~DB_INX_DIRTY));
  }
  stored_rights rights(table, rec);
  return rewrite_at(base, table, rec, rec_address(rec), version, movekeys);
}
