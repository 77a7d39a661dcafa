// engine/user_login.cpp - the login of db_open against SYS_USER and the
// rights it puts into the catalog (engine layer).
//
// SYS_USER row (table 4, 1118 bytes; its rows are stored scrambled):
//   COLUMN  NAME      TYPE   MEANING
//   1       Name      TEXT   user name in key form; index 1 is on it
//   2       Password  TEXT   stored form of the password (password_form.cpp)
//   3       Count     LONG   logins tried under this name
//   4       LastUsed  TSTMP  time of the last login tried
//   5       Access    BLOB   the user's rights (below)
//   6       Flags     WORD   DB_USER_READONLY: no table may be changed
//
// Access list (1028 bytes: a 32-bit byte count, then 16-bit words):
//   table number, the table's rights,
//   then pairs of column number and the column's rights,
//   ended by DB_ACCESS_END (0xFFFF) or the end of the list;
//   then the next table, and so on.
// Rights values are DB_RIGHT_* bits; they replace the low four bits of the
// table's or column's Flags in memory, never in the file.
#include <cstring>
#include <initializer_list>

#include "engine/engine.h"

namespace {

// Columns of SYS_USER.
constexpr int16_t kName = 1;
constexpr int16_t kPassword = 2;
constexpr int16_t kCount = 3;
constexpr int16_t kLastUsed = 4;
constexpr int16_t kAccess = 5;
constexpr int16_t kFlags = 6;
constexpr int16_t kNameIndex = 1;
constexpr int32_t kTextMax = CAT_NAMESIZE - 1;
constexpr uint16_t kWriteRights = DB_RIGHT_INSERT | DB_RIGHT_DELETE | DB_RIGHT_UPDATE;

// A SYS_USER record buffer, released on every way out.
class user_row {
 public:
  explicit user_row(db_base *base) : base_(base) {
    table_ = cat_table(base, SYS_USER);
    // The columns the login reads and writes must lie inside the row with
    // their whole width: a damaged SYS_TABLE or SYS_COLUMN row may count
    // columns that were never loaded or place them outside the buffer.
    if (!columns_fit()) {
      err_set(DB_ELOGIN);
      return;
    }
    bytes_ = static_cast<uint8_t *>(mem_alloc(table_->Size));
    if (bytes_ == nullptr) {
      err_set(DB_ENOMEM);
      return;
    }
    // Every column null, as db_initrec leaves it.
    for (int16_t c = 0; c < table_->Cols && cat_validfield(base, SYS_USER, c); ++c) {
      const cat_fielddesc *f = cat_field(base, SYS_USER, c);
      if (cat_fieldroom(*table_, *f) > 0) cat_setnull(f->Type, at(c), cat_fieldroom(*table_, *f));
    }
  }
  ~user_row() { mem_free(bytes_); }
  user_row(const user_row &) = delete;
  user_row &operator=(const user_row &) = delete;

  bool ok() const { return bytes_ != nullptr; }
  void *bytes() { return bytes_; }
  // The room of column C inside the buffer (0 when the column lies outside).
  int32_t room(int16_t c) const { return cat_fieldroom(*table_, *cat_field(base_, SYS_USER, c)); }
  uint8_t *at(int16_t c) { return bytes_ + cat_field(base_, SYS_USER, c)->Addr; }

 private:
  bool columns_fit() const {
    struct need {
      int16_t column;
      int32_t bytes;
    };
    for (const need n : {need{kName, CAT_NAMESIZE}, need{kPassword, DB_PASSWORD_ROOM},
                         need{kCount, 4}, need{kLastUsed, 12}, need{kFlags, 2}}) {
      if (!cat_validfield(base_, SYS_USER, n.column) || room(n.column) < n.bytes) return false;
    }
    return cat_validfield(base_, SYS_USER, kAccess);
  }

