// types/mask_date.cpp - date masks (DATE, TIME, TSTMP): day, month (digits
// or names), year, hour (24 or 12 hours), AM/PM, minute, second and
// fraction digits, read and written through the 20 places of the TSTMP
// internal text:
//   PLACES  0-1 day, 2-3 month, 4-7 year, 8-9 hour, 10-11 minute,
//           12-13 second, 14-19 fraction (6 digits)
// A DATE text holds places 0-7, a TIME text places 8-19.
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/text.h"
#include "types/country.h"
#include "types/le_bytes.h"
#include "types/mask_internal.h"
#include "types/number_text.h"
#include "types/types.h"

namespace {

constexpr int32_t PLACES = 20;
constexpr int32_t TIME_FIRST = 8;
constexpr int32_t FRACTION_FIRST = 14;
constexpr int32_t FRACTION_DIGITS = 6;
// A typed month name is looked up by its first letters only; longer runs
// are stepped over whole but only this many letters are kept.
constexpr int32_t MONTH_NAME_MAX = 41;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) {
  const char p = static_cast<char>(char_plain(static_cast<uint8_t>(c)));
  return (p >= 'A' && p <= 'Z') || (p >= 'a' && p <= 'z');
}

int32_t places_number(const char *w, int32_t place, int32_t n) { return val_tolong(w + place, n); }

void put2(char *w, int32_t place, int32_t v) {
  w[place] = static_cast<char>('0' + (v / 10) % 10);
  w[place + 1] = static_cast<char>('0' + v % 10);
}

// today_text: today's date as DDMMYYYY.
void today_text(char *out) {
  uint8_t d[4];
  date_today(d);
  int32_t year = le16_geti(d + 2);
  year = year < 0 ? 0 : (year > 9999 ? 9999 : year);
  put2(out, 0, d[0] % 100);
  put2(out, 2, d[1] % 100);
  put2(out, 4, year / 100);
  put2(out, 6, year % 100);
  out[8] = '\0';
}

bool has_any(const mask_pairs &m, uint8_t first, uint8_t last) {
  for (uint8_t c = first; c <= last; ++c)
    if (m.has(c)) return true;
  return false;
}

// plain_upper: at most MONTH_NAME_MAX characters of NAME, without accents
// and in upper case, into OUT (MONTH_NAME_MAX + 1 bytes).
void plain_upper(const char *name, int32_t n, char *out) {
  int32_t k = 0;
  while (k < n && k < MONTH_NAME_MAX && name[k] != '\0') {
    out[k] = name[k];
    ++k;
  }
  out[k] = '\0';
  text_upper(text_plain(out));
}

// The first N characters agree; the comparison stops at the end of either.
bool agree(const char *a, const char *b, int32_t n) {
  for (int32_t j = 0; j < n && a[j] != '\0' && b[j] != '\0'; ++j)
    if (a[j] != b[j]) return false;
  return true;
}

// take_two: the two-digit field at S: two digits, or one digit (the next
// character is no digit) as 0 and the digit, or "??" when QUESTION allows
// it. Places PLACE and PLACE+1 of W get them; the result is the number of
// characters taken, 0 when S holds none of these.
int32_t take_two(const char *s, char *w, int32_t place, bool question) {
  if (is_digit(s[0]) && is_digit(s[1])) {
    w[place] = s[0];
    w[place + 1] = s[1];
    return 2;
  }
  if (is_digit(s[0])) {
    w[place] = '0';
    w[place + 1] = s[0];
    return 1;
  }
  if (question && s[0] == '?' && s[1] == '?') {
    w[place] = w[place + 1] = '?';
    return 2;
  }
  return 0;
}

// take_year: the year at S into places 4-7 (see db_parsemask).
int32_t take_year(const char *s, char *w, bool two_only, const char *today) {
  int32_t digits = 0;
  while (digits < 4 && is_digit(s[digits])) ++digits;
  if (digits == 0) {
    if (s[0] == '?' && s[1] == '?') {
      std::memcpy(w + 4, "????", 4);
      return 2;
    }
    return 0;
  }
  if (digits == 1) {
    w[7] = s[0];
    return 1;
  }
  if (digits == 2 || two_only) {
    // A two-digit year takes today's century.
    w[4] = today[4];
    w[5] = today[5];
    w[6] = s[0];
    w[7] = s[1];
    return 2;
  }
  std::memcpy(w + 8 - digits, s, static_cast<size_t>(digits));
  return digits;
}

}  // namespace

