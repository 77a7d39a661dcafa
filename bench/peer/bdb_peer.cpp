// bench/peer/bdb_peer.cpp - the workload in Berkeley DB: B-tree databases
// without transactions in a private environment whose memory pool is the
// page cache; records by Number, and a B-tree with sorted duplicates
// Name -> Number as the Name index. fsync is replaced by a no-op, so that
// closing flushes the pool to the kernel but never waits for the disk.
#include "bench/peer/workload.h"

#if TARVELO_BENCH_BDB
#include <db.h>

#include <cstring>

namespace peer {
namespace {

struct stored {
  char name[NAME_ROOM];
  double amount;
  uint8_t born[4];
};

int no_fsync(int) { return 0; }

// The library's db_create, not the engine's of the same name: bound to the
// library's versioned symbol.
extern "C" int bdb_create(DB **, DB_ENV *, u_int32_t);
__asm__(".symver bdb_create, db_create@DB5_3");

DBT dbt(void *data, size_t size) {
  DBT d;
  std::memset(&d, 0, sizeof d);
  d.data = data;
  d.size = static_cast<u_int32_t>(size);
  return d;
}

class bdb_engine final : public engine {
 public:
  ~bdb_engine() override { close(); }
  std::string name() const override { return "berkeley db btree"; }

  bool create(const std::string &dir, int32_t cache_kb) override {
    dir_ = dir;
    cache_kb_ = cache_kb;
    return reopen();
  }
  bool insert(const person &p) override {
    stored s = to_stored(p);
    int32_t number = p.number;
    DBT k = dbt(&number, sizeof number), v = dbt(&s, sizeof s);
    if (!ok(main_->put(main_, nullptr, &k, &v, DB_NOOVERWRITE))) return false;
    DBT nk = dbt(s.name, std::strlen(s.name));
    return ok(names_->put(names_, nullptr, &nk, &k, 0));
  }
  bool find(int32_t number, person *out, bool *found) override {
    stored s;
    const int rc = get(number, &s);
    *found = rc == 0;
    if (*found) *out = to_person(number, s);
    return rc == 0 || rc == DB_NOTFOUND || ok(rc);
  }
  bool scan(const std::function<bool(const person &)> &visit) override {
    DBC *c = nullptr;
    if (!ok(names_->cursor(names_, nullptr, &c, 0))) return false;
    DBT nk = dbt(nullptr, 0), nv = dbt(nullptr, 0);
    int rc;
    bool visited_all = true;
    while (visited_all && (rc = c->get(c, &nk, &nv, DB_NEXT)) == 0) {
      int32_t number;
      std::memcpy(&number, nv.data, sizeof number);
      stored s;
      if ((rc = get(number, &s)) != 0) break;
      visited_all = visit(to_person(number, s));
    }
    c->close(c);
    if (!visited_all) return false;
    return rc == DB_NOTFOUND || ok(rc);
  }
  bool rename(int32_t number, const char *name, bool *found) override {
    stored s;
    const int rc = get(number, &s);
    *found = rc == 0;
    if (rc == DB_NOTFOUND) return true;
    if (rc != 0) return ok(rc);
    if (!drop_name(number, s.name)) return false;
    std::memset(s.name, 0, sizeof s.name);
    std::strncpy(s.name, name, sizeof s.name - 1);
    DBT k = dbt(&number, sizeof number), v = dbt(&s, sizeof s);
    if (!ok(main_->put(main_, nullptr, &k, &v, 0))) return false;
    DBT nk = dbt(s.name, std::strlen(s.name));
    return ok(names_->put(names_, nullptr, &nk, &k, 0));
  }
  bool remove(int32_t number, bool *found) override {
    stored s;
    const int rc = get(number, &s);
    *found = rc == 0;
    if (rc == DB_NOTFOUND) return true;
    if (rc != 0) return ok(rc);
    DBT k = dbt(&number, sizeof number);
    return drop_name(number, s.name) && ok(main_->del(main_, nullptr, &k, 0));
  }
  bool close() override {
    bool good = true;
    for (DB **d : {&names_, &main_}) {
      if (*d) good = ok((*d)->close(*d, 0)) && good;
      *d = nullptr;
    }
    if (env_) good = ok(env_->close(env_, 0)) && good;
    env_ = nullptr;
    return good;
  }
  bool reopen() override {
    db_env_set_func_fsync(no_fsync);
    if (!ok(db_env_create(&env_, 0)) ||
        !ok(env_->set_cachesize(env_, 0, static_cast<u_int32_t>(cache_kb_) * 1024, 1)) ||
        !ok(env_->open(env_, dir_.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0)))
      return false;
    if (!ok(bdb_create(&main_, env_, 0)) ||
        !ok(main_->open(main_, nullptr, "main.db", nullptr, DB_BTREE, DB_CREATE, 0644)))
      return false;
    if (!ok(bdb_create(&names_, env_, 0)) || !ok(names_->set_flags(names_, DB_DUPSORT)) ||
        !ok(names_->open(names_, nullptr, "names.db", nullptr, DB_BTREE, DB_CREATE, 0644)))
      return false;
    return true;
  }
  std::string error() const override { return error_; }

 private:
  int get(int32_t number, stored *s) {
    DBT k = dbt(&number, sizeof number), v = dbt(s, sizeof *s);
    v.ulen = sizeof *s;
    v.flags = DB_DBT_USERMEM;
    return main_->get(main_, nullptr, &k, &v, 0);
  }
  // Removes the one pair NAME -> NUMBER of the Name index.
  bool drop_name(int32_t number, char *name) {
    DBC *c = nullptr;
    if (!ok(names_->cursor(names_, nullptr, &c, 0))) return false;
    DBT nk = dbt(name, std::strlen(name)), nv = dbt(&number, sizeof number);
    int rc = c->get(c, &nk, &nv, DB_GET_BOTH);
    if (rc == 0) rc = c->del(c, 0);
    c->close(c);
    return ok(rc);
  }
  static stored to_stored(const person &p) {
    stored s{};
    std::memcpy(s.name, p.name, sizeof s.name);
    s.amount = p.amount;
    std::memcpy(s.born, p.born, sizeof s.born);
    return s;
  }
  static person to_person(int32_t number, const stored &s) {
    person p;
    p.number = number;
    std::memcpy(p.name, s.name, sizeof p.name);
    p.amount = s.amount;
    std::memcpy(p.born, s.born, sizeof p.born);
    return p;
  }
  bool ok(int rc) {
    if (rc == 0) return true;
    error_ = db_strerror(rc);
    return false;
  }

  std::string dir_;
  int32_t cache_kb_ = 0;
  DB_ENV *env_ = nullptr;
  DB *main_ = nullptr, *names_ = nullptr;
  std::string error_;
};

}  // namespace

std::vector<std::unique_ptr<engine>> make_bdb_engines(std::string *) {
  std::vector<std::unique_ptr<engine>> v;
  v.push_back(std::make_unique<bdb_engine>());
  return v;
}

}  // namespace peer

#else

namespace peer {
std::vector<std::unique_ptr<engine>> make_bdb_engines(std::string *why) {
  *why = "Berkeley DB skipped: db.h and libdb were not found when this program was built "
         "(libdb-dev)";
  return {};
}
}  // namespace peer

#endif
