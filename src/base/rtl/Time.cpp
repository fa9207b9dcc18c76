/*
 * Supplies the process clock, per-context virtual clocks, a stopwatch and calendar conversions.
 * TimeGetMs and TimeGetFileTime read the virtual clock in the current context's time slot when the
 * mode is kTimeClockVirtual and that slot is filled; otherwise they use the system clocks. A
 * virtual clock must be set by TimeSetVirtual before it is read or advanced.
 */
#include "base/rtl/Time.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Prop.h"
#include "base/rtl/RtlMath.h"

#include <atomic>
#include <ctime>

namespace {

constexpr u64 kFileTimePerSecond = 10000000;
constexpr u64 kFileTimePerMs = 10000;
// The same span in two units, which must agree: 134774 days * 86400 = 11644473600 seconds.
constexpr s64 kSeconds1601To1970 = 11644473600;
constexpr s64 kDays1601To1970 = 134774;

struct VirtualClock {
    u64 fileTime;  // 0 until the context's start event
    u32 ms;
};

std::atomic<u32> s_tickOffset{0};
std::atomic<u32> s_clockMode{kTimeClockProcess};

const bool s_registered = [] {
    PropRegisterCreate(kPropSlotTime, ITime::SlotCreate);
    PropRegisterDestroy(kPropSlotTime, ITime::SlotDestroy);
    return true;
}();

// The clock of the current context, when the event system says contexts run.
VirtualClock* ContextClock() {
    if (s_clockMode.load(std::memory_order_relaxed) != kTimeClockVirtual) return nullptr;
    PropContextTable* table = PropGetContextTable();
    return table ? static_cast<VirtualClock*>(table->slot[kPropSlotTime]) : nullptr;
}

// Goes by the slot alone and ignores the clock mode, so a clock can be set before the mode becomes
// virtual.
VirtualClock* ClockToSet() {
    auto* clock = static_cast<VirtualClock*>(PropGet(kPropSlotTime));
    KV_ASSERT(clock);
    return clock;
}

u64 MonotonicNs() {
    timespec ts;
    KV_ASSERT(clock_gettime(CLOCK_MONOTONIC, &ts) == 0);
    return u64(ts.tv_sec) * 1000000000u + u64(ts.tv_nsec);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
s64 DaysFromCivil(s64 y, u32 m, u32 d) {
    // Years are counted from March, so the leap day falls last and one formula gives the month
    // starts; 146097 is the days in 400 years. For 1970-01-01: y 1969, era 4, yoe 369, doy 306,
    // doe 135080, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const s64 era = (y >= 0 ? y : y - 399) / 400;
    const s64 yoe = y - era * 400;
    const s64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const s64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, through the same March-based year. It leaves dayOfWeek and the time
// fields for the caller to fill.
void CivilFromDays(s64 z, OsTimeFields* out) {
    z += 719468;
    const s64 era = (z >= 0 ? z : z - 146096) / 146097;
    const s64 doe = z - era * 146097;
    const s64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const s64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const s64 mp = (5 * doy + 2) / 153;
    out->day = u32(doy - (153 * mp + 2) / 5 + 1);
    out->month = u32(mp < 10 ? mp + 3 : mp - 9);
    out->year = u32(yoe + era * 400 + (out->month <= 2));
}

bool IsLeap(u32 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

u32 DaysInMonth(u32 y, u32 m) {
    static const u8 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

u32 ExeTimeGetTickCount() {
    const u32 t = u32(MonotonicNs() / 1000000);
    u32 offset = s_tickOffset.load(std::memory_order_relaxed);
    if (!offset) {
        // Start close to a sign and wrap boundary so that wrong time comparisons
        // show up within the first minute of a run, not after 24 days.
        u32 computed = ((((t << 24) ^ 0xFFFF0000u) | (t % 65536) | 0x7FFF0000u) - t) | 1;
        // One thread's offset is kept; a loser receives the winner's value in offset. The final |
        // 1 keeps a chosen offset from being 0, which means unset. With t = 1000 the offset is
        // 0x7FFF0001, so the count starts at 0x7FFF03E9 and passes the sign boundary 64535 ms
        // later.
        if (!s_tickOffset.compare_exchange_strong(offset, computed)) computed = offset;
        offset = computed;
    }
    return t + offset;
}

u32 TimeGetRealMs() {
    return ExeTimeGetTickCount();
}

u32 TimeGetMs() {
    if (VirtualClock* clock = ContextClock()) {
        KV_ASSERT(clock->fileTime);
        return clock->ms;
    }
    return ExeTimeGetTickCount();
}

u64 ExeTimeGetSystemFileTime() {
    timespec ts;
    KV_ASSERT(clock_gettime(CLOCK_REALTIME, &ts) == 0);
    return u64(s64(ts.tv_sec) + kSeconds1601To1970) * kFileTimePerSecond + u64(ts.tv_nsec) / 100;
}

u64 TimeGetFileTime() {
    if (VirtualClock* clock = ContextClock()) {
        KV_ASSERT(clock->fileTime);
        return clock->fileTime;
    }
    return ExeTimeGetSystemFileTime();
}

void TimeSetVirtual(u32 ms, u64 fileTime) {
    VirtualClock* clock = ClockToSet();
    KV_ASSERT(fileTime);
    KV_ASSERT(!clock->fileTime);
    clock->fileTime = fileTime;
    clock->ms = ms;
}

u32 TimeAdvanceVirtual(u32 ms) {
    VirtualClock* clock = ClockToSet();
    KV_ASSERT(clock->fileTime);
    clock->ms += ms;
    // Widened first because ms * 10000 overflows 32 bits from 429497 ms, about seven minutes.
    clock->fileTime += u64(ms) * kFileTimePerMs;
    return clock->ms;
}

void TimeSetClockMode(u32 mode) {
    s_clockMode.store(mode);
}

u32 TimeGetClockMode() {
    return s_clockMode.load();
}

u64 OsGetPerformanceCounter() {
    return MonotonicNs();
}

u64 OsGetPerformanceFrequency() {
    return 1000000000u;
}

void ExeTimeStart(ExeTime* watch) {
    watch->frequency = OsGetPerformanceFrequency();
    KV_ASSERT(watch->frequency);
    watch->counterBase = OsGetPerformanceCounter();
    watch->msBase = watch->lastResult = ExeTimeGetTickCount();
}

// Measures from the watch's base on the performance counter and accepts the result while it is
// within 100 ms of the tick count; beyond that it takes a new base.
u32 ExeTimeGetMs(ExeTime* watch) {
    const u64 counter = OsGetPerformanceCounter();
    const u32 now = ExeTimeGetTickCount();
    // Needs 128 bits, because nanoseconds times 1000 would overflow 64 bits after about 213 days.
    const u32 f = u32(static_cast<unsigned __int128>(counter - watch->counterBase) * 1000 /
                      watch->frequency);
    const u32 candidate = f + watch->msBase;
    if (u32(candidate - now) <= 100 || u32(now - candidate) <= 100) {
        watch->lastResult = candidate;
        // Moves both bases on by one second, which leaves the candidate unchanged and keeps the
        // measured span short.
        if (f > 1000 && u32(now - watch->msBase) > 1000) {
            watch->counterBase += watch->frequency;
            watch->msBase += 1000;
        }
        return candidate;
    }
    // The two clocks drifted apart: the process clock wins, but never backwards.
    u32 result = now;
    // A difference this large means now lies behind: with now 5000 and lastResult 5050 it is
    // 0xFFFFFFCE, so 5050 is returned.
    if (u32(now - watch->lastResult) >= 0x7FFFFFFF) result = watch->lastResult;
    watch->counterBase = counter;
    watch->msBase = watch->lastResult = result;
    return result;
}

u64 TimeSeconds2001ToFileTime(u32 seconds) {
    return (u64(seconds) + 12622780800u) * kFileTimePerSecond;
}

u32 TimeGetSeconds2001() {
    return TimeFileTimeToSeconds2001(TimeGetFileTime());
}

u32 TimeGetMinutes2001() {
    // Both terms are minutes since 1601; 210379680 is 146097 days * 1440.
    return u32(TimeGetFileTime() / 600000000u - 210379680u);
}

u64 TimeDayMinuteToFileTime(u32 dayMinute) {
    const u64 days = dayMinute & 0xFFFF;
    const u64 minute = dayMinute >> 16;
    // 109207 days separate 1601-01-01 from 1900-01-01. For 0x003C0001, day 1 and minute 60 give
    // 1900-01-02 01:00.
    return ((days + 109207) * 1440 + minute) * 600000000u;
}

u64 OsTimeFieldsToFileTime(const OsTimeFields* f) {
    KV_ASSERT(f);
    // The month is checked before DaysInMonth uses it as an index. The year range keeps the day
    // count non-negative and the result below 2^63.
    if (f->year < 1601 || f->year > 30827 || f->month < 1 || f->month > 12 || f->day < 1 ||
        f->day > DaysInMonth(f->year, f->month) || f->hour > 23 || f->minute > 59 ||
        f->second > 59)
        return 0;
    const s64 days = DaysFromCivil(f->year, f->month, f->day) + kDays1601To1970;
    const u64 seconds = u64(days) * 86400 + f->hour * 3600u + f->minute * 60u + f->second;
    return seconds * kFileTimePerSecond;
}

void OsTimeFileTimeToFields(OsTimeFields* out, u64 fileTime) {
    KV_ASSERT(out);
    const u64 seconds = fileTime / kFileTimePerSecond;
    const u64 days = seconds / 86400;
    const u32 inDay = u32(seconds % 86400);
    CivilFromDays(s64(days) - kDays1601To1970, out);
    // Day 134774, 1970-01-01, gives 134775 % 7 = 4, a Thursday.
    out->dayOfWeek = u32((days + 1) % 7);  // 1601-01-01 was a Monday
    out->hour = inDay / 3600;
    out->minute = inDay / 60 % 60;
    out->second = inDay % 60;
}

void OsTimeFileTimeToLocalFields(OsTimeFields* out, u64 fileTime) {
    KV_ASSERT(out);
    const time_t t = time_t(s64(fileTime / kFileTimePerSecond) - kSeconds1601To1970);
    tm local;
    // When the conversion fails, the fields hold UTC instead of local time.
    if (!localtime_r(&t, &local)) {
        OsTimeFileTimeToFields(out, fileTime);
        return;
    }
    out->year = u32(local.tm_year + 1900);
    out->month = u32(local.tm_mon + 1);
    out->dayOfWeek = u32(local.tm_wday);
    out->day = u32(local.tm_mday);
    out->hour = u32(local.tm_hour);
    out->minute = u32(local.tm_min);
    out->second = u32(local.tm_sec);
}

namespace ITime {

// The memory must start zeroed: fileTime 0 marks a clock not yet started, which TimeSetVirtual
// asserts.
void* SlotCreate() {
    return MemAlloc(sizeof(VirtualClock), MEM_ZERO, __FILE_NAME__, __LINE__);
}

void SlotDestroy(void* clock) {
    MemFree(clock);
}

}  // namespace ITime