int32_t mask_monthnumber(const char *typed) {
  if (!country_hasshortmonths()) return 0;
  char t[MONTH_NAME_MAX + 1], name[MONTH_NAME_MAX + 1];
  plain_upper(typed, MONTH_NAME_MAX, t);
  for (int32_t n = 3; n >= 1; --n) {
    for (int32_t month = 1; month <= 12; ++month) {
      const char *entry = country_shortmonth(month);
      if (entry == nullptr) continue;
      plain_upper(entry, MONTH_NAME_MAX, name);
      if (agree(t, name, n)) return month;
    }
  }
  return 0;
}

// A mask token whose places the type does not hold (a day on a TIME, an
// hour on a DATE) writes nothing, as a month name does when there is none:
// the value has nothing to show there. The literals around it stay.
void mask_formatdate(int16_t type, const char *s, const mask_pairs &m, mask_out *out) {
  const bool has_date = type != DB_TIME, has_time = type != DB_DATE;
  // The places of the value; a short text leaves its missing places `0`.
  char w[PLACES + 1];
  std::memset(w, '0', PLACES);
  w[PLACES] = '\0';
  const int32_t first = has_date ? 0 : TIME_FIRST, last = has_time ? PLACES : TIME_FIRST;
  for (int32_t k = first, i = 0; k < last && s[i] != '\0'; ++k, ++i) w[k] = s[i];

  const char *long_name = nullptr, *short_name = nullptr;
  if (has_date) {
    const int32_t month = places_number(w, 2, 2);
    long_name = country_longmonth(month);
    short_name = country_shortmonth(month);
  }
  const int32_t hour = places_number(w, 8, 2);
  const bool morning = hour < 12;
  const bool twelve_hour = has_any(m, MASK_AM, MASK_PM_LOWER);

  int32_t fraction = FRACTION_FIRST;
  int32_t minute_at = -1, second_at = -1;  // first digit of the last MI, SS
  auto put_places = [&](int32_t place, int32_t n) {
    for (int32_t j = 0; j < n; ++j) out->put(w[place + j]);
  };
  auto position = [&]() { return out->len < MASK_TEXT_MAX ? out->len : -1; };

  for (int32_t k = 0; k < m.n; ++k) {
    const mask_pair &p = m.pair[k];
    const uint8_t code = p.code;
    if (code == MASK_LITERAL) {
      out->put(p.ch);
    } else if (code >= MASK_DD && code <= MASK_YY && has_date) {
      switch (code) {
        case MASK_DD:
          put_places(0, 2);
          break;
        case MASK_MONTH:
          if (long_name) out->puts(long_name);
          break;
        case MASK_MON:
          if (short_name) out->puts(short_name);
          break;
        case MASK_MM:
          put_places(2, 2);
          break;
        case MASK_YYYY:
          put_places(4, 4);
          break;
        case MASK_YY:
          put_places(6, 2);
          break;
        default:
          break;
      }
    } else if (code >= MASK_HH && code <= MASK_FRACTION && has_time) {
      switch (code) {
        case MASK_HH:
          if (twelve_hour) {
            int32_t h = hour;
            if (morning && h == 0) h = 12;
            if (!morning && h > 12) h -= 12;
            char two[8];
            std::snprintf(two, sizeof two, "%2d", static_cast<int>(h));
            out->puts(two);
          } else {
            put_places(8, 2);
          }
          break;
        case MASK_AM:
        case MASK_PM:
        case MASK_AM_LOWER:
        case MASK_PM_LOWER:
          // Only the case of the token's letter chooses; the time decides.
          if (p.ch >= 'A' && p.ch <= 'Z')
            out->puts(morning ? "AM" : "PM");
          else
            out->puts(morning ? "am" : "pm");
          break;
        case MASK_MI:
          minute_at = position();
          put_places(10, 2);
          break;
        case MASK_SS:
          second_at = position();
          put_places(12, 2);
          break;
        case MASK_FRACTION:
          if (fraction < FRACTION_FIRST + FRACTION_DIGITS) out->put(w[fraction++]);
          break;
        default:
          break;
      }
    }
  }
  // Minutes past the hour: without an hour place, an hour ending in 1 shows
  // as 60 more minutes (1 h 25 min as 85), and likewise for seconds.
  auto raise = [&](int32_t at) {
    if (at >= 0 && at < out->len && out->buf[at] >= '0' && out->buf[at] <= '3')
      out->buf[at] = static_cast<char>(out->buf[at] + 6);
  };
  if (m.has(MASK_MI) && !m.has(MASK_HH) && w[9] == '1') raise(minute_at);
  if (m.has(MASK_SS) && !m.has(MASK_MI) && w[11] == '1') raise(second_at);
}

