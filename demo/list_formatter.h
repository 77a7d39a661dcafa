// demo/list_formatter.h - one record as one line of the listing.
#ifndef TARVELO_DEMO_LIST_FORMATTER_H
#define TARVELO_DEMO_LIST_FORMATTER_H

#include <cstdint>

#include "tarvelo.h"

// format_record: the record line of RECORD (a record buffer of TABLE) into
// TEXT (ROOM bytes): fields 1 .. cols-1, each as a piece of the width of
// its type followed by "|":
//
//   TEXT, FILE          the field's size (at most 128), left-aligned
//   CFLOA               the field's size (at most 128), right-aligned
//   WORD 6, LONG 11, FLOAT 14, DATE 8, TIME 12, TSTMP 20, DBADR 11,
//                       right-aligned
//   BLOB, PIC, types 14 to 19
//                       the text "NOT PRINTABLE"
//
// A null value shows as "NULL"; a longer text is not cut. A line longer
// than ROOM - 1 is cut there. 1; 0 with the empty text when db_tableinfo
// fails for TABLE.
int16_t format_record(db_base *base, int16_t table, const char *record, char *text, int32_t room);

#endif
