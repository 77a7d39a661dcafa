// Tests of the two locking disciplines between two programs (fork) on one
// shared base.
//
// Groups:
//  - ChangeProcesses.Pessimistic: the other program reads with the lock
//    flag and updates; meanwhile this program's lock, locked read and
//    version-checked update are refused (49, 49, 48); after its update
//    released the lock, this program sees the change and updates in turn.
//  - ChangeProcesses.Optimistic: both programs read the same version; the
//    first update with it wins, the second fails with 59 and succeeds
//    after reading the new version.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/base_fixture.h"

namespace {

using namespace bases_test;

constexpr uint16_t kShared = DB_OPEN_SHARED | DB_OPEN_INDEXSHARED;

// One byte from FD within ten seconds; 0 on a timeout or a closed pipe.
char receive(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 10000) != 1) return 0;
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : 0;
}
void send(int fd, char c) { (void)!write(fd, &c, 1); }

class change_processes : public base_test {
 protected:
  void SetUp() override {
    create_with_item();
    db_base *b = open();
    ASSERT_NE(b, nullptr);
    anna_ = insert(b, "Anna", 1);
    ASSERT_NE(anna_, 0);
    close(b);
  }

  // Runs BODY in a child program with its own opening of the base; BODY
  // talks through (from parent, to parent) and answers whether all went as
  // expected, which becomes the child's exit status.
  pid_t spawn(const std::function<bool(db_base *, int, int)> &body) {
    EXPECT_EQ(pipe(down_), 0);
    EXPECT_EQ(pipe(up_), 0);
    const pid_t kid = fork();
    if (kid == 0) {
      close_fd(down_[1]);
      close_fd(up_[0]);
      char name[] = "test";
      const std::string where = path();
      db_base *b = db_open(name, where.c_str(), kShared, 32, 4, nullptr, nullptr);
      bool ok = b != nullptr && body(b, down_[0], up_[1]);
      if (b != nullptr && db_close(b) != 1) ok = false;
      _exit(ok ? 0 : 1);
    }
    close_fd(down_[0]);
    close_fd(up_[1]);
    return kid;
  }
  // The child's verdict.
  static bool finished_well(pid_t kid) {
    int status = 0;
    if (waitpid(kid, &status, 0) != kid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  void TearDown() override {
    close_fd(down_[1]);
    close_fd(up_[0]);
    base_test::TearDown();
  }
  static void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  int to_child() const { return down_[1]; }
  int from_child() const { return up_[0]; }

  int32_t anna_ = 0;

 private:
  int down_[2] = {-1, -1}, up_[2] = {-1, -1};
};

using ChangeProcesses = change_processes;

TEST_F(ChangeProcesses, Pessimistic) {
  const int32_t anna = anna_;
  const pid_t kid = spawn([anna](db_base *b, int in, int out) {
    item_row r{};
    if (db_read(b, ITEM, &r, nullptr, anna, 1) != 1) return false;  // reserved
    send(out, 'L');
    if (receive(in) != 'G') return false;
    r.Grp = 42;
    const bool ok = db_update(b, ITEM, &r, nullptr) == 1 && db_error(b) == 0;
    send(out, 'U');
    return ok;
  });
  ASSERT_GT(kid, 0);
  db_base *b = open(kShared);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(receive(from_child()), 'L');

  EXPECT_EQ(db_lockrec(b, anna_), 0);
  EXPECT_EQ(db_error(b), DB_ELOCKREC);
  item_row r{};
  EXPECT_EQ(db_read(b, ITEM, &r, nullptr, anna_, 1), 0);
  EXPECT_EQ(db_error(b), DB_ELOCKREC);
  int32_t version = 0;
  ASSERT_EQ(db_readver(b, ITEM, &r, nullptr, anna_, &version), 1);
  r.Grp = 7;
  EXPECT_EQ(db_updatever(b, ITEM, &r, version, nullptr, nullptr), 0);
  EXPECT_EQ(db_error(b), DB_EVERLOCKED);

  send(to_child(), 'G');
  ASSERT_EQ(receive(from_child()), 'U');
  EXPECT_TRUE(finished_well(kid));

  // The reservation is gone and the change is visible.
  ASSERT_EQ(db_lockrec(b, anna_), 1) << db_error(b);
  ASSERT_EQ(db_read(b, ITEM, &r, nullptr, anna_, 0), 1);
  EXPECT_EQ(r.Grp, 42);
  r.Grp = 43;
  EXPECT_EQ(db_update(b, ITEM, &r, nullptr), 1);
  EXPECT_EQ(db_error(b), 0);  // its own lock was released
  ASSERT_EQ(db_lockbase(b, 0), 1);
  EXPECT_EQ(base_check(b), "");
  EXPECT_EQ(db_unlockbase(b), 1);
}

TEST_F(ChangeProcesses, Optimistic) {
  db_base *b = open(kShared);
  ASSERT_NE(b, nullptr);
  item_row mine{};
  int32_t version = 0;
  ASSERT_EQ(db_readver(b, ITEM, &mine, nullptr, anna_, &version), 1);

  const int32_t anna = anna_;
  const pid_t kid = spawn([anna, version](db_base *c, int, int out) {
    item_row r{};
    int32_t v = 0;
    if (db_readver(c, ITEM, &r, nullptr, anna, &v) != 1 || v != version) return false;
    r.Grp = 50;
    const bool ok = db_updatever(c, ITEM, &r, v, nullptr, nullptr) == 1;
    send(out, 'U');
    return ok;
  });
  ASSERT_GT(kid, 0);
  ASSERT_EQ(receive(from_child()), 'U');
  EXPECT_TRUE(finished_well(kid));

  mine.Grp = 60;
  EXPECT_EQ(db_updatever(b, ITEM, &mine, version, nullptr, nullptr), 0);
  EXPECT_EQ(db_error(b), DB_ECHANGED);
  int32_t fresh = 0;
  ASSERT_EQ(db_readver(b, ITEM, &mine, nullptr, anna_, &fresh), 1);
  EXPECT_EQ(mine.Grp, 50);
  EXPECT_EQ(fresh, version + 1);
  mine.Grp = 60;
  int32_t after = 0;
  EXPECT_EQ(db_updatever(b, ITEM, &mine, fresh, &after, nullptr), 1) << db_error(b);
  EXPECT_EQ(after, fresh + 1);
  ASSERT_EQ(db_lockbase(b, 0), 1);
  EXPECT_EQ(base_check(b), "");
  EXPECT_EQ(db_unlockbase(b), 1);
}

}  // namespace
