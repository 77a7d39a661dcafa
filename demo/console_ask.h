// demo/console_ask.h - asking the user for one value.
//
// To ask means: print the prompt, read one line into the line buffer and
// change the item only when the line is not empty; a line that does not
// read as the item's kind of number leaves the item as it was ("%ld" and
// "%x" rules) or gives 0 (the integer rule). Each call answers false when
// input ended before a line came: the command then stops where it is and
// does nothing more, so a script that runs out mid-command never creates,
// inserts or deletes on answers it did not give.
#ifndef TARVELO_DEMO_CONSOLE_ASK_H
#define TARVELO_DEMO_CONSOLE_ASK_H

#include <cstdint>

#include "demo/console_state.h"

// read_answer: one line into st.line (no prompt); false at end of input.
bool read_answer(console_state &st);

// The prompt is printed with con_printf before each of these reads.
// ask_text: a non-empty line replaces ITEM (ROOM bytes), cut to fit.
bool ask_text(console_state &st, char *item, int32_t room);
// ask_long: a non-empty line read as a decimal number ("%ld": leading
// blanks and a sign, then digits; out of range is held at the ends).
bool ask_long(console_state &st, int32_t *item);
// ask_hex: a non-empty line read as a hexadecimal number ("%x"), its low
// 16 bits.
bool ask_hex(console_state &st, uint16_t *item);
// ask_int: a non-empty line converted to an integer (no digits give 0; out
// of range is held at the ends).
bool ask_int(console_state &st, int16_t *item);

// The number rules on a text, for answers read elsewhere.
bool scan_long(const char *text, int32_t *value);  // false: nothing read, VALUE kept
int16_t text_toint(const char *text);

#endif
