// A randomized test of inserts, updates, deletes and undeletes through the
// public calls, mirrored into an in-memory model of three related tables.
//
// Tables P, C, G (20, 21, 22) share one layout: Ref (WORD, index 1, not
// unique), Code (WORD, index 2, unique), Note (TEXT 16). Two relations tie
// P's Code to C's Ref and C's Code to G's Ref; each run draws their insert,
// delete and update rules from its seed, so the runs cover restrict,
// cascade, set null and no rule, chained. The model predicts the code of
// every call (46, 56, 57, 58, 60, 27, 35 or success) and its effects, the
// children changed by the rules included. After every batch the base is
// compared with the model (every record's contents and deleted state, the
// counts of the tables and of SYS_DELETED), and the consistency check of
// tests/support/base_check.h finds every index equal to the keys of the
// live records. Now and then the base is closed and opened again.
//
// Environment, for longer hunts:
//   TARVELO_MODEL_SEED   the first seed (default 1)
//   TARVELO_MODEL_SEEDS  how many seeds to run (default 8)
//   TARVELO_MODEL_OPS    operations of each run (default 300)
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base_fixture.h"

namespace {

using namespace bases_test;

constexpr int16_t kTables = 3;
constexpr int16_t kFirst = 20;
constexpr int16_t kNull = static_cast<int16_t>(0x8000);
enum : int16_t { C_REF = 1, C_CODE = 2, C_NOTE = 3 };
enum : int16_t { X_REF = 1, X_CODE = 2 };

struct __attribute__((packed)) row_t {
  int32_t Address;
  int16_t Ref;
  int16_t Code;
  char Note[16];
};
static_assert(sizeof(row_t) == 24);

int env_int(const char *name, int fallback) {
  const char *text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : fallback;
}

// ---- the model -------------------------------------------------------------

enum class state { live, recorded, final };

struct mrow {
  int16_t ref, code;
  std::string note;
  state st;
};

struct rules {
  int16_t ins, del, upd;
};

class model {
 public:
  explicit model(const rules (&r)[2]) : rel_{r[0], r[1]} {}

  std::map<int32_t, mrow> &table(int16_t t) { return rows_[t]; }
  int32_t live(int16_t t) const {
    int32_t n = 0;
    for (const auto &[a, r] : rows_[t]) n += r.st == state::live;
    return n;
  }
  int32_t recorded() const {
    int32_t n = 0;
    for (int16_t t = 0; t < kTables; ++t)
      for (const auto &[a, r] : rows_[t]) n += r.st == state::recorded;
    return n;
  }

  // The code an insert of R into T gets (0: inserted; the caller adds it).
  int16_t insert(int16_t t, const mrow &r) {
    if (code_taken(t, r.code, 0)) return DB_EUNIQUE;
    if (!parent_exists(t, r.ref)) return DB_EINSRULE;
    return 0;
  }
  int16_t remove(int16_t t, int32_t a) {
    mrow &r = rows_[t].at(a);
    if (r.st != state::live) return DB_EKEYNOTFOUND;
    if (t + 1 < kTables && !busy_[t]) {
      busy_[t] = true;
      int16_t code = delete_rule(t, r.code);
      busy_[t] = false;
      if (code != 0) return code;
    }
    r.st = state::recorded;
    return 0;
  }
  int16_t update(int16_t t, int32_t a, const mrow &next, bool insrule) {
    mrow &r = rows_[t].at(a);
    if (r.st != state::live) return DB_EUPDDELETED;
    if (code_taken(t, next.code, a)) return DB_EUNIQUE;
    if (t + 1 < kTables && !busy_[t] && next.code != r.code) {
      busy_[t] = true;
      int16_t code = update_rule(t, r.code, next.code);
      busy_[t] = false;
      if (code != 0) return code;
    }
    if (insrule && !parent_exists(t, next.ref)) return DB_EINSRULE;
    r.ref = next.ref;
    r.code = next.code;
    r.note = next.note;
    return 0;
  }
  int16_t undelete(int16_t t, int32_t a) {
    mrow &r = rows_[t].at(a);
    if (r.st == state::live) return DB_EUNDELETE;
    if (r.st == state::final) return DB_EKEYNOTFOUND;
    if (code_taken(t, r.code, 0)) return DB_EUNIQUE;
    if (!parent_exists(t, r.ref)) return DB_EINSRULE;
    r.st = state::live;
    return 0;
  }