int16_t mask_parsedate(int16_t type, const char *s, const mask_pairs &m, mask_out *out) {
  char w[PLACES + 1];
  std::memset(w, '0', PLACES);
  w[PLACES] = '\0';
  const bool has_day = m.has(MASK_DD);
  const bool has_month = has_any(m, MASK_MONTH, MASK_MM);
  const bool has_year = m.has(MASK_YYYY) || m.has(MASK_YY);
  const bool has_ampm = has_any(m, MASK_AM, MASK_PM_LOWER);
  bool afternoon = true;
  char today[9];
  today_text(today);

  int16_t result = 1;
  int32_t i = 0, fractions = 0;
  for (int32_t k = 0; k < m.n && s[i] != '\0';) {
    const mask_pair &p = m.pair[k];
    // taken: characters stepped over; stay: try the same pair again with
    // the next character (it was skipped).
    int32_t taken = 0;
    bool stay = false;
    switch (p.code) {
      case MASK_LITERAL:
        if (s[i] == p.ch)
          taken = 1;
        else if (!is_digit(s[i]) && !is_letter(s[i]))
          taken = 1;  // another separator stands in for the literal
        break;        // a digit or letter: the literal was left out
      case MASK_DD:
        taken = take_two(s + i, w, 0, true);
        stay = taken == 0;
        break;
      case MASK_MONTH:
      case MASK_MON:
      case MASK_MM:
        if (is_letter(s[i])) {
          // The run is stepped over whole; its first letters are the name.
          while (is_letter(s[i + taken])) ++taken;
          char typed[MONTH_NAME_MAX + 1];
          const int32_t n = taken < MONTH_NAME_MAX ? taken : MONTH_NAME_MAX;
          std::memcpy(typed, s + i, static_cast<size_t>(n));
          typed[n] = '\0';
          const int32_t month = mask_monthnumber(typed);
          if (month > 0)
            put2(w, 2, month);
          else
            result = 0;
        } else {
          taken = take_two(s + i, w, 2, true);
          stay = taken == 0;
        }
        break;
      case MASK_YYYY:
      case MASK_YY:
        taken = take_year(s + i, w, p.code == MASK_YY, today);
        stay = taken == 0;
        break;
      case MASK_HH:
      case MASK_MI:
      case MASK_SS: {
        const int32_t place = p.code == MASK_HH ? 8 : (p.code == MASK_MI ? 10 : 12);
        taken = take_two(s + i, w, place, false);
        stay = taken == 0;
        break;
      }
      case MASK_AM:
      case MASK_PM:
      case MASK_AM_LOWER:
      case MASK_PM_LOWER:
        afternoon = !(s[i] == 'A' || s[i] == 'a');
        taken = s[i + 1] != '\0' ? 2 : 1;
        break;
      case MASK_FRACTION:
        if (fractions < FRACTION_DIGITS) {
          if (is_digit(s[i])) {
            w[FRACTION_FIRST + fractions] = s[i];
            taken = 1;
          }  // else the place keeps its `0` and the character stays
          ++fractions;
        }
        break;
      default:
        break;
    }
    i += stay ? 1 : taken;
    if (!stay) ++k;
  }

  if (type != DB_DATE) {
    int32_t hour = places_number(w, 8, 2);
    if (has_ampm) {
      if (!afternoon && hour == 12) hour = 0;
      if (afternoon && hour < 12) hour += 12;
    }
    int32_t second = places_number(w, 12, 2);
    int32_t carry = second / 60;
    if (carry > 0) second %= 60;
    int32_t minute = places_number(w, 10, 2) + carry;
    carry = minute / 60;
    if (carry > 0) minute %= 60;
    hour += carry;
    if (hour >= 24) {
      result = 0;
      hour %= 24;
    }
    put2(w, 8, hour);
    put2(w, 10, minute);
    put2(w, 12, second);
  }
  if (type != DB_TIME) {
    // "??" makes a component 0, which the date order matches with any value.
    if (w[0] == '?') {
      std::memcpy(w, "00", 2);
    } else {
      const int32_t day = places_number(w, 0, 2);
      if (day == 0) {
        std::memcpy(w, has_day ? today : "01", 2);
      } else if (day > 31) {
        result = 0;
        put2(w, 0, day % 32);
      }
    }
    if (w[2] == '?') {
      std::memcpy(w + 2, "00", 2);
    } else {
      const int32_t month = places_number(w, 2, 2);
      if (month == 0) {
        std::memcpy(w + 2, has_month ? today + 2 : "01", 2);
      } else if (month > 12) {
        result = 0;
        put2(w, 2, (month - 1) % 12 + 1);
      }
    }
    if (w[4] == '?') {
      std::memcpy(w + 4, "0000", 4);
    } else if (places_number(w, 4, 4) == 0) {
      std::memcpy(w + 4, has_year ? today + 4 : "0001", 4);
    }
  }
  const int32_t first = type == DB_TIME ? TIME_FIRST : 0;
  const int32_t last = type == DB_DATE ? TIME_FIRST : PLACES;
  for (int32_t k = first; k < last; ++k) out->put(w[k]);
  return result;
}
