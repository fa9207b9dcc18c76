#pragma once
// Dates, times and durations as coded strings, and the weekly rotations.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

// Name text ids: weekday 0..6 (0 = Sunday), month 1..12; form 1 the second form.
u32 ConstTimeGetWeekdayName(u32 weekday, u32 form);
u32 ConstTimeGetMonthName(u32 month, u32 form);
// Dates and times of a UTC file time, as the player reads them: on the local clock.
// "Weekday, day month year".
const u16* ConstTimeFormatLongDate(u64 fileTime);
// The short date: form 1 text 1630, form 0 text 61774.
const u16* ConstTimeFormatFileTime(u32 form, u64 fileTime);
// The time of day on the 12- and 24-hour clocks.
const u16* ConstTimeFormatClock(u64 fileTime);
// m:ss under an hour, else h:mm:ss.
const u16* ConstTimeFormatDuration(u32 seconds);
// Hours and minutes with their unit names.
const u16* ConstTimeFormatHoursMinutes(u32 seconds);
// The count of the largest fitting unit and its name; the same of a split
// duration.
const u16* ConstTimeFormatLargestUnit(u32 seconds);
const u16* ConstTimeFormatDayRecord(const TimeDuration& duration);

// The current entries of the nine- and six-week rotations.
u32 ConstRotationNineWeek();
u32 ConstRotationSixWeek();
// The same at a minute since 2001-01-01 00:00 UTC.
u32 ConstRotationNineWeekAt(u32 minutes2001);
u32 ConstRotationSixWeekAt(u32 minutes2001);
