// Tests of what a reorganisation copies. Groups:
//   - a base without user tables keeps the rows of the built-in data tables
//   - deleted records and their SYS_DELETED rows are gone, moved records
//     are copied once with their last bytes, the figures, a compact file
//   - a blob stays with the record that refers to it, an unreferenced blob
//     is gone; a reference to no sound blob fails the copy, and so does a
//     blob that cannot be stored
//   - the first live SYS_USER row is the first record of the new base
//   - the header's creation stamp, collation table and stored flags carry
//     over; the scramble flag decides both scramble flags
//   - no relation rule runs while records arrive; the relations are back
//     afterwards
//   - records behind the header's next_rec are copied; a damaged slot
//     among the records ends the copy with the rest counted lost, a
//     damaged slot among the catalog rows fails it
#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine/reorg_fixture.h"

namespace reorg_test {
namespace {

// Writes COUNT bytes at OFFSET of the file PATH (the base closed).
void poke(const std::string &path, int32_t offset, const void *bytes, size_t count) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(offset);
  f.write(static_cast<const char *>(bytes), static_cast<std::streamsize>(count));
}

int32_t header_long(const std::vector<uint8_t> &file, size_t offset) {
  int32_t v = 0;
  std::memcpy(&v, file.data() + offset, sizeof v);
  return v;
}

class reorg_copy : public reorg_base {};

// ---- no user tables ------------------------------------------------------

// SYS_FORMAT row (table 8, 52 bytes).
struct __attribute__((packed)) format_row {
  int32_t Address;
  int16_t Number;
  int16_t Type;
  char Format[42];
  uint16_t Flags;
};
static_assert(sizeof(format_row) == 52);

TEST_F(reorg_copy, BaseWithoutUserTablesKeepsTheBuiltInDataRows) {
  db_base *b = create();
  ASSERT_NE(b, nullptr);
  for (int16_t n : {3, 1, 2}) {
    format_row r{};
    r.Number = n;
    r.Type = DB_DATE;
    std::snprintf(r.Format, sizeof r.Format, "DD.MM.YYYY/%d", n);
    int16_t offending = 0;
    ASSERT_EQ(db_insert(b, SYS_FORMAT, &r, &offending), 1) << db_error(b);
  }
  close(b);

  ASSERT_EQ(reorg(), 1) << db_error(nullptr);
  EXPECT_EQ(+info_.copied, 3);
  EXPECT_EQ(+info_.lost, 0);
  EXPECT_EQ(+info_.error, 0);

  b = open_checked();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(recs(b, SYS_TABLE), CAT_BUILTIN_TABLES);
  EXPECT_EQ(recs(b, SYS_FORMAT), 3);
  tableinfo t{};
  EXPECT_EQ(db_tableinfo(b, CAT_BUILTIN_TABLES, &t), -1);  // no table 20
  // In file order: 3, 1, 2.
  db_cursor *c = db_opencursor(b);
  ASSERT_EQ(db_setcursor(b, SYS_FORMAT, 0, 1, c), 1);
  std::vector<int16_t> numbers;
  while (db_skip(b, c, 1) == 1) {
    format_row r{};
    ASSERT_EQ(db_read(b, SYS_FORMAT, &r, c, 0, 0), 1);
    EXPECT_EQ(std::string(r.Format), "DD.MM.YYYY/" + std::to_string(r.Number));
    numbers.push_back(r.Number);
  }
  EXPECT_EQ(numbers, (std::vector<int16_t>{3, 1, 2}));
  (void)db_closecursor(b, c);
}

// ---- deleted and moved records, figures ----------------------------------

TEST_F(reorg_copy, DeletedRecordsAndTheirRowsAreGoneAndTheFileIsCompact) {
  create_with_item();
  db_base *b = open();
  std::vector<std::string> names = fill(b, 12);
  std::map<std::string, int32_t> address;
  for (const auto &[name, row] : items(b)) address[name] = row.Address;
  // Four deleted (recorded in SYS_DELETED); one of those rows deleted in
  // turn, which makes that deletion final.
  for (int i : {1, 4, 7, 10}) {
    int16_t offending = 0;
    ASSERT_EQ(db_delete(b, ITEM, address[names[i]], &offending), 1) << db_error(b);
  }
  db_cursor *c = db_opencursor(b);
  ASSERT_EQ(db_setcursor(b, SYS_DELETED, 0, 1, c), 1);
  ASSERT_EQ(db_skip(b, c, 1), 1);
  const int32_t row = db_cursoraddr(b, c, nullptr);
  (void)db_closecursor(b, c);
  int16_t offending = 0;
  ASSERT_EQ(db_delete(b, SYS_DELETED, row, &offending), 1) << db_error(b);
  // Two records outgrow their slots and move.
  for (int i : {2, 5}) {
    item_row r{};
    ASSERT_EQ(db_read(b, ITEM, &r, nullptr, address[names[i]], 0), 1);
    std::strcpy(r.Note, "a much longer note");
    ASSERT_EQ(db_update(b, ITEM, &r, &offending), 1) << db_error(b);
  }
  const std::map<std::string, item_row> before = items(b);
  ASSERT_EQ(before.size(), 8u);
  close(b);
  const std::vector<uint8_t> old_dat = file_bytes(file("DAT"));
  const int32_t old_next = header_long(old_dat, 16);
  ASSERT_GT(header_long(old_dat, 44), 0);  // space released by the moves

  ASSERT_EQ(reorg(), 1) << db_error(nullptr);
  // Catalog rows of ITEM: 1 table, 5 columns, 3 indexes; then 8 records.
  EXPECT_EQ(+info_.copied, 9 + 8);
  EXPECT_EQ(+info_.lost, 0);
  EXPECT_EQ(+info_.deleted, 4);  // three live rows and the deleted one
  EXPECT_EQ(+info_.scanned, old_next);

  b = open_checked();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(recs(b, SYS_DELETED), 0);
  EXPECT_EQ(recs(b, ITEM), 8);
  const std::map<std::string, item_row> after = items(b);
  ASSERT_EQ(after.size(), before.size());
  for (const auto &[name, r] : before) {
    SCOPED_TRACE(name);
    ASSERT_EQ(after.count(name), 1u);
    const item_row &n = after.at(name);
    EXPECT_STREQ(n.Note, r.Note);
    EXPECT_EQ(+n.Grp, +r.Grp);
    EXPECT_EQ(+n.Qty, +r.Qty);
  }
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(b, &info), 1);
  EXPECT_EQ(+info.datainfo.next_rec, +info_.new_size);
  EXPECT_LT(+info_.new_size, old_next);
  EXPECT_EQ(+info.datainfo.released, 0);
  // Nothing can be brought back: the deleted records were not copied.
  EXPECT_EQ(db_undelete(b, address[names[1]], &offending), 0);
}

