// Record locks: db_lockrec, db_unlockrec and the lock flag of db_read.
//
//   LockExclusive  - an exclusive or read-only opening takes no locks: every
//                    call succeeds for any address
//   LockTwoHandles - two shared openings in one process: a held record is
//                    refused to both (locks do not nest), released once,
//                    unlock of a record not held (50), the read lock, the
//                    version-checked rewrite of a held record (48)
//   LockHeader     - an address below the first record is refused, so no
//                    program can hold the base's own lock between calls
//   LockProcesses  - two programs (fork): the record a child holds is
//                    refused to the parent until the child releases it or
//                    dies
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/file_io.h"
#include "read_fixture.h"
#include "records/records.h"

namespace {

// Shared with region locking, both files.
constexpr uint16_t kShared = 0x0101;

class lock_test : public person_base {
 protected:
  void SetUp() override {
    person_base::SetUp();
    // A refused lock answers at once (a base lock is still waited for,
    // briefly, by the bracket).
    file_setlocktiming(1, 10, 0);
    db_base *b = open();
    ASSERT_NE(b, nullptr);
    anna_ = insert(b, "Anna", 1960);
    bert_ = insert(b, "Bert", 1970);
    close(b);
  }
  void TearDown() override {
    person_base::TearDown();
    file_setlocktiming(10, 1000, 100);
  }

