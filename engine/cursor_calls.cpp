// engine/cursor_calls.cpp - the cursor calls of include/tarvelo.h (engine
// layer): taking and freeing a cursor slot, placing a cursor at an end of
// an index, moving it, reading the key under it, walking to a matching key
// or to an address, and the two end tests.
//
// Each call is one cursor operation of the B-tree (indexfile/indexfile.h)
// in the frame of an engine call. The cursor table belongs to the base's
// index file; a cursor keeps a leaf page and a position there and is
// adjusted by every insert and delete made through this base. A null
// cursor is taken as a cursor without a position.
#include "engine/engine.h"

db_cursor *db_opencursor(db_base *base) {
  cat_callframe frame(base);
  return bt_opencursor(base->indexfile);  // all taken: null, and no code
}

int16_t db_closecursor(db_base *base, db_cursor *cursor) {
  cat_callframe frame(base);
  bt_closecursor(cursor);
  return err_get();
}

int16_t db_setcursor(db_base *base, int16_t table, int16_t index, int16_t dir,
                     db_cursor *cursor) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered() || cat_checkindex(base, table, index) == nullptr) return 0;
  if (cursor == nullptr) {
    err_set(DB_ENOADDR);
    return 0;
  }
  const bt_tree tree = cat_tree(base, table, index);
  return bt_setcursor(base->indexfile, dir, &tree, cursor) != 0 ? 1 : 0;
}

int16_t db_skip(db_base *base, db_cursor *cursor, int32_t step) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered() || cursor == nullptr) return 0;
  return bt_skip(cursor, step) != 0 ? 1 : 0;
}

int32_t db_cursoraddr(db_base *base, db_cursor *cursor, void *key) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered() || cursor == nullptr) return 0;
  return bt_cursoraddr(cursor, key);
}

int16_t db_nextmatch(db_base *base, db_cursor *cursor, int16_t step, const void *key) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered() || cursor == nullptr) return 0;
  return bt_nextmatch(cursor, step, key) != 0 ? 1 : 0;
}

int32_t db_seekaddr(db_base *base, db_cursor *cursor, int16_t dir, int32_t dbadr) {
  cat_callframe frame(base);
  eng_bracket bracket(base, 0);
  if (!bracket.entered() || cursor == nullptr) return 0;
  return bt_seekaddr(cursor, dir, dbadr);
}

// The end tests read the cursor's leaf through the page cache without the
// bracket: they are cheap questions asked between the moving calls, which
// do take it.
int16_t db_isfirst(db_base *base, db_cursor *cursor) {
  cat_callframe frame(base);
  if (cursor == nullptr) return 1;
  return bt_atend(cursor, 1) != 0 ? 1 : 0;
}

int16_t db_islast(db_base *base, db_cursor *cursor) {
  cat_callframe frame(base);
  if (cursor == nullptr) return 1;
  return bt_atend(cursor, 0) != 0 ? 1 : 0;
}