// ---- blobs ---------------------------------------------------------------

constexpr int16_t DOC = 20;
struct __attribute__((packed)) blob_ref {
  int32_t address;
  int32_t size;
  char ext[4];
  char name[64];
};
static_assert(sizeof(blob_ref) == 76);
struct __attribute__((packed)) doc_row {
  int32_t Address;
  char Name[34];
  blob_ref Pic;
};

class reorg_blobs : public reorg_base {
 protected:
  void SetUp() override {
    db_base *b = create();
    ASSERT_NE(b, nullptr);
    table_def t(DOC, "DOC");
    t.column("Name", DB_TEXT, 34);
    t.column("Pic", DB_BLOBREF, 76);
    t.index(DB_TEXT, {{1, 33}}, DB_INX_UNIQUE);
    ASSERT_EQ(t.define(b), 1) << db_error(b);
    close(b);
  }

  // A SYS_BLOB record of N data bytes named NAME inserted; its address.
  static int32_t add_blob(db_base *b, int32_t n, const char *name) {
    std::vector<uint8_t> rec(static_cast<size_t>(80 + n), 0);
    std::memcpy(rec.data() + 4, &n, 4);
    std::memcpy(rec.data() + 8, "PCX", 4);
    std::strncpy(reinterpret_cast<char *>(rec.data() + 12), name, 63);
    for (int32_t i = 0; i < n; ++i)
      rec[static_cast<size_t>(78 + i)] = static_cast<uint8_t>(i * 7 + n);
    int16_t offending = 0;
    EXPECT_EQ(db_insert(b, SYS_BLOB, rec.data(), &offending), 1) << db_error(b);
    int32_t address = 0;
    std::memcpy(&address, rec.data(), 4);
    return address;
  }
  static void add_doc(db_base *b, const char *name, int32_t blob, const char *blob_name = "") {
    doc_row d{};
    std::strncpy(d.Name, name, sizeof d.Name - 1);
    d.Pic.address = blob;
    d.Pic.size = 1;
    std::strncpy(d.Pic.name, blob_name, sizeof d.Pic.name - 1);
    int16_t offending = 0;
    EXPECT_EQ(db_insert(b, DOC, &d, &offending), 1) << db_error(b);
  }
  static doc_row doc(db_base *b, const char *name) {
    doc_row d{};
    std::strncpy(d.Name, name, sizeof d.Name - 1);
    db_cursor *c = db_opencursor(b);
    EXPECT_EQ(db_search(b, DOC, 1, 1, c, &d, 0), 1) << name;
    EXPECT_EQ(db_read(b, DOC, &d, c, 0, 0), 1);
    (void)db_closecursor(b, c);
    return d;
  }
  // The data bytes of the blob at ADDRESS (empty when it cannot be read).
  static std::vector<uint8_t> blob_data(db_base *b, int32_t address) {
    auto *blob = static_cast<uint8_t *>(db_readblob(b, nullptr, nullptr, address, 0));
    if (blob == nullptr) return {};
    int32_t n = 0;
    std::memcpy(&n, blob + 4, 4);
    std::vector<uint8_t> out(blob + 78, blob + 78 + n);
    db_free(blob);
    return out;
  }
};

