// tools/dump/dump_values.h - one value of a record as the text a dump file
// holds and back (the rules are in tools/dump/dump_read.cpp).
#ifndef TARVELO_TOOLS_DUMP_DUMP_VALUES_H
#define TARVELO_TOOLS_DUMP_DUMP_VALUES_H

#include <cstdint>
#include <string>

#include "tools/dump/dump_format.h"

// Where a column's value lies in a record buffer.
struct dump_field {
  int16_t type;
  int32_t addr;
  int32_t size;  // the room of the value
};

// dump_formatvalue: the text of the value at VALUE (a field of F's room),
// exact: a text that would not read back as the same value is replaced by
// a longer float text or by the value's bytes in hexadecimal. DBADR gives
// its number and a blob reference its name (references to records are the
// writer's business).
std::string dump_formatvalue(const dump_field &f, const uint8_t *value);

// dump_parsevalue: the text V into the value room ROOM (F's size bytes),
// which gets the null value for an empty text. False with *ERROR when the
// text is no value of the type or does not fit the column. A DBADR or
// blob reference given as @TABLE:N is the loader's business: not accepted
// here.
bool dump_parsevalue(const dump_field &f, const dump_value &v, uint8_t *room, std::string *error);

#endif
