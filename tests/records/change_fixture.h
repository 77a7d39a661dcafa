// Helpers of the delete, undelete, update and rule tests of the record
// layer: tables of one layout ("nodes") that relations tie together, and a
// base stored in files (file_base) holding them.
//
// A node table (42 bytes):
//   0 Address DBADR @0       index 0: Address
//   1 Ref     WORD  @4       index 1: Ref (not unique) - a child's reference
//   2 Id      WORD  @6       index 2: Id (unique)      - a parent's key
//   3 Note    TEXT  @8  34   index 3: Note 33 + Note 33 + Note 33, a text
//                            key of 99 characters that can never be built
// Tables A, B, C are numbers 20, 21, 22. rel(X, Y, ...) relates X's Id
// (index 2) to Y's Ref (index 1).
#ifndef TARVELO_TESTS_RECORDS_CHANGE_FIXTURE_H
#define TARVELO_TESTS_RECORDS_CHANGE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/file_base_fixture.h"
#include "types/types.h"

constexpr int16_t TA = 20, TB = 21, TC = 22;
enum : int16_t { N_REF = 1, N_ID = 2, N_NOTE = 3 };
enum : int16_t { NX_ADDRESS = 0, NX_REF = 1, NX_ID = 2, NX_LONG = 3 };
enum : int16_t { RESTRICT = 1, CASCADE = 2, SETNULL = 3 };
constexpr int16_t kNullWord = static_cast<int16_t>(0x8000);

struct __attribute__((packed)) node_row {
  int32_t Address;
  int16_t Ref;
  int16_t Id;
  char Note[34];
};
static_assert(sizeof(node_row) == 42);

struct node_table : user_table {
  // FLAGS of each column (Ref, Id, Note).
  explicit node_table(const char *name, uint16_t ref_flags = DB_RIGHTS_ALL,
                      uint16_t id_flags = DB_RIGHTS_ALL, uint16_t note_flags = DB_RIGHTS_ALL)
      : user_table(name) {
    column("Ref", DB_WORD, 2, ref_flags);
    column("Id", DB_WORD, 2, id_flags);
    column("Note", DB_TEXT, 34, note_flags);
    index(DB_WORD, {{N_REF, 0}});
    index(DB_WORD, {{N_ID, 0}}, DB_INX_UNIQUE);
    index(DB_TEXT, {{N_NOTE, 33}, {N_NOTE, 33}, {N_NOTE, 33}});
  }
};

// The relation from parent table P's Id to child table C's Ref.
inline cat_reldesc rel(int16_t parent, int16_t child, int16_t delrule, int16_t updrule = 0,
                       int16_t insrule = 0) {
  cat_reldesc r{};
  r.RefTable = parent;
  r.RefIndex = NX_ID;
  r.RelTable = child;
  r.RelIndex = NX_REF;
  r.InsRule = insrule;
  r.DelRule = delrule;
  r.UpdRule = updrule;
  return r;
}

inline node_row node(int16_t id, int16_t ref = kNullWord, const char *note = "") {
  node_row r{};
  r.Ref = ref;
  r.Id = id;
  std::strncpy(r.Note, note, sizeof r.Note - 1);
  return r;
}

// Stores R in TABLE through the insert core; its address.
inline int32_t put(db_base *base, int16_t table, node_row r) {
  int16_t offending = 0;
  err_clear();
  EXPECT_EQ(rec_insertcore(base, table, &r, &offending), 1) << "error " << err_get();
  return r.Address;
}

// The record at ADDR as the user reads it (error cell kept).
inline node_row get(db_base *base, int16_t table, int32_t addr) {
  node_row r{};
  const int16_t before = err_get();
  EXPECT_EQ(rec_read(base, table, &r, nullptr, addr, 0, nullptr), 1);
  err_set(before);
  return r;
}

// Whether the slot at ADDR is marked deleted.
inline bool is_deleted(db_base *base, int32_t addr) {
  int16_t deleted = -1;
  EXPECT_GT(dat_readrec(base->datafile, addr, nullptr, 0, nullptr, nullptr, nullptr, &deleted,
                        nullptr),
            0);
  return deleted == 1;
}

// The addresses of TABLE's records in Ref order (index 1) whose Ref is REF.
inline std::vector<int32_t> children_of(db_base *base, int16_t table, int16_t ref) {
  std::vector<int32_t> out;
  bt_tree tree = cat_tree(base, table, NX_REF);
  db_cursor c{};
  if (!bt_setcursor(base->indexfile, 1, &tree, &c)) return out;
  while (bt_skip(&c, 1)) {
    uint8_t key[DB_KEYBUFSIZE + 2] = {};
    int32_t a = bt_cursoraddr(&c, key);
    int16_t k;
    std::memcpy(&k, key, 2);
    if (k == ref) out.push_back(a);
  }
  return out;
}

// The SYS_DELETED rows of the base as (DelAddr, Table) pairs.
inline std::vector<std::pair<int32_t, int16_t>> deleted_rows(db_base *base) {
  std::vector<std::pair<int32_t, int16_t>> out;
  auto live = live_records(base);
  for (int32_t a : live[SYS_DELETED]) {
    uint8_t row[16] = {};
    const int16_t before = err_get();
    EXPECT_EQ(rec_read(base, SYS_DELETED, row, nullptr, a, 0, nullptr), 1);
    err_set(before);
    int32_t del;
    int16_t table;
    std::memcpy(&del, row + 4, 4);
    std::memcpy(&table, row + 8, 2);
    out.emplace_back(del, table);
  }
  return out;
}

#endif