 private:
  bool code_taken(int16_t t, int16_t code, int32_t own) const {
    for (const auto &[a, r] : rows_[t])
      if (a != own && r.st == state::live && r.code == code) return true;
    return false;
  }
  // The insert rule of the relation whose child is T.
  bool parent_exists(int16_t t, int16_t ref) const {
    if (t == 0 || rel_[t - 1].ins != 1) return true;
    for (const auto &[a, r] : rows_[t - 1])
      if (r.st == state::live && r.code == ref) return true;
    return false;
  }
  // The first live child of T's relation with reference KEY, by address
  // (equal keys follow their addresses in an index); 0 for none.
  int32_t first_child(int16_t t, int16_t key) const {
    for (const auto &[a, r] : rows_[t + 1])
      if (r.st == state::live && r.ref == key) return a;
    return 0;
  }
  int16_t delete_rule(int16_t t, int16_t key) {
    switch (rel_[t].del) {
      case 1:
        return first_child(t, key) != 0 ? DB_EDELRULE : 0;
      case 2:
        for (int32_t c; (c = first_child(t, key)) != 0;)
          if (int16_t code = remove(t + 1, c)) return code;
        return 0;
      case 3:
        return clear_children(t, key);
      default:
        return 0;
    }
  }
  int16_t update_rule(int16_t t, int16_t old_key, int16_t new_key) {
    switch (rel_[t].upd) {
      case 1:
        return first_child(t, old_key) != 0 ? DB_EUPDRULE : 0;
      case 2:
        for (int32_t c; (c = first_child(t, old_key)) != 0;) {
          mrow next = rows_[t + 1].at(c);
          next.ref = new_key;
          if (int16_t code = update(t + 1, c, next, false)) return code;
        }
        return 0;
      case 3:
        return clear_children(t, old_key);
      default:
        return 0;
    }
  }
  int16_t clear_children(int16_t t, int16_t key) {
    if (key == kNull) return 0;  // the children's references are null already
    for (int32_t c; (c = first_child(t, key)) != 0;) {
      mrow next = rows_[t + 1].at(c);
      next.ref = kNull;
      if (int16_t code = update(t + 1, c, next, false)) return code;
    }
    return 0;
  }

  rules rel_[2];
  std::map<int32_t, mrow> rows_[kTables];
  bool busy_[kTables] = {};
};

// ---- the run -----------------------------------------------------------------

class model_run : public base_test {
 protected:
  void define(const rules (&r)[2]) {
    db_base *b = create();
    ASSERT_NE(b, nullptr);
    for (int16_t t = 0; t < kTables; ++t) {
      const char *names[] = {"P", "C", "G"};
      table_def def(static_cast<int16_t>(kFirst + t), names[t]);
      def.column("Ref", DB_WORD, 2);
      def.column("Code", DB_WORD, 2);
      def.column("Note", DB_TEXT, 16);
      def.index(DB_WORD, {{C_REF, 0}});
      def.index(DB_WORD, {{C_CODE, 0}}, DB_INX_UNIQUE);
      def.relations(t > 0 ? 1 : 0, t + 1 < kTables ? 1 : 0);
      ASSERT_EQ(def.define(b), 1) << db_error(b);
    }
    for (int16_t k = 0; k < 2; ++k)
      ASSERT_EQ(define_relation(b, static_cast<int16_t>(kFirst + k), X_CODE,
                                static_cast<int16_t>(kFirst + k + 1), X_REF, r[k].ins, r[k].del,
                                r[k].upd),
                1)
          << db_error(b);
    close(b);
  }