TEST_F(reorg_blobs, ABlobStaysWithItsRecordAndAnUnreferencedBlobIsGone) {
  db_base *b = open();
  const int32_t one = add_blob(b, 300, "one");
  const int32_t stray = add_blob(b, 40, "stray");
  const int32_t three = add_blob(b, 5000, "three");
  add_doc(b, "a", one, "one");
  add_doc(b, "b", 0);
  add_doc(b, "c", three, "three");
  const std::vector<uint8_t> one_data = blob_data(b, one);
  const std::vector<uint8_t> three_data = blob_data(b, three);
  ASSERT_EQ(one_data.size(), 300u);
  EXPECT_NE(stray, 0);
  close(b);

  ASSERT_EQ(reorg(), 1) << db_error(nullptr);
  b = open_checked();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(recs(b, SYS_BLOB), 2);  // "stray" is gone
  const doc_row a = doc(b, "a");
  const doc_row c = doc(b, "c");
  EXPECT_NE(+a.Pic.address, 0);
  EXPECT_EQ(blob_data(b, a.Pic.address), one_data);
  EXPECT_EQ(blob_data(b, c.Pic.address), three_data);
  // The rest of the reference is the record's own and stays.
  EXPECT_EQ(+a.Pic.size, 1);
  EXPECT_STREQ(a.Pic.name, "one");
  EXPECT_EQ(+doc(b, "b").Pic.address, 0);
}

