// bench/peer/tarvelo_peer.cpp - the workload through the db_* calls, in a
// base opened exclusively (open flags 0) or shared with region locks
// (0x0100).
//
// PERSON (table 20): Address DBADR, Number LONG, Name TEXT 34, Amount FLOAT,
// Born DATE; index 0 on Address, 1 on Number (unique), 2 on Name.
#include <cstdio>
#include <cstring>

#include "bench/peer/workload.h"
#include "catalog/catalog.h"
#include "tarvelo.h"

namespace peer {
namespace {

// Drives a tarvelo base through the benchmark's engine interface, using one open base and one
// cursor per instance. create writes the catalog rows of PERSON into a new base, closes it and
// hands over to reopen, which opens it with the instance's flags and makes the cursor. find, scan,
// rename and remove share that cursor and run through as_one, which may hold one bracket around
// their calls; insert calls db_insert directly. A failed db_* call leaves its text in error_
// through fail and comes back as false.
constexpr int16_t PERSON = 20;
constexpr int16_t BY_NUMBER = 1;
constexpr int16_t BY_NAME = 2;

// The record buffer of PERSON.
struct __attribute__((packed)) person_row {
  int32_t address;
  int32_t number;
  char name[NAME_ROOM];
  double amount;
  uint8_t born[4];
};
// 4 + 4 + 34 + 8 + 4 = 54. Without packing, the double would be aligned to 48 instead of 42 and
// the row would no longer match the offsets in kColumns.
static_assert(sizeof(person_row) == 54);

struct column_spec {
  const char *name;
  int16_t type;
  int32_t addr, size;
  uint16_t flags;
};
// The position in this list becomes the column number, which the index definitions in define refer
// to, and each offset repeats the layout of person_row. A change to either must be made in both.
constexpr column_spec kColumns[] = {
    {"Address", DB_DBADR, 0, 4, DB_RIGHTS_ALL | DB_COL_MARK},
    {"Number", DB_LONG, 4, 4, DB_RIGHTS_ALL},
    {"Name", DB_TEXT, 8, NAME_ROOM, DB_RIGHTS_ALL},
    {"Amount", DB_FLOAT, 42, 8, DB_RIGHTS_ALL},
    {"Born", DB_DATE, 50, 4, DB_RIGHTS_ALL},
};

class tarvelo_engine final : public engine {
 public:
  // PER_OP (shared only): each operation of the workload runs inside one
  // held bracket, else each call takes its own.
  tarvelo_engine(uint16_t flags, bool per_op) : flags_(flags), per_op_(per_op) {}
  ~tarvelo_engine() override {
    // close clears base_, so a base that was already closed is not closed a second time here.
    if (base_) db_close(base_);
  }
  std::string name() const override {
    return flags_ == 0 ? "tarvelo exclusive" : per_op_ ? "tarvelo shared per op" : "tarvelo shared";
  }
  bool is_subject() const override { return true; }

  bool create(const std::string &dir, int32_t cache_kb) override {
    dir_ = dir;
    cache_kb_ = cache_kb;
    char name[] = "PEOPLE";
    db_base *b = db_create(name, dir_.c_str(), 0, 0, 0);
    if (b == nullptr) return fail("db_create");
    const bool defined = define(b);
    // The code is read while b is still open, because db_close releases the handle.
    const int16_t code = db_error(b);
    // db_close stands first in the condition so that the base is closed even when define failed.
    if (db_close(b) != 1 || !defined) return fail("defining the table", code);
    return reopen();
  }

  bool insert(const person &p) override {
    person_row row = to_row(p);
    int16_t offending = 0;
    return db_insert(base_, PERSON, &row, &offending) == 1 || fail("db_insert");
  }

  bool find(int32_t number, person *out, bool *found) override {
    return as_one(0, [&] { return find_calls(number, out, found); });
  }
  bool scan(const std::function<bool(const person &)> &visit) override {
    return as_one(0, [&] { return scan_calls(visit); });
  }
  bool rename(int32_t number, const char *name, bool *found) override {
    return as_one(1, [&] { return rename_calls(number, name, found); });
  }
  bool remove(int32_t number, bool *found) override {
    return as_one(1, [&] { return remove_calls(number, found); });
  }

