// Tests of tarvelo-check, run as a program on bases the test makes and then
// damages on purpose. Groups:
//   - a sound base passes, also while another program has it open shared,
//     and no byte of either file changes; --quiet prints the summary alone
//   - damaged data files: a flipped byte in a record slot (its length, its
//     table, its flags), records written past next_rec, a wrong Recs
//   - damaged index files: a page of a tree, the free chain, a NumKeys,
//     a missing key, an extra key; each found, named, and the hint given
//   - the command line: --help, a missing base, usage errors
#include <functional>

#include "datafile/datafile.h"
#include "indexfile/indexfile.h"
#include "platform/memory.h"
#include "records/records.h"
#include "tests/tools/tool_fixture.h"
#include "types/le_bytes.h"

namespace tools_test {
namespace {

class check_tool : public tool_test {
 protected:
  // The check's output; expects its exit status STATUS.
  std::string check(int status, const std::string &options = "") {
    run_result r = run("tarvelo-check", options + " TEST");
    EXPECT_EQ(r.status, status) << r.out << r.err;
    return r.out;
  }

  // Opens TEST exclusively and hands it to DAMAGE, then closes it.
  void with_base(const std::function<void(db_base *)> &damage) {
    db_base *b = open();
    ASSERT_NE(b, nullptr);
    damage(b);
    close(b);
  }

  // Changes byte OFFSET of FILE (TEST.DAT or TEST.IND) by XOR with MASK.
  void flip(const char *name, int64_t offset, uint8_t mask) {
    std::string bytes = read_file(file(name));
    ASSERT_LT(offset, static_cast<int64_t>(bytes.size()));
    bytes[static_cast<size_t>(offset)] = static_cast<char>(bytes[static_cast<size_t>(offset)] ^ mask);
    write_file(file(name), bytes);
  }

  // The key of index INDEX of TABLE for the stored record at ADDRESS.
  static std::vector<uint8_t> key_of(db_base *b, int16_t table, int16_t index, int32_t address) {
    void *record = rec_readstored(b, table, address, nullptr, nullptr);
    EXPECT_NE(record, nullptr);
    std::vector<uint8_t> key(DB_KEYBUFSIZE + 2);
    EXPECT_EQ(rec_buildkey(b, table, index, record, key.data()), 1);
    mem_free(record);
    return key;
  }

