// Tests of db_create, db_open and db_close, db_baseinfo, db_flush and
// db_extend. Groups:
//   - naming: the base name upper-cased in place, the path as given
//   - create: over an existing base, the catalog written and loaded back
//   - reopen: the same catalog and the same records
//   - dirty descriptors: written at flush and close on an exclusive index
//     file, at once on a shared one
//   - base information, flush and extension; read-only openings
#include <cstdio>
#include <filesystem>
#include <map>

#include "engine/base_fixture.h"

namespace bases_test {
namespace {

using lifecycle = base_test;

TEST_F(lifecycle, CreateUpperCasesTheNameInPlaceAndUsesThePathAsGiven) {
  // A directory with lower-case letters: upper-casing the path would miss it.
  const std::string dir = dir_.path() + "/Mixed.case/";
  std::filesystem::create_directories(dir);
  // An array and not a literal, because db_create writes the upper-cased name back into it.
  char name[] = "lower";
  db_base *b = db_create(name, dir.c_str(), 0, 1, 1);
  ASSERT_NE(b, nullptr) << db_error(nullptr);
  EXPECT_STREQ(name, "LOWER");
  EXPECT_TRUE(std::filesystem::exists(dir + "LOWER.DAT"));
  EXPECT_TRUE(std::filesystem::exists(dir + "LOWER.IND"));
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(b, &info), 1);
  EXPECT_STREQ(info.basename, "LOWER");
  EXPECT_STREQ(info.basepath, dir.c_str());
  // This base did not come from the fixture's create(), so TearDown does not know it and the test
  // must close it.
  EXPECT_EQ(db_close(b), 1);

