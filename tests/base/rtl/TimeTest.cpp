/*
 * Tests the conversions between calendar fields, packed dates and file times, then the clocks
 * built on them: the system time, the process clock, the virtual clock of a context and the
 * stopwatch. File times count units of 100 ns from 1601, which is why seconds are scaled by
 * 10000000 throughout. Tests of real clocks sleep briefly and accept a range, while those of the
 * virtual clock set the time themselves and compare exactly. The context table decides which of
 * the two clocks is read, so a test that sets one has to put the former one back.
 */
#include "base/rtl/Time.h"

#include "base/rtl/Prop.h"
#include "base/rtl/TimeTestClock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

constexpr u64 kFileTime2001 = 126227808000000000ull;  // 2001-01-01 00:00 UTC
// 1970-01-01 00:00 UTC, which is 11644473600 seconds after 1601 in units of 100 ns.
constexpr u64 kFileTime1970 = 116444736000000000ull;

// The 0 after the month is the day of the week. It stays 0 for every date, so the conversion to a
// file time has to work from the date alone.
OsTimeFields Fields(u32 y, u32 mo, u32 d, u32 h = 0, u32 mi = 0, u32 s = 0) {
    return OsTimeFields{y, mo, 0, d, h, mi, s};
}

TEST(Time, CalendarConversions) {
    EXPECT_EQ(TimeSeconds2001ToFileTime(0), kFileTime2001);
    EXPECT_EQ(TimeSeconds2001ToFileTime(86400), kFileTime2001 + 86400ull * 10000000);
    EXPECT_EQ(TimeSeconds2001ToFileTime(0xFFFFFFFF),
              kFileTime2001 + 0xFFFFFFFFull * 10000000) << "no 32-bit overflow";

    // Day 0 is 1900-01-01; 2001-01-01 is day 36890.
    const OsTimeFields f1900 = Fields(1900, 1, 1);
    EXPECT_EQ(TimeDayMinuteToFileTime(0), OsTimeFieldsToFileTime(&f1900));
    // The low 16 bits hold the day and the bits above them the minute of that day. One minute is
    // 600000000 units, so this value means 01:30 on day 36890.
    EXPECT_EQ(TimeDayMinuteToFileTime(36890 | (90u << 16)), kFileTime2001 + 90ull * 600000000);
}

TEST(Time, FieldsToFileTimeAndBack) {
    struct Case {
        OsTimeFields fields;
        // Counted from Sunday as 0, so 1970-01-01, a Thursday, is 4.
        u32 dayOfWeek;
        u64 fileTime;
    };
    // The 2000 row needs the leap day of a year divisible by 400. The 2038 row is 2147483648
    // seconds after 1970, one more than a signed 32-bit count can hold.
    const Case cases[] = {
        {Fields(1601, 1, 1), 1, 0},
        {Fields(1970, 1, 1), 4, kFileTime1970},
        {Fields(2001, 1, 1), 1, kFileTime2001},
        {Fields(2000, 2, 29, 23, 59, 59), 2, 125963423990000000ull},
        {Fields(2038, 1, 19, 3, 14, 8), 2, (2147483648ull + 11644473600ull) * 10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.year);
        if (c.fileTime) {  // 1601-01-01 00:00 is file time 0, which reads as failure
            EXPECT_EQ(OsTimeFieldsToFileTime(&c.fields), c.fileTime);
        }
        OsTimeFields back{};
        OsTimeFileTimeToFields(&back, c.fileTime);
        EXPECT_EQ(back.year, c.fields.year);
        EXPECT_EQ(back.month, c.fields.month);
        EXPECT_EQ(back.day, c.fields.day);
        EXPECT_EQ(back.hour, c.fields.hour);
        EXPECT_EQ(back.minute, c.fields.minute);
        EXPECT_EQ(back.second, c.fields.second);
        EXPECT_EQ(back.dayOfWeek, c.dayOfWeek);
    }
}

