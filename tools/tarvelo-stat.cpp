// tools/tarvelo-stat.cpp - statistics of a base: the figures of
// db_baseinfo, then one line per table and per index:
// tarvelo-stat [--json] NAME [PATH]. The figures come from the walks of
// tools/check (data file slot by slot, every tree page by page).
#include <cstdio>
#include <string>

#include "tools/check/base_check.h"
#include "tools/common/json_text.h"

namespace {

// Opens a base read-only, gathers all its figures, prints them as text or as JSON, and closes it.
// db_baseinfo supplies the header and cache figures, collect_figures the counts per table and
// index, and both printers receive the same two results. The printers still ask the open base for
// table and index names, so it may be closed only after they return. Table numbers index the
// collected vectors directly, which therefore need an entry for every table of the base.
const char kTool[] = "tarvelo-stat";
constexpr int32_t kCacheKb = 256;

// The page size of 512 bytes named in this text is also the divisor in fill; the two have to
// change together.
const char kHelp[] =
    "NAME\n"
    "    tarvelo-stat - statistics of a Tarvelo base\n"
    "\n"
    "SYNOPSIS\n"
    "    tarvelo-stat [--json] [--user NAME] [--password TEXT] NAME [PATH]\n"
    "    tarvelo-stat --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Prints the figures of the base NAME (the files NAME.DAT and NAME.IND)\n"
    "    in the directory PATH, or in the current directory: first those of the\n"
    "    base information call (db_baseinfo: the data file's header and the\n"
    "    index file's page counts, cache and cursors of this opening), then one\n"
    "    line per table and one per index.\n"
    "\n"
    "    A table's line gives its records (live), the deleted records its data\n"
    "    file still holds, and the bytes of the data file its allocations take\n"
    "    (first slots and the copies of moved records). An index's line gives\n"
    "    its tree's depth (levels), pages, keys and average page fill (the used\n"
    "    bytes of its pages against their 512 bytes each). The figures are\n"
    "    counted in the files, slot by slot and page by page.\n"
    "\n"
    "    The base is opened shared and read-only, as by tarvelo-check: it works\n"
    "    beside programs that share the base and changes no byte. On a terminal,\n"
    "    progress is shown on standard error.\n"
    "\n"
    "OPTIONS\n"
    "    --json\n"
    "        Print the same figures as one JSON object (texts in UTF-8).\n"
    TOOL_HELP_LOGIN
    TOOL_HELP_HELP
    "\n"
    "EXIT STATUS\n"
    "    0   the figures were printed\n"
    "    1   the base could not be opened or read; the error code and its text\n"
    "        are printed on standard error\n"
    "    2   the command line was not understood\n";

// The option list in main holds only json; the login options of this synopsis are not in it.
const tool_command kCommand = {
    kTool, kHelp, "[--json] [--user NAME] [--password TEXT] NAME [PATH]", true, 0};

// A TSTMP of the header as "YYYY-MM-DD HH:MM:SS" (the null stamp: empty).
std::string stamp_text(const uint8_t *s, char between) {
  // The null stamp is caught before its bytes are formatted, so JSON shows it as an empty string
  // and not as a date of zeros.
  if (db_isnull(DB_TSTMP, s)) return "";
  // The year is a signed little-endian 16-bit number after the day and month bytes: E8 07 gives
  // 0x07E8, which is 2024.
  const int year = static_cast<int16_t>(s[2] | (s[3] << 8));
  char text[40];
  // The text printer passes a blank for BETWEEN and the JSON printer a T, so day 5, month 3, 2024
  // at 14:30:00 becomes 2024-03-05T14:30:00 there. Damaged bytes still fit: a six-character year,
  // five fields of three digits and five separators make 26 characters.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", year, s[1], s[0], between,
                s[4], s[5], s[6]);
  return text;
}

// A table of zero bytes means that the base has no collation of its own; a single other byte makes
// it an own table.
bool collation_default(const datainfo &d) {
  for (uint8_t c : d.collation)
    if (c != 0) return false;
  return true;
}

// A name in the text columns: "-" for an empty one (built-in indexes).
const char *shown_name(const char *name) { return name[0] != 0 ? name : "-"; }

