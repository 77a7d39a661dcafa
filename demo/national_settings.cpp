// demo/national_settings.cpp - German month names (CP437: 0x84 is ä) and the
// separators ',' (decimal) and '.' (digit groups).
#include "demo/national_settings.h"

#include "tarvelo.h"

namespace {

// db_setcountry keeps the pointers: these live for the whole run.
const char *const kShortMonths[12] = {"Jan", "Feb", "M\x84r", "Apr", "Mai", "Jun",
                                      "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
const char *const kLongMonths[12] = {"Januar", "Februar", "M\x84rz",    "April",
                                     "Mai",    "Juni",    "Juli",       "August",
                                     "September", "Oktober", "November", "Dezember"};

}  // namespace

void set_national_settings() { db_setcountry(kShortMonths, kLongMonths, ',', '.'); }
