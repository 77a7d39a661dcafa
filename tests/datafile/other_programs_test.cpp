// The data file against other programs: real child processes.
//
// Groups:
//   KilledWriter - a program with the file open exclusively is killed
//                  (SIGKILL) after its inserts returned. Its header copy
//                  never reached the file, so records lie beyond the stored
//                  next_rec; every later opening must read them and no
//                  insert may take their place.
//   RacingCreate - another program keeps opening the file while it is
//                  created: a create that fails has not truncated it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "datafile_fixture.h"

namespace {

// ---- KilledWriter ---------------------------------------------------------

// What the killed program wrote: record I of table 10 + I % 5 holds
// child_bytes(I). Record 3 was moved by a rewrite (a move writes the header)
// and then holds child_bytes(100).
constexpr int kChildRecords = 60;
constexpr int kMovedRecord = 3;
int32_t child_length(int i) { return 40 + (i * 37) % 260; }
std::vector<uint8_t> child_bytes(int i) {
  return pattern(child_length(i), static_cast<uint8_t>(i));
}
int16_t child_table(int i) { return static_cast<int16_t>(10 + i % 5); }

// Runs in the child: opens PATH exclusively, writes the records (the 8 KiB
// file grows once on the way, which writes the header), moves one, writes
// more, then sends the addresses through FD and waits to be killed.
[[noreturn]] void write_and_wait(const std::string &path, int fd) {
  db_datafile *df = dat_open(path.c_str(), 0);
  if (df == nullptr) _exit(2);
  dbadr addresses[kChildRecords];
  for (int i = 0; i < kChildRecords; ++i) {
    std::vector<uint8_t> bytes = child_bytes(i);
    // Every third record goes through the scrambler.
    addresses[i] = dat_newrec(df, child_table(i), child_length(i), bytes.data(), i % 3 == 0);
    if (addresses[i] == 0) _exit(3);
    if (i == 40) {
      std::vector<uint8_t> moved = pattern(child_length(100) + 300, 100);
      if (!dat_rewrite(df, child_table(kMovedRecord), static_cast<int32_t>(moved.size()),
                       moved.data(), 0, addresses[kMovedRecord]))
        _exit(4);
    }
  }
  if (write(fd, addresses, sizeof addresses) != static_cast<ssize_t>(sizeof addresses)) _exit(5);
  for (;;) pause();
}

class KilledWriter : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("K.DAT");
    db_datafile *df = dat_create(path_.c_str(), 0, 8);
    ASSERT_NE(df, nullptr);
    ASSERT_EQ(dat_close(df), 1);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t kid = fork();
    if (kid == 0) write_and_wait(path_, ready[1]);
    close(ready[1]);
    ssize_t got = read(ready[0], addresses_, sizeof addresses_);
    close(ready[0]);
    kill(kid, SIGKILL);
    int status = 0;
    waitpid(kid, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof addresses_)) << "child status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    killed_ = file_bytes(path_);
    // The situation to recover from: the stored header lags behind.
    const int32_t stored_next = le32(killed_, 16);
    const dbadr last = addresses_[kChildRecords - 1];
    ASSERT_LT(stored_next, last);
    ASSERT_GT(stored_next, 1024) << "the growth and the move wrote the header";
    ASSERT_EQ(le16(killed_, 74), 1) << "open_count of the killed opening";
    end_ = last + slot_at(killed_, last).length + slot_at(killed_, last).slack + 24;
  }

  // The file exactly as the kill left it.
  void restore() {
    put_bytes(path_, 0, killed_.data(), killed_.size());
    std::filesystem::resize_file(path_, killed_.size());
  }

  // Every record the killed program wrote reads back as it was written.
  void expect_child_records(db_datafile *df) {
    for (int i = 0; i < kChildRecords; ++i) {
      SCOPED_TRACE(i);
      std::vector<uint8_t> want =
          i == kMovedRecord ? pattern(child_length(100) + 300, 100) : child_bytes(i);
      std::vector<uint8_t> buf(want.size() + 8, 0xEE);
      int16_t table = -1;
      err_clear();
      int32_t length = dat_readrec(df, addresses_[i], buf.data(), static_cast<int32_t>(buf.size()),
                                   &table, nullptr, nullptr, nullptr, nullptr);
      EXPECT_EQ(err_get(), 0);
      ASSERT_EQ(length, static_cast<int32_t>(want.size()));
      buf.resize(want.size());
      EXPECT_EQ(buf, want);
      EXPECT_EQ(table, child_table(i));
    }
  }

  scratch_dir dir_;
  std::string path_;
  dbadr addresses_[kChildRecords] = {};
  std::vector<uint8_t> killed_;
  int32_t end_ = 0;  // end of the killed program's last allocation
};