// A tree without pages gives 0 and avoids a division by zero. Otherwise 3 pages with 1152 used
// bytes give 1152 / 1536, or 75 percent. The constant 512.0 makes the product a double, so a large
// page count cannot overflow an int.
double fill(const tree_figures &f) {
  return f.pages == 0 ? 0.0 : 100.0 * static_cast<double>(f.used_bytes) / (512.0 * f.pages);
}

void print_text(db_base *b, const baseinfo &info, const base_figures &figs) {
  const datainfo &d = info.datainfo;
  const treeinfo &t = info.treeinfo;
  std::printf("base:        %s%s\n", info.basepath, info.basename);
  std::printf("user:        %s\n", info.username);
  // The version is shown here as four hexadecimal digits, while print_json writes the same number
  // in decimal: 0100 here is 256 there.
  std::printf("version:     %04x\n", d.version);
  std::printf("fieldsize:   %d\n", d.fieldsize);
  std::printf("file_size:   %ld\n", static_cast<long>(d.file_size));
  std::printf("next_rec:    %ld\n", static_cast<long>(d.next_rec));
  std::printf("released:    %ld\n", static_cast<long>(d.released));
  std::printf("created:     %s\n", stamp_text(d.created, ' ').c_str());
  std::printf("lastuse:     %s\n", stamp_text(d.lastuse, ' ').c_str());
  std::printf("spare:       %d\n", d.spare);
  std::printf("collation:   %s\n", collation_default(d) ? "default" : "own table");
  std::printf("num_pages:   %ld\n", static_cast<long>(t.num_pages));
  std::printf("used_pages:  %ld\n", static_cast<long>(t.used_pages));
  std::printf("free_page:   %ld\n", static_cast<long>(t.free_page));
  std::printf("num_vpages:  %ld\n", static_cast<long>(t.num_vpages));
  std::printf("num_cursors: %d\n", t.num_cursors);
  std::printf("calls:       %lu\n", static_cast<unsigned long>(t.calls));
  std::printf("hits:        %lu\n", static_cast<unsigned long>(t.hits));
  // The widths of this heading are repeated in the row format below; change both or the columns no
  // longer line up.
  std::printf("\n%-5s %-34s %10s %10s %12s\n", "TABLE", "NAME", "RECORDS", "DELETED", "BYTES");
  for (int16_t n = 0; n < b->ntables; ++n) {
    const walk_table &w = figs.data.tables[static_cast<size_t>(n)];
    std::printf("%-5d %-34s %10lld %10lld %12lld\n", n, shown_name(db_tablename(b, n)),
                static_cast<long long>(w.live), static_cast<long long>(w.deleted),
                static_cast<long long>(w.bytes));
  }
  // FILL is 6 wide because a row prints the number in 5 places and then a percent sign, which just
  // holds 100.0%.
  std::printf("\n%-5s %-5s %-34s %5s %7s %10s %6s\n", "TABLE", "INDEX", "NAME", "DEPTH", "PAGES",
              "KEYS", "FILL");
  for (int16_t n = 0; n < b->ntables; ++n) {
    const std::vector<tree_figures> &ix = figs.indexes[static_cast<size_t>(n)];
    // The position in the vector is the index number given to db_indexname. A table without
    // indexes prints no line.
    for (size_t i = 0; i < ix.size(); ++i)
      std::printf("%-5d %-5zu %-34s %5d %7d %10lld %5.1f%%\n", n, i,
                  shown_name(db_indexname(b, n, static_cast<int16_t>(i))), ix[i].depth, ix[i].pages,
                  static_cast<long long>(ix[i].keys), fill(ix[i]));
  }
}

