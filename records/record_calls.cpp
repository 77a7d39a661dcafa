// records/record_calls.cpp - the packing and key calls of include/tarvelo.h
// (record layer): db_packrec, db_unpackrec, db_makekey and db_foldtext.
// None takes the call bracket: none touches a file.
#include "records/records.h"

int32_t db_packrec(db_base *base, int16_t table, const void *record, void *body) {
  cat_callframe frame(base);
  if (cat_checktable(base, table) == nullptr) return -1;
  return rec_pack(base, table, record, body);
}

int32_t db_unpackrec(db_base *base, int16_t table, void *record, const void *body, int32_t length) {
  cat_callframe frame(base);
  if (cat_checktable(base, table) == nullptr) return -1;
  return rec_unpack(base, table, record, body, length);
}

int16_t db_makekey(db_base *base, int16_t table, int16_t index, const void *record, void *key) {
  cat_callframe frame(base);
  if (cat_checkindex(base, table, index) == nullptr) return 0;
  if (rec_buildkey(base, table, index, record, key)) return 1;
  err_set(DB_EKEYBUILD);
  return 0;
}

int16_t db_foldtext(db_base *base, char *text) {
  cat_callframe frame(base);
  rec_foldtext(base, text);
  return err_get();
}