TEST(Time, InvalidFieldsGiveZero) {
    // Each entry breaks one limit: a year before 1601, month 0 or 13, February 29 in 1900, which
    // was no leap year, April 31, day 0, hour 24, minute 60 and second 60.
    const OsTimeFields bad[] = {
        Fields(1600, 12, 31), Fields(2001, 0, 1),  Fields(2001, 13, 1),       Fields(1900, 2, 29),
        Fields(2001, 4, 31),  Fields(2001, 1, 0),  Fields(2001, 1, 1, 24),    Fields(2001, 1, 1, 0, 60),
        Fields(2001, 1, 1, 0, 0, 60),
    };
    for (const OsTimeFields& f : bad)
        EXPECT_EQ(OsTimeFieldsToFileTime(&f), 0u) << f.year << "-" << f.month << "-" << f.day;
}

TEST(Time, LocalFieldsFollowTheTimeZone) {
    const u64 ft = kFileTime2001 + 12ull * 3600 * 10000000;  // noon UTC
    // localtime_r serves as the reference, so the test holds in whatever time zone the machine is
    // set to. It needs whole seconds since 1970.
    const time_t t = time_t((ft - kFileTime1970) / 10000000);
    tm expect;
    ASSERT_TRUE(localtime_r(&t, &expect));
    OsTimeFields local{};
    OsTimeFileTimeToLocalFields(&local, ft);
    EXPECT_EQ(local.year, u32(expect.tm_year + 1900));
    EXPECT_EQ(local.day, u32(expect.tm_mday));
    EXPECT_EQ(local.hour, u32(expect.tm_hour));
    EXPECT_EQ(local.minute, u32(expect.tm_min));
}

TEST(Time, SystemFileTimeIsUtcSince1601) {
    // The clock the program reads: time() follows a coarser one that may lag
    // it by a few milliseconds.
    auto now = [] {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        // Nanoseconds are cut down to 100 ns units, the resolution of a file time, so both bounds
        // can be compared with it directly.
        return u64(ts.tv_sec) * 10000000 + u64(ts.tv_nsec) / 100 + kFileTime1970;
    };
    const u64 before = now();
    const u64 ft = ExeTimeGetSystemFileTime();
    const u64 after = now();
    EXPECT_GE(ft, before);
    EXPECT_LE(ft, after);
}

TEST(Time, ProcessClockAdvancesWithTheMonotonicClock) {
    const u32 a = TimeGetRealMs();
    const u64 c0 = OsGetPerformanceCounter();
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const u32 b = ExeTimeGetTickCount();
    const u64 c1 = OsGetPerformanceCounter();
    // The unsigned difference read as signed stays right when the 32-bit millisecond count wraps
    // between the two readings.
    EXPECT_GE(s32(b - a), 20);
    EXPECT_LT(s32(b - a), 2000);
    EXPECT_EQ(OsGetPerformanceFrequency(), 1000000000u);
    // At 1000000000 counts per second one count is a nanosecond, so a pause of 20 ms is at least
    // 20000000 counts.
    EXPECT_GE(c1 - c0, 20u * 1000 * 1000);
    const u32 real = TimeGetRealMs();
    const u32 ms = TimeGetMs();
    EXPECT_GE(s32(ms - real), 0) << "without a context TimeGetMs is the process clock";
    EXPECT_LT(s32(ms - real), 50);
}

