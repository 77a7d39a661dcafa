// engine/base_handle.h - the db_base handle, for the engine.
//
// The handle is defined in catalog/base_handle.h: the catalog and record
// layers below the engine read its fields, so it lives in the lowest layer
// that needs it, and reaches the engine through the catalog's interface
// header. This header keeps the engine's include path.
#ifndef TARVELO_ENGINE_BASE_HANDLE_H
#define TARVELO_ENGINE_BASE_HANDLE_H

#include "catalog/catalog.h"

#endif
