// peer_bench: one workload against Tarvelo (exclusive and shared) and, in
// the same run, against the engines a user would pick instead (SQLite,
// LMDB, Berkeley DB, each when it was found at build time). Prints the
// operations per second of every phase (median, min and max of the rounds),
// Tarvelo's ratio to the best peer of each phase and its system calls per
// operation, counted by the platform layer.
//
// Every answer of every engine is checked against a model of the table: a
// wrong record, a missing or an extra one fails the run (exit status 1).
//
// Usage: peer_bench [-n RECORDS] [-r ROUNDS] [-c CACHE_KB] [-d DIRECTORY] [-t]
//   defaults: 100000 records, 5 rounds, 2048 KB cache, the system's
//   temporary directory. -t runs the Tarvelo modes alone (for profiling).
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/peer/workload.h"
#include "platform/file_io.h"
#include "platform/syscall_count.h"

namespace fs = std::filesystem;
using namespace peer;

namespace {

struct options {
  int32_t n = 100000;
  int rounds = 5;
  int32_t cache_kb = 2048;
  std::string dir;
  bool tarvelo_only = false;
};

bool parse(int argc, char **argv, options *o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-t") {
      o->tarvelo_only = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char *v = argv[++i];
    if (a == "-n") o->n = std::atoi(v);
    else if (a == "-r") o->rounds = std::atoi(v);
    else if (a == "-c") o->cache_kb = std::atoi(v);
    else if (a == "-d") o->dir = v;
    else return false;
  }
  return o->n >= 10 && o->rounds >= 1 && o->cache_kb >= 16;
}

// One engine's figures: ops/s of each phase in every round, and for the
// subject the system calls of each phase (by kind) of every round.
struct figures {
  std::vector<double> ops[PHASES];
  std::vector<syscall_totals> calls[PHASES];
};

// The model: what the table holds after each operation.
struct model {
  std::vector<person> by_number;  // index: Number
  std::vector<char> alive;
  int32_t live = 0;
};

struct run_error {
  std::string text;
};

class runner {
 public:
  runner(const workload &w, engine &e, figures &f) : w_(w), e_(e), f_(f) {
    m_.by_number.resize(static_cast<size_t>(w.n) + 1);
    m_.alive.assign(static_cast<size_t>(w.n) + 1, 0);
  }

  // Runs every phase; the empty text on success, else what went wrong.
  std::string run(const std::string &dir, int32_t cache_kb) {
    if (!e_.create(dir, cache_kb)) return "create: " + e_.error();
    for (int p = 0; p < PHASES; ++p) {
      std::string why = phase(p);
      if (!why.empty()) return std::string(phase_name(p)) + ": " + why;
    }
    if (!e_.close()) return "close: " + e_.error();
    return "";
  }

 private:
  std::string phase(int p) {
    const syscall_totals before = syscall_snapshot();
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    if (p == REOPEN && (!e_.close() || !e_.reopen())) return "reopen: " + e_.error();
    if (!e_.begin_phase(p)) return "begin: " + e_.error();
    const size_t ops = body(p, &why);
    if (!why.empty()) return why;
    if (!e_.end_phase(p)) return "commit: " + e_.error();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const syscall_totals after = syscall_snapshot();
    f_.ops[p].push_back(static_cast<double>(ops) / took.count());
    syscall_totals spent{};
    for (int k = 0; k < SYS_CALL_KINDS; ++k) spent.by_kind[k] = after.by_kind[k] - before.by_kind[k];
    f_.calls[p].push_back(spent);
    return "";
  }

  std::string check_find(int32_t number) {
    person got;
    bool found = false;
    if (!e_.find(number, &got, &found)) return e_.error();
    const bool expected = m_.alive[static_cast<size_t>(number)] != 0;
    if (found != expected)
      return "Number " + std::to_string(number) + (found ? " found" : " not found");
    if (found && !same_person(got, m_.by_number[static_cast<size_t>(number)]))
      return "Number " + std::to_string(number) + " read back wrong";
    return "";
  }

  // The operations of phase P; their number.
  size_t body(int p, std::string *why) {
    switch (p) {
      case INSERT:
        for (const person &q : w_.inserts) {
          if (!e_.insert(q)) return *why = e_.error(), 0;
          m_.by_number[static_cast<size_t>(q.number)] = q;
          m_.alive[static_cast<size_t>(q.number)] = 1;
          ++m_.live;
        }
        return w_.inserts.size();
      case LOOKUP:
        for (int32_t number : w_.lookups)
          if (!(*why = check_find(number)).empty()) return 0;
        return w_.lookups.size();
      case SCAN: return scan(why);
      case UPDATE:
        for (const auto &[number, name] : w_.updates) {
          bool found = false;
          if (!e_.rename(number, name.c_str(), &found)) return *why = e_.error(), 0;
          if (!found) return *why = "update: Number " + std::to_string(number) + " not found", 0;
          person &q = m_.by_number[static_cast<size_t>(number)];
          std::memset(q.name, 0, sizeof q.name);
          std::strncpy(q.name, name.c_str(), sizeof q.name - 1);
        }
        return w_.updates.size();
      case DELETE:
        for (int32_t number : w_.deletes) {
          bool found = false;
          if (!e_.remove(number, &found)) return *why = e_.error(), 0;
          if (!found) return *why = "delete: Number " + std::to_string(number) + " not found", 0;
          m_.alive[static_cast<size_t>(number)] = 0;
          --m_.live;
        }
        return w_.deletes.size();
      case REOPEN:
        for (int32_t number : w_.reopen_lookups)
          if (!(*why = check_find(number)).empty()) return 0;
        return w_.reopen_lookups.size();
    }
    return 0;
  }