TEST(Time, VirtualClockInsideAContext) {
    ScopedVirtualClock clock(5000, kFileTime2001);
    EXPECT_EQ(TimeGetMs(), 5000u);
    EXPECT_EQ(TimeGetMs(), 5000u) << "one step sees one time";
    EXPECT_EQ(TimeGetFileTime(), kFileTime2001);
    EXPECT_EQ(TimeGetMinutes2001(), 0u);
    EXPECT_EQ(TimeGetSeconds2001(), 0u);

    EXPECT_EQ(clock.Advance(90000), 95000u);
    EXPECT_EQ(TimeGetMs(), 95000u);
    EXPECT_EQ(TimeGetFileTime(), kFileTime2001 + 90000ull * 10000);
    // 90 seconds are one whole minute, the rest being dropped.
    EXPECT_EQ(TimeGetMinutes2001(), 1u);
    EXPECT_EQ(TimeGetSeconds2001(), 90u);

    // Outside the context (or outside the virtual mode) the process clock holds.
    PropSetContextTable(nullptr);
    EXPECT_NE(TimeGetFileTime(), kFileTime2001 + 90000ull * 10000);
    // With the table back in place, the clock mode alone keeps the virtual time from being read in
    // the next check.
    PropSetContextTable(clock.Table());
    TimeSetClockMode(kTimeClockEnded);
    EXPECT_NE(TimeGetFileTime(), kFileTime2001 + 90000ull * 10000);
    TimeSetClockMode(kTimeClockVirtual);
    // Leaving the virtual mode and returning to it neither loses nor advances the time.
    EXPECT_EQ(TimeGetMs(), 95000u);
}

// Each block runs in a child process, so the context tables it leaves set never reach the other
// tests.
TEST(TimeDeathTest, VirtualClockMisuseIsFatal) {
    EXPECT_EXIT(
        {
            ScopedVirtualClock clock;
            TimeSetVirtual(1, kFileTime2001);
        },
        testing::ExitedWithCode(1), "Time.cpp") << "set twice";
    // ScopedVirtualClock sets a start time in its constructor, so this case and the next fill the
    // time slot by hand.
    EXPECT_EXIT(
        {
            PropContextTable* table = PropCreateContextTable(kPropNoConstructors);
            PropSetContextTable(table);
            PropSet(kPropSlotTime, ITime::SlotCreate());
            TimeSetVirtual(1, 0);
        },
        testing::ExitedWithCode(1), "Time.cpp") << "file time 0";
    EXPECT_EXIT(
        {
            PropContextTable* table = PropCreateContextTable(kPropNoConstructors);
            PropSetContextTable(table);
            PropSet(kPropSlotTime, ITime::SlotCreate());
            TimeSetClockMode(kTimeClockVirtual);
            TimeGetMs();
        },
        testing::ExitedWithCode(1), "Time.cpp") << "read before the start event";
}

TEST(Time, StopwatchFollowsTheCounter) {
    ExeTime watch;
    ExeTimeStart(&watch);
    const u32 start = watch.msBase;
    timespec pause{0, 15 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    const u32 t = ExeTimeGetMs(&watch);
    EXPECT_GE(s32(t - start), 15);
    EXPECT_LT(s32(t - start), 1000);
    EXPECT_EQ(watch.lastResult, t);
}

TEST(Time, StopwatchDriftLetsTheProcessClockWinButNeverGoesBack) {
    ExeTime watch;
    ExeTimeStart(&watch);
    // The time worked out from the counter is now 5000 ms too low. The result has to come from the
    // process clock instead, and msBase has to move up to it so that later readings start from
    // there.
    watch.msBase -= 5000;  // the counter now lags the process clock by 5 s
    const u32 before = ExeTimeGetTickCount();
    const u32 t = ExeTimeGetMs(&watch);
    EXPECT_GE(s32(t - before), 0);
    EXPECT_LT(s32(t - before), 50);
    EXPECT_EQ(watch.msBase, t);

    // A last result ahead of the process clock is kept.
    watch.lastResult = ExeTimeGetTickCount() + 3000;
    // The base is now far ahead as well, yet the answer is neither that time nor the process
    // clock's: it is lastResult, 3000 ms ahead, because a reading may not be lower than the one
    // before.
    watch.msBase += 100000;
    EXPECT_EQ(ExeTimeGetMs(&watch), watch.lastResult);
    EXPECT_EQ(watch.msBase, watch.lastResult);
}

}  // namespace
