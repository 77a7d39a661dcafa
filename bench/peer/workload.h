// bench/peer/workload.h - the workload of peer_bench and the interface every
// engine under test implements.
//
// One table of people: Number (32-bit, unique), Name (at most 33
// characters, about one in ten shared with another person), Amount (a
// double) and Born (day, month, 16-bit year). Names use only upper-case
// letters and digits, so the byte order of every engine is the key order
// of every other and a scan in Name order can be checked against any.
#ifndef TARVELO_BENCH_PEER_WORKLOAD_H
#define TARVELO_BENCH_PEER_WORKLOAD_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace peer {

constexpr int NAME_ROOM = 34;  // 33 characters and the zero

struct person {
  int32_t number = 0;
  char name[NAME_ROOM] = {};
  double amount = 0;
  uint8_t born[4] = {};  // day, month, year (little-endian 16 bits)
};

bool same_person(const person &a, const person &b);

// The operations of one run, all drawn from one seed.
struct workload {
  int32_t n = 0;
  std::vector<person> inserts;                  // in random Number order
  std::vector<int32_t> lookups;                 // every Number once, shuffled
  std::vector<std::pair<int32_t, std::string>> updates;  // Number, new Name
  std::vector<int32_t> deletes;                 // distinct Numbers
  std::vector<int32_t> reopen_lookups;          // deleted ones included
};

workload make_workload(int32_t n, uint32_t seed);

enum phase : int { INSERT, LOOKUP, SCAN, UPDATE, DELETE, REOPEN, PHASES };
const char *phase_name(int p);

// One engine in one mode. Every call answers false on a failure of the
// engine (its message through error()); a lookup of a missing Number is not
// a failure: *found is false then.
class engine {
 public:
  virtual ~engine() = default;
  virtual std::string name() const = 0;
  // A fresh, empty store in DIR (which exists and is empty), open.
  virtual bool create(const std::string &dir, int32_t cache_kb) = 0;
  // Around every phase: engines that run one transaction per phase begin
  // and commit it here.
  virtual bool begin_phase(int) { return true; }
  virtual bool end_phase(int) { return true; }
  virtual bool insert(const person &p) = 0;
  virtual bool find(int32_t number, person *out, bool *found) = 0;
  // Every person in Name order, passed to VISIT, which answers false to stop
  // (the scan then fails).
  virtual bool scan(const std::function<bool(const person &)> &visit) = 0;
  // Finds the person by Number and gives it NAME; *found false when absent.
  virtual bool rename(int32_t number, const char *name, bool *found) = 0;
  virtual bool remove(int32_t number, bool *found) = 0;
  virtual bool close() = 0;
  virtual bool reopen() = 0;
  virtual std::string error() const = 0;
  // True for the engine this benchmark measures (its system calls are
  // counted and it gets ratios to the peers).
  virtual bool is_subject() const { return false; }
};

// Factories; a peer whose library was not found at build time answers null
// and names the reason in *why.
std::vector<std::unique_ptr<engine>> make_tarvelo_engines();
std::vector<std::unique_ptr<engine>> make_sqlite_engines(std::string *why);
std::vector<std::unique_ptr<engine>> make_lmdb_engines(std::string *why);
std::vector<std::unique_ptr<engine>> make_bdb_engines(std::string *why);

}  // namespace peer

#endif