  // The tree of index INDEX of TABLE changed by CHANGE, written back.
  static void change_tree(db_base *b, int16_t table, int16_t index,
                          const std::function<void(db_indexfile *, bt_tree *)> &change) {
    bt_tree tree = cat_tree(b, table, index);
    change(b->indexfile, &tree);
    cat_settree(b, table, index, tree);
    ASSERT_EQ(rec_treechanged(b, table, index), 1);
  }
};

TEST_F(check_tool, SoundBasePassesWhileSharedAndChangesNoByte) {
  make_sample(40);
  db_base *other = open("test", DB_OPEN_SHARED | DB_OPEN_INDEXSHARED);
  ASSERT_NE(other, nullptr);
  // The files as the other program holds them: its own close later stamps
  // lastuse, which is no business of the check.
  const std::string dat = read_file(file("TEST.DAT")), ind = read_file(file("TEST.IND"));
  EXPECT_EQ(check(0), "TEST: checked, no problems found\n");
  EXPECT_EQ(check(0, "--quiet"), "TEST: checked, no problems found\n");
  EXPECT_EQ(read_file(file("TEST.DAT")), dat);
  EXPECT_EQ(read_file(file("TEST.IND")), ind);
  close(other);
}

TEST_F(check_tool, DeletedAndMovedRecordsAndEmptiedTreesAreSound) {
  make_sample(200);
  with_base([&](db_base *b) {
    int16_t offending = 0;
    // A record of BESTELLUNG deleted, one of KUNDE grown until it moves.
    ASSERT_EQ(db_delete(b, BESTELLUNG, orders_[2], &offending), 1) << db_error(b);
    for (int i = 5; i < 150; ++i)
      ASSERT_EQ(db_delete(b, KUNDE, kunden_[static_cast<size_t>(i)], &offending), 1);
    std::vector<uint8_t> r(200);
    ASSERT_EQ(db_read(b, KUNDE, r.data(), nullptr, kunden_[3], 0), 1);
    fieldinfo f{};
    ASSERT_EQ(db_fieldinfo(b, KUNDE, 8, &f), 8);
    std::memset(r.data() + f.addr, 'x', static_cast<size_t>(f.size - 1));
    ASSERT_EQ(db_update(b, KUNDE, r.data(), &offending), 1) << db_error(b);
  });
  EXPECT_EQ(check(0), "TEST: checked, no problems found\n");
}

// released follows deletes made final, undeletes, moves and second moves;
// a header whose released is off is found.
TEST_F(check_tool, ReleasedAccountingIsChecked) {
  make_sample();
  with_base([&](db_base *b) {
    int16_t offending = 0;
    ASSERT_EQ(db_delete(b, KUNDE, kunden_[1], &offending), 1);
    ASSERT_EQ(db_undelete(b, kunden_[1], &offending), 1);
    ASSERT_EQ(db_delete(b, KUNDE, kunden_[1], &offending), 1);
    ASSERT_EQ(db_delete(b, BESTELLUNG, orders_[2], &offending), 1);
    // The SYS_DELETED row of the customer deleted: its deletion is final.
    db_cursor *c = db_opencursor(b);
    ASSERT_EQ(db_setcursor(b, SYS_DELETED, 0, 1, c), 1);
    ASSERT_EQ(db_skip(b, c, 1), 1);
    ASSERT_EQ(db_delete(b, SYS_DELETED, db_cursoraddr(b, c, nullptr), &offending), 1);
    (void)db_closecursor(b, c);
    // A customer whose note grows twice: two moves.
    std::vector<uint8_t> r(200);
    fieldinfo f{};
    ASSERT_EQ(db_fieldinfo(b, KUNDE, 8, &f), 8);
    for (int n : {12, 29}) {
      ASSERT_EQ(db_read(b, KUNDE, r.data(), nullptr, kunden_[0], 0), 1);
      std::memset(r.data() + f.addr, 'x', static_cast<size_t>(n));
      r[static_cast<size_t>(f.addr + n)] = 0;
      ASSERT_EQ(db_update(b, KUNDE, r.data(), &offending), 1) << db_error(b);
    }
  });
  EXPECT_EQ(check(0), "TEST: checked, no problems found\n");
  const std::string sound = read_file(file("TEST.DAT"));
  const int32_t released = le32_geti(sound.data() + 44);
  EXPECT_GT(released, 0);
  // Too much (more than every allocation given up, the SYS_DELETED row
  // that may or may not be in it included), and too little.
  for (int32_t wrong : {released + 10000, 0}) {
    std::string dat = sound;
    le32_put(dat.data() + 44, static_cast<uint32_t>(wrong));
    write_file(file("TEST.DAT"), dat);
    const std::string out = check(1);
    EXPECT_NE(out.find("data file: released is " + std::to_string(wrong) +
                       ", but the allocations given up hold "),
              std::string::npos)
        << out;
  }
}

// A deletion from a table whose deletions are not recorded is final at
// once: released holds the allocation and its slot's overhead, exactly.
TEST_F(check_tool, ReleasedCountsFinalDeletionsWhole) {
  make_sample();
  with_base([&](db_base *b) {
    std::vector<uint8_t> row(52);
    ASSERT_EQ(db_initrec(b, SYS_FORMAT, row.data()), 1);
    int16_t offending = 0;
    ASSERT_EQ(db_insert(b, SYS_FORMAT, row.data(), &offending), 1) << db_error(b);
    ASSERT_EQ(db_delete(b, SYS_FORMAT, le32_geti(row.data()), &offending), 1);
  });
  EXPECT_EQ(check(0), "TEST: checked, no problems found\n");
  std::string dat = read_file(file("TEST.DAT"));
  const int32_t released = le32_geti(dat.data() + 44);
  le32_put(dat.data() + 44, static_cast<uint32_t>(released - 8));
  write_file(file("TEST.DAT"), dat);
  EXPECT_NE(check(1).find("data file: released is " + std::to_string(released - 8) +
                          ", but the allocations given up hold " + std::to_string(released) +
                          " bytes"),
            std::string::npos);
}

// A flipped byte in a record's slot header is found and named.
TEST_F(check_tool, FlippedSlotByteIsFound) {
  struct flip_case {
    const char *what;
    int32_t offset;  // in the slot header
    uint8_t mask;
    const char *expected;
  };
  const flip_case cases[] = {
      {"length", 4 + 6, 0x40, "gives an allocation of"},
      {"table", 4 + 12, 0x40, "belongs to table"},
      {"deleted flag", 4 + 14, 0x04, "which is deleted"},
      {"unknown flag", 4 + 15, 0x10, "unknown flags"},
  };
  for (const flip_case &c : cases) {
    SCOPED_TRACE(c.what);
    make_sample();
    const int32_t at = kunden_[1];
    flip("TEST.DAT", at + c.offset, c.mask);
    const std::string out = check(1);
    EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(at)), std::string::npos) << out;
    kunden_.clear();
    orders_.clear();
  }
}