  int32_t anna_ = 0, bert_ = 0;
};

using LockExclusive = lock_test;
using LockTwoHandles = lock_test;
using LockHeader = lock_test;
using LockProcesses = lock_test;

TEST_F(LockExclusive, EveryAddressSucceedsWithoutALock) {
  for (uint16_t flags : {uint16_t{0}, uint16_t{0x0400}, uint16_t{0x0500}}) {
    SCOPED_TRACE(flags);
    db_base *b = open(flags);
    ASSERT_NE(b, nullptr);
    for (int32_t a : {0, 1, 1023, anna_, anna_ + 1, 0x7FFFFFFF, -5}) {
      EXPECT_EQ(db_lockrec(b, a), 1) << a;
      EXPECT_EQ(db_lockrec(b, a), 1) << a;  // no lock, so nothing to refuse
      EXPECT_EQ(db_error(b), 0);
      EXPECT_EQ(db_unlockrec(b, a), 1) << a;
      EXPECT_EQ(db_unlockrec(b, a), 1) << a;
      EXPECT_EQ(db_error(b), 0);
    }
    person_row r{};
    EXPECT_EQ(db_read(b, PERSON, &r, nullptr, anna_, 1), 1);
    EXPECT_EQ(db_read(b, PERSON, &r, nullptr, anna_, 1), 1);
    close(b);
  }
}

TEST_F(LockTwoHandles, AHeldRecordIsRefusedUntilReleased) {
  db_base *a = open(kShared);
  db_base *b = open(kShared);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  struct step {
    db_base *base;
    bool lock;  // else unlock
    int32_t dbadr;
    int16_t result, code;
  };
  const int32_t anna = anna_, bert = bert_;
  const step steps[] = {
      {a, true, anna, 1, 0},
      {a, true, anna, 0, DB_ELOCKREC},  // locks do not nest
      {b, true, anna, 0, DB_ELOCKREC},
      {b, false, anna, 0, DB_EUNLOCKREC},  // not b's lock
      {b, true, bert, 1, 0},               // another record is free
      {a, false, anna, 1, 0},              // one release frees it
      {a, false, anna, 0, DB_EUNLOCKREC},
      {b, true, anna, 1, 0},
      {a, true, bert, 0, DB_ELOCKREC},
      {b, false, anna, 1, 0},
      {b, false, bert, 1, 0},
      {a, true, bert, 1, 0},
      {a, false, bert, 1, 0},
  };
  int n = 0;
  for (const step &s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    EXPECT_EQ(s.lock ? db_lockrec(s.base, s.dbadr) : db_unlockrec(s.base, s.dbadr), s.result);
    EXPECT_EQ(db_error(s.base), s.code);
  }
}

TEST_F(LockTwoHandles, ReadWithTheLockFlagHoldsTheRecord) {
  db_base *a = open(kShared);
  db_base *b = open(kShared);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  person_row r{};
  db_cursor *c = db_opencursor(a);
  ASSERT_EQ(db_setcursor(a, PERSON, PX_NAME, 1, c), 1);
  ASSERT_EQ(db_read(a, PERSON, &r, c, 0, 1), 1);  // Anna, through the cursor
  EXPECT_EQ(r.Address, anna_);
  EXPECT_EQ(db_read(b, PERSON, &r, nullptr, anna_, 1), 0);
  EXPECT_EQ(db_error(b), DB_ELOCKREC);
  // Reading without the flag is not stopped by a lock.
  EXPECT_EQ(db_read(b, PERSON, &r, nullptr, anna_, 0), 1);
  int32_t version = 0;
  EXPECT_EQ(db_readver(b, PERSON, &r, nullptr, anna_, &version), 1);
  // The holder's own second read with the flag is refused too.
  EXPECT_EQ(db_read(a, PERSON, &r, nullptr, anna_, 1), 0);
  EXPECT_EQ(db_error(a), DB_ELOCKREC);
  // A version-checked rewrite is refused while any handle holds the
  // record, the holder included, and changes nothing.
  int16_t offending = 0;
  r.Year = 1999;
  for (db_base *x : {a, b}) {
    EXPECT_EQ(db_updatever(x, PERSON, &r, version, nullptr, &offending), 0);
    EXPECT_EQ(db_error(x), DB_EVERLOCKED);
  }
  EXPECT_EQ(rec_islocked(b, bert_), 0);
  ASSERT_EQ(db_unlockrec(a, anna_), 1);
  int32_t now = 0;
  ASSERT_EQ(db_readver(b, PERSON, &r, nullptr, anna_, &now), 1);
  EXPECT_EQ(now, version);
  EXPECT_EQ(r.Year, 1960);
  r.Year = 1999;
  EXPECT_EQ(db_updatever(b, PERSON, &r, version, &now, &offending), 1);
  EXPECT_EQ(now, version + 1);
  EXPECT_EQ(db_read(b, PERSON, &r, nullptr, anna_, 1), 1);
  EXPECT_EQ(db_unlockrec(b, anna_), 1);
}

// A read-only shared opening takes no locks, so it neither holds nor sees
// them.
TEST_F(LockTwoHandles, AReadOnlyOpeningTakesNoLocks) {
  db_base *a = open(kShared);
  db_base *ro = open(0x0509);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(ro, nullptr);
  ASSERT_EQ(db_lockrec(a, anna_), 1);
  EXPECT_EQ(db_lockrec(ro, anna_), 1);
  EXPECT_EQ(db_unlockrec(ro, bert_), 1);
  person_row r{};
  EXPECT_EQ(db_read(ro, PERSON, &r, nullptr, anna_, 1), 1);
  EXPECT_EQ(db_unlockrec(a, anna_), 1);
}

// In a base shared without region locking the bracket takes no lock, so a
// record lock at address 0 or 1 would sit on the base lock of the programs
// that share it with locking, between calls, until released.
TEST_F(LockHeader, AnAddressBelowTheFirstRecordIsRefused) {
  db_base *nolock = open(0x0201);
  db_base *locking = open(kShared);
  ASSERT_NE(nolock, nullptr);
  ASSERT_NE(locking, nullptr);
  for (int32_t a : {0, 1, 2, 1023, -1}) {
    EXPECT_EQ(db_lockrec(nolock, a), 0) << a;
    EXPECT_EQ(db_error(nolock), DB_ELOCKREC);
    EXPECT_EQ(db_lockrec(locking, a), 0) << a;
    EXPECT_EQ(db_error(locking), DB_ELOCKREC);
  }
  // The locking program still gets into the base.
  person_row r{};
  EXPECT_EQ(db_read(locking, PERSON, &r, nullptr, anna_, 0), 1);
  EXPECT_EQ(db_error(locking), 0);
  EXPECT_EQ(db_lockrec(nolock, DAT_FIRST_REC), 1);  // the first record's byte
  EXPECT_EQ(db_unlockrec(nolock, DAT_FIRST_REC), 1);
}

// The child's answer to the parent over a pipe: one byte.
char wait_for(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : '?';
}

TEST_F(LockProcesses, ARecordHeldByAnotherProgram) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "child killed" : "child unlocks");
    int up[2], down[2];
    ASSERT_EQ(pipe(up), 0);
    ASSERT_EQ(pipe(down), 0);
    const pid_t kid = fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
      // The child: its own opening (handles do not cross fork()). It keeps
      // only its ends of the pipes, so that it ends when the parent does.
      ::close(up[0]);
      ::close(down[1]);
      char name[] = "test";
      std::string path = file("DAT");
      path.resize(path.size() - 8);
      db_base *b = db_open(name, path.data(), kShared, 32, 4, nullptr, nullptr);
      person_row r{};
      const bool ok = b != nullptr && db_read(b, PERSON, &r, nullptr, anna_, 1) == 1;
      (void)!write(up[1], ok ? "L" : "F", 1);
      if (wait_for(down[0]) == 'U') {
        const bool unlocked = db_unlockrec(b, anna_) == 1;
        (void)!write(up[1], unlocked ? "u" : "f", 1);
        wait_for(down[0]);
      }
      _exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    ASSERT_EQ(wait_for(up[0]), 'L');
    db_base *b = open(kShared);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(db_lockrec(b, anna_), 0);
    EXPECT_EQ(db_error(b), DB_ELOCKREC);
    person_row r{};
    EXPECT_EQ(db_read(b, PERSON, &r, nullptr, anna_, 1), 0);
    EXPECT_EQ(db_error(b), DB_ELOCKREC);
    int32_t version = 0;
    ASSERT_EQ(db_readver(b, PERSON, &r, nullptr, anna_, &version), 1);
    int16_t offending = 0;
    EXPECT_EQ(db_updatever(b, PERSON, &r, version, nullptr, &offending), 0);
    EXPECT_EQ(db_error(b), DB_EVERLOCKED);
    EXPECT_EQ(db_lockrec(b, bert_), 1);
    EXPECT_EQ(db_unlockrec(b, anna_), 0);  // the child's, not ours
    EXPECT_EQ(db_error(b), DB_EUNLOCKREC);
    // Released by the child while it lives on, or by the system when the
    // child dies holding it.
    if (killed) {
      kill(kid, SIGKILL);
      waitpid(kid, nullptr, 0);
      EXPECT_EQ(db_lockrec(b, anna_), 1);
    } else {
      (void)!write(down[1], "U", 1);
      EXPECT_EQ(wait_for(up[0]), 'u');
      EXPECT_EQ(db_lockrec(b, anna_), 1);
      (void)!write(down[1], "x", 1);
      waitpid(kid, nullptr, 0);
    }
    EXPECT_EQ(db_read(b, PERSON, &r, nullptr, bert_, 0), 1);
    EXPECT_EQ(db_unlockrec(b, anna_), 1);
    EXPECT_EQ(db_updatever(b, PERSON, &r, 0, nullptr, &offending), 1);  // Bert, held by us
    EXPECT_EQ(db_error(b), 0);
    EXPECT_EQ(db_unlockrec(b, bert_), 1);
    close(b);
    ::close(up[0]);
    ::close(down[1]);
  }
}

}  // namespace