  bool close() override {
    // Both members are cleared before the call, so the destructor leaves the handle alone even if
    // db_close fails. reopen must run before the next operation.
    db_base *b = base_;
    base_ = nullptr;
    cursor_ = nullptr;
    return db_close(b) == 1 || fail("db_close", db_error(nullptr));
  }

  bool reopen() override {
    char name[] = "PEOPLE";
    base_ = db_open(name, dir_.c_str(), flags_, cache_kb_, 4, nullptr, nullptr);
    if (base_ == nullptr) return fail("db_open", db_error(nullptr));
    cursor_ = db_opencursor(base_);
    return cursor_ != nullptr || fail("db_opencursor");
  }

  std::string error() const override { return error_; }

 private:
  bool shared() const { return flags_ != 0; }

  bool find_calls(int32_t number, person *out, bool *found) {
    person_row row{};
    *found = false;
    if (!position(number, &row, found, 0)) return false;
    // For a missing number *out keeps what the caller had in it, and the call still succeeds.
    if (*found) *out = to_person(row);
    return true;
  }

  bool scan_calls(const std::function<bool(const person &)> &visit) {
    if (db_setcursor(base_, PERSON, BY_NAME, 1, cursor_) != 1) return fail("db_setcursor");
    person_row row{};
    // Any result but 1 ends the loop; the error code after it tells the end of the index (0) from
    // a failure.
    while (db_skip(base_, cursor_, 1) == 1) {
      if (db_read(base_, PERSON, &row, cursor_, 0, 0) != 1) return fail("db_read");
      // A stop asked for by the visitor does not pass through fail, so error_ stays as it was.
      if (!visit(to_person(row))) return false;
    }
    return db_error(base_) == 0 || fail("db_skip");
  }

  bool rename_calls(int32_t number, const char *name, bool *found) {
    person_row row{};
    // In a shared base the record is read locked, as an application that
    // changes it would; db_update releases the lock.
    if (!position(number, &row, found, shared() ? 1 : 0)) return false;
    if (!*found) return true;
    // Clearing all 34 bytes and copying at most 33 keeps the final zero and leaves nothing of a
    // longer old name: a new name of 8 characters is followed by 26 zeros.
    std::memset(row.name, 0, sizeof row.name);
    std::strncpy(row.name, name, sizeof row.name - 1);
    int16_t offending = 0;
    return db_update(base_, PERSON, &row, &offending) == 1 || fail("db_update");
  }

  bool remove_calls(int32_t number, bool *found) {
    person_row row{};
    *found = false;
    // Only the record's address is needed, so this searches without the db_read that position
    // would add.
    if (db_search(base_, PERSON, BY_NUMBER, 1, cursor_, key_row(number, &row), 0) != 1)
      return db_error(base_) == 0 || fail("db_search");
    *found = true;
    const int32_t addr = db_cursoraddr(base_, cursor_, nullptr);
    // The lock that rename_calls gets through db_read is taken explicitly here, since no record is
    // read.
    if (shared() && db_lockrec(base_, addr) != 1) return fail("db_lockrec");
    int16_t offending = 0;
    return db_delete(base_, PERSON, addr, &offending) == 1 || fail("db_delete");
  }

  // One operation of the workload as one unit on a shared base, as one
  // statement is one transaction in an autocommit SQL engine: the calls
  // CALLS makes run inside one held bracket (db_lockbase, WRITE 1 for a
  // change), so that other programs see the operation whole and the base
  // lock is taken once for it.
  template <typename Calls>
  bool as_one(int16_t write, Calls calls) {
    if (!shared() || !per_op_) return calls();
    // The bracket spans everything in calls, so a scan holds it through all its visitor calls.
    if (db_lockbase(base_, write) != 1) return fail("db_lockbase");
    const bool done = calls();
    // The bracket is released even when calls failed. If the release fails too, its message
    // replaces the earlier one.
    if (db_unlockbase(base_) != 1) return fail("db_unlockbase");
    return done;
  }

  bool fail(const char *what, int16_t code = -1) {
    // A negative code means none was supplied. Callers pass one when base_ is not the handle that
    // failed, as in create, where the new base is only a local.
    if (code < 0) code = base_ ? db_error(base_) : db_error(nullptr);
    char text[160];
    std::snprintf(text, sizeof text, "%s failed: error %d (%s)", what, code, db_errortext(code));
    error_ = text;
    // The constant false lets callers write "call == 1 || fail(...)" as their result.
    return false;
  }

