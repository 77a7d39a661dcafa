// dat_loadrec: a record read whole, slot and bytes in one read where they
// fit, must give what dat_readrec gives for every kind of allocation.
#include "datafile_fixture.h"

namespace {

// Counts the pieces read from the file (each a pread, or a copy from the
// mapping of an exclusive handle); CONTEXT points at the counter.
int32_t count_read_pieces(file_op op, fhandle, int32_t, int32_t count, void *context) {
  if (op == file_op::read) ++*static_cast<uint64_t *>(context);
  return op == file_op::seek ? 0 : count;
}

struct loaded {
  int ok = 0;
  std::vector<uint8_t> bytes;
  int32_t version = -1;
  int16_t deleted = -1;
  uint64_t reads = 0;
};

loaded load(db_datafile *df, dbadr address, int32_t expect) {
  loaded out;
  void *body = nullptr;
  int32_t length = -1;
  file_setfault(count_read_pieces, &out.reads);
  out.ok = dat_loadrec(df, address, expect, &body, &length, &out.version, &out.deleted);
  file_setfault(nullptr, nullptr);
  if (out.ok) {
    const auto *p = static_cast<const uint8_t *>(body);
    out.bytes.assign(p, p + length);
    mem_free(body);
  } else {
    EXPECT_EQ(body, nullptr);
  }
  return out;
}

std::vector<uint8_t> read_back(db_datafile *df, dbadr address, int32_t *version,
                               int16_t *deleted) {
  int32_t length =
      dat_readrec(df, address, nullptr, 0, nullptr, nullptr, version, deleted, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(length));
  EXPECT_EQ(dat_readrec(df, address, out.data(), length, nullptr, nullptr, nullptr, nullptr,
                        nullptr),
            length);
  return out;
}

class WholeRead : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("W.DAT");
    df_.df = dat_create(path_.c_str(), 0, 8);
    ASSERT_NE(df_.df, nullptr);
    err_clear();
  }
  scratch_dir dir_;
  std::string path_;
  open_datafile df_{nullptr};
};

TEST_F(WholeRead, GivesWhatTheTwoStepReadGives) {
  struct step {
    const char *what;
    int32_t length;     // of the record written first
    int16_t scramble;
    int32_t rewrite;    // length of a rewrite (0: none); longer ones move
    bool mark_deleted;
    int32_t expect;
    uint64_t reads;     // reads dat_loadrec makes
  };
  const step steps[] = {
      {"short, one read", 54, 0, 0, false, 54, 1},
      {"expect larger than the record", 10, 0, 0, false, 400, 1},
      {"longer than expect: the rest read after", 300, 0, 0, false, 54, 2},
      {"longer than one read can bring", 9000, 0, 0, false, 9000, 2},
      {"empty record", 0, 0, 0, false, 54, 1},
      {"scrambled in place", 120, 1, 0, false, 120, 1},
      {"rewritten in place: version 2", 60, 0, 40, false, 60, 1},
      {"moved", 30, 0, 500, false, 30, 0},
      {"moved and scrambled", 30, 1, 500, false, 600, 0},
      {"deleted", 40, 0, 0, true, 40, 1},
  };
  int seed = 1;
  for (const step &s : steps) {
    SCOPED_TRACE(s.what);
    std::vector<uint8_t> rec = pattern(s.length, static_cast<uint8_t>(seed++));
    dbadr a = dat_newrec(df_, 3, s.length, rec.data(), s.scramble);
    ASSERT_NE(a, 0);
    if (s.rewrite) {
      rec = pattern(s.rewrite, static_cast<uint8_t>(seed++));
      ASSERT_EQ(dat_rewrite(df_, 3, s.rewrite, rec.data(), s.scramble, a), 1);
    }
    if (s.mark_deleted) {
      ASSERT_EQ(dat_markdeleted(df_, a), 1);
    }
    int32_t version = 0;
    int16_t deleted = 0;
    ASSERT_EQ(read_back(df_, a, &version, &deleted), rec);
    loaded got = load(df_, a, s.expect);
    ASSERT_EQ(got.ok, 1);
    EXPECT_EQ(got.bytes, rec);
    EXPECT_EQ(got.version, version);
    EXPECT_EQ(got.deleted, deleted);
    EXPECT_EQ(got.deleted, s.mark_deleted ? 1 : 0);
    // A moved record takes the two-step reads; the others their own count.
    if (s.reads) {
      EXPECT_EQ(got.reads, s.reads);
    }
    EXPECT_EQ(err_get(), 0);
  }
}

TEST_F(WholeRead, RefusesWhereNoRecordIs) {
  std::vector<uint8_t> rec = pattern(20, 9);
  dbadr a = dat_newrec(df_, 3, 20, rec.data(), 0);
  ASSERT_NE(a, 0);
  const int32_t end = df_.df->header.next_rec;
  for (dbadr bad : {dbadr{0}, dbadr{1023}, end, end + 64}) {
    SCOPED_TRACE(bad);
    err_clear();
    EXPECT_EQ(load(df_, bad, 54).ok, 0);
    EXPECT_EQ(err_get(), DB_EREAD);
  }
}

}  // namespace
