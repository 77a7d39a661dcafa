// The frame of the reading calls (cursors, locks, reads, searches) in a
// shared base.
//
//   ReadBracket - each call is the first after another handle's change: it
//                 takes the change (reloads) and writes nothing; the end
//                 tests read without the bracket; while another handle holds
//                 the base, each bracketed call fails with 39 and does
//                 nothing; a cursor placed by the first call after a change
//                 sees the other handle's key
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "platform/file_io.h"
#include "read_fixture.h"

namespace {

constexpr uint16_t kShared = 0x0101;

// The change counter as the file holds it (offset 8 of the data file).
int32_t counter_on_disk(const std::string &dat) {
  const std::vector<uint8_t> bytes = file_bytes(dat);
  int32_t v = 0;
  if (bytes.size() >= 12) std::memcpy(&v, &bytes[8], 4);
  return v;
}

// Records the calls read.
struct known {
  int32_t aaron, anna, zack;  // PERSON, in key order
  int32_t blob;               // SYS_BLOB
};

struct reading_call {
  const char *name;
  bool bracketed;
  // Runs the call; true when it reports success.
  std::function<bool(db_base *, db_cursor *, const known &k)> run;
};

std::vector<reading_call> reading_calls() {
  static const char kName[DB_KEYBUFSIZE] = "ANNA";
  static const char kPattern[DB_KEYBUFSIZE] = "A*";
  return {
      {"db_setcursor", true,
       [](db_base *b, db_cursor *c, const known &) { return db_setcursor(b, PERSON, PX_NAME, 1, c) == 1; }},
      {"db_skip", true, [](db_base *b, db_cursor *c, const known &) { return db_skip(b, c, 0) == 1; }},
      {"db_cursoraddr", true,
       [](db_base *b, db_cursor *c, const known &) { return db_cursoraddr(b, c, nullptr) != 0; }},
      {"db_nextmatch", true,
       [](db_base *b, db_cursor *c, const known &) { return db_nextmatch(b, c, -1, kPattern) == 1; }},
      {"db_seekaddr", true,
       [](db_base *b, db_cursor *c, const known &k) { return db_seekaddr(b, c, -1, k.aaron) == -1; }},
      {"db_lockrec", true, [](db_base *b, db_cursor *, const known &k) {
         return db_lockrec(b, k.zack) == 1 && db_unlockrec(b, k.zack) == 1;
       }},
      // A holds Anna's lock when each call runs.
      {"db_unlockrec", true,
       [](db_base *b, db_cursor *, const known &k) { return db_unlockrec(b, k.anna) == 1; }},
      {"db_read", true, [](db_base *b, db_cursor *, const known &k) {
         person_row r{};
         return db_read(b, PERSON, &r, nullptr, k.anna, 0) == 1;
       }},
      {"db_readver", true, [](db_base *b, db_cursor *, const known &k) {
         person_row r{};
         int32_t v = 0;
         return db_readver(b, PERSON, &r, nullptr, k.anna, &v) == 1;
       }},
      {"db_readblob", true, [](db_base *b, db_cursor *, const known &k) {
         void *p = db_readblob(b, nullptr, nullptr, k.blob, 0);
         db_free(p);
         return p != nullptr;
       }},
      {"db_search", true, [](db_base *b, db_cursor *c, const known &) {
         person_row r = make_person("anna");
         return db_search(b, PERSON, PX_NAME, 1, c, &r, 0) == 1;
       }},
      {"db_searchkey", true,
       [](db_base *b, db_cursor *c, const known &) { return db_searchkey(b, PERSON, PX_NAME, 1, c, kName, 0) == 1; }},
      {"db_isfirst", false, [](db_base *b, db_cursor *c, const known &) { return db_isfirst(b, c) == 0; }},
      {"db_islast", false, [](db_base *b, db_cursor *c, const known &) { return db_islast(b, c) == 0; }},
  };
}

class read_bracket : public person_base {
 protected:
  void SetUp() override {
    person_base::SetUp();
    file_setlocktiming(0, 0, 0);
    a_ = open(kShared);
    b_ = open(kShared);
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
    known_.aaron = insert(b_, "Aaron");
    known_.anna = anna_ = insert(b_, "Anna");
    known_.zack = insert(b_, "Zack");
    uint8_t blob[80] = {};
    int16_t offending = 0;
    ASSERT_EQ(db_insert(b_, SYS_BLOB, blob, &offending), 1);
    std::memcpy(&known_.blob, blob, 4);
    c_ = db_opencursor(a_);
    ASSERT_NE(c_, nullptr);
  }
  void TearDown() override {
    person_base::TearDown();
    file_setlocktiming(10, 1000, 100);
  }
  // A up to date, its cursor on Anna's key and Anna locked by A.
  void place() {
    person_row r = make_person("anna");
    ASSERT_EQ(db_search(a_, PERSON, PX_NAME, 1, c_, &r, 0), 1);
    (void)db_lockrec(a_, anna_);  // 49 when A still holds it
  }