  char again[] = "Lower";
  b = db_open(again, dir.c_str(), 0, 16, 4, nullptr, nullptr);
  ASSERT_NE(b, nullptr) << db_error(nullptr);
  EXPECT_STREQ(again, "LOWER");
  EXPECT_EQ(db_close(b), 1);
}

TEST_F(lifecycle, NamesThatCannotMakeFilesAreRefused) {
  // With its extension the file name would have 264 characters, more than the 255 that common file
  // systems allow.
  std::string long_name(260, 'A');
  EXPECT_EQ(db_create(long_name.data(), path().c_str(), 0, 1, 1), nullptr);
  EXPECT_EQ(db_error(nullptr), DB_EDATCREATE);
  // The same name gives a different code here: each call reports its own failure on the data file.
  EXPECT_EQ(db_open(long_name.data(), path().c_str(), 0, 16, 4, nullptr, nullptr), nullptr);
  EXPECT_EQ(db_error(nullptr), DB_EDATOPEN);
  char empty[] = "";
  EXPECT_EQ(db_create(empty, path().c_str(), 0, 1, 1), nullptr);
  char missing[] = "missing";
  EXPECT_EQ(db_open(missing, path().c_str(), 0, 16, 4, nullptr, nullptr), nullptr);
  EXPECT_EQ(db_error(nullptr), DB_EDATOPEN);
}

TEST_F(lifecycle, NewBaseHoldsTheBuiltInCatalog) {
  db_base *b = create();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(db_error(b), 0);
  EXPECT_EQ(recs(b, SYS_TABLE), 20);
  EXPECT_EQ(recs(b, SYS_COLUMN), 110);
  EXPECT_EQ(recs(b, SYS_INDEX), 33);
  EXPECT_EQ(recs(b, SYS_REL), 0);
  indexinfo x{};
  // This index has one key for each SYS_COLUMN row, so num_keys must equal the 110 records counted
  // above.
  ASSERT_EQ(db_indexinfo(b, SYS_COLUMN, 1, &x), 1);
  EXPECT_STREQ(x.columns, "Table,Number");
  EXPECT_EQ(x.num_keys, 110);
  EXPECT_NE(x.root, 0);

  baseinfo info{};
  ASSERT_EQ(db_baseinfo(b, &info), 1);
  // The unary plus makes a temporary value, so gtest's reference parameters bind to that and not
  // to the field itself.
  EXPECT_EQ(+info.datainfo.version, 0x0200);
  EXPECT_EQ(db_version(b), 0x0200);
  EXPECT_EQ(db_libversion(), 0x0200);
  EXPECT_EQ(+info.datainfo.fieldsize, 8);
  // The fixture's create() asks for 16 KiB for each file; the data file may be larger but not
  // smaller.
  EXPECT_GE(+info.datainfo.file_size, 16 * 1024);
  EXPECT_GT(+info.datainfo.next_rec, 1024);
  EXPECT_STREQ(info.username, "");
  EXPECT_EQ(+info.treeinfo.num_vpages, 32);  // 16 KiB of 512-byte pages
  EXPECT_EQ(+info.treeinfo.num_cursors, 10);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(lifecycle, CreateOverAnExistingBaseReplacesBothFiles) {
  create_with_item();
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(insert(b, "old"), 0);
  close(b);

  b = create();
  ASSERT_NE(b, nullptr);
  // With ITEM the old base had 21 rows here; 20 means that the built-in catalog alone is left.
  EXPECT_EQ(recs(b, SYS_TABLE), 20);
  close(b);
  // Opening again shows that the files themselves lost ITEM, not just the catalog in memory.
  b = open();
  ASSERT_NE(b, nullptr);
  tableinfo info{};
  EXPECT_EQ(db_tableinfo(b, ITEM, &info), -1);
  EXPECT_EQ(db_error(b), DB_ETABLE);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(lifecycle, CreateFailsWhileTheBaseIsOpen) {
  db_base *b = create();
  ASSERT_NE(b, nullptr);
  char name[] = "test";
  EXPECT_EQ(db_create(name, path().c_str(), 0, 1, 1), nullptr);
  EXPECT_EQ(db_error(nullptr), DB_EDATCREATE);
  // The refused create must fail before it touches the files, or the base still open would lose
  // its contents.
  EXPECT_EQ(recs(b, SYS_TABLE), 20);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(lifecycle, ReopenGivesTheSameCatalogAndRecords) {
  create_with_item();
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(recs(b, SYS_TABLE), 21);
  // The names are out of alphabetical order, so the order of insertion differs from that of the
  // Name index.
  const char *const names[] = {"pear", "apple", "fig", "plum"};
  std::vector<int32_t> addresses;
  for (const char *name : names) addresses.push_back(insert(b, name));
  for (int32_t a : addresses) EXPECT_NE(a, 0);

  // Joins the raw bytes of the three catalog arrays, so a difference in any descriptor field,
  // roots and counts included, shows up. The lengths come from the base's own counts, so an added
  // or lost entry shows too.
  auto snapshot = [](db_base *base) {
    std::vector<uint8_t> s;
    auto add = [&s](const void *p, size_t n) {
      s.insert(s.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
    };
    add(base->tables, sizeof(cat_tabledesc) * base->ntables);
    add(base->fields, sizeof(cat_fielddesc) * base->nfields);
    add(base->indexes, sizeof(cat_indexdesc) * base->nindexes);
    return s;
  };
  // Flushed, the catalog in memory is what the files hold.
  ASSERT_EQ(db_flush(b), 1);
  const std::vector<uint8_t> before = snapshot(b);
  close(b);

  b = open();
  ASSERT_NE(b, nullptr);
  // Compared inside EXPECT_TRUE, a mismatch does not print both byte vectors.
  EXPECT_TRUE(snapshot(b) == before);
  EXPECT_EQ(recs(b, ITEM), 4);
  for (size_t k = 0; k < addresses.size(); ++k) {
    item_row r{};
    // Reads by address without a cursor, so this checks the stored records apart from their index
    // keys; base_check below covers the keys.
    ASSERT_EQ(rec_read(b, ITEM, &r, nullptr, addresses[k], 0, nullptr), 1);
    EXPECT_STREQ(r.Name, names[k]);
  }
  EXPECT_EQ(base_check(b), "");
}

// Counts the writes of each file handle while it is installed.
struct write_counter {
  std::map<int, int> writes;
  // Answers 0 for a seek and the full count for other operations, so the counting does not make
  // the flush under test fail.
  static int32_t hook(file_op op, fhandle h, int32_t, int32_t count, void *self) {
    if (op == file_op::write) ++static_cast<write_counter *>(self)->writes[h];
    return op == file_op::seek ? 0 : count;
  }
  // The hook keeps a pointer to this object, so the counter must stay where it is while installed.
  // Counters must not be nested either: the inner one's destructor would remove the hook of the
  // outer one.
  write_counter() { file_setfault(hook, this); }
  ~write_counter() { file_setfault(nullptr, nullptr); }
};

TEST_F(lifecycle, FlushWritesWhatChangedAndThenOnlyTheHeader) {
  create_with_item();
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  ASSERT_NE(insert(b, "one"), 0);
  // The counts are kept by file handle, so both handles are needed to tell data writes from index
  // writes.
  const int dat = b->datafile->fd, ind = b->indexfile->fd;
  {
    write_counter count;
    ASSERT_EQ(db_flush(b), 1);
    EXPECT_GT(count.writes[ind], 0);
    EXPECT_GT(count.writes[dat], 1);  // the header and the changed SYS_INDEX rows
  }
  {
    write_counter count;
    // Nothing changed since the first flush, so no index page is due, and the single data write is
    // the header. A second data write would mean that a descriptor was still marked as changed.
    ASSERT_EQ(db_flush(b), 1);
    EXPECT_EQ(count.writes[ind], 0);
    EXPECT_EQ(count.writes[dat], 1);
  }
}

TEST_F(lifecycle, ExtendGrowsBothFilesAndNeverShrinksThem) {
  create_with_item();
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  // Success is 0 here, not the 1 of most other calls; -1 reports the data file and -2 the index
  // file. Sizes are in KiB, data file first.
  EXPECT_EQ(db_extend(b, 100, 50), 0);
  EXPECT_EQ(db_error(b), 0);
  EXPECT_EQ(std::filesystem::file_size(file("DAT")), 100u * 1024);
  EXPECT_EQ(std::filesystem::file_size(file("IND")), 50u * 1024);
  // A request below the present size succeeds and changes nothing.
  EXPECT_EQ(db_extend(b, 10, 10), 0);
  EXPECT_EQ(std::filesystem::file_size(file("DAT")), 100u * 1024);
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(b, &info), 1);
  EXPECT_EQ(+info.datainfo.file_size, 100 * 1024);
  // 50 KiB of 512-byte pages: 50 * 1024 / 512 = 100.
  EXPECT_EQ(+info.treeinfo.num_pages, 100);
  close(b);

  b = open(DB_OPEN_READONLY | DB_OPEN_INDEXREADONLY);
  ASSERT_NE(b, nullptr);
  // Neither file may be written, but the data file's failure is the one reported.
  EXPECT_EQ(db_extend(b, 200, 10), -1);
  EXPECT_EQ(db_error(b), DB_EWRITE);
  close(b);
  b = open(DB_OPEN_INDEXREADONLY);
  ASSERT_NE(b, nullptr);
  // The data file already has 100 KiB, so the 10 asked for are no obstacle and the call gets as
  // far as the read-only index file.
  EXPECT_EQ(db_extend(b, 10, 200), -2);
  EXPECT_EQ(std::filesystem::file_size(file("IND")), 50u * 1024);
}

TEST_F(lifecycle, CacheFiguresGrowWithTheCallsThatReadPages) {
  create_with_item();
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  // The figures are compared within one opening, and only their direction is tested, since the
  // exact numbers depend on how many pages each insert visits.
  baseinfo first{}, second{};
  ASSERT_EQ(db_baseinfo(b, &first), 1);
  for (int k = 0; k < 5; ++k) ASSERT_NE(insert(b, ("n" + std::to_string(k)).c_str()), 0);
  ASSERT_EQ(db_baseinfo(b, &second), 1);
  EXPECT_GT(+second.treeinfo.calls, +first.treeinfo.calls);
  EXPECT_GT(+second.treeinfo.hits, +first.treeinfo.hits);
  EXPECT_LE(+second.treeinfo.hits, +second.treeinfo.calls);
}

TEST_F(lifecycle, ReadOnlyOpeningWritesNeitherFile) {
  create_with_item();
  // Taken while the base is closed, so the bytes include all that the creating opening wrote when
  // it closed.
  const std::vector<uint8_t> dat = file_bytes(file("DAT")), ind = file_bytes(file("IND"));
  db_base *b = open(DB_OPEN_READONLY | DB_OPEN_INDEXREADONLY);
  ASSERT_NE(b, nullptr);
  baseinfo info{};
  EXPECT_EQ(db_baseinfo(b, &info), 1);
  // With nothing to write, a flush of a read-only base still counts as success.
  EXPECT_EQ(db_flush(b), 1);
  close(b);
  // Compared after the close, so that a write made while closing would be caught as well.
  EXPECT_EQ(file_bytes(file("DAT")), dat);
  EXPECT_EQ(file_bytes(file("IND")), ind);
}
}  // namespace
}  // namespace bases_test