TEST_F(check_tool, RecordsPastNextRecAndWrongCountsAreFound) {
  make_sample();
  // A program that ended without closing: its records lie past the stored
  // next_rec and open_count stays raised.
  std::string stale = read_file(file("TEST.DAT")).substr(0, 1024);
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  insert(b, KUNDE, {"1009", "Neu", "Ort", "", "", "", "", "n"});
  close(b);
  std::string now = read_file(file("TEST.DAT"));
  now.replace(0, 1024, stale);
  now[74] = 1;  // open_count
  write_file(file("TEST.DAT"), now);
  const std::string out = check(1);
  EXPECT_NE(out.find("open_count is 1"), std::string::npos) << out;
  EXPECT_NE(out.find("an allocation was written at next_rec"), std::string::npos) << out;
  EXPECT_NE(out.find("hint: a reorganisation"), std::string::npos) << out;
}

TEST_F(check_tool, DamagedTreePageIsFound) {
  make_sample(60);
  int32_t root = 0;
  with_base([&](db_base *b) { root = cat_index(b, KUNDE, 2)->Root; });
  // The last entry of the root page (an inner page over 60 names or a
  // leaf) gets a key below every other.
  std::string ind = read_file(file("TEST.IND"));
  const uint8_t *page = reinterpret_cast<const uint8_t *>(ind.data()) + int64_t{root} * 512;
  const uint16_t used = le16_get(page + 8);
  ASSERT_GT(used, 40);
  // Entries of a TEXT index end with their zero-ended key: walk back over
  // the last key to its first character.
  int32_t k = used - 2;
  while (k > 12 && page[k - 1] != 0) --k;
  ind[static_cast<size_t>(int64_t{root} * 512 + k)] = '!';
  write_file(file("TEST.IND"), ind);
  const std::string out = check(1);
  EXPECT_NE(out.find("index KUNDE.Name: page " + std::to_string(root)), std::string::npos) << out;
  EXPECT_NE(out.find("hint: a reorganisation"), std::string::npos) << out;
}

TEST_F(check_tool, DamagedFreeChainIsFound) {
  make_sample();
  int32_t root = 0;
  with_base([&](db_base *b) { root = cat_index(b, BESTELLUNG, 2)->Root; });
  std::string ind = read_file(file("TEST.IND"));
  le32_put(ind.data() + 14, static_cast<uint32_t>(root));  // free_chain
  write_file(file("TEST.IND"), ind);
  const std::string out = check(1);
  EXPECT_NE(out.find("the free chain leads to page " + std::to_string(root) +
                     ", which is a page of a tree"),
            std::string::npos)
      << out;
}

TEST_F(check_tool, LostPageIsFound) {
  make_sample();
  std::string ind = read_file(file("TEST.IND"));
  const int32_t used = le32_geti(ind.data() + 6), free_page = le32_geti(ind.data() + 10);
  le32_put(ind.data() + 10, static_cast<uint32_t>(free_page + 1));  // a page never handed out
  (void)used;
  write_file(file("TEST.IND"), ind);
  const std::string out = check(1);
  EXPECT_NE(out.find("1 of the pages below free_page"), std::string::npos) << out;
}

TEST_F(check_tool, WrongNumKeysIsFound) {
  make_sample();
  with_base([&](db_base *b) {
    cat_index(b, KUNDE, 3)->NumKeys += 1;
    ASSERT_EQ(rec_writeback(b, SYS_INDEX, cat_index(b, KUNDE, 3)), 1);
  });
  const std::string out = check(1);
  EXPECT_NE(out.find("index KUNDE.Ort_Name: NumKeys is 4, but the tree holds 3 keys"),
            std::string::npos)
      << out;
}

TEST_F(check_tool, MissingKeyIsFound) {
  make_sample();
  with_base([&](db_base *b) {
    const std::vector<uint8_t> key = key_of(b, BESTELLUNG, 2, orders_[1]);
    change_tree(b, BESTELLUNG, 2, [&](db_indexfile *f, bt_tree *t) {
      ASSERT_EQ(bt_delete(f, key.data(), orders_[1], t), 1);
    });
  });
  const std::string out = check(1);
  EXPECT_EQ(out, "index BESTELLUNG.Termin: the record at " + std::to_string(orders_[1]) +
                     " has no key in it\n"
                     "hint: a reorganisation (tarvelo-reorg TEST) rebuilds every index and the "
                     "accounting from the records and repairs such problems\n"
                     "TEST: 1 problem found\n");
}