  db_base *a_ = nullptr;
  db_base *b_ = nullptr;
  db_cursor *c_ = nullptr;
  int32_t anna_ = 0;
  known known_{};
};

using ReadBracket = read_bracket;

TEST_F(ReadBracket, EachCallTakesAnotherHandlesChangeAndWritesNothing) {
  for (const reading_call &call : reading_calls()) {
    SCOPED_TRACE(call.name);
    place();
    insert(b_, "Mia");  // B's change: the counter moves on
    const int32_t on_disk = counter_on_disk(file("DAT"));
    ASSERT_NE(a_->datafile->header.change_count, on_disk);
    EXPECT_TRUE(call.run(a_, c_, known_));
    EXPECT_EQ(db_error(a_), 0);
    // A bracketed call took the change; the end tests did not look. None
    // wrote the header.
    EXPECT_EQ(a_->datafile->header.change_count == on_disk, call.bracketed);
    EXPECT_EQ(counter_on_disk(file("DAT")), on_disk);
  }
}

TEST_F(ReadBracket, ABaseHeldElsewhereFailsEachCallWithoutItsWork) {
  place();
  ASSERT_EQ(db_lockbase(b_, 0), 1);
  for (const reading_call &call : reading_calls()) {
    SCOPED_TRACE(call.name);
    if (call.bracketed) {
      EXPECT_FALSE(call.run(a_, c_, known_));
      EXPECT_EQ(db_error(a_), DB_ELOCKBASE);
    } else {
      EXPECT_TRUE(call.run(a_, c_, known_));
      EXPECT_EQ(db_error(a_), 0);
    }
  }
  // Nothing moved: the cursor is still on Anna, A still holds Anna and
  // took no other lock.
  ASSERT_EQ(db_unlockbase(b_), 1);
  EXPECT_EQ(db_cursoraddr(a_, c_, nullptr), anna_);
  EXPECT_EQ(db_lockrec(b_, anna_), 0);
  EXPECT_EQ(db_lockrec(b_, known_.zack), 1);
  EXPECT_EQ(db_unlockrec(b_, known_.zack), 1);
}

// A search that is the first call after the change finds the other
// handle's key: on the cached copy of the leaf it would not be there.
TEST_F(ReadBracket, ASearchAfterTheChangeFindsTheOtherHandlesKey) {
  person_row probe = make_person("", 1999);
  EXPECT_EQ(db_search(a_, PERSON, PX_YEAR, 1, c_, &probe, 0), 0);
  const int32_t mia = insert(b_, "Mia", 1999);
  EXPECT_EQ(db_search(a_, PERSON, PX_YEAR, 1, c_, &probe, 0), 1);
  EXPECT_EQ(db_cursoraddr(a_, c_, nullptr), mia);
}

}  // namespace