  static row_t engine_row(int32_t a, const mrow &r) {
    row_t out{};
    out.Address = a;
    out.Ref = r.ref;
    out.Code = r.code;
    std::strncpy(out.Note, r.note.c_str(), sizeof out.Note - 1);
    return out;
  }

  // The base against the model: every record, the counts, the indexes.
  void compare(db_base *b, model &m) {
    for (int16_t t = 0; t < kTables; ++t) {
      const int16_t table = static_cast<int16_t>(kFirst + t);
      for (const auto &[a, r] : m.table(t)) {
        row_t got{};
        ASSERT_EQ(db_read(b, table, &got, nullptr, a, 0), 1) << "record " << a;
        EXPECT_EQ(db_error(b), r.st == state::live ? 0 : DB_WDELETED) << "record " << a;
        EXPECT_EQ(got.Ref, r.ref) << "record " << a;
        EXPECT_EQ(got.Code, r.code) << "record " << a;
        EXPECT_EQ(std::string(got.Note), r.note) << "record " << a;
      }
      EXPECT_EQ(recs(b, table), m.live(t)) << "table " << table;
    }
    EXPECT_EQ(recs(b, SYS_DELETED), m.recorded());
    EXPECT_EQ(base_check(b), "");
  }

  // The address of the SYS_DELETED row that names A.
  static int32_t deleted_row(db_base *b, int32_t a) {
    uint8_t row[16] = {};
    std::memcpy(row + 4, &a, 4);
    db_cursor *c = db_opencursor(b);
    int32_t found = 0;
    if (db_search(b, SYS_DELETED, 1, 1, c, row, 0) == 1) found = db_cursoraddr(b, c, nullptr);
    db_closecursor(b, c);
    return found;
  }

  void run(uint32_t seed, int ops) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    rules r[2];
    for (rules &x : r) x = {static_cast<int16_t>(pick(2)), static_cast<int16_t>(pick(4)),
                            static_cast<int16_t>(pick(4))};
    SCOPED_TRACE("seed " + std::to_string(seed) + ", rules " + std::to_string(r[0].ins) +
                 std::to_string(r[0].del) + std::to_string(r[0].upd) + "/" +
                 std::to_string(r[1].ins) + std::to_string(r[1].del) + std::to_string(r[1].upd));
    define(r);
    if (HasFatalFailure()) return;
    model m(r);
    const uint16_t flags = pick(2) ? uint16_t{DB_OPEN_SHARED | DB_OPEN_INDEXSHARED} : uint16_t{0};
    db_base *b = open(flags);
    ASSERT_NE(b, nullptr);

    auto random_row = [&](int16_t t) {
      mrow x{};
      x.code = static_cast<int16_t>(1 + pick(14));
      // Mostly a reference a parent may have; sometimes none.
      x.ref = t == 0 || pick(8) == 0 ? kNull : static_cast<int16_t>(1 + pick(14));
      x.note = std::string(1 + static_cast<size_t>(pick(6)), static_cast<char>('a' + pick(26)));
      x.st = state::live;
      return x;
    };
    // A record of T: mostly one that is live (LIVE) or not, now and then
    // any; 0 when there is none.
    auto random_record = [&](int16_t t, bool live) -> int32_t {
      std::vector<int32_t> some, all;
      for (const auto &[a, x] : m.table(t)) {
        all.push_back(a);
        if ((x.st == state::live) == live) some.push_back(a);
      }
      const std::vector<int32_t> &from = some.empty() || pick(8) == 0 ? all : some;
      return from.empty() ? 0 : from[static_cast<size_t>(pick(static_cast<int>(from.size())))];
    };

