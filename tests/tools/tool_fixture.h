// The tools' tests: a scratch directory with the base TEST, made through
// the library, its two tables holding every printable type, and running a
// tool as a program (its exit status, standard output and standard error).
//
// KUNDE (table 20)                     BESTELLUNG (table 21)
//   1 Nummer  LONG                       1 Kunde   LONG
//   2 Name    TEXT 24                    2 Posten  WORD
//   3 Ort     TEXT 20                    3 Artikel TEXT 24
//   4 Geboren DATE                       4 Menge   WORD
//   5 Rabatt  FLOAT                      5 Preis   FLOAT
//   6 Kredit  CFLOA 10                   6 Datum   DATE
//   7 Foto    FILE 16                    7 Uhrzeit TIME
//   8 Notiz   TEXT 30, required          8 Erfasst TSTMP
//                                        9 Verweis DBADR
// indexes: 0 Address, 1 Nummer          indexes: 0 Address, 1 Kunde (LONG),
// (unique), 2 Name (20), 3 Ort_Name     2 Termin (Datum, Uhrzeit: a composite
// (Ort 12, Name 12)                     text), 3 Posten_Menge (a word pair)
// relation: KUNDE.Nummer <- BESTELLUNG.Kunde, insert rule, delete restrict,
// update cascade.
#ifndef TARVELO_TESTS_TOOLS_TOOL_FIXTURE_H
#define TARVELO_TESTS_TOOLS_TOOL_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "support/scratch_dir.h"
#include "support/user_tables.h"
#include "tarvelo.h"

