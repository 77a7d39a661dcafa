// demo/record_fields.h - the current table and index, and field values in
// the console's record buffer.
//
// Every value the console reads or writes in the record buffer stays inside
// its field's room: the column's size, cut where the table's row ends. A
// table whose row is larger than the record buffer counts as not valid, so
// that no engine call is handed a buffer shorter than the table's row.
#ifndef TARVELO_DEMO_RECORD_FIELDS_H
#define TARVELO_DEMO_RECORD_FIELDS_H

#include <cstdint>

#include "demo/console_state.h"

// current_table: st.tinfo filled for st.table. False when the table is not
// valid (db_tableinfo gives -1) or its row does not fit the record buffer.
bool current_table(console_state &st);
// current_index: st.iinfo filled for st.index of st.table; false when
// db_indexinfo gives -1.
bool current_index(console_state &st);

// field_room: the bytes F may use in a row of table T (0 when none).
int32_t field_room(const tableinfo &t, const fieldinfo &f);
// field_text: the internal text of F's value in the record buffer (of the
// table in st.tinfo) into TEXT (kConsoleBufferSize bytes); the empty text
// when the value does not fit its room.
void field_text(const console_state &st, const fieldinfo &f, char *text);
// field_isnull: the value of F is its type's null value (also when it does
// not fit its room).
bool field_isnull(const console_state &st, const fieldinfo &f);
// field_fromtext: TEXT turned into F's value in the record buffer. TEXT,
// FILE and CFLOA texts are first cut in place to at most CUT characters
// and to what the room holds; an empty text gives the null value.
void field_fromtext(console_state &st, const fieldinfo &f, char *text, int32_t cut);
// The whole-field cut: at most the field's size minus 1 characters.
int32_t whole_field_cut(const fieldinfo &f);

// ask_field: one answer into F (the prompt already printed), with CUT;
// false at end of input, the field then unchanged.
bool ask_field(console_state &st, const fieldinfo &f, int32_t cut);

// enter_key: each key column of st.iinfo, in InxCols order, asked with the
// prompt "%-20s: " (PADDED) or "%s: " and the key-length cut; false at end
// of input.
bool enter_key(console_state &st, bool padded);

// fit_blob_length: before a SYS_BLOB record (table 15) of the record
// buffer is inserted or rewritten: the engine stores as many data bytes
// after the row's fixed columns as its Size column says, so a Size beyond
// the record buffer is cut to what the buffer holds.
void fit_blob_length(console_state &st);

// search_record: a cursor opened and placed by db_search (ascending, no
// address) on the key in the record buffer; *FOUND tells whether it is
// there ("Datensatz nicht gefunden!" is printed when not). Null when no
// cursor was free. Close the cursor with db_closecursor.
db_cursor *search_record(console_state &st, bool *found);

#endif