  db_base *base_;
  const cat_tabledesc *table_;
  uint8_t *bytes_ = nullptr;
};

// TEXT (null: empty), its first 33 characters, in key form.
void key_form(const db_base *base, const char *text, char (&out)[CAT_NAMESIZE]) {
  std::memset(out, 0, sizeof out);
  if (text != nullptr) text_copyn(out, text, kTextMax);
  out[kTextMax] = 0;
  rec_foldtext(base, out);
}

// The text of column C of ROW, zero-ended, into OUT.
void column_text(user_row &row, int16_t c, char (&out)[CAT_NAMESIZE]) {
  std::memset(out, 0, sizeof out);
  int32_t room = row.room(c);
  int32_t n = cat_textinfield(row.at(c), room < CAT_NAMESIZE ? room : CAT_NAMESIZE);
  std::memcpy(out, row.at(c), static_cast<size_t>(n < kTextMax ? n : kTextMax));
}

// The address of the row whose key is NAME (key form), or 0.
int32_t find_user(db_base *base, user_row &row, const char *name) {
  if (row.room(kName) < CAT_NAMESIZE) return 0;
  std::memcpy(row.at(kName), name, CAT_NAMESIZE);
  uint8_t key[DB_KEYBUFSIZE] = {};
  if (!rec_buildkey(base, SYS_USER, kNameIndex, row.bytes(), key)) return 0;
  bt_tree tree = cat_tree(base, SYS_USER, kNameIndex);
  db_cursor cursor{};  // the login's own: nothing changes the tree meanwhile
  if (bt_search(base->indexfile, 1, &cursor, key, 0, &tree, 0) != 1) return 0;
  return bt_cursoraddr(&cursor, nullptr);
}

// Every login tried under an existing name is counted, before the password
// is looked at. A null count starts at 1; a full one stays full.
void count_attempt(user_row &row) {
  int32_t count = 0;
  std::memcpy(&count, row.at(kCount), sizeof count);
  if (db_isnull(DB_LONG, &count)) count = 0;
  if (count < INT32_MAX) ++count;
  std::memcpy(row.at(kCount), &count, sizeof count);
  stamp_now(row.at(kLastUsed));
}

uint16_t with_rights(uint16_t flags, uint16_t rights) {
  return static_cast<uint16_t>((flags & ~DB_RIGHTS_ALL) | (rights & DB_RIGHTS_ALL));
}

// The Access list of ROW applied to the catalog, entry after entry. 0 with
// DB_ETABLE (42) for a table the base lacks. A column the table lacks is
// passed over: its rights have nowhere to go.
int apply_access(db_base *base, user_row &row) {
  const int32_t room = row.room(kAccess);
  if (room < 4) return 1;
  const uint8_t *list = row.at(kAccess);
  int32_t bytes = 0;
  std::memcpy(&bytes, list, sizeof bytes);
  int32_t words = bytes / 2;
  if (words < 0) words = 0;
  if (words > (room - 4) / 2) words = (room - 4) / 2;
  auto word = [&](int32_t k) {
    int16_t w = 0;
    std::memcpy(&w, list + 4 + 2 * k, sizeof w);
    return w;
  };
  int32_t k = 0;
  while (k < words) {
    const int16_t table = word(k++);
    if (!cat_validtable(base, table)) {
      err_set(DB_ETABLE);
      return 0;
    }
    if (k >= words) break;
    cat_tabledesc *t = cat_table(base, table);
    t->Flags = with_rights(t->Flags, static_cast<uint16_t>(word(k++)));
    while (k < words) {
      const int16_t column = word(k++);
      if (column == DB_ACCESS_END || k >= words) break;
      const uint16_t rights = static_cast<uint16_t>(word(k++));
      if (cat_validfield(base, table, column)) {
        cat_fielddesc *f = cat_field(base, table, column);
        f->Flags = with_rights(f->Flags, rights);
      }
    }
  }
  return 1;
}

}  // namespace

int eng_login(db_base *base, char *user, const char *password) {
  char name[CAT_NAMESIZE];
  key_form(base, user, name);
  if (cat_table(base, SYS_USER)->Recs == 0) return 1;

  user_row row(base);
  if (!row.ok()) return 0;
  const int32_t address = find_user(base, row, name);
  if (address == 0) return 0;

  // Read locked, counted, written back, unlocked.
  if (!rec_read(base, SYS_USER, row.bytes(), nullptr, address, 1, nullptr)) return 0;
  count_attempt(row);
  const bool written =
      dat_isreadonly(base->datafile) || rec_rewrite(base, SYS_USER, row.bytes(), 0, 0);
  // The lock was this call's own; should its release fail, the login's
  // outcome does not depend on it.
  (void)rec_unlock(base, address);
  if (!written) return 0;

  char stored_name[CAT_NAMESIZE];
  column_text(row, kName, stored_name);
  char folded[CAT_NAMESIZE];
  key_form(base, stored_name, folded);
  if (text_compare(folded, name) != 0) return 0;
  if (row.room(kPassword) < DB_PASSWORD_ROOM) return 0;
  if (!eng_passwordmatches(base, name, password, reinterpret_cast<const char *>(row.at(kPassword))))
    return 0;

  uint16_t flags = 0;
  std::memcpy(&flags, row.at(kFlags), sizeof flags);
  if (flags & DB_USER_READONLY) {
    for (int16_t t = 0; t < base->ntables; ++t) {
      cat_tabledesc *d = cat_table(base, t);
      d->Flags = static_cast<uint16_t>((d->Flags & ~kWriteRights) | DB_RIGHT_READ);
    }
  }
  cat_copyname(base->username, stored_name);
  if (user != nullptr) cat_copyname(user, stored_name);
  return apply_access(base, row);
}
