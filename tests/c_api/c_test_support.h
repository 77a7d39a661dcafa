/* What the C programs of tests/c_api share: the failure count and CHECK,
 * fields of a record buffer set by column name, an insert whose offending
 * index is not wanted, and the closing line. C99 through the public header
 * alone; the helpers are static inline so that a program leaves unused ones
 * without a warning. */
#ifndef TARVELO_TESTS_C_API_C_TEST_SUPPORT_H
#define TARVELO_TESTS_C_API_C_TEST_SUPPORT_H

#include <stdio.h>
#include <string.h>

#include "tarvelo.h"

static int failures = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* Field FIELD (by name) of a record buffer of TABLE set to VALUE. */
static inline void put(db_base *b, int16_t table, const char *field, void *record,
                       const void *value) {
  fieldinfo info;
  int16_t n;
  memset(&info, 0, sizeof info);
  strcpy(info.name, field);
  n = db_fieldinfo(b, table, -1, &info);
  CHECK(n >= 0);
  if (n >= 0) CHECK(db_putfield(b, table, n, record, value) == 1);
}

static inline void put16(db_base *b, int16_t table, const char *field, void *record, int16_t v) {
  put(b, table, field, record, &v);
}

static inline void put32(db_base *b, int16_t table, const char *field, void *record, int32_t v) {
  put(b, table, field, record, &v);
}

static inline int insert(db_base *b, int16_t table, void *record) {
  int16_t offending = 0;
  return db_insert(b, table, record, &offending);
}

/* The exit status of the program, after "WHAT: all checks passed" when no
 * check failed. */
static inline int checks_result(const char *what) {
  if (failures == 0) printf("%s: all checks passed\n", what);
  return failures == 0 ? 0 : 1;
}

#endif
