// Tests of the files a reorganisation names, and of the bases it refuses.
// Groups:
//   - the temporary base takes the first ~TMPnnnn whose data file does not
//     exist, spelt as db_create will create it (upper case), and leaves
//     the existing ones alone
//   - a base open in another program, or missing, is refused at once and
//     nothing in the directory changes
//   - a base whose index file is lost is rebuilt from its data file
#include <fstream>

#include "engine/reorg_fixture.h"

namespace reorg_test {
namespace {

class reorg_names : public reorg_base {
 protected:
  // The directory as the hook found it before the first rename.
  static dir_image *seen_;
  static std::string seen_path_;
  static bool look(reorg_step step) {
    if (step == reorg_step::set_aside_index && seen_ != nullptr) {
      seen_->clear();
      for (const auto &e : std::filesystem::directory_iterator(seen_path_))
        (*seen_)[e.path().filename().string()] = {};
    }
    return false;
  }
};
dir_image *reorg_names::seen_ = nullptr;
std::string reorg_names::seen_path_;

TEST_F(reorg_names, TheTemporaryBaseTakesTheFirstFreeNumberInUpperCase) {
  struct name_case {
    std::vector<std::string> taken;  // data files already in the directory
    const char *chosen;
  };
  const name_case cases[] = {
      {{"~TMP0000"}, "~TMP0001"},
      {{"~TMP0001"}, "~TMP0000"},
      // ~TMP000A is the 11th name as db_create spells it; a lower-case
      // ~TMP000b is not the file it would make for the 12th.
      {{"~TMP0000", "~TMP0001", "~TMP0002", "~TMP0003", "~TMP0004", "~TMP0005", "~TMP0006",
        "~TMP0007", "~TMP0008", "~TMP0009", "~TMP000A", "~TMP000b"},
       "~TMP000B"},
  };
  for (const name_case &k : cases) {
    SCOPED_TRACE(k.chosen);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    create_with_item();
    db_base *b = open();
    fill(b, 3);
    close(b);
    for (const std::string &taken : k.taken)
      std::ofstream(dir_.file(taken + ".DAT")) << "someone else's " << taken;
    const dir_image before = image();

    dir_image seen;
    seen_ = &seen;
    seen_path_ = dir_.path();
    reorg_setfault(look);
    ASSERT_EQ(reorg(), 1) << db_error(nullptr);
    reorg_setfault(nullptr);
    seen_ = nullptr;
    EXPECT_EQ(seen.count(std::string(k.chosen) + ".DAT"), 1u);
    EXPECT_EQ(seen.count(std::string(k.chosen) + ".IND"), 1u);

    // The taken files are as they were, and the temporary ones are gone.
    const dir_image after = image();
    for (const auto &[name, bytes] : before) {
      if (name.rfind("TEST.", 0) == 0) continue;
      SCOPED_TRACE(name);
      ASSERT_EQ(after.count(name), 1u);
      EXPECT_EQ(after.at(name), bytes);
    }
    EXPECT_EQ(after.size(), before.size());
    b = open_checked();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(items(b).size(), 3u);
    close(b);
  }
}

TEST_F(reorg_names, ABaseOpenElsewhereIsRefusedAndNothingChanges) {
  create_with_item();
  db_base *b = open();
  fill(b, 3);
  close(b);
  // Exclusive, shared with region locks, read-only: every opening holds
  // the data file against an exclusive open.
  for (uint16_t flags : {0x0000, 0x0101, 0x0408}) {
    SCOPED_TRACE(flags);
    db_base *other = open(flags);
    ASSERT_NE(other, nullptr);
    const dir_image before = image();  // as the other opening left it
    EXPECT_EQ(reorg(), 0);
    EXPECT_EQ(db_error(nullptr), DB_EDATOPEN);
    EXPECT_EQ(+info_.error, DB_EDATOPEN);
    EXPECT_EQ(image(), before);  // no temporary base was made, nothing written
    close(other);
  }
}

TEST_F(reorg_names, AMissingBaseIsRefused) {
  char name[] = "nothere";
  reorginfo info{};
  info.copied = 99;
  EXPECT_EQ(db_reorg(name, path().c_str(), 32, 0, &info), 0);
  EXPECT_EQ(db_error(nullptr), DB_EDATOPEN);
  EXPECT_EQ(+info.error, DB_EDATOPEN);
  EXPECT_EQ(+info.copied, 0);
  EXPECT_TRUE(image().empty());
  EXPECT_STREQ(name, "NOTHERE");                                 // named as db_open names it
  EXPECT_EQ(db_reorg(name, path().c_str(), 32, 0, nullptr), 0);  // no figures wanted
}

TEST_F(reorg_names, ABaseWhoseIndexFileIsLostIsRebuilt) {
  create_with_item();
  db_base *b = open();
  fill(b, 20);
  close(b);
  std::filesystem::remove(file("IND"));

  ASSERT_EQ(reorg(), 1) << db_error(nullptr);
  EXPECT_EQ(names(image()), (std::vector<std::string>{"TEST.DAT", "TEST.IND"}));
  b = open_checked();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(items(b).size(), 20u);
}

}  // namespace
}  // namespace reorg_test