namespace tools_test {

constexpr int16_t KUNDE = 20;
constexpr int16_t BESTELLUNG = 21;

struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class tool_test : public testing::Test {
 protected:
  void TearDown() override {
    for (db_base *b : open_) (void)db_close(b);
  }

  std::string path() const { return dir_.path() + "/"; }
  std::string file(const std::string &name) const { return dir_.file(name); }

  // Runs tools/TOOL with ARGS (already quoted for the shell) in the
  // scratch directory, standard input from /dev/null.
  run_result run(const std::string &tool, const std::string &args) {
    const std::string err_file = dir_.file("stderr.out");
    const std::string command = "cd '" + dir_.path() + "' && " + std::string(TARVELO_TOOL_DIR) +
                                "/" + tool + " " + args + " </dev/null 2>'" + err_file + "'";
    run_result r;
    std::FILE *p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(err_file);
    return r;
  }

  // A new base NAME, kept open until TearDown or close().
  db_base *create(const char *base_name = "test", uint16_t flags = 0) {
    char name[64] = {};
    std::snprintf(name, sizeof name, "%s", base_name);
    db_base *b = db_create(name, path().c_str(), flags, 16, 16);
    EXPECT_NE(b, nullptr) << db_error(nullptr);
    if (b != nullptr) open_.push_back(b);
    return b;
  }
  db_base *open(const char *base_name = "test", uint16_t flags = 0) {
    char name[64] = {};
    std::snprintf(name, sizeof name, "%s", base_name);
    db_base *b = db_open(name, path().c_str(), flags, 64, 8, nullptr, nullptr);
    EXPECT_NE(b, nullptr) << db_error(nullptr);
    if (b != nullptr) open_.push_back(b);
    return b;
  }
  void close(db_base *b) {
    for (auto it = open_.begin(); it != open_.end(); ++it)
      if (*it == b) {
        open_.erase(it);
        break;
      }
    EXPECT_EQ(db_close(b), 1) << db_error(nullptr);
  }

  // Defines KUNDE and BESTELLUNG with their relation in the open base B.
  static void define_tables(db_base *b) {
    table_def k(KUNDE, "KUNDE");
    k.column("Nummer", DB_LONG, 4);
    k.column("Name", DB_TEXT, 24);
    k.column("Ort", DB_TEXT, 20);
    k.column("Geboren", DB_DATE, 4);
    k.column("Rabatt", DB_FLOAT, 8);
    k.column("Kredit", DB_CFLOA, 10);
    k.column("Foto", DB_FILE, 16);
    k.column("Notiz", DB_TEXT, 30, DB_RIGHTS_ALL | DB_COL_REQUIRED);
    k.index(DB_LONG, {{1, 0}}, DB_INX_UNIQUE, "Nummer");
    k.index(DB_TEXT, {{2, 20}}, 0, "Name");
    k.index(DB_TEXT, {{3, 12}, {2, 12}}, 0, "Ort_Name");
    k.relations(0, 1);
    table_def o(BESTELLUNG, "BESTELLUNG");
    o.column("Kunde", DB_LONG, 4);
    o.column("Posten", DB_WORD, 2);
    o.column("Artikel", DB_TEXT, 24);
    o.column("Menge", DB_WORD, 2);
    o.column("Preis", DB_FLOAT, 8);
    o.column("Datum", DB_DATE, 4);
    o.column("Uhrzeit", DB_TIME, 8);
    o.column("Erfasst", DB_TSTMP, 12);
    o.column("Verweis", DB_DBADR, 4);
    o.index(DB_LONG, {{1, 0}}, 0, "Kunde");
    o.index(DB_TEXT, {{6, 0}, {7, 0}}, 0, "Termin");
    o.index(DB_LONG, {{2, 0}, {4, 0}}, 0, "Posten_Menge");
    o.relations(1, 0);
    ASSERT_EQ(k.define(b), 1) << db_error(b);
    ASSERT_EQ(o.define(b), 1) << db_error(b);
    ASSERT_EQ(define_relation(b, KUNDE, 1, BESTELLUNG, 1, 1, 1, 2), 1) << db_error(b);
  }

  // Inserts a record of TABLE whose columns 1.. take the internal texts
  // TEXTS (db_str2val); its address, 0 on failure.
  static int32_t insert(db_base *b, int16_t table, const std::vector<std::string> &texts) {
    tableinfo t{};
    if (db_tableinfo(b, table, &t) != table) return 0;
    std::vector<uint8_t> record(static_cast<size_t>(t.size) + 8);
    EXPECT_EQ(db_initrec(b, table, record.data()), 1);
    for (size_t c = 0; c < texts.size(); ++c) {
      fieldinfo f{};
      EXPECT_EQ(db_fieldinfo(b, table, static_cast<int16_t>(c + 1), &f), c + 1);
      std::vector<uint8_t> value(static_cast<size_t>(f.size) + texts[c].size() + 16);
      EXPECT_EQ(db_str2val(f.type, texts[c].c_str(), value.data()), 1) << texts[c];
      EXPECT_EQ(db_putfield(b, table, static_cast<int16_t>(c + 1), record.data(), value.data()),
                1);
    }
    int16_t offending = 0;
    if (db_insert(b, table, record.data(), &offending) != 1) {
      ADD_FAILURE() << "insert: " << db_error(b) << " at " << offending;
      return 0;
    }
    int32_t address = 0;
    std::memcpy(&address, record.data(), 4);
    return address;
  }

  // TEST with both tables and a few records of each, closed again.
  // kunden_ gets the KUNDE addresses, orders_ the BESTELLUNG ones.
  void make_sample(int extra_kunden = 0) {
    db_base *b = create();
    ASSERT_NE(b, nullptr);
    define_tables(b);
    close(b);
    b = open();
    ASSERT_NE(b, nullptr);
    kunden_.push_back(insert(b, KUNDE, {"1001", "Krause", "M\x94nchengladbach", "22061953", "7.5",
                                        "500", "bild/k1001.pcx", "Stammkunde"}));
    kunden_.push_back(insert(b, KUNDE, {"1002", "\x99lschl\x84ger", "D\x81sseldorf", "", "",
                                        "1500.50", "", "ohne Datum"}));
    kunden_.push_back(insert(b, KUNDE, {"1003", "Kr\x81ger", "K\x94ln", "27112000", "-0.125",
                                        "", "b|c \"x\"", " zwei  Leer "}));
    for (int i = 0; i < extra_kunden; ++i)
      kunden_.push_back(insert(b, KUNDE, {std::to_string(2000 + i), "Name " + std::to_string(i),
                                          "Ort " + std::to_string(i % 7), "01012001", "1",
                                          "2", "f", "viele"}));
    orders_.push_back(insert(b, BESTELLUNG, {"1001", "1", "T\x81rstopper", "4", "3.99",
                                             "04042024", "083859000000",
                                             "04042024083859000000", ""}));
    orders_.push_back(insert(b, BESTELLUNG, {"1003", "1", "Gie\xe1kanne", "1", "8.49", "09012023",
                                             "102323000000", "", std::to_string(kunden_[0])}));
    orders_.push_back(insert(b, BESTELLUNG, {"1003", "2", "", "", "", "", "", "", ""}));
    close(b);
  }

  scratch_dir dir_;
  std::vector<int32_t> kunden_;
  std::vector<int32_t> orders_;

 private:
  std::vector<db_base *> open_;
};

}  // namespace tools_test

#endif
