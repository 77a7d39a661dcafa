// types/country.cpp - the national settings: month names and separators.
// The pointers are the caller's; the names must outlive their use.
#include "types/country.h"

#include "types/types.h"

namespace {

// Holds one program-wide set of month tables and separators, which db_setcountry replaces as a
// whole and the country functions read. Until then both tables are null, so no month has a name.
struct national_settings {
  const char *const *short_months = nullptr;
  const char *const *long_months = nullptr;
  char decimal = '.';
  char thousands = ',';
};

national_settings settings;

const char *month_entry(const char *const *table, int month) {
  // The range is checked before indexing; month 12 reads entry 11, so an installed table needs
  // twelve entries.
  if (table == nullptr || month < 1 || month > 12) return nullptr;
  return table[month - 1];
}

}  // namespace

void db_setcountry(const char *const *short_months, const char *const *long_months, char decimal,
                   char thousands) {
  settings = {short_months, long_months, decimal, thousands};
}

const char *country_shortmonth(int month) { return month_entry(settings.short_months, month); }
const char *country_longmonth(int month) { return month_entry(settings.long_months, month); }
bool country_hasshortmonths() { return settings.short_months != nullptr; }
char country_decimal() { return settings.decimal; }
char country_thousands() { return settings.thousands; }
