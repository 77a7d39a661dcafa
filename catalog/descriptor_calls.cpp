// catalog/descriptor_calls.cpp - the descriptor, rights and name calls of
// include/tarvelo.h (catalog layer): db_tableinfo, db_fieldinfo,
// db_indexinfo, db_tablerights, db_fieldrights, db_indexrights and the
// three name calls. None takes the call bracket: they read only the
// in-memory catalog.
#include <cstring>

#include "catalog/catalog.h"

namespace {

// The longest text of joined column names.
constexpr int32_t kColumnsMax = DB_KEYBUFSIZE - 1;

// COLUMNS (82 bytes) gets the names of the key columns of X joined by ",".
// A name that would take the text past 81 characters is skipped and later
// ones are still tried; so is a key column that is not a column of TABLE.
void join_key_columns(db_base *base, int16_t table, const cat_indexdesc &x, char *columns) {
  // Each name is followed by its comma while joining, so the work text can
  // reach 82 characters before the last comma is dropped.
  char work[kColumnsMax + 2];
  int32_t len = 0;
  for (int32_t k = 0; k < cat_inxcount(x.InxCols); ++k) {
    int16_t column = x.InxCols.cols[k].column;
    if (!cat_validfield(base, table, column)) continue;
    const char *name = cat_field(base, table, column)->Name;
    int32_t n = cat_textlen(name, CAT_NAMESIZE - 1);
    if (len + n > kColumnsMax) continue;
    std::memcpy(work + len, name, static_cast<size_t>(n));
    len += n;
    work[len++] = ',';
  }
  if (len > 0) --len;  // the last comma
  std::memcpy(columns, work, static_cast<size_t>(len));
  columns[len] = 0;
}

int16_t rights(uint16_t flags) { return static_cast<int16_t>(flags & DB_RIGHTS_ALL); }

}  // namespace

int16_t db_tableinfo(db_base *base, int16_t table, tableinfo *info) {
  cat_callframe frame(base);
  if (table == -1) table = cat_findtable(base, info->name);
  const cat_tabledesc *t = cat_checktable(base, table);
  if (t == nullptr) return -1;
  cat_copyname(info->name, t->Name);
  info->recs = t->Recs;
  info->cols = t->Cols;
  info->indexes = t->Indexes;
  info->size = t->Size;
  info->color = t->Color;
  info->icon = t->Icon;
  info->children = t->Children;
  info->parents = t->Parents;
  info->flags = t->Flags;
  return table;
}

int16_t db_fieldinfo(db_base *base, int16_t table, int16_t field, fieldinfo *info) {
  cat_callframe frame(base);
  if (cat_checktable(base, table) == nullptr) return -1;
  if (field == -1) field = cat_findfield(base, table, info->name);
  const cat_fielddesc *f = cat_checkfield(base, table, field);
  if (f == nullptr) return -1;
  cat_copyname(info->name, f->Name);
  info->type = f->Type;
  info->addr = f->Addr;
  info->size = f->Size;
  info->format = f->Format;
  info->flags = f->Flags;
  return field;
}

int16_t db_indexinfo(db_base *base, int16_t table, int16_t index, indexinfo *info) {
  cat_callframe frame(base);
  if (cat_checktable(base, table) == nullptr) return -1;
  if (index == -1) index = cat_findindex(base, table, info->name);
  const cat_indexdesc *x = cat_checkindex(base, table, index);
  if (x == nullptr) return -1;
  cat_copyname(info->name, x->Name);
  info->type = x->Type;
  info->root = x->Root;
  info->num_keys = x->NumKeys;
  std::memcpy(&info->inxcols, &x->InxCols, sizeof info->inxcols);
  info->flags = x->Flags;
  join_key_columns(base, table, *x, info->columns);
  return index;
}

int16_t db_tablerights(db_base *base, int16_t table) {
  const cat_tabledesc *t = cat_checktable(base, table);
  return t ? rights(t->Flags) : 0;
}

int16_t db_fieldrights(db_base *base, int16_t table, int16_t field) {
  const cat_fielddesc *f = cat_checkfield(base, table, field);
  return f ? rights(f->Flags) : 0;
}

int16_t db_indexrights(db_base *base, int16_t table, int16_t index) {
  const cat_indexdesc *x = cat_checkindex(base, table, index);
  if (x == nullptr) return 0;
  int16_t common = DB_RIGHTS_ALL;
  for (int32_t k = 0; k < cat_inxcount(x->InxCols); ++k) {
    int16_t column = x->InxCols.cols[k].column;
    // A key column outside the table grants nothing.
    common &=
        cat_validfield(base, table, column) ? rights(cat_field(base, table, column)->Flags) : 0;
  }
  return common;
}

const char *db_tablename(db_base *base, int16_t table) {
  return cat_validtable(base, table) ? cat_table(base, table)->Name : "";
}

const char *db_fieldname(db_base *base, int16_t table, int16_t field) {
  return cat_validfield(base, table, field) ? cat_field(base, table, field)->Name : "";
}

const char *db_indexname(db_base *base, int16_t table, int16_t index) {
  return cat_validindex(base, table, index) ? cat_index(base, table, index)->Name : "";
}