TEST_F(KilledWriter, NextOpeningsReadTheRecordsAndAllocateBeyondThem) {
  struct mode_case {
    const char *name;
    uint16_t flags;
    bool writes;
  };
  const mode_case modes[] = {
      {"exclusive", 0, true},
      {"shared", DAT_OPEN_SHARED, true},
      {"shared without locks", DAT_OPEN_NOLOCK, true},
      {"read-only", DAT_OPEN_READONLY, false},
      {"read-only shared", DAT_OPEN_READONLY | DAT_OPEN_SHARED, false},
  };
  for (const mode_case &mode : modes) {
    SCOPED_TRACE(mode.name);
    restore();
    err_clear();
    open_datafile df(dat_open(path_.c_str(), mode.flags));
    ASSERT_NE(df.df, nullptr);
    EXPECT_EQ(err_get(), DB_WINUSE) << "the unclean end is reported as in use";
    EXPECT_EQ(df->header.next_rec, end_);
    expect_child_records(df);
    int32_t count = 0;
    EXPECT_EQ(dat_check(df, &count), 1);
    EXPECT_EQ(count, kChildRecords + 1);  // and the moved copy
    if (!mode.writes) {
      ASSERT_EQ(df.close(), 1);
      EXPECT_EQ(file_bytes(path_), killed_);
      continue;
    }
    std::vector<uint8_t> fresh = pattern(77, 200);
    err_clear();
    EXPECT_EQ(dat_newrec(df, 30, 77, fresh.data(), 0), end_);
    expect_child_records(df);
    ASSERT_EQ(df.close(), 1);

    // The next opening, in any mode, keeps the records and the new one.
    open_datafile again(dat_open(path_.c_str(), 0));
    ASSERT_NE(again.df, nullptr);
    expect_child_records(again);
    EXPECT_EQ(dat_check(again, &count), 1);
    EXPECT_EQ(count, kChildRecords + 2);
    EXPECT_EQ(dat_newrec(again, 30, 77, fresh.data(), 0), end_ + 104);
  }
}

// The walk stops at the zeros written in advance: a clean file, and a file
// whose unclosed opening wrote nothing beyond the stored next_rec, keep it.
TEST_F(KilledWriter, WalkStopsAtTheZerosAndAtUnsoundSlots) {
  struct walk_case {
    const char *name;
    int32_t stored_next;  // written to the header before the open
    int32_t damage_at;    // offset whose 4 bytes become DAMAGE, or 0
    int32_t damage;
    int32_t expected_next;
  };
  const int32_t last = addresses_[kChildRecords - 1];
  const walk_case cases[] = {
      {"from the stored next_rec", le32(killed_, 16), 0, 0, end_},
      {"already at the end", end_, 0, 0, end_},
      // A slot whose length is negative ends the walk before it.
      {"negative length", le32(killed_, 16), last + 4 + 4, -5, last},
      // A slot whose allocation would not be a multiple of the unit.
      {"odd size", le32(killed_, 16), last + 4 + 8, 3, last},
      // A slot of whole units that runs past the end of the file.
      {"past the end", le32(killed_, 16), last + 4 + 4, slot_at(killed_, last).length + (1 << 20),
       last},
  };
  for (const walk_case &c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    int32_t v = c.stored_next;
    put_bytes(path_, 16, &v, 4);
    if (c.damage_at != 0) put_bytes(path_, c.damage_at, &c.damage, 4);
    open_datafile df(dat_open(path_.c_str(), DAT_OPEN_READONLY));
    ASSERT_NE(df.df, nullptr);
    EXPECT_EQ(df->header.next_rec, c.expected_next);
  }

  // A cleanly closed file is not walked: next_rec stays where it is stored,
  // even with a sound slot behind it.
  restore();
  put16(path_, 74, 0);
  err_clear();
  open_datafile df(dat_open(path_.c_str(), DAT_OPEN_READONLY));
  ASSERT_NE(df.df, nullptr);
  EXPECT_EQ(err_get(), 0);
  EXPECT_EQ(df->header.next_rec, le32(killed_, 16));
}

// ---- RacingCreate ---------------------------------------------------------

// Another program opens and closes the file in a loop while this one
// creates it again and again. A create may fail (the file was open
// elsewhere at that moment), but then with 28 and the old contents intact;
// there must be no moment in which the new, empty file belongs to nobody.
TEST(RacingCreate, FailedCreateLeavesTheFileUntouched) {
  scratch_dir dir;
  const std::string path = dir.file("R.DAT");
  const std::vector<uint8_t> old_contents(3000, 0x5A);
  auto put_old = [&] {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(old_contents.data()),
              static_cast<std::streamsize>(old_contents.size()));
  };
  put_old();

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t racer = fork();
  if (racer == 0) {
    (void)!write(ready[1], "r", 1);
    for (;;) {
      fhandle h = file_open(path.c_str(), FILE_READ | FILE_SHARED);
      if (h >= 0) (void)file_close(h);
    }
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  int created = 0, refused = 0;
  for (int round = 0; round < 3000 && !HasFailure(); ++round) {
    err_clear();
    db_datafile *df = dat_create(path.c_str(), 0, 1);
    if (df == nullptr) {
      refused++;
      EXPECT_EQ(err_get(), DB_EDATCREATE) << "round " << round;
      EXPECT_TRUE(file_bytes(path) == old_contents)
          << "round " << round << ": " << file_bytes(path).size() << " bytes left";
    } else {
      created++;
      EXPECT_EQ(dat_close(df), 1);
      EXPECT_EQ(file_bytes(path).size(), 1024u);
    }
    put_old();
  }
  kill(racer, SIGKILL);
  waitpid(racer, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_GT(created, 0);
  RecordProperty("refused", refused);
}

}  // namespace
