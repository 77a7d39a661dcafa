// Helpers of the data file tests: raw file bytes, little-endian field reads
// and injected I/O failures (scratch directories: support/scratch_dir.h).
#ifndef TARVELO_TESTS_DATAFILE_DATAFILE_FIXTURE_H
#define TARVELO_TESTS_DATAFILE_DATAFILE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "datafile/datafile.h"
#include "support/scratch_dir.h"
#include "tarvelo.h"

inline void put_bytes(const std::string &path, int32_t offset, const void *data, size_t n) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(offset);
  io.write(static_cast<const char *>(data), static_cast<std::streamsize>(n));
}
inline void put16(const std::string &path, int32_t offset, uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  put_bytes(path, offset, b, 2);
}

inline int32_t le16(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<int16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline int32_t le32(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<int32_t>(uint32_t{b.at(at)} | (uint32_t{b.at(at + 1)} << 8) |
                              (uint32_t{b.at(at + 2)} << 16) | (uint32_t{b.at(at + 3)} << 24));
}

// LENGTH record bytes that differ with SEED.
inline std::vector<uint8_t> pattern(int32_t length, uint8_t seed) {
  std::vector<uint8_t> v(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i)
    v[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// The slot header stored for the allocation at PLACE, read from raw bytes.
struct raw_slot {
  int32_t moved_to, length, slack, table, flags, version;
  bool operator==(const raw_slot &) const = default;
};
inline raw_slot slot_at(const std::vector<uint8_t> &b, int32_t place, int32_t slot_offset = 4) {
  size_t p = static_cast<size_t>(place + slot_offset);
  return {le32(b, p),      le32(b, p + 4),           le32(b, p + 8),
          le16(b, p + 12), le16(b, p + 14) & 0xFFFF, le32(b, p + 16)};
}
inline std::ostream &operator<<(std::ostream &os, const raw_slot &s) {
  return os << "{moved_to " << s.moved_to << ", length " << s.length << ", slack " << s.slack
            << ", table " << s.table << ", flags " << s.flags << ", version " << s.version << "}";
}

// Makes the I/O calls of OP fail while the guard lives: those at file
// positions in [FROM, TO) (seeks: their offset), after SKIP matching calls
// have passed. When ALLOW is not negative, the first hit moves ALLOW bytes
// instead of failing.
class fault_guard {
 public:
  fault_guard(file_op op, int32_t from, int32_t to, int skip = 0, int32_t allow = -1)
      : op_(op), from_(from), to_(to), skip_(skip), allow_(allow) {
    file_setfault(&fault_guard::hook, this);
  }
  ~fault_guard() { file_setfault(nullptr, nullptr); }
  fault_guard(const fault_guard &) = delete;
  fault_guard &operator=(const fault_guard &) = delete;
  int hits() const { return hits_; }

 private:
  static int32_t hook(file_op op, fhandle, int32_t position, int32_t count, void *context) {
    auto *self = static_cast<fault_guard *>(context);
    if (op == file_op::seek) position = count;  // a seek is matched by its target offset
    if (op != self->op_ || position < self->from_ || position >= self->to_)
      return op == file_op::seek ? 0 : count;
    if (self->skip_ > 0) {
      self->skip_--;
      return op == file_op::seek ? 0 : count;
    }
    self->hits_++;
    if (self->allow_ >= 0 && op != file_op::seek) {
      // The first hit moves ALLOW bytes, the following ones fail: a short
      // write as a full disk makes it.
      int32_t allow = self->allow_;
      self->allow_ = -1;
      return allow < count ? allow : count;
    }
    return -1;
  }
  file_op op_;
  int32_t from_, to_;
  int skip_;
  int32_t allow_;
  int hits_ = 0;
};

// Closes a handle the test still holds when an assertion leaves early.
struct open_datafile {
  db_datafile *df = nullptr;
  explicit open_datafile(db_datafile *d) : df(d) {}
  ~open_datafile() {
    if (df != nullptr) (void)dat_close(df);
  }
  int close() {
    int r = dat_close(df);
    df = nullptr;
    return r;
  }
  db_datafile *operator->() const { return df; }
  operator db_datafile *() const { return df; }
};

#endif