    for (int op = 0; op < ops; ++op) {
      const int16_t t = static_cast<int16_t>(pick(kTables));
      const int16_t table = static_cast<int16_t>(kFirst + t);
      const int kind = pick(100);
      int16_t offending = 0;
      std::string what = "op " + std::to_string(op) + " table " + std::to_string(table) + ": ";
      if (kind < 35) {
        mrow x = random_row(t);
        row_t er = engine_row(0, x);
        const int16_t want = m.insert(t, x);
        const int16_t got = db_insert(b, table, &er, &offending);
        ASSERT_EQ(got, want == 0 ? 1 : 0) << what << "insert";
        ASSERT_EQ(db_error(b), want) << what << "insert";
        if (got == 1) m.table(t)[er.Address] = x;
        continue;
      }
      const int32_t a = random_record(t, kind < 84);
      if (a == 0) continue;
      if (kind < 62) {
        mrow next = m.table(t).at(a);
        const int field = pick(3);
        if (field == 0) next.code = static_cast<int16_t>(1 + pick(14));
        if (field == 1) next.ref = t == 0 ? kNull : static_cast<int16_t>(1 + pick(14));
        if (field == 2) next.note = "u" + std::to_string(op % 1000);
        row_t er = engine_row(a, next);
        const bool versioned = pick(4) == 0;
        const int16_t want = m.update(t, a, next, true);
        int16_t got;
        if (versioned) {
          row_t scratch{};
          int32_t version = 0;
          ASSERT_EQ(db_readver(b, table, &scratch, nullptr, a, &version), 1);
          got = db_updatever(b, table, &er, version, nullptr, &offending);
        } else {
          ASSERT_EQ(db_lockrec(b, a), 1) << db_error(b);
          got = db_update(b, table, &er, &offending);
        }
        ASSERT_EQ(got, want == 0 ? 1 : 0) << what << "update " << a;
        ASSERT_EQ(db_error(b), want) << what << "update " << a;
      } else if (kind < 84) {
        ASSERT_EQ(db_lockrec(b, a), 1) << db_error(b);
        const int16_t want = m.remove(t, a);
        const int16_t got = db_delete(b, table, a, &offending);
        ASSERT_EQ(got, want == 0 ? 1 : 0) << what << "delete " << a;
        ASSERT_EQ(db_error(b), want) << what << "delete " << a;
      } else if (kind < 97) {
        const int16_t want = m.undelete(t, a);
        const int16_t got = db_undelete(b, a, &offending);
        ASSERT_EQ(got, want == 0 ? 1 : 0) << what << "undelete " << a;
        ASSERT_EQ(db_error(b), want) << what << "undelete " << a;
      } else {
        // The deletion made final: its SYS_DELETED row deleted.
        mrow &x = m.table(t).at(a);
        if (x.st != state::recorded) continue;
        const int32_t row = deleted_row(b, a);
        ASSERT_NE(row, 0) << what << "no SYS_DELETED row for " << a;
        ASSERT_EQ(db_lockrec(b, row), 1);
        ASSERT_EQ(db_delete(b, SYS_DELETED, row, &offending), 1) << db_error(b);
        x.st = state::final;
      }
      if (op % 25 == 24) {
        compare(b, m);
        if (HasFailure()) return;
      }
      if (op % 120 == 119) {
        close(b);
        b = open(flags);
        ASSERT_NE(b, nullptr);
        compare(b, m);
        if (HasFailure()) return;
      }
    }
    compare(b, m);
    close(b);
  }
};

using ModelChanges = model_run;

TEST_F(ModelChanges, RandomChangesMatchTheModel) {
  const int first = env_int("TARVELO_MODEL_SEED", 1);
  const int seeds = env_int("TARVELO_MODEL_SEEDS", 8);
  const int ops = env_int("TARVELO_MODEL_OPS", 300);
  for (int s = 0; s < seeds && !HasFailure(); ++s) {
    run(static_cast<uint32_t>(first + s), ops);  // each run creates the base anew
  }
}

}  // namespace
