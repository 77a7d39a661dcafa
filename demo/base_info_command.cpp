// demo/base_info_command.cpp - command 4: the base information of the open
// base, from the data-file header and the index file.
#include "demo/commands.h"
#include "demo/console_io.h"
#include "demo/hit_ratio.h"

namespace {

// The TSTMP text of a stamp of the packed record into TEXT.
const char *stamp_text(const uint8_t (&stamp)[12], char *text) {
  uint8_t value[12];  // a copy: the packed record promises no alignment
  for (int i = 0; i < 12; ++i) value[i] = stamp[i];
  db_val2str(DB_TSTMP, value, text);
  // Returning TEXT lets the call stand as a con_printf argument; the next call with the same
  // buffer overwrites it.
  return text;
}

}  // namespace

void cmd_baseinfo(console_state &st) {
  if (!st.base) return;
  // db_baseinfo fills st.binfo; when it answers 0 the command prints nothing, and an error is left
  // to the loop's error line.
  if (db_baseinfo(st.base, &st.binfo) == 0) return;
  const baseinfo &b = st.binfo;
  con_printf("baseinfo:\n");
  con_printf("username: %s\n", b.username);
  con_printf("basename: %s\n", b.basename);
  con_printf("basepath: %s\n", b.basepath);

  const datainfo &d = b.datainfo;
  con_printf("\ndatainfo:\n");
  con_printf("version   : %04x\n", static_cast<unsigned>(d.version));
  // Cut to 16 bits before widening, so 0x8000 prints as 32768 even if the field's type is signed.
  con_printf("fieldsize : %u\n", static_cast<unsigned>(static_cast<uint16_t>(d.fieldsize)));
  con_printf("file_size : %ld\n", static_cast<long>(d.file_size));
  con_printf("next_rec  : %ld\n", static_cast<long>(d.next_rec));
  con_printf("released  : %ld\n", static_cast<long>(d.released));
  // Both stamps are formatted into st.line, so each needs its own con_printf: two stamp_text calls
  // in one argument list would show the same text twice.
  con_printf("created   : %s\n", stamp_text(d.created, st.line));
  con_printf("lastuse   : %s\n", stamp_text(d.lastuse, st.line));

  const treeinfo &t = b.treeinfo;
  con_printf("\ntreeinfo:\n");
  con_printf("num_pages  : %ld\n", static_cast<long>(t.num_pages));
  con_printf("used_pages : %ld\n", static_cast<long>(t.used_pages));
  con_printf("free_page  : %ld\n", static_cast<long>(t.free_page));
  con_printf("num_vpages : %ld\n", static_cast<long>(t.num_vpages));
  con_printf("num_cursors: %d\n", t.num_cursors);
  const int32_t calls = static_cast<int32_t>(t.calls);
  const int32_t hits = static_cast<int32_t>(t.hits);
  // hit_ratio divides by calls and requires it above 0, so with no calls counted the ratio line is
  // left out.
  if (t.num_vpages > 0 && calls > 0) {
    const long long ratio = hit_ratio(calls, hits);
    // With 200 calls and 150 hits this shows 50 not found and 150 * 100 / 200 = 75%.
    con_printf("\nCalls: %ld, Hits: %ld, not found: %ld -> %lld%% hit ratio\n",
               static_cast<long>(calls), static_cast<long>(hits),
               static_cast<long>(calls) - static_cast<long>(hits), ratio);
  }
}
