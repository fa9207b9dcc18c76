/*
 * Turns times and durations into text ids or coded strings, and chooses the entries of two weekly
 * rotations. The file-time formatters first split the time into local calendar fields, then hand
 * numbered arguments to TextFormat together with the id of the pattern text. The rotation
 * functions ending in At depend on the given minute alone; the other two pass them the current
 * minute.
 */
#include "const/ConstTime.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "text/TextApi.h"

u32 ConstTimeGetWeekdayName(u32 weekday, u32 form) {
    KV_ASSERTM(weekday < 7, "ConstTime");
    // The two forms lie back to back: day 6 of form 0 is 1598, just below 1599.
    return (form ? 1599 : 1592) + weekday;
}

u32 ConstTimeGetMonthName(u32 month, u32 form) {
    KV_ASSERTM(month >= 1 && month <= 12, "ConstTime");
    // Months count from 1, so December in form 0 is 1606 + 12 - 1 = 1617.
    return (form ? 1618 : 1606) + month - 1;
}

const u16* ConstTimeFormatLongDate(u64 fileTime) {
    OsTimeFields f;
    OsTimeFileTimeToLocalFields(&f, fileTime);
    return TextFormat(1631, {TextCoded(10, TextGet(ConstTimeGetWeekdayName(f.dayOfWeek, 0))), TextNum(2, f.day),
                             TextCoded(12, TextGet(ConstTimeGetMonthName(f.month, 0))), TextNum(4, f.year)});
}

const u16* ConstTimeFormatFileTime(u32 form, u64 fileTime) {
    OsTimeFields f;
    OsTimeFileTimeToLocalFields(&f, fileTime);
    return TextFormat(form ? 1630 : 61774, {TextNum(2, f.day), TextNum(3, f.month), TextNum(4, f.year)});
}

const u16* ConstTimeFormatClock(u64 fileTime) {
    OsTimeFields f;
    OsTimeFileTimeToLocalFields(&f, fileTime);
    char16_t minutes[12];
    // Minutes go in as a string to keep the leading zero, as in 05.
    StrPrintfW(minutes, 12, u"%02u", f.minute);
    // Hours 0 and 12 both read 12, and hour 15 reads 3.
    u32 hour12 = f.hour % 12 ? f.hour % 12 : 12;
    return TextFormat(1634, {TextNum(1, hour12), TextStr(7, minutes), TextNum(3, f.hour),
                             TextCoded(11, TextGet(f.hour < 12 ? 1632 : 1633))});
}

const u16* ConstTimeFormatDuration(u32 seconds) {
    char16_t h[12], m[12], s[12];
    // For 3725 seconds the parts are 1, 02 and 05.
    StrPrintfW(m, 12, u"%02u", seconds / 60 % 60);
    StrPrintfW(s, 12, u"%02u", seconds % 60);
    if (seconds < 3600) return TextFormat(31896, {TextStr(8, m), TextStr(9, s)});
    StrPrintfW(h, 12, u"%u", seconds / 3600);
    return TextFormat(31895, {TextStr(7, h), TextStr(8, m), TextStr(9, s)});
}

const u16* ConstTimeFormatHoursMinutes(u32 seconds) {
    // Leftover seconds are dropped: 7384 gives 2 hours and 3 minutes.
    return TextFormat(59835, {TextNum(1, seconds / 3600), TextCoded(10, TextGet(1638)),
                              TextNum(2, seconds / 60 % 60), TextCoded(11, TextGet(1637))});
}

const u16* ConstTimeFormatLargestUnit(u32 seconds) {
    TimeDuration d;
    TimeSplitDuration(seconds, &d);
    return ConstTimeFormatDayRecord(d);
}

const u16* ConstTimeFormatDayRecord(const TimeDuration& d) {
    KV_ASSERTM(d.unit <= 6, "ConstTime");
    return TextFormat(1635, {TextNum(1, d.count), TextCoded(10, TextGet(1636 + d.unit))});
}

u32 ConstRotationNineWeekAt(u32 minutes2001) {
    static constexpr u32 kEntries[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
    // A week is 10080 minutes, and minute 222660 opens week 0, so the input must not be smaller.
    // Week 10 uses entry 10 % 9 = 1, which is 130.
    u32 w = (minutes2001 - 222660) / 10080;
    return kEntries[w % 9];
}

u32 ConstRotationSixWeekAt(u32 minutes2001) {
    static constexpr u32 kEntries[6] = {28, 9, 14, 92, 6, 30};
    u32 w = (minutes2001 - 222660) / 10080;
    return kEntries[w % 6];
}

u32 ConstRotationNineWeek() {
    return ConstRotationNineWeekAt(TimeGetMinutes2001());
}

u32 ConstRotationSixWeek() {
    return ConstRotationSixWeekAt(TimeGetMinutes2001());
}