void print_json(db_base *b, const baseinfo &info, const base_figures &figs) {
  const datainfo &d = info.datainfo;
  const treeinfo &t = info.treeinfo;
  // json_string's results go in without quotes in the format, so it has to supply them as well as
  // the escaping. The temporary strings live until the printf call ends, which keeps their c_str
  // pointers valid.
  std::printf("{\"base\": %s, \"path\": %s, \"user\": %s,\n", json_string(info.basename).c_str(),
              json_string(info.basepath).c_str(), json_string(info.username).c_str());
  // The stamps and the collation word are quoted by the format itself; they consist only of
  // digits, fixed separators and fixed words, so they need no escaping.
  std::printf(" \"datainfo\": {\"version\": %u, \"fieldsize\": %d, \"file_size\": %ld, "
              "\"next_rec\": %ld, \"released\": %ld, \"created\": \"%s\", \"lastuse\": \"%s\", "
              "\"spare\": %d, \"collation\": \"%s\"},\n",
              d.version, d.fieldsize, static_cast<long>(d.file_size),
              static_cast<long>(d.next_rec), static_cast<long>(d.released),
              stamp_text(d.created, 'T').c_str(), stamp_text(d.lastuse, 'T').c_str(), d.spare,
              collation_default(d) ? "default" : "own");
  std::printf(" \"treeinfo\": {\"num_pages\": %ld, \"used_pages\": %ld, \"free_page\": %ld, "
              "\"num_vpages\": %ld, \"num_cursors\": %d, \"calls\": %lu, \"hits\": %lu},\n",
              static_cast<long>(t.num_pages), static_cast<long>(t.used_pages),
              static_cast<long>(t.free_page), static_cast<long>(t.num_vpages), t.num_cursors,
              static_cast<unsigned long>(t.calls), static_cast<unsigned long>(t.hits));
  std::printf(" \"tables\": [");
  for (int16_t n = 0; n < b->ntables; ++n) {
    const walk_table &w = figs.data.tables[static_cast<size_t>(n)];
    // The comma comes before every object but the first, so no trailing comma is left, and a base
    // without tables gives an empty array. Unlike the text columns, an empty name stays empty here
    // and does not become a dash.
    std::printf("%s\n  {\"table\": %d, \"name\": %s, \"records\": %lld, \"deleted\": %lld, "
                "\"bytes\": %lld}",
                n == 0 ? "" : ",", n, json_string(db_tablename(b, n)).c_str(),
                static_cast<long long>(w.live), static_cast<long long>(w.deleted),
                static_cast<long long>(w.bytes));
  }
  std::printf("],\n \"indexes\": [");
  // A flag is needed because a table may have no indexes: if table 0 has none, the first object
  // printed belongs to a later table, and neither n nor i could tell that.
  bool first = true;
  for (int16_t n = 0; n < b->ntables; ++n) {
    const std::vector<tree_figures> &ix = figs.indexes[static_cast<size_t>(n)];
    for (size_t i = 0; i < ix.size(); ++i) {
      std::printf("%s\n  {\"table\": %d, \"index\": %zu, \"name\": %s, \"depth\": %d, "
                  "\"pages\": %d, \"keys\": %lld, \"fill\": %.1f}",
                  first ? "" : ",", n, i,
                  json_string(db_indexname(b, n, static_cast<int16_t>(i))).c_str(), ix[i].depth,
                  ix[i].pages, static_cast<long long>(ix[i].keys), fill(ix[i]));
      first = false;
    }
  }
  std::printf("]}\n");
}

}  // namespace

int main(int argc, char **argv) {
  bool json = false;
  tool_basename base;
  const int line = tool_readline(argc, argv, kCommand, {{"json", 0, &json, nullptr}}, &base,
                                 nullptr);
  if (line != TOOL_CONTINUE) return line;

  db_base *b = tool_open(kTool, base, TOOL_OPEN_READONLY, kCacheKb, 4);
  // Main adds no message of its own for a failed open and only turns it into exit status 1.
  if (b == nullptr) return 1;
  baseinfo info{};
  base_figures figs;
  tool_progress progress(tool_terminalprogress());
  // The base information is taken before the walks, so the calls and hits it reports do not
  // include the page reads of collect_figures. If it fails, the walks are skipped.
  if (db_baseinfo(b, &info) != 1 || !collect_figures(b, &progress, &figs)) {
    // The error code is read from the handle, so this has to come before db_close.
    tool_error(kTool, tool_basetext(base), db_error(b));
    (void)db_close(b);
    return 1;
  }
  // Printing starts only when every figure has been collected, so a base that cannot be read
  // leaves standard output empty and never half a JSON object.
  if (json)
    print_json(b, info, figs);
  else
    print_text(b, info, figs);
  (void)db_close(b);  // read-only: nothing is written
  return 0;
}
