// platform/platform.h - the front door of the platform layer: files and
// region locks, memory, CP437 text, the clock, the error cell and the
// console's terminal (its character sets, CP437 <-> UTF-8). Nothing
// above this layer includes an OS header.
#ifndef TARVELO_PLATFORM_PLATFORM_H
#define TARVELO_PLATFORM_PLATFORM_H

#include "platform/clock.h"
#include "platform/error_cell.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/terminal.h"
#include "platform/text.h"

#endif
