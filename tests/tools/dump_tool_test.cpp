// Tests of tarvelo-dump and tarvelo-load, run as programs. Groups:
//   - round trips: a base with every printable type, umlauts, nulls,
//     composite and word-pair indexes, a relation and a DBADR reference is
//     dumped, loaded into a new base, dumped again: the same bytes, and the
//     new base is sound; the sample dump of examples/ loads and dumps back
//   - what a person writes: forward references, blobs and SYS_BLOB, values
//     only the hexadecimal form gives back, keywords in any case
//   - refusals: a mistake in the file names its line and creates nothing;
//     an engine refusal names its code and leaves nothing; an existing
//     base is replaced only with --replace
//   - the command line: --help, usage errors
#include <filesystem>

#include "tests/tools/tool_fixture.h"
#include "types/le_bytes.h"

namespace tools_test {
namespace {

class dump_tool : public tool_test {
 protected:
  // Dumps base NAME into FILE; the dump's bytes.
  std::string dump(const std::string &name, const std::string &out) {
    run_result r = run("tarvelo-dump", name + " -o " + out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");  // no progress where standard error is no terminal
    return read_file(file(out));
  }
  run_result load(const std::string &dumpfile, const std::string &name,
                  const std::string &options = "") {
    return run("tarvelo-load", options + " " + dumpfile + " " + name);
  }
  // The names in the scratch directory.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir_.path()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  void expect_sound(const std::string &name) {
    run_result r = run("tarvelo-check", name);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
};

TEST_F(dump_tool, BaseRoundTripsByteForByte) {
  make_sample(30);
  const std::string first = dump("TEST", "first.dump");
  run_result r = load("first.dump", "NEW");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  expect_sound("NEW");
  EXPECT_EQ(dump("NEW", "second.dump"), first);

  // What the first dump holds: the schema, umlauts as CP437 bytes, texts
  // that need quotes, nulls as empty values, the reference to a record.
  EXPECT_EQ(first.rfind("TARVELO DUMP 1\n\nTABLE KUNDE\nCOLUMN Address DBADR MARK\n"
                        "COLUMN Nummer LONG\nCOLUMN Name TEXT 24\n",
                        0),
            0u)
      << first;
  for (const char *line :
       {"COLUMN Notiz TEXT 30 REQUIRED\n", "INDEX Nummer (Nummer) UNIQUE\n",
        "INDEX Ort_Name (Ort:12, Name:12)\n", "INDEX Termin (Datum, Uhrzeit)\n",
        "INDEX Posten_Menge (Posten, Menge)\n",
        "RELATION KUNDE.Nummer BESTELLUNG.Kunde INSERT=CHECK DELETE=RESTRICT UPDATE=CASCADE\n",
        "\n1001|Krause|M\x94nchengladbach|22061953|7.5|500|bild/k1001.pcx|Stammkunde\n",
        "\n1002|\x99lschl\x84ger|D\x81sseldorf|||1500.50||ohne Datum\n",
        "\n1003|Kr\x81ger|K\x94ln|27112000|-0.125||\"b|c \\\"x\\\"\"|\" zwei  Leer \"\n",
        "\n1003|1|Gie\xe1kanne|1|8.49|09012023|102323000000||@KUNDE:1\n",
        "\n1003|2|||||||\n"})
    EXPECT_NE(first.find(line), std::string::npos) << line << first;
}

TEST_F(dump_tool, SampleDumpLoadsAndDumpsBack) {
  const std::string sample = std::string(TARVELO_SOURCE_DIR) + "/examples/sample.dump";
  run_result r = load("'" + sample + "'", "SAMPLE");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_sound("SAMPLE");
  EXPECT_EQ(dump("SAMPLE", "again.dump"), read_file(sample));
  db_base *b = open("sample");
  ASSERT_NE(b, nullptr);
  tableinfo t{};
  ASSERT_EQ(db_tableinfo(b, 20, &t), 20);
  EXPECT_STREQ(t.name, "KUNDE");
  EXPECT_EQ(t.children, 1);
  EXPECT_GT(t.recs, 100);
  // The relation's restrict rule holds in the loaded base.
  db_cursor *c = db_opencursor(b);
  ASSERT_EQ(db_setcursor(b, 20, 0, 1, c), 1);
  ASSERT_EQ(db_skip(b, c, 1), 1);
  int16_t offending = 0;
  EXPECT_EQ(db_delete(b, 20, db_cursoraddr(b, c, nullptr), &offending), 0);
  EXPECT_EQ(db_error(b), DB_EDELRULE);
  (void)db_closecursor(b, c);
}

TEST_F(dump_tool, WrittenByHandWithReferencesBlobsAndHexValues) {
  // A forward reference (@T:2 before T's second record), a self reference,
  // a blob column, a SYS_BLOB record and its reference, a DATE whose day
  // only the bytes can give (0x28 = 40), keywords in small letters.
  const std::string text =
      "tarvelo dump 1\n"
      "# a comment, then a blank line\n"
      "\n"
      "table T\n"
      "  column Address dbadr mark\n"
      "  column Next DBADR\n"
      "  column Data BLOB9 20\n"
      "  column Pic BLOBREF\n"
      "  column Day DATE\n"
      "  index Adresse (Address)\n"
      "  index \"Data index\" (Data)\n"
      "end\n"
      "records SYS_BLOB\n"
      "3|txt|readme|0|\"a\\x00b\"\n"
      "end\n"
      "records T\n"
      "@T:2|\"\\x01\\x02|\"|@SYS_BLOB:1|0x2805D007\n"
      "@T:1 | bytes   |  | 01012000\n"
      "end\n";
  write_file(file("hand.dump"), text);
  run_result r = load("hand.dump", "HAND");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_sound("HAND");
  const std::string dumped = dump("HAND", "hand2.dump");
  EXPECT_EQ(dumped,
            "TARVELO DUMP 1\n\n"
            "TABLE T\nCOLUMN Address DBADR MARK\nCOLUMN Next DBADR\nCOLUMN Data BLOB9 20\n"
            "COLUMN Pic BLOBREF\nCOLUMN Day DATE\nINDEX Adresse (Address)\n"
            "INDEX \"Data index\" (Data)\nEND\n\n"
            "RECORDS SYS_BLOB\n3|txt|readme|0|\"a\\x00b\"\nEND\n\n"
            "RECORDS T\n@T:2|\"\\x01\\x02|\"|@SYS_BLOB:1|0x2805D007\n@T:1|bytes||01012000\nEND\n\n");
  // The values as stored: the references name the new records.
  db_base *b = open("hand");
  ASSERT_NE(b, nullptr);
  db_cursor *c = db_opencursor(b);
  std::vector<int32_t> at;
  ASSERT_EQ(db_setcursor(b, 20, 0, 1, c), 1);
  while (db_skip(b, c, 1) == 1) at.push_back(db_cursoraddr(b, c, nullptr));
  ASSERT_EQ(at.size(), 2u);
  std::vector<uint8_t> rec(4 + 4 + 20 + 76 + 4);
  ASSERT_EQ(db_read(b, 20, rec.data(), nullptr, at[0], 0), 1);
  EXPECT_EQ(le32_geti(rec.data() + 4), at[1]);
  EXPECT_EQ(le32_geti(rec.data() + 8), 3);  // the blob's length
  EXPECT_EQ(std::memcmp(rec.data() + 12, "\x01\x02|", 3), 0);
  EXPECT_EQ(rec[28 + 76], 40);  // the day
  EXPECT_EQ(std::memcmp(rec.data() + 28 + 12, "readme", 7), 0);
  void *blob = db_readblob(b, nullptr, nullptr, le32_geti(rec.data() + 28), 0);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(blob) + 78, "a\0b", 3), 0);
  db_free(blob);
  (void)db_closecursor(b, c);
}

// --utf8 writes and reads the dump in UTF-8; the base keeps CP437.
TEST_F(dump_tool, Utf8DumpsRoundTrip) {
  make_sample();
  const std::string cp437 = dump("TEST", "cp437.dump");
  run_result r = run("tarvelo-dump", "--utf8 TEST -o utf8.dump");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string utf8 = read_file(file("utf8.dump"));
  EXPECT_NE(utf8.find("1001|Krause|M\xc3\xb6nchengladbach|"), std::string::npos) << utf8;
  r = load("utf8.dump", "NEW", "--utf8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dump("NEW", "again.dump"), cp437);
}

// The relations are defined after the records: children may come first,
// and the rules hold in the new base.
TEST_F(dump_tool, RelationsComeAfterTheRecords) {
  write_file(file("rel.dump"),
             "TARVELO DUMP 1\n"
             "TABLE C\nCOLUMN Address DBADR\nCOLUMN Ref LONG\nINDEX A (Address)\nINDEX R (Ref)\nEND\n"
             "TABLE P\nCOLUMN Address DBADR\nCOLUMN Key LONG\nINDEX A (Address)\nINDEX K (Key) UNIQUE\nEND\n"
             "RELATION P.K C.R INSERT=CHECK DELETE=CASCADE\n"
             "RECORDS C\n7\n7\nEND\nRECORDS P\n7\nEND\n");
  run_result r = load("rel.dump", "REL");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_sound("REL");
  db_base *b = open("rel");
  ASSERT_NE(b, nullptr);
  tableinfo p{}, c{};
  ASSERT_EQ(db_tableinfo(b, 21, &p), 21);
  ASSERT_EQ(db_tableinfo(b, 20, &c), 20);
  EXPECT_EQ(p.children, 1);
  EXPECT_EQ(c.parents, 1);
  struct __attribute__((packed)) row {
    int32_t Address;
    int32_t Ref;
  } orphan{0, 8};
  int16_t offending = 0;
  EXPECT_EQ(db_insert(b, 20, &orphan, &offending), 0);
  EXPECT_EQ(db_error(b), DB_EINSRULE);
}

// A base with users: the tools log in, SYS_USER rows travel with the
// dump, and the new base asks for the same login.
TEST_F(dump_tool, UsersTravelWithTheDump) {
  db_base *b = create("test", DB_CREATE_USERADMIN);
  ASSERT_NE(b, nullptr);
  define_tables(b);
  std::vector<uint8_t> user(1118);
  ASSERT_EQ(db_initrec(b, SYS_USER, user.data()), 1);
  char name[34] = "anna";
  db_foldtext(b, name);
  ASSERT_EQ(db_putfield(b, SYS_USER, 1, user.data(), name), 1);
  char stored[DB_PASSWORD_ROOM];
  ASSERT_EQ(db_userpassword(b, "anna", "geheim", stored), 1);
  ASSERT_EQ(db_putfield(b, SYS_USER, 2, user.data(), stored), 1);
  const uint8_t access[4 + 6] = {6, 0, 0, 0, 20, 0, 0x0F, 0, 0xFF, 0xFF};  // KUNDE: all rights
  ASSERT_EQ(db_putfield(b, SYS_USER, 5, user.data(), access), 1);
  int16_t offending = 0;
  ASSERT_EQ(db_insert(b, SYS_USER, user.data(), &offending), 1) << db_error(b);
  close(b);

  run_result refused = run("tarvelo-dump", "TEST -o x.dump");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("error 51: "), std::string::npos) << refused.err;
  const std::string first = dump("TEST --user anna --password geheim", "first.dump");
  EXPECT_NE(first.find("\nRECORDS SYS_USER\nANNA|"), std::string::npos) << first;
  ASSERT_EQ(load("first.dump", "NEW").status, 0);
  const std::string again = dump("NEW --user anna --password geheim", "again.dump");
  EXPECT_EQ(again, first);
  char newname[] = "new";
  char who[34] = "anna";
  EXPECT_EQ(db_open(newname, path().c_str(), 0, 16, 4, who, "falsch"), nullptr);
  EXPECT_EQ(db_error(nullptr), DB_ELOGIN);
}

// A mistake names its line, and nothing is created.
TEST_F(dump_tool, MistakeNamesItsLineAndCreatesNothing) {
  struct mistake_case {
    std::string text;
    const char *message;
  };
  const std::string head = "TARVELO DUMP 1\nTABLE T\nCOLUMN Address DBADR\nCOLUMN N LONG\n";
  const mistake_case cases[] = {
      {"TARVELO DUMP 2\n", "x.dump:1: dump version 2 is not known (1 is)"},
      {"TABLE T\n", "x.dump:1: a dump begins with TARVELO DUMP 1"},
      {"TARVELO DUMP 1\nTABLE T\nCOLUMN Address DBADR\nCOLUMN N NUMBER\nEND\n",
       "x.dump:4: unknown type NUMBER"},
      {"TARVELO DUMP 1\nTABLE T\nCOLUMN Address DBADR\nCOLUMN N TEXT\nEND\n",
       "x.dump:4: a TEXT column needs its size"},
      {"TARVELO DUMP 1\nTABLE T\nCOLUMN N LONG\nEND\n",
       "x.dump:2: the first column of T must be its DBADR address column"},
      {head + "INDEX I (M)\nEND\n", "x.dump:5: the index's column M is not in T"},
      {head + "INDEX I (N\nEND\n", "x.dump:5: expected ',' or ')' in the key columns"},
      {head + "END\nRECORDS T\n1\n2|3\nEND\n",
       "x.dump:8: 2 values, but T has 1 columns after its address"},
      {head + "END\nRECORDS T\nzwei\nEND\n", "x.dump:7: 'zwei' is no LONG value"},
      {head + "END\nRECORDS T\n\"1\nEND\n", "x.dump:7: a quoted text is not ended"},
      {head + "END\nRECORDS T\n1\n", "x.dump:6: RECORDS T has no END"},
      {head + "END\nRECORDS U\nEND\n", "x.dump:6: there is no table U"},
      {head + "INDEX A (Address)\nEND\nRELATION T.#0 T.#9\n", "x.dump:7: table T has no index #9"},
      {head + "END\nTABLE t\nCOLUMN A DBADR\nEND\n", "x.dump:6: a table t is there already"},
  };
  for (const mistake_case &c : cases) {
    SCOPED_TRACE(c.text);
    write_file(file("x.dump"), c.text);
    run_result r = load("x.dump", "NEW");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("tarvelo-load: ") + c.message + "\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"stderr.out", "x.dump"}));
  }
}

TEST_F(dump_tool, EngineRefusalLeavesNothing) {
  write_file(file("dup.dump"),
             "TARVELO DUMP 1\nTABLE T\nCOLUMN Address DBADR\nCOLUMN N LONG\n"
             "INDEX A (Address)\nINDEX N (N) UNIQUE\nEND\nRECORDS T\n1\n2\n1\nEND\n");
  run_result r = load("dup.dump", "NEW");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarvelo-load: NEW: line 11: the record cannot be inserted (index N): error 46: " +
                       std::string(db_errortext(DB_EUNIQUE)) + "\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"dup.dump", "stderr.out"}));
}

TEST_F(dump_tool, ExistingBaseIsReplacedOnlyWhenAsked) {
  make_sample();
  const std::string before = read_file(file("TEST.DAT"));
  write_file(file("small.dump"),
             "TARVELO DUMP 1\nTABLE T\nCOLUMN Address DBADR\nINDEX A (Address)\nEND\n");
  run_result r = load("small.dump", "TEST");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarvelo-load: TEST: the base TEST exists already (--replace replaces it)\n");
  EXPECT_TRUE(read_file(file("TEST.DAT")) == before) << "the refused load changed the base";
  db_base *other = open("test", DB_OPEN_SHARED | DB_OPEN_INDEXSHARED);
  ASSERT_NE(other, nullptr);
  // The other program's own opening stamps the header: compare with the
  // file as it holds it.
  const std::string while_open = read_file(file("TEST.DAT"));
  r = load("small.dump", "test", "--replace");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tarvelo-load: test: the base TEST is open in another program\n");
  EXPECT_TRUE(read_file(file("TEST.DAT")) == while_open) << "the refused load changed the base";
  close(other);
  r = load("small.dump", "test", "--replace");
  EXPECT_EQ(r.status, 0) << r.err;
  expect_sound("TEST");
  db_base *b = open();
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(db_tablename(b, 20), "T");
}

TEST_F(dump_tool, CommandLine) {
  for (const char *tool : {"tarvelo-dump", "tarvelo-load"}) {
    SCOPED_TRACE(tool);
    run_result help = run(tool, "--help");
    EXPECT_EQ(help.status, 0);
    for (const char *section : {"NAME\n", "SYNOPSIS\n", "DESCRIPTION\n", "OPTIONS\n",
                                "EXIT STATUS\n"})
      EXPECT_NE(help.out.find(section), std::string::npos) << section;
    EXPECT_EQ(run(tool, "--bogus X").status, 2);
  }
  EXPECT_EQ(run("tarvelo-load", "only.dump").status, 2);
  run_result missing = run("tarvelo-dump", "NOSUCH");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("tarvelo-dump: NOSUCH: error 29: "), std::string::npos);
  run_result nofile = run("tarvelo-load", "nofile.dump NEW");
  EXPECT_EQ(nofile.status, 1);
  EXPECT_NE(nofile.err.find("tarvelo-load: nofile.dump: "), std::string::npos);
}

}  // namespace
}  // namespace tools_test
