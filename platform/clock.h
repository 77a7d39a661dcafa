// platform/clock.h - today's date and the time of day as DATE, TIME and
// TSTMP values (layouts in types/: DATE is day, month (bytes), year (int16
// LE); TIME is hour, minute, second, a reserved byte, fraction in
// microseconds (int32 LE)). The local time is read once per call.
#ifndef TARVELO_PLATFORM_CLOCK_H
#define TARVELO_PLATFORM_CLOCK_H

void date_today(void *date_room);  // 4 bytes
void time_now(void *time_room);    // 8 bytes; fraction 0, reserved byte left alone
void stamp_now(void *stamp_room);  // 12 bytes: date, then time, one reading

#endif
