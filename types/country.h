// types/country.h - the program-wide national settings installed by
// db_setcountry and read by the display masks.
#ifndef TARVELO_TYPES_COUNTRY_H
#define TARVELO_TYPES_COUNTRY_H

// country_shortmonth, country_longmonth: the name of MONTH (1..12), or null
// when that table is off, its entry is null, or MONTH is out of range.
const char *country_shortmonth(int month);
const char *country_longmonth(int month);
bool country_hasshortmonths();
char country_decimal();    // '.' until set
char country_thousands();  // ',' until set

#endif