TEST_F(reorg_blobs, AReferenceToNoSoundBlobFailsAndChangesNothing) {
  enum class target { nothing, not_a_blob, blob_cut_short };
  for (target t : {target::nothing, target::not_a_blob, target::blob_cut_short}) {
    SCOPED_TRACE(static_cast<int>(t));
    std::filesystem::remove(file("DAT"));
    std::filesystem::remove(file("IND"));
    SetUp();
    db_base *b = open();
    const int32_t blob = add_blob(b, 10, "one");
    add_doc(b, "a", blob);
    const int32_t a = doc(b, "a").Address;
    add_doc(b, "b", t == target::nothing ? 999999 : t == target::not_a_blob ? a : blob);
    close(b);
    if (t == target::blob_cut_short) {
      // The blob's Size column (the first bytes of its stored body) claims
      // more data than the record holds.
      const int32_t claimed = 5000;
      poke(file("DAT"), blob + 4 + 20, &claimed, 4);
    }
    const dir_image before = image();

    EXPECT_EQ(reorg(), 0);
    EXPECT_EQ(db_error(nullptr), DB_EREAD);
    EXPECT_EQ(+info_.error, DB_EREAD);
    EXPECT_EQ(image(), before);
  }
}

// Fails the write whose number (from 0) the countdown at CONTEXT reaches.
int32_t fail_nth_write(file_op op, fhandle, int32_t, int32_t count, void *context) {
  auto *left = static_cast<int32_t *>(context);
  if (op != file_op::write) return op == file_op::seek ? 0 : count;
  return (*left)-- == 0 ? -1 : count;
}

TEST_F(reorg_blobs, AFailedWriteNeverLeavesARecordWithoutItsBlob) {
  db_base *b = open();
  add_doc(b, "a", add_blob(b, 300, "one"));
  add_doc(b, "b", add_blob(b, 20, "two"));
  const std::vector<uint8_t> one = blob_data(b, doc(b, "a").Pic.address);
  close(b);
  // Each write fails once, in turn: the reorganisation fails with the old
  // base as it was, or goes through with every blob.
  for (int32_t n = 0;; ++n) {
    SCOPED_TRACE(n);
    const dir_image before = image();
    int32_t left = n;
    file_setfault(fail_nth_write, &left);
    const int16_t result = reorg();
    file_setfault(nullptr, nullptr);
    if (result == 0) {
      ASSERT_EQ(image(), before);
      continue;
    }
    b = open_checked();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(recs(b, SYS_BLOB), 2);
    EXPECT_EQ(blob_data(b, doc(b, "a").Pic.address), one);
    EXPECT_EQ(blob_data(b, doc(b, "b").Pic.address).size(), 20u);
    close(b);
    if (left >= 0) break;  // no write failed: every one was tried
    ASSERT_LT(n, 100000);
  }
}

// ---- users ---------------------------------------------------------------

TEST_F(reorg_copy, TheFirstLiveUserRowIsTheFirstRecordOfTheNewBase) {
  create_with_item();
  db_base *b = open(DB_OPEN_USERADMIN);
  ASSERT_NE(b, nullptr);
  const int32_t gone = add_user(b, {"zed", "z"});
  ASSERT_NE(insert(b, "x"), 0);
  ASSERT_NE(add_user(b, {"anna", "secret"}), 0);
  ASSERT_NE(insert(b, "y"), 0);
  ASSERT_NE(add_user(b, {"bob", "pw"}), 0);
  int16_t offending = 0;
  ASSERT_EQ(db_delete(b, SYS_USER, gone, &offending), 1) << db_error(b);
  close(b);

  ASSERT_EQ(reorg(), 1) << db_error(nullptr);
  b = open_checked("bob", "pw");  // every user's password still admits
  ASSERT_NE(b, nullptr);
  close(b);
  b = open_checked("anna", "secret");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(recs(b, SYS_USER), 2);
  auto user_at = [&](const char *name) {
    std::vector<uint8_t> row(kUserSize, 0);
    char key[34] = {};
    std::strcpy(key, name);
    db_foldtext(b, key);
    std::memcpy(row.data() + 4, key, sizeof key);
    db_cursor *c = db_opencursor(b);
    EXPECT_EQ(db_search(b, SYS_USER, 1, 1, c, row.data(), 0), 1) << name;
    const int32_t at = db_cursoraddr(b, c, nullptr);
    (void)db_closecursor(b, c);
    return at;
  };
  const std::map<std::string, item_row> rows = items(b);
  // anna first, before x; bob after y, in file order.
  EXPECT_LT(user_at("anna"), +rows.at("x").Address);
  EXPECT_LT(+rows.at("x").Address, +rows.at("y").Address);
  EXPECT_LT(+rows.at("y").Address, user_at("bob"));
}

