// Openings that meet the base lock held by another program. An opening
// reads both file headers before it asks for the lock, so what it holds
// of them may be old by the time it is let in, or gives up:
//   - refused with 39 while the holder handed out index pages: the old
//     index-file header must not be written back, or the next program
//     hands the same pages out again and the trees share them;
//   - let in after the holder left its bracket: the in-call count of the
//     file is counted from the file, not from the old copy, so that it is
//     0 again once every program is out.
#include "procs/procs_fixture.h"

namespace procs_test {
namespace {

constexpr int32_t kIndexHeader = 18;

std::vector<uint8_t> index_header(const std::string &path) {
  std::vector<uint8_t> all = file_bytes(path);
  all.resize(kIndexHeader);
  return all;
}

class open_contention : public procs_base {
 protected:
  void SetUp() override { file_setlocktiming(0, 0, 0); }
  void TearDown() override {
    procs_base::TearDown();
    file_setlocktiming(10, 1000, 100);
  }
};

TEST_F(open_contention, LeavesTheIndexFileHeaderAlone) {
  create_with_item();
  static db_base *holder = nullptr;
  static std::vector<uint8_t> *after_holder = nullptr;
  std::vector<uint8_t> header;
  after_holder = &header;
  holder = open(kShared);
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(db_lockbase(holder, 1), 1);
  // While the opening waits, the holder fills the empty trees of ITEM
  // (new pages), then the opening gives up.
  const std::string ind = file("IND");
  static const std::string *ind_path = nullptr;
  ind_path = &ind;
  db_busyhandler([](int16_t) -> int16_t {
    for (int k = 0; k < 3; ++k) {
      item_row r = make_item(("held " + std::to_string(k)).c_str(), static_cast<int16_t>(k));
      EXPECT_EQ(db_insert(holder, ITEM, &r, nullptr), 1) << db_error(holder);
    }
    *after_holder = index_header(*ind_path);
    return DB_BUSY_GIVEUP;
  });
  EXPECT_EQ(try_open(kShared), nullptr);
  EXPECT_EQ(db_error(nullptr), DB_ELOCKBASE);
  db_busyhandler(nullptr);
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(index_header(ind), header);
  ASSERT_EQ(db_unlockbase(holder), 1);

  // A program that opens now allocates pages of its own beside the
  // holder's trees.
  db_base *next = open(kShared);
  ASSERT_NE(next, nullptr);
  table_def other(21, "OTHER");
  other.column("Text", DB_TEXT, 40);
  ASSERT_EQ(other.define(next), 1);
  close(next);
  close(holder);
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(records_of(b, ITEM), 3);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(open_contention, InCallCountIsZeroOnceEveryProgramIsOut) {
  create_with_item();
  const std::string dat = file("DAT");
  static db_base *holder = nullptr;
  db_base *first = open(kShared);
  ASSERT_NE(first, nullptr);
  holder = first;
  ASSERT_EQ(db_lockbase(holder, 0), 1);  // in_call 1 while the opening reads the header
  db_busyhandler([](int16_t) -> int16_t {
    if (holder != nullptr) {
      EXPECT_EQ(db_unlockbase(holder), 1);
    }
    holder = nullptr;
    return DB_BUSY_RETRY;
  });
  db_base *late = open(kShared);
  ASSERT_NE(late, nullptr);
  db_busyhandler(nullptr);
  ASSERT_NE(insert(late, "late"), 0);
  EXPECT_EQ(file_bytes(dat)[0] | file_bytes(dat)[1] << 8, 0);
  close(late);
  close(first);
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(db_error(b), 0) << "every program left its calls and closed";
}

}  // namespace
}  // namespace procs_test