TEST_F(check_tool, ExtraKeysAreFound) {
  make_sample();
  int32_t deleted = 0;
  with_base([&](db_base *b) {
    int16_t offending = 0;
    deleted = orders_[2];
    const std::vector<uint8_t> key = key_of(b, BESTELLUNG, 3, deleted);
    ASSERT_EQ(db_delete(b, BESTELLUNG, deleted, &offending), 1);
    change_tree(b, BESTELLUNG, 3, [&](db_indexfile *f, bt_tree *t) {
      ASSERT_EQ(bt_insert(f, key.data(), deleted, t), 1);    // a deleted record's
      ASSERT_EQ(bt_insert(f, key.data(), 999999, t), 1);     // past the records
      ASSERT_EQ(bt_insert(f, key.data(), orders_[0] + 8, t), 1);  // inside one
      ASSERT_EQ(bt_insert(f, key.data(), orders_[0], t), 1); // a second key
    });
  });
  const std::string out = check(1);
  const std::string name = "index BESTELLUNG.Posten_Menge: ";
  EXPECT_NE(out.find(name + "it holds a key of the record at " + std::to_string(deleted) +
                     ", which is deleted"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(name + "it holds a key of the record at 999999, past next_rec"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(name + "it holds a key of the record at " + std::to_string(orders_[0] + 8) +
                     ", where no record is"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(name + "the record at " + std::to_string(orders_[0]) +
                     " has more than one key in it"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("TEST: 4 problems found"), std::string::npos) << out;
}

// A SYS_COLUMN row of a table the base does not have: in the data file,
// but not in the catalog.
TEST_F(check_tool, CatalogRowOutsideTheCatalogIsFound) {
  make_sample();
  int32_t at = 0;
  with_base([&](db_base *b) {
    cat_fielddesc f = *cat_field(b, KUNDE, 2);
    f.Table = 99;  // sorts after every row: the load of 129 rows leaves it out
    int16_t offending = 0;
    ASSERT_EQ(db_insert(b, SYS_COLUMN, &f, &offending), 1) << db_error(b);
    at = f.Address;
    // Recs stays what the catalog loads, as a program that failed half-way
    // may leave it.
    cat_table(b, SYS_COLUMN)->Recs -= 1;
    ASSERT_EQ(rec_writeback(b, SYS_TABLE, cat_table(b, SYS_COLUMN)), 1);
  });
  const std::string out = check(1);
  EXPECT_NE(out.find("catalog: the SYS_COLUMN row at " + std::to_string(at) +
                     " is not part of the catalog loaded"),
            std::string::npos)
      << out;
}

TEST_F(check_tool, WrongRecsAndRelationCountsAreFound) {
  make_sample();
  with_base([&](db_base *b) {
    cat_table(b, KUNDE)->Recs = 7;
    cat_table(b, KUNDE)->Children = 0;
    ASSERT_EQ(rec_writeback(b, SYS_TABLE, cat_table(b, KUNDE)), 1);
  });
  const std::string out = check(1);
  EXPECT_NE(out.find("table KUNDE: Recs is 7, but the data file holds 3 live records of it"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("table KUNDE: Children 0 and Parents 0, but it is the parent in 1 "
                     "relations and the child in 0"),
            std::string::npos)
      << out;
}

// Progress goes to standard error on a terminal (script(1) gives the tool
// one) and is cleared before the report.
TEST_F(check_tool, ProgressOnATerminal) {
  make_sample(20);
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  const std::string command = "cd '" + dir_.path() + "' && script -qec '" +
                              std::string(TARVELO_TOOL_DIR) + "/tarvelo-check TEST' /dev/null";
  std::FILE *p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  EXPECT_NE(out.find("\rdata file: "), std::string::npos) << out;
  EXPECT_NE(out.find("\r\033[KTEST: checked, no problems found"), std::string::npos) << out;
}

TEST_F(check_tool, CommandLine) {
  run_result help = run("tarvelo-check", "--help");
  EXPECT_EQ(help.status, 0);
  for (const char *section : {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "OPTIONS\n",
                              "EXIT STATUS\n"})
    EXPECT_NE(help.out.find(section), std::string::npos) << section;
  run_result missing = run("tarvelo-check", "NOSUCH");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "tarvelo-check: NOSUCH: error 29: " +
                             std::string(db_errortext(DB_EDATOPEN)) + "\n");
  EXPECT_EQ(run("tarvelo-check", "").status, 2);
  EXPECT_EQ(run("tarvelo-check", "--bogus TEST").status, 2);
}

}  // namespace
}  // namespace tools_test
