// types/types.h - the front door of the field-type layer for the layers
// above: the type codes and value calls of include/tarvelo.h, the byte
// layouts of the typed values and little-endian helpers.
#ifndef TARVELO_TYPES_TYPES_H
#define TARVELO_TYPES_TYPES_H

#include "tarvelo.h"
#include "types/le_bytes.h"
#include "types/value_layout.h"

#endif
