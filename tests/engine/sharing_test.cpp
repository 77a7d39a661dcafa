// Tests of bases shared between handles and between programs. Groups:
//   - two handles in one process: a change makes the other reload at its
//     next outermost call; a reading call writes nothing, a changing call
//     raises the counter once
//   - two processes inserting at the same time, then one consistent base
//   - a program killed inside its bracket: the in-call count stays raised
//     and the next open warns with 31; its lock is gone
//   - an open that waits for the lock reads the base as it is once it
//     holds it
//   - a reload keeps the rights the login gave
//   - a shared data file with an exclusive index file
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "engine/base_fixture.h"

namespace bases_test {
namespace {

constexpr uint16_t kShared = DB_OPEN_SHARED | DB_OPEN_INDEXSHARED;

std::vector<uint8_t> header_bytes(const std::string &path) {
  std::vector<uint8_t> all = file_bytes(path);
  all.resize(1024);
  return all;
}
int16_t in_call(const std::vector<uint8_t> &h) { return static_cast<int16_t>(h[0] | h[1] << 8); }
int32_t counter(const std::vector<uint8_t> &h) {
  int32_t c = 0;
  std::memcpy(&c, h.data() + 8, 4);
  return c;
}

int16_t always_retry(int16_t) { return DB_BUSY_RETRY; }

void close_fd(int fd) { (void)::close(fd); }

// Kills the child with SIGKILL and reaps it, at the latest when the test
// leaves, so that a failed assertion never leaves it behind.
struct killer {
  pid_t pid;
  ~killer() { kill_now(); }
  void kill_now() {
    if (pid <= 0) return;
    EXPECT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    pid = 0;
  }
};

class sharing : public base_test {
 protected:
  void SetUp() override { file_setlocktiming(0, 0, 1); }
  void TearDown() override {
    base_test::TearDown();
    file_setlocktiming(10, 1000, 100);
  }

  // Runs CHILD in a new process; the child reports through its exit
  // status (0: as the parent expects). Nothing of the parent's bases is
  // used there: a child finds the handles it inherited closed.
  template <typename Child>
  static pid_t start(Child child) {
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    return pid;
  }
  static int finish(pid_t pid) {
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The child's own opening of TEST.
  db_base *child_open(uint16_t flags) {
    char name[] = "test";
    return db_open(name, path().c_str(), flags, 32, 4, nullptr, nullptr);
  }
};

TEST_F(sharing, TwoHandlesSeeEachOthersChanges) {
  create_with_item();
  db_base *a = open(kShared);
  db_base *b = open(kShared);
  ASSERT_NE(b, nullptr);
  const int32_t start = counter(header_bytes(file("DAT")));

  ASSERT_NE(insert(a, "from a"), 0);
  EXPECT_EQ(counter(header_bytes(file("DAT"))), start + 1);
  EXPECT_EQ(recs(b, ITEM), 0);  // the catalog calls take no bracket

  // B's first reading call reloads and writes nothing.
  const std::vector<uint8_t> before = header_bytes(file("DAT"));
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(b, &info), 1);
  EXPECT_EQ(recs(b, ITEM), 1);
  EXPECT_EQ(cat_index(b, ITEM, IX_NAME)->NumKeys, 1);
  EXPECT_EQ(header_bytes(file("DAT")), before);

  // B's changing call: the counter rises by one, and A follows.
  ASSERT_NE(insert(b, "from b"), 0);
  EXPECT_EQ(counter(header_bytes(file("DAT"))), start + 2);
  EXPECT_EQ(db_lockbase(a, 0), 1);
  EXPECT_EQ(recs(a, ITEM), 2);
  EXPECT_EQ(db_unlockbase(a), 1);
  EXPECT_EQ(insert(a, "FROM B"), 0);
  EXPECT_EQ(db_error(a), DB_EUNIQUE);

  // A table A defines stays unknown to B until B opens the base again.
  table_def extra(21, "EXTRA");
  ASSERT_EQ(extra.define(a), 1);
  ASSERT_EQ(db_baseinfo(b, &info), 1);
  EXPECT_EQ(recs(b, SYS_TABLE), 22);
  tableinfo t{};
  EXPECT_EQ(db_tableinfo(b, 21, &t), -1);
  close(b);
  b = open(kShared);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(db_tableinfo(b, 21, &t), 21);
  close(a);
  close(b);
  b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(base_check(b), "");
}

// A delete that drops an index's root keeps the page until the stored
// descriptor names the new root; before the call returns it is released,
// so the other handle's check finds no page unaccounted for.
TEST_F(sharing, RootDroppedByADeleteIsReleasedBeforeTheCallReturns) {
  create_with_item();
  db_base *a = open(kShared);
  db_base *b = open(kShared);
  ASSERT_NE(b, nullptr);
  std::vector<int32_t> addresses;
  for (int i = 0; i < 200; ++i) {
    const int32_t address = insert(a, ("name " + std::to_string(1000 + i)).c_str());
    ASSERT_NE(address, 0);
    addresses.push_back(address);
  }
  const int32_t used = a->indexfile->header.used_pages;
  int16_t rule = 0;
  for (int32_t address : addresses) ASSERT_EQ(db_delete(a, ITEM, address, &rule), 1) << db_error(a);
  EXPECT_LT(a->indexfile->header.used_pages, used);
  EXPECT_EQ(a->indexfile->retired, 0);
  ASSERT_EQ(db_lockbase(b, 0), 1);
  EXPECT_EQ(base_check(b), "");
  EXPECT_EQ(db_unlockbase(b), 1);
  close(a);
  close(b);
}

TEST_F(sharing, TwoProcessesInsertAtTheSameTime) {
  create_with_item();
  constexpr int kEach = 40;
  db_busyhandler(always_retry);
  db_base *mine = open(kShared);
  ASSERT_NE(mine, nullptr);
  const pid_t kid = start([&] {
    db_base *b = child_open(kShared);
    if (b == nullptr) return 1;
    for (int k = 0; k < kEach; ++k)
      if (insert(b, ("child" + std::to_string(k)).c_str(), 2) == 0) return 2;
    return db_close(b) == 1 ? 0 : 3;
  });
  for (int k = 0; k < kEach; ++k)
    ASSERT_NE(insert(mine, ("parent" + std::to_string(k)).c_str(), 1), 0) << db_error(mine);
  EXPECT_EQ(finish(kid), 0);
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(mine, &info), 1);
  EXPECT_EQ(recs(mine, ITEM), 2 * kEach);
  close(mine);

