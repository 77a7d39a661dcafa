// demo/list_formatter.cpp - one record as one line (see list_formatter.h).
#include "demo/list_formatter.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "demo/console_state.h"
#include "demo/record_fields.h"

namespace {

constexpr int32_t kMaxWidth = 128;

// The width of a field's piece; 0: not printable.
int32_t piece_width(const fieldinfo &f) {
  switch (f.type) {
    case DB_TEXT:
    case DB_FILE:
    case DB_CFLOA:
      return f.size < kMaxWidth ? f.size : kMaxWidth;
    case DB_WORD:
      return 6;
    case DB_LONG:
    case DB_DBADR:
      return 11;
    case DB_FLOAT:
      return 14;
    case DB_DATE:
      return 8;
    case DB_TIME:
      return 12;
    case DB_TSTMP:
      return 20;
    default:
      return 0;
  }
}

// Appends to a text of ROOM bytes, cutting at its end.
struct line_builder {
  char *text;
  int32_t room;
  int32_t used = 0;

  void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    if (used >= room - 1) return;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text + used, static_cast<size_t>(room - used), format, ap);
    va_end(ap);
    if (n > 0) used = n < room - used ? used + n : room - 1;
  }
};

}  // namespace

int16_t format_record(db_base *base, int16_t table, const char *record, char *text, int32_t room) {
  if (room <= 0) return 0;
  text[0] = '\0';
  // The field helpers read a console state: a view of this record.
  console_state view;
  view.base = base;
  view.table = table;
  view.record = const_cast<char *>(record);
  if (db_tableinfo(base, table, &view.tinfo) == -1) return 0;
  std::vector<char> value(kConsoleBufferSize);
  line_builder line{text, room};
  for (int16_t j = 1; j < view.tinfo.cols; ++j) {
    fieldinfo f{};
    if (db_fieldinfo(base, table, j, &f) == -1) continue;
    const int32_t width = piece_width(f);
    if (width <= 0) {
      line.add("NOT PRINTABLE|");
      continue;
    }
    const char *shown = "NULL";
    if (!field_isnull(view, f)) {
      field_text(view, f, value.data());
      shown = value.data();
    }
    const bool left = f.type == DB_TEXT || f.type == DB_FILE;
    line.add(left ? "%-*s|" : "%*s|", static_cast<int>(width), shown);
  }
  return 1;
}
