// platform/clock.cpp - local date and time (see clock.h for the layouts).
#include "platform/clock.h"

#include <cstdint>
#include <ctime>

namespace {

std::tm local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

void put_date(uint8_t *p, const std::tm &tm) {
  const int year = tm.tm_year + 1900;
  p[0] = static_cast<uint8_t>(tm.tm_mday);
  p[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  p[2] = static_cast<uint8_t>(year & 0xFF);
  p[3] = static_cast<uint8_t>((year >> 8) & 0xFF);
}

void put_time(uint8_t *p, const std::tm &tm) {
  p[0] = static_cast<uint8_t>(tm.tm_hour);
  p[1] = static_cast<uint8_t>(tm.tm_min);
  p[2] = static_cast<uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // no leap second
  // p[3] is the reserved byte: not written.
  p[4] = p[5] = p[6] = p[7] = 0;  // fraction 0
}

}  // namespace

void date_today(void *room) { put_date(static_cast<uint8_t *>(room), local_now()); }

void time_now(void *room) { put_time(static_cast<uint8_t *>(room), local_now()); }

void stamp_now(void *room) {
  const std::tm tm = local_now();
  put_date(static_cast<uint8_t *>(room), tm);
  put_time(static_cast<uint8_t *>(room) + 4, tm);
}
