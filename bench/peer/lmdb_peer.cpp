// bench/peer/lmdb_peer.cpp - the workload in LMDB: a database of records by
// Number (integer keys) and a sorted-duplicates database Name -> Number as
// the Name index; one transaction per phase or one per operation. No sync
// (MDB_NOSYNC); the map is the cache, which LMDB leaves to the kernel.
#include "bench/peer/workload.h"

#if TARVELO_BENCH_LMDB
#include <lmdb.h>

#include <cstring>

namespace peer {
namespace {

struct stored {  // the value under a Number
  char name[NAME_ROOM];
  double amount;
  uint8_t born[4];
};

class lmdb_engine final : public engine {
 public:
  explicit lmdb_engine(bool per_phase) : per_phase_(per_phase) {}
  ~lmdb_engine() override { close(); }
  std::string name() const override { return per_phase_ ? "lmdb txn per phase" : "lmdb txn per op"; }

  bool create(const std::string &dir, int32_t) override {
    dir_ = dir;
    return reopen();
  }
  bool begin_phase(int p) override {
    if (!per_phase_) return true;
    return begin(p == INSERT || p == UPDATE || p == DELETE ? 0 : MDB_RDONLY);
  }
  bool end_phase(int) override { return !per_phase_ || commit(); }

  bool insert(const person &p) override {
    if (!op_begin(0)) return false;
    stored s = to_stored(p);
    MDB_val k{sizeof p.number, const_cast<int32_t *>(&p.number)}, v{sizeof s, &s};
    if (!ok(mdb_put(txn_, main_, &k, &v, MDB_NOOVERWRITE))) return false;
    MDB_val nk = name_key(p.name);
    if (!ok(mdb_put(txn_, names_, &nk, &k, 0))) return false;
    return op_end();
  }
  bool find(int32_t number, person *out, bool *found) override {
    if (!op_begin(MDB_RDONLY)) return false;
    MDB_val k{sizeof number, &number}, v;
    const int rc = mdb_get(txn_, main_, &k, &v);
    *found = rc == 0;
    if (rc != 0 && rc != MDB_NOTFOUND) return ok(rc);
    if (*found) *out = to_person(number, v);
    return op_end();
  }
  bool scan(const std::function<bool(const person &)> &visit) override {
    if (!op_begin(MDB_RDONLY)) return false;
    MDB_cursor *c = nullptr;
    if (!ok(mdb_cursor_open(txn_, names_, &c))) return false;
    MDB_val nk, nv;
    int rc;
    bool visited_all = true;
    while (visited_all && (rc = mdb_cursor_get(c, &nk, &nv, MDB_NEXT)) == 0) {
      int32_t number;
      std::memcpy(&number, nv.mv_data, sizeof number);
      MDB_val k{sizeof number, &number}, v;
      if ((rc = mdb_get(txn_, main_, &k, &v)) != 0) break;
      visited_all = visit(to_person(number, v));
    }
    mdb_cursor_close(c);
    if (!visited_all) return false;
    if (rc != MDB_NOTFOUND) return ok(rc);
    return op_end();
  }
  bool rename(int32_t number, const char *name, bool *found) override {
    if (!op_begin(0)) return false;
    MDB_val k{sizeof number, &number}, v;
    const int rc = mdb_get(txn_, main_, &k, &v);
    *found = rc == 0;
    if (rc == MDB_NOTFOUND) return op_end();
    if (rc != 0) return ok(rc);
    stored s;
    std::memcpy(&s, v.mv_data, sizeof s);
    MDB_val old_key = name_key(s.name);
    if (!ok(mdb_del(txn_, names_, &old_key, &k))) return false;
    std::memset(s.name, 0, sizeof s.name);
    std::strncpy(s.name, name, sizeof s.name - 1);
    MDB_val nv{sizeof s, &s};
    if (!ok(mdb_put(txn_, main_, &k, &nv, 0))) return false;
    MDB_val new_key = name_key(s.name);
    if (!ok(mdb_put(txn_, names_, &new_key, &k, 0))) return false;
    return op_end();
  }
  bool remove(int32_t number, bool *found) override {
    if (!op_begin(0)) return false;
    MDB_val k{sizeof number, &number}, v;
    const int rc = mdb_get(txn_, main_, &k, &v);
    *found = rc == 0;
    if (rc == MDB_NOTFOUND) return op_end();
    if (rc != 0) return ok(rc);
    stored s;
    std::memcpy(&s, v.mv_data, sizeof s);
    MDB_val old_key = name_key(s.name);
    if (!ok(mdb_del(txn_, names_, &old_key, &k)) || !ok(mdb_del(txn_, main_, &k, nullptr)))
      return false;
    return op_end();
  }
  bool close() override {
    if (txn_) mdb_txn_abort(txn_);
    txn_ = nullptr;
    if (env_) mdb_env_close(env_);
    env_ = nullptr;
    return true;
  }
  bool reopen() override {
    if (!ok(mdb_env_create(&env_)) || !ok(mdb_env_set_mapsize(env_, size_t{1} << 31)) ||
        !ok(mdb_env_set_maxdbs(env_, 2)) ||
        !ok(mdb_env_open(env_, dir_.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644)))
      return false;
    if (!begin(0)) return false;
    if (!ok(mdb_dbi_open(txn_, "main", MDB_CREATE | MDB_INTEGERKEY, &main_)) ||
        !ok(mdb_dbi_open(txn_, "names", MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED, &names_)))
      return false;
    return commit();
  }
  std::string error() const override { return error_; }

 private:
  static stored to_stored(const person &p) {
    stored s{};
    std::memcpy(s.name, p.name, sizeof s.name);
    s.amount = p.amount;
    std::memcpy(s.born, p.born, sizeof s.born);
    return s;
  }
  static person to_person(int32_t number, const MDB_val &v) {
    stored s;
    std::memcpy(&s, v.mv_data, sizeof s);
    person p;
    p.number = number;
    std::memcpy(p.name, s.name, sizeof p.name);
    p.amount = s.amount;
    std::memcpy(p.born, s.born, sizeof p.born);
    return p;
  }
  static MDB_val name_key(const char *name) {
    return MDB_val{std::strlen(name), const_cast<char *>(name)};
  }
  bool ok(int rc) {
    if (rc == 0) return true;
    error_ = mdb_strerror(rc);
    return false;
  }
  bool begin(unsigned flags) { return ok(mdb_txn_begin(env_, nullptr, flags, &txn_)); }
  bool commit() {
    const int rc = mdb_txn_commit(txn_);
    txn_ = nullptr;
    return ok(rc);
  }
  bool op_begin(unsigned flags) { return per_phase_ || begin(flags); }
  bool op_end() { return per_phase_ || commit(); }

  bool per_phase_;
  std::string dir_;
  MDB_env *env_ = nullptr;
  MDB_txn *txn_ = nullptr;
  MDB_dbi main_ = 0, names_ = 0;
  std::string error_;
};

}  // namespace

std::vector<std::unique_ptr<engine>> make_lmdb_engines(std::string *) {
  std::vector<std::unique_ptr<engine>> v;
  v.push_back(std::make_unique<lmdb_engine>(false));
  v.push_back(std::make_unique<lmdb_engine>(true));
  return v;
}

}  // namespace peer

#else

namespace peer {
std::vector<std::unique_ptr<engine>> make_lmdb_engines(std::string *why) {
  *why = "LMDB skipped: lmdb was not found when this program was built (liblmdb-dev)";
  return {};
}
}  // namespace peer

#endif