// ---- header and flags ----------------------------------------------------

TEST_F(reorg_copy, HeaderStampsCollationAndStoredFlagsCarryOverScrambleAsAsked) {
  create_with_item();
  db_base *b = open();
  fill(b, 5);
  close(b);
  // An application's collation table and a stored-only base flag.
  uint8_t collation[256] = {};
  for (int i = 0; i < 256; ++i) collation[i] = static_cast<uint8_t>(i < 0x80 ? 0 : 'X');
  poke(file("DAT"), 768, collation, sizeof collation);
  const uint16_t stored_only = 0x0200;
  poke(file("DAT"), 2, &stored_only, 2);
  const std::vector<uint8_t> old_dat = file_bytes(file("DAT"));

  struct flags_case {
    int16_t scramble;
    uint16_t base_flags;
    uint16_t index_flags;
  };
  const flags_case cases[] = {{1, 0x0300, 0x0001}, {0, 0x0200, 0x0000}, {7, 0x0300, 0x0001}};
  for (const flags_case &k : cases) {
    SCOPED_TRACE(k.scramble);
    ASSERT_EQ(reorg(k.scramble), 1) << db_error(nullptr);
    const std::vector<uint8_t> dat = file_bytes(file("DAT"));
    EXPECT_EQ(std::memcmp(dat.data() + 48, old_dat.data() + 48, 12), 0);  // created
    EXPECT_EQ(std::memcmp(dat.data() + 768, collation, sizeof collation), 0);
    b = open_checked();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->datafile->header.base_flags, k.base_flags);
    EXPECT_EQ(b->indexfile->header.flags, k.index_flags);
    const std::map<std::string, item_row> rows = items(b);
    EXPECT_EQ(rows.size(), 5u);
    dat_slot slot{};
    ASSERT_EQ(dat_readslot(b->datafile, rows.begin()->second.Address, &slot), 1);
    EXPECT_EQ((slot.flags & DAT_SLOT_SCRAMBLED) != 0, k.scramble != 0);
    close(b);
  }
}

// ---- relations -----------------------------------------------------------

constexpr int16_t PARENT = 20;
constexpr int16_t CHILD = 21;
struct __attribute__((packed)) keyed_row {
  int32_t Address;
  int16_t Key;
  char Name[10];
};

