// types/type_table.h - the built-in handlers of the two dispatch tables, so
// that a slot replaced with db_settype can be given back its built-in
// handler (slots 15..19 have none).
#ifndef TARVELO_TYPES_TYPE_TABLE_H
#define TARVELO_TYPES_TYPE_TABLE_H

#include "tarvelo.h"

db_comparefn type_builtincompare(int16_t type);
db_sizefn type_builtinsize(int16_t type);

#endif