  static person_row to_row(const person &p) {
    person_row row{};
    row.number = p.number;
    std::memcpy(row.name, p.name, sizeof row.name);
    row.amount = p.amount;
    std::memcpy(row.born, p.born, sizeof row.born);
    return row;
  }
  static person to_person(const person_row &row) {
    person p;
    p.number = row.number;
    std::memcpy(p.name, row.name, sizeof p.name);
    p.amount = row.amount;
    std::memcpy(p.born, row.born, sizeof p.born);
    return p;
  }
  // Fills in just the Number, the one column of the BY_NUMBER key. Returning the row lets the call
  // stand as an argument of db_search.
  static const person_row *key_row(int32_t number, person_row *row) {
    row->number = number;
    return row;
  }

  // Places the cursor on NUMBER and reads its record into ROW.
  bool position(int32_t number, person_row *row, bool *found, int16_t lock) {
    *found = false;
    // A result other than 1 covers both a missing number and a failure; with error code 0 it is a
    // miss, reported as true with *found false.
    if (db_search(base_, PERSON, BY_NUMBER, 1, cursor_, key_row(number, row), 0) != 1)
      return db_error(base_) == 0 || fail("db_search");
    *found = true;
    return db_read(base_, PERSON, row, cursor_, 0, lock) == 1 || fail("db_read");
  }

  // A table is defined by inserting ordinary rows into the system tables: one for the table, five
  // for its columns, three for its indexes. The first failed insert ends it, and create fetches
  // the code.
  static bool define(db_base *b) {
    int16_t offending = 0;
    cat_tabledesc t{};
    t.Table = PERSON;
    std::strcpy(t.Name, "PERSON");
    t.Cols = static_cast<int16_t>(std::size(kColumns));
    t.Indexes = 3;
    t.Size = sizeof(person_row);
    t.Flags = DB_RIGHTS_ALL;
    if (db_insert(b, SYS_TABLE, &t, &offending) != 1) return false;
    int16_t number = 0;
    for (const column_spec &c : kColumns) {
      cat_fielddesc f{};
      f.Table = PERSON;
      f.Number = number++;
      std::strcpy(f.Name, c.name);
      f.Type = c.type;
      f.Format = c.type;
      f.Addr = c.addr;
      f.Size = c.size;
      f.Flags = c.flags;
      if (db_insert(b, SYS_COLUMN, &f, &offending) != 1) return false;
    }
    // List order gives the index numbers, so BY_NUMBER and BY_NAME must match the positions here.
    // Name is not unique because people may share one.
    struct {
      int16_t type, column, length;
      uint16_t flags;
    } const indexes[] = {{DB_DBADR, 0, 0, 0},
                         {DB_LONG, 1, 0, DB_INX_UNIQUE},
                         {DB_TEXT, 2, NAME_ROOM - 1, 0}};
    number = 0;
    for (const auto &i : indexes) {
      cat_indexdesc x{};
      x.Table = PERSON;
      x.Number = number++;
      x.Type = i.type;
      // Each key column takes 4 bytes, two 16-bit values, and every index here has one.
      x.InxCols.bytes = 4;
      x.InxCols.cols[0].column = i.column;
      x.InxCols.cols[0].length = i.length;
      x.Flags = i.flags;
      if (db_insert(b, SYS_INDEX, &x, &offending) != 1) return false;
    }
    return true;
  }

  uint16_t flags_;
  bool per_op_;
  std::string dir_;
  int32_t cache_kb_ = 0;
  db_base *base_ = nullptr;
  db_cursor *cursor_ = nullptr;
  std::string error_;
};

}  // namespace

std::vector<std::unique_ptr<engine>> make_tarvelo_engines() {
  std::vector<std::unique_ptr<engine>> v;
  v.push_back(std::make_unique<tarvelo_engine>(0, false));
  v.push_back(std::make_unique<tarvelo_engine>(DB_OPEN_SHARED, false));
  // Differs from the engine before it only in the bracket as_one holds.
  v.push_back(std::make_unique<tarvelo_engine>(DB_OPEN_SHARED, true));
  return v;
}

}  // namespace peer