TEST_F(reorg_copy, NoRuleRunsWhileRecordsArriveAndTheRelationsComeBack) {
  db_base *b = create();
  ASSERT_NE(b, nullptr);
  table_def parent(PARENT, "PARENT");
  parent.column("Key", DB_WORD, 2);
  parent.column("Name", DB_TEXT, 10);
  parent.index(DB_WORD, {{1, 0}}, DB_INX_UNIQUE);
  parent.relations(0, 1);
  table_def child(CHILD, "CHILD");
  child.column("Ref", DB_WORD, 2);
  child.column("Name", DB_TEXT, 10);
  child.index(DB_WORD, {{1, 0}});
  child.relations(1, 0);
  ASSERT_EQ(parent.define(b), 1);
  ASSERT_EQ(child.define(b), 1);
  close(b);

  // The children come first in the file, one of them an orphan: the
  // relation is declared after them.
  b = open();
  int16_t offending = 0;
  keyed_row r{0, 7, "child"};
  ASSERT_EQ(db_insert(b, CHILD, &r, &offending), 1);
  r = keyed_row{0, 9, "orphan"};
  ASSERT_EQ(db_insert(b, CHILD, &r, &offending), 1);
  r = keyed_row{0, 7, "parent"};
  ASSERT_EQ(db_insert(b, PARENT, &r, &offending), 1);
  ASSERT_EQ(define_relation(b, PARENT, 1, CHILD, 1, /*ins_rule=*/1, /*del_rule=*/1), 1);
  close(b);

  ASSERT_EQ(reorg(), 1) << db_error(nullptr);
  EXPECT_EQ(+info_.lost, 0);
  b = open_checked();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(recs(b, CHILD), 2);
  EXPECT_EQ(recs(b, SYS_REL), 1);
  // The rules hold again.
  r = keyed_row{0, 9, "another"};
  EXPECT_EQ(db_insert(b, CHILD, &r, &offending), 0);
  EXPECT_EQ(db_error(b), DB_EINSRULE);
  r = keyed_row{0, 7, "another"};
  EXPECT_EQ(db_insert(b, CHILD, &r, &offending), 1) << db_error(b);
}

// ---- the end of the data and damaged slots ------------------------------

TEST_F(reorg_copy, RecordsBehindTheStoredNextRecAreCopied) {
  create_with_item();
  db_base *b = open();
  fill(b, 3);
  const int32_t cut = b->datafile->header.next_rec;
  fill(b, 4, 3);
  close(b);
  // A header that lags behind its records, without the raised open count
  // that would make an open walk past it.
  poke(file("DAT"), 16, &cut, 4);

  ASSERT_EQ(reorg(), 1) << db_error(nullptr);
  EXPECT_EQ(+info_.lost, 0);
  b = open_checked();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(items(b).size(), 7u);
}

TEST_F(reorg_copy, DamagedSlots) {
  struct damage_case {
    const char *what;
    int victim;  // the item whose slot is damaged; -1: the third catalog row
                 // of ITEM; -2: the first allocation of the file
    int16_t result;
    int16_t code;
    size_t kept;
    int32_t lost;
  };
  const damage_case cases[] = {
      {"among the records", 4, 1, 0, 4, 4},  // items 4 .. 7 lost
      {"among the catalog rows", -1, 0, DB_EREAD, 0, 0},
      {"a file that does not begin with the catalog", -2, 0, DB_EREAD, 0, 0},
  };
  for (const damage_case &k : cases) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove(file("DAT"));
    std::filesystem::remove(file("IND"));
    create_with_item();
    db_base *b = open();
    fill(b, 8);
    int32_t victim = 0;
    if (k.victim >= 0) {
      victim = items(b).at("item " + std::to_string(1000 + k.victim)).Address;
    } else if (k.victim == -2) {
      victim = DAT_FIRST_REC;
    } else {
      fieldinfo f{};
      ASSERT_EQ(db_fieldinfo(b, ITEM, 2, &f), 2);
      victim = cat_field(b, ITEM, 2)->Address;
    }
    close(b);
    if (k.victim == -2) {
      // A sound slot, but of a user table: no base begins so.
      const int16_t table = ITEM;
      poke(file("DAT"), victim + 4 + 12, &table, 2);
    } else {
      const int32_t negative = -1;
      poke(file("DAT"), victim + 4 + 4, &negative, 4);  // the slot's length
    }
    const dir_image before = image();

    EXPECT_EQ(reorg(), k.result);
    EXPECT_EQ(+info_.error, k.code);
    if (k.result == 0) {
      EXPECT_EQ(image(), before);
      continue;
    }
    EXPECT_EQ(+info_.lost, k.lost);
    EXPECT_EQ(+info_.scanned, victim);
    b = open_checked();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(items(b).size(), k.kept);
    close(b);
  }
}

}  // namespace
}  // namespace reorg_test
