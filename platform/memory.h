// platform/memory.h - blocks in 16-byte units, fills and moves.
//
// Every handle, catalog image, page cache and record buffer of the engine is
// taken here. A request for 0 bytes gives the zero-size marker: a non-null
// pointer with all bits set that designates no storage. It is never
// dereferenced and mem_free ignores it, so callers treat only null as failure.
#ifndef TARVELO_PLATFORM_MEMORY_H
#define TARVELO_PLATFORM_MEMORY_H

#include <cstdint>

// The zero-size marker handed out for 0-byte requests.
void *mem_zeromarker();

// mem_alloc: a block of SIZE bytes rounded up to whole 16-byte units, 16-byte
// aligned and uninitialised; the zero-size marker for SIZE 0; null when no
// block that large can be had (also for a negative SIZE). Release it with
// mem_free.
[[nodiscard]] void *mem_alloc(int32_t size);
// mem_free: returns BLOCK; null and the zero-size marker are ignored.
void mem_free(void *block);
// mem_avail: the bytes the system could hand out now (available physical
// memory), capped at the largest 32-bit signed value.
int32_t mem_avail();

// Fills and moves return DEST. The 16-bit forms do nothing for count 0; the
// moves handle overlapping blocks in both directions.
void *mem_set(void *dest, int value, uint16_t count);
void *mem_move(void *dest, const void *src, uint16_t count);
void *mem_setlarge(void *dest, int value, int32_t count);
void *mem_movelarge(void *dest, const void *src, int32_t count);

// Fault injection for tests: after N more successful mem_alloc calls of a
// non-zero size, every further one fails until the countdown is reset with
// a negative N (the default: never fail).
void mem_failafter(int32_t n);

#endif