  // Every live record once, in Name order, each as the model has it.
  size_t scan(std::string *why) {
    std::vector<char> seen(m_.alive.size(), 0);
    std::string previous;
    int32_t count = 0;
    const bool ok = e_.scan([&](const person &q) {
      if (q.number <= 0 || q.number > w_.n || !m_.alive[static_cast<size_t>(q.number)] ||
          seen[static_cast<size_t>(q.number)]) {
        *why = "scan: Number " + std::to_string(q.number) + " unexpected";
        return false;
      }
      if (!same_person(q, m_.by_number[static_cast<size_t>(q.number)]) || previous > q.name) {
        *why = "scan: Number " + std::to_string(q.number) + " wrong or out of Name order";
        return false;
      }
      seen[static_cast<size_t>(q.number)] = 1;
      previous = q.name;
      ++count;
      return true;
    });
    if (!ok && why->empty()) *why = e_.error();
    if (why->empty() && count != m_.live)
      *why = "scan: " + std::to_string(count) + " records of " + std::to_string(m_.live);
    return static_cast<size_t>(count);
  }

  const workload &w_;
  engine &e_;
  figures &f_;
  model m_;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// The median round's system calls per operation of each kind of phase P.
std::vector<double> calls_per_op(const figures &f, int p, double ops) {
  std::vector<double> per(SYS_CALL_KINDS + 1, 0.0);
  if (f.calls[p].empty() || ops <= 0) return per;
  std::vector<double> totals;
  for (const syscall_totals &t : f.calls[p]) totals.push_back(static_cast<double>(t.total()));
  const double mid = median(totals);
  // The round whose total is nearest the median gives the split by kind.
  size_t best = 0;
  for (size_t i = 1; i < totals.size(); ++i)
    if (std::abs(totals[i] - mid) < std::abs(totals[best] - mid)) best = i;
  for (int k = 0; k < SYS_CALL_KINDS; ++k)
    per[static_cast<size_t>(k)] = static_cast<double>(f.calls[p][best].by_kind[k]) / ops;
  per[SYS_CALL_KINDS] = mid / ops;
  return per;
}

// Cost of one system call of the platform here: a seek and a 512-byte
// read, repeated on a small file, timed and divided by the calls counted.
// The file is read through a shared handle: one held exclusively reads from
// a mapping, without system calls.
double syscall_nanoseconds(const std::string &dir) {
  const std::string path = dir + "/syscall-probe";
  fhandle h = file_create(path.c_str());
  if (h < 0) return 0;
  char page[512] = {};
  for (int i = 0; i < 64; ++i) (void)file_write(h, sizeof page, page);
  file_close(h);
  h = file_open(path.c_str(), FILE_SHARED | FILE_READ);
  if (h < 0) return 0;
  const syscall_totals before = syscall_snapshot();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 200000; ++i) {
    (void)file_seek(h, (i * 7 % 64) * 512, 0);
    (void)file_read(h, sizeof page, page);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const uint64_t calls = syscall_snapshot().total() - before.total();
  file_close(h);
  file_delete(path.c_str());
  return calls ? took.count() * 1e9 / static_cast<double>(calls) : 0;
}

void print_tables(const options &o, const std::vector<std::unique_ptr<engine>> &engines,
                  const std::vector<figures> &f, double ns_per_call) {
  std::printf("\nops/s, median of %d rounds [min - max]; N = %d, cache %d KB\n\n", o.rounds, o.n,
              o.cache_kb);
  std::printf("%-22s", "engine");
  for (int p = 0; p < PHASES; ++p) std::printf(" %24s", phase_name(p));
  std::printf("\n");
  for (size_t e = 0; e < engines.size(); ++e) {
    std::printf("%-22s", engines[e]->name().c_str());
    for (int p = 0; p < PHASES; ++p) {
      const auto &v = f[e].ops[p];
      if (v.empty()) {
        std::printf(" %24s", "-");
        continue;
      }
      char cell[64];
      std::snprintf(cell, sizeof cell, "%.0f [%.0f-%.0f]", median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
      std::printf(" %24s", cell);
    }
    std::printf("\n");
  }

  // The best peer of each phase, and SQLite autocommit for the shared mode.
  double best[PHASES] = {}, sqlite_auto[PHASES] = {};
  std::string best_name[PHASES];
  for (size_t e = 0; e < engines.size(); ++e) {
    if (engines[e]->is_subject()) continue;
    for (int p = 0; p < PHASES; ++p) {
      const double m = median(f[e].ops[p]);
      if (m > best[p]) best[p] = m, best_name[p] = engines[e]->name();
      if (engines[e]->name() == "sqlite autocommit") sqlite_auto[p] = m;
    }
  }
  std::printf("\nratio to the best peer of each phase (above 1: Tarvelo is faster)\n\n");
  std::printf("%-42s", "");
  for (int p = 0; p < PHASES; ++p) std::printf(" %8s", phase_name(p));
  std::printf("\n");
  for (size_t e = 0; e < engines.size(); ++e) {
    if (!engines[e]->is_subject()) continue;
    std::printf("%-42s", (engines[e]->name() + " / best peer").c_str());
    for (int p = 0; p < PHASES; ++p)
      std::printf(" %8.2f", best[p] > 0 ? median(f[e].ops[p]) / best[p] : 0.0);
    std::printf("\n");
    if (engines[e]->name().rfind("tarvelo shared", 0) == 0 && sqlite_auto[0] > 0) {
      std::printf("%-42s", (engines[e]->name() + " / sqlite autocommit").c_str());
      for (int p = 0; p < PHASES; ++p) std::printf(" %8.2f", median(f[e].ops[p]) / sqlite_auto[p]);
      std::printf("\n");
    }
  }
  std::printf("best peer:");
  for (int p = 0; p < PHASES; ++p)
    std::printf("%s %s %s", p ? "," : "", phase_name(p), best_name[p].empty() ? "-" : best_name[p].c_str());
  std::printf("\n");

  std::printf("\nsystem calls per operation (median round), and their share of the phase's time"
              "\nat %.0f ns per call (a seek and a 512-byte read of the platform, timed here)\n\n",
              ns_per_call);
  for (size_t e = 0; e < engines.size(); ++e) {
    if (!engines[e]->is_subject()) continue;
    std::printf("%s\n", engines[e]->name().c_str());
    for (int p = 0; p < PHASES; ++p) {
      const double ops_s = median(f[e].ops[p]);
      const double ops = p == INSERT || p == LOOKUP || p == SCAN ? o.n : o.n / 10;
      const std::vector<double> per = calls_per_op(f[e], p, ops);
      const double share = ns_per_call * per[SYS_CALL_KINDS] * ops_s / 1e9;
      std::printf("  %-7s %7.2f  (", phase_name(p), per[SYS_CALL_KINDS]);
      bool first = true;
      for (int k = 0; k < SYS_CALL_KINDS; ++k) {
        if (per[static_cast<size_t>(k)] < 0.005) continue;
        std::printf("%s%s %.2f", first ? "" : ", ", syscall_name(static_cast<sys_call>(k)),
                    per[static_cast<size_t>(k)]);
        first = false;
      }
      std::printf(")  %3.0f%% of the time\n", 100 * share);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr, "usage: peer_bench [-n RECORDS>=10] [-r ROUNDS] [-c CACHE_KB>=16] [-d DIR] [-t]\n");
    return 2;
  }
  if (o.dir.empty()) o.dir = fs::temp_directory_path().string();
  const fs::path top = fs::path(o.dir) / ("peer_bench." + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));

  std::vector<std::unique_ptr<engine>> engines = make_tarvelo_engines();
  using factory = std::vector<std::unique_ptr<engine>> (*)(std::string *);
  for (factory make : {make_sqlite_engines, make_lmdb_engines, make_bdb_engines}) {
    if (o.tarvelo_only) break;
    std::string why;
    auto more = make(&why);
    if (more.empty()) std::printf("%s\n", why.c_str());
    for (auto &e : more) engines.push_back(std::move(e));
  }

  const workload w = make_workload(o.n, 42);
  std::vector<figures> f(engines.size());
  std::error_code ec;
  fs::create_directories(top, ec);
  if (ec) {
    std::fprintf(stderr, "cannot make %s: %s\n", top.c_str(), ec.message().c_str());
    return 1;
  }
  std::printf("peer_bench: %d records, %d rounds, cache %d KB, files in %s\n", o.n, o.rounds,
              o.cache_kb, top.c_str());
  int failures = 0;
  for (int r = 0; r < o.rounds; ++r) {
    for (size_t e = 0; e < engines.size(); ++e) {
      const fs::path dir = top / ("r" + std::to_string(r) + "-e" + std::to_string(e));
      fs::create_directories(dir);
      const std::string why = runner(w, *engines[e], f[e]).run(dir.string() + "/", o.cache_kb);
      if (!why.empty()) {
        std::printf("%s, round %d: FAILED: %s\n", engines[e]->name().c_str(), r + 1, why.c_str());
        ++failures;
        engines[e]->close();
      }
      fs::remove_all(dir, ec);
    }
    std::printf("round %d of %d done\n", r + 1, o.rounds);
    std::fflush(stdout);
  }
  const double ns = syscall_nanoseconds(top.string());
  fs::remove_all(top, ec);
  print_tables(o, engines, f, ns);
  if (failures) std::printf("\n%d engine runs FAILED\n", failures);
  return failures ? 1 : 0;
}
