// Tests of the call bracket. Groups:
//   - busy handler decisions 1, 2, 3 and others, for taking and releasing
//     the base's lock, against a lock held by another handle
//   - nesting: db_lockbase holds one bracket across calls, which take no
//     lock and check for no change
//   - exclusive bases: bytes 0 to 11 of the data file never change
//   - a leave without a bracket touches nothing
#include <array>

#include "engine/base_fixture.h"

namespace bases_test {
namespace {

constexpr uint16_t kShared = DB_OPEN_SHARED | DB_OPEN_INDEXSHARED;

// The data file's first 12 bytes: in-call count, flags, version,
// fieldsize and change counter.
std::array<uint8_t, 12> head_bytes(const std::string &path) {
  std::vector<uint8_t> all = file_bytes(path);
  std::array<uint8_t, 12> out{};
  for (size_t k = 0; k < out.size() && k < all.size(); ++k) out[k] = all[k];
  return out;
}
int16_t in_call(const std::array<uint8_t, 12> &h) { return static_cast<int16_t>(h[0] | h[1] << 8); }
int32_t counter(const std::array<uint8_t, 12> &h) {
  return static_cast<int32_t>(h[8] | h[9] << 8 | h[10] << 16 | static_cast<uint32_t>(h[11]) << 24);
}

class bracket : public base_test {
 protected:
  void SetUp() override {
    file_setlocktiming(0, 0, 0);  // a refused lock answers at once
    create_with_item();
  }
  void TearDown() override {
    base_test::TearDown();
    file_setlocktiming(10, 1000, 100);
  }
};

// What the scripted busy handler answers, and what it was asked.
struct busy_script {
  std::vector<int16_t> answers;  // one per call, the last repeated
  std::vector<int16_t> asked;
  db_base *holder = nullptr;     // released by the call that answers at release_at
  size_t release_at = SIZE_MAX;
};
busy_script g_script;

int16_t scripted(int16_t locking) {
  const size_t k = g_script.asked.size();
  g_script.asked.push_back(locking);
  if (k == g_script.release_at) {
    EXPECT_EQ(db_unlockbase(g_script.holder), 1);
  }
  return g_script.answers[k < g_script.answers.size() ? k : g_script.answers.size() - 1];
}

struct busy_case {
  const char *name;
  std::vector<int16_t> answers;
  size_t release_at;             // the holder lets go while this call runs
  int16_t result;                // of db_baseinfo by the waiting handle
  int16_t code;
  std::vector<int16_t> asked;    // the handler's arguments, in order
};

TEST_F(bracket, BusyHandlerDecisions) {
  const busy_case cases[] = {
      {"give up", {DB_BUSY_GIVEUP}, SIZE_MAX, 0, DB_ELOCKBASE, {1}},
      {"zero gives up without a code", {0}, SIZE_MAX, 0, 0, {1}},
      {"seven gives up without a code", {7}, SIZE_MAX, 0, 0, {1}},
      // Carrying on without the lock, the release then fails too: the
      // handler is asked again, with 0, and carries on again.
      {"carry on", {DB_BUSY_CARRYON}, SIZE_MAX, 1, 0, {1, 0}},
      {"carry on, then give up the release", {DB_BUSY_CARRYON, DB_BUSY_GIVEUP}, SIZE_MAX, 1,
       DB_EUNLOCKBASE, {1, 0}},
      // Retrying until the holder lets go: no limit but the handler's.
      {"retry", {DB_BUSY_RETRY}, 2, 1, 0, {1, 1, 1}},
  };
  for (const busy_case &c : cases) {
    SCOPED_TRACE(c.name);
    db_base *holder = open(kShared);
    db_base *waiter = open(kShared);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(waiter, nullptr);
    ASSERT_EQ(db_lockbase(holder, 0), 1);
    g_script = busy_script{c.answers, {}, holder, c.release_at};
    db_busyhandler(scripted);
    baseinfo info{};
    EXPECT_EQ(db_baseinfo(waiter, &info), c.result);
    EXPECT_EQ(db_error(waiter), c.code);
    EXPECT_EQ(g_script.asked, c.asked);
    db_busyhandler(nullptr);
    if (c.release_at == SIZE_MAX) {
      EXPECT_EQ(db_unlockbase(holder), 1);
    }
    close(waiter);
    close(holder);
    EXPECT_EQ(in_call(head_bytes(file("DAT"))), 0);
  }
}

TEST_F(bracket, WithoutAHandlerAConflictFailsAtOnce) {
  db_base *holder = open(kShared);
  db_base *waiter = open(kShared);
  ASSERT_NE(waiter, nullptr);
  ASSERT_EQ(db_lockbase(holder, 1), 1);
  item_row r = make_item("x");
  int16_t offending = 0;
  EXPECT_EQ(db_insert(waiter, ITEM, &r, &offending), 0);
  EXPECT_EQ(db_error(waiter), DB_ELOCKBASE);
  EXPECT_EQ(recs(waiter, ITEM), 0);
  EXPECT_EQ(waiter->datafile->depth, 0);
  ASSERT_EQ(db_unlockbase(holder), 1);
  EXPECT_NE(insert(waiter, r), 0);
}

TEST_F(bracket, NestedBracketsTakeTheLockOnce) {
  db_base *a = open(kShared);
  db_base *other = open(kShared);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(db_lockbase(a, 1), 1);
  EXPECT_EQ(in_call(head_bytes(file("DAT"))), 1);
  // Calls inside the held bracket work and count nothing more.
  ASSERT_NE(insert(a, "one"), 0);
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(a, &info), 1);
  EXPECT_EQ(a->datafile->depth, 1);
  EXPECT_EQ(in_call(head_bytes(file("DAT"))), 1);
  // The lock is held all along: another handle cannot get in.
  EXPECT_EQ(db_baseinfo(other, &info), 0);
  EXPECT_EQ(db_error(other), DB_ELOCKBASE);
  EXPECT_EQ(db_unlockbase(a), 1);
  EXPECT_EQ(a->datafile->depth, 0);
  EXPECT_EQ(in_call(head_bytes(file("DAT"))), 0);
  EXPECT_EQ(db_baseinfo(other, &info), 1);
  EXPECT_EQ(recs(other, ITEM), 1);
}

TEST_F(bracket, InnerCallsDoNotCheckForChanges) {
  // A program sharing without the lock changes the base while A holds its
  // bracket; A's inner calls do not look, its next outermost call does.
  db_base *a = open(kShared);
  db_base *nolock = open(DB_OPEN_NOLOCK | DB_OPEN_INDEXSHARED);
  ASSERT_NE(nolock, nullptr);
  ASSERT_EQ(db_lockbase(a, 0), 1);
  ASSERT_NE(insert(nolock, "changed"), 0);
  baseinfo info{};
  ASSERT_EQ(db_baseinfo(a, &info), 1);
  EXPECT_EQ(recs(a, ITEM), 0);
  ASSERT_EQ(db_unlockbase(a), 1);
  ASSERT_EQ(db_baseinfo(a, &info), 1);
  EXPECT_EQ(recs(a, ITEM), 1);
  EXPECT_EQ(+info.datainfo.next_rec, nolock->datafile->header.next_rec);
}

TEST_F(bracket, ExclusiveBaseNeverChangesBytes0To11) {
  const auto before = head_bytes(file("DAT"));
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  const auto opened = head_bytes(file("DAT"));
  ASSERT_EQ(db_lockbase(b, 1), 1);
  EXPECT_EQ(head_bytes(file("DAT")), opened);
  for (int k = 0; k < 40; ++k) ASSERT_NE(insert(b, ("n" + std::to_string(k)).c_str()), 0);
  EXPECT_EQ(db_flush(b), 1);
  baseinfo info{};
  EXPECT_EQ(db_baseinfo(b, &info), 1);
  EXPECT_EQ(db_unlockbase(b), 1);
  EXPECT_EQ(head_bytes(file("DAT")), opened);
  close(b);
  EXPECT_EQ(head_bytes(file("DAT")), before);
  // The same calls on a shared opening do change them: the counter moves.
  b = open(kShared);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(insert(b, "shared"), 0);
  EXPECT_EQ(counter(head_bytes(file("DAT"))), counter(before) + 1);
}

TEST_F(bracket, LeavingWithoutABracketTouchesNothing) {
  db_base *b = open(kShared);
  ASSERT_NE(b, nullptr);
  const auto before = head_bytes(file("DAT"));
  EXPECT_EQ(db_unlockbase(b), 0);
  EXPECT_EQ(db_error(b), DB_EUNLOCKBASE);
  EXPECT_EQ(head_bytes(file("DAT")), before);
  EXPECT_EQ(b->datafile->depth, 0);
  // The base goes on working, and its lock is still free for others.
  db_base *other = open(kShared);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(insert(other, "after"), 0);
  EXPECT_NE(insert(b, "again"), 0);
  EXPECT_EQ(in_call(head_bytes(file("DAT"))), 0);
}

}  // namespace
}  // namespace bases_test
