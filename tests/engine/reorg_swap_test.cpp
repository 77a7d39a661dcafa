// Tests of a reorganisation that fails, and of the renames that put the
// new files in place. Groups:
//   - each step of the swap failing in turn: before the data file's rename
//     the old base is back exactly as it was; after it the new base is in
//     place; either way the base opens, holds every record and is
//     consistent, and no temporary file is left
//   - memory running out at every allocation of a reorganisation, and
//     every write failing in turn: the reorganisation fails with the old
//     base untouched and the temporary files deleted, or succeeds
#include "engine/reorg_fixture.h"

namespace reorg_test {
namespace {

class reorg_swap_steps : public reorg_base {
 protected:
  void SetUp() override {
    create_with_item();
    db_base *b = open();
    names_ = fill(b, 30);
    // Some deleted, so that the rebuilt base differs from the old one.
    std::map<std::string, item_row> rows = items(b);
    for (int i = 0; i < 30; i += 5) {
      int16_t offending = 0;
      ASSERT_EQ(db_delete(b, ITEM, rows.at(names_[i]).Address, &offending), 1);
    }
    kept_ = items(b);
    close(b);
  }

  // The base opens, is consistent and holds the records it held before.
  void expect_every_record() {
    db_base *b = open_checked();
    ASSERT_NE(b, nullptr);
    const std::map<std::string, item_row> now = items(b);
    ASSERT_EQ(now.size(), kept_.size());
    for (const auto &[name, row] : kept_) {
      ASSERT_EQ(now.count(name), 1u) << name;
      EXPECT_EQ(+now.at(name).Qty, +row.Qty);
    }
    close(b);
  }

  std::vector<std::string> names_;
  std::map<std::string, item_row> kept_;
};

reorg_step g_failing;
bool fail_one(reorg_step step) { return step == g_failing; }

TEST_F(reorg_swap_steps, EachStepFailingLeavesAUsableBaseWithEveryRecord) {
  struct step_case {
    const char *what;
    reorg_step step;
    int16_t result;
    int16_t code;
  };
  const step_case cases[] = {
      {"setting the old index aside", reorg_step::set_aside_index, 0, DB_EINDCREATE},
      {"placing the new index", reorg_step::place_index, 0, DB_EINDCREATE},
      {"placing the new data file", reorg_step::place_data, 0, DB_EDATCREATE},
      {"deleting the old index", reorg_step::drop_old_index, 1, 0},
  };
  for (const step_case &k : cases) {
    SCOPED_TRACE(k.what);
    const dir_image before = image();
    g_failing = k.step;
    reorg_setfault(fail_one);
    EXPECT_EQ(reorg(), k.result);
    reorg_setfault(nullptr);
    EXPECT_EQ(+info_.error, k.code);
    EXPECT_EQ(db_error(nullptr), k.code);
    if (k.result == 0) {
      EXPECT_EQ(image(), before);  // the old base exactly as it was
    } else {
      // The new base is in place; the old index file waits aside, and the
      // next reorganisation replaces it and deletes it.
      EXPECT_EQ(names(image()), (std::vector<std::string>{"TEST.DAT", "TEST.IND", "TEST.IN~"}));
      EXPECT_EQ(image().at("TEST.IN~"), before.at("TEST.IND"));
      expect_every_record();
      ASSERT_EQ(reorg(), 1) << db_error(nullptr);
      EXPECT_EQ(names(image()), (std::vector<std::string>{"TEST.DAT", "TEST.IND"}));
    }
    expect_every_record();
  }
}

TEST_F(reorg_swap_steps, PlacingTheDataFileFailsWithoutAnOldIndex) {
  std::filesystem::remove(file("IND"));
  const dir_image before = image();
  g_failing = reorg_step::place_data;
  reorg_setfault(fail_one);
  EXPECT_EQ(reorg(), 0);
  reorg_setfault(nullptr);
  // The new index file does not stay beside the old data file.
  EXPECT_EQ(image(), before);
  ASSERT_EQ(reorg(), 1);
  expect_every_record();
}

TEST_F(reorg_swap_steps, MemoryRunningOutAnywhereLeavesTheOldBase) {
  const dir_image before = image();
  int failures = 0;
  // Every allocation of the catalog phases, then every fifth: the records
  // repeat the same allocations.
  for (int32_t n = 0;; n += n < 400 ? 1 : 5) {
    SCOPED_TRACE(n);
    mem_failafter(n);
    const int16_t result = reorg();
    mem_failafter(-1);
    if (result == 1) break;
    ++failures;
    EXPECT_EQ(+info_.error, db_error(nullptr));
    EXPECT_NE(+info_.error, 0);
    ASSERT_EQ(image(), before);
    ASSERT_LT(n, 100000) << "never succeeds";
  }
  EXPECT_GT(failures, 50);
  expect_every_record();
}

struct write_countdown {
  int32_t left;
};
int32_t fail_nth_write(file_op op, fhandle, int32_t, int32_t count, void *context) {
  auto *w = static_cast<write_countdown *>(context);
  if (op != file_op::write) return op == file_op::seek ? 0 : count;
  return w->left-- == 0 ? -1 : count;
}

TEST_F(reorg_swap_steps, AFailedWriteAnywhereLeavesTheOldBase) {
  dir_image before = image();
  int failures = 0;
  for (int32_t n = 0;; ++n) {
    SCOPED_TRACE(n);
    write_countdown w{n};
    file_setfault(fail_nth_write, &w);
    const int16_t result = reorg();
    file_setfault(nullptr, nullptr);
    if (w.left >= 0) {  // no write failed: the reorganisation went through
      EXPECT_EQ(result, 1) << db_error(nullptr);
      break;
    }
    if (result == 1) {
      // A write whose failure the engine may pass over (the data file's
      // pre-extension): the new base must still be whole. It is the old
      // base of the next round.
      expect_every_record();
      before = image();
      continue;
    }
    ++failures;
    EXPECT_NE(+info_.error, 0);
    ASSERT_EQ(image(), before);
    ASSERT_LT(n, 100000) << "never succeeds";
  }
  EXPECT_GT(failures, 20);
  expect_every_record();
}

}  // namespace
}  // namespace reorg_test