  db_base *b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(db_error(b), 0);
  EXPECT_EQ(recs(b, ITEM), 2 * kEach);
  EXPECT_EQ(cat_index(b, ITEM, IX_GRP)->NumKeys, 2 * kEach);
  EXPECT_EQ(base_check(b), "");
}

TEST_F(sharing, ProgramKilledInsideItsBracket) {
  create_with_item();
  db_base *mine = open(kShared);
  ASSERT_NE(mine, nullptr);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t kid = start([&] {
    close_fd(ready[0]);
    db_base *b = child_open(kShared);
    if (b == nullptr || db_lockbase(b, 1) != 1) return 1;
    (void)!write(ready[1], "r", 1);
    for (;;) pause();  // killed while it holds the bracket
  });
  killer guard{kid};
  close_fd(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close_fd(ready[0]);
  EXPECT_EQ(in_call(header_bytes(file("DAT"))), 1);

  // Its lock is another program's: without a handler the call fails, and
  // a handler that gives up fails it with 39.
  EXPECT_EQ(insert(mine, "blocked"), 0);
  EXPECT_EQ(db_error(mine), DB_ELOCKBASE);
  db_busyhandler([](int16_t) -> int16_t { return DB_BUSY_GIVEUP; });
  baseinfo info{};
  EXPECT_EQ(db_baseinfo(mine, &info), 0);
  EXPECT_EQ(db_error(mine), DB_ELOCKBASE);
  db_busyhandler(nullptr);

  guard.kill_now();
  // The next open warns; the system released the dead program's lock, its
  // count stays raised.
  db_base *next = open(kShared);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(db_error(next), DB_WINUSE);
  EXPECT_EQ(in_call(header_bytes(file("DAT"))), 1);
  ASSERT_NE(insert(next, "after"), 0) << db_error(next);
  EXPECT_EQ(in_call(header_bytes(file("DAT"))), 1);
  close(next);
  db_base *again = open(kShared);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(db_error(again), DB_WINUSE);
  EXPECT_EQ(recs(again, ITEM), 1);
}

TEST_F(sharing, OpenThatWaitedForTheLockReadsTheBaseAfresh) {
  create_with_item();
  // While the opening waits for the lock, the holder defines a table: the
  // headers and pages the opening read before it got in are old by then.
  static db_base *holder = nullptr;
  holder = open(kShared);
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(db_lockbase(holder, 1), 1);
  db_busyhandler([](int16_t) -> int16_t {
    if (holder != nullptr) {
      table_def extra(21, "EXTRA");
      extra.column("Text", DB_TEXT, 200);
      EXPECT_EQ(extra.define(holder), 1);
      EXPECT_EQ(db_unlockbase(holder), 1);
      holder = nullptr;
    }
    return DB_BUSY_RETRY;
  });
  db_base *late = open(kShared);
  ASSERT_NE(late, nullptr) << db_error(nullptr);
  EXPECT_EQ(holder, nullptr);
  tableinfo t{};
  EXPECT_EQ(db_tableinfo(late, 21, &t), 21);
  EXPECT_EQ(t.size, 204);
  EXPECT_EQ(base_check(late), "");
}

TEST_F(sharing, ReloadKeepsTheRightsOfTheLogin) {
  create_with_users({{"reader", "pw", DB_USER_READONLY}, {"admin", "pw"}});
  db_base *admin = open(kShared, "admin", "pw");
  db_base *reader = open(kShared, "reader", "pw");
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(insert(admin, "by admin"), 0);
  // The reader's next call reloads the table descriptors it was given.
  EXPECT_EQ(insert(reader, "by reader"), 0);
  EXPECT_EQ(db_error(reader), DB_ENOTALLOWED);
  EXPECT_EQ(recs(reader, ITEM), 1);
  EXPECT_EQ(db_tablerights(reader, ITEM), DB_RIGHT_READ);
}

TEST_F(sharing, SharedDataFileWithAnExclusiveIndexFile) {
  create_with_item();
  db_base *a = open(DB_OPEN_SHARED);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(try_open(kShared), nullptr);
  EXPECT_EQ(db_error(nullptr), DB_EINDOPEN);
  ASSERT_NE(insert(a, "one"), 0);
  EXPECT_NE(cat_index(a, ITEM, IX_NAME)->Flags & DB_INX_DIRTY, 0);  // written at close
  close(a);
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(base_check(b), "");
}

}  // namespace
}  // namespace bases_test
