#pragma once
// Clocks and calendar conversions. Every time-out and time stamp uses the 32-bit
// millisecond clock TimeGetMs: inside an event context it is the context's
// virtual clock, so one step sees one time; elsewhere it is the process clock.
// Millisecond times are compared only by signed difference.

#include "base/rtl/Types.h"

// Process milliseconds: a monotonic count shifted so that it passes a sign and
// wrap boundary within the first 65.536 seconds.
u32 ExeTimeGetTickCount();
u32 TimeGetRealMs();  // the process milliseconds
u32 TimeGetMs();      // the context's virtual clock while event contexts run

// 64-bit file times count 100 ns units since 1601-01-01 UTC.
u64 ExeTimeGetSystemFileTime();
u64 TimeGetFileTime();  // the context's virtual clock while event contexts run

// The current context's virtual clock (its time slot). Set once, at the
// context's start event; advanced once per clock event.
void TimeSetVirtual(u32 ms, u64 fileTime);
u32 TimeAdvanceVirtual(u32 ms);  // -> the new milliseconds

// Process-wide clock mode, told by the event system.
constexpr u32 kTimeClockProcess = 0;  // no event context yet
constexpr u32 kTimeClockVirtual = 1;  // event contexts exist: contexts read their virtual clock
constexpr u32 kTimeClockEnded = 2;    // the event system has ended
void TimeSetClockMode(u32 mode);
u32 TimeGetClockMode();

// High-resolution counter (nanoseconds here) and its ticks per second.
u64 OsGetPerformanceCounter();
u64 OsGetPerformanceFrequency();

// Stopwatch on the performance counter, kept in step with the process clock.
struct ExeTime {
    u64 frequency;
    u64 counterBase;
    u32 msBase;
    u32 lastResult;
};
void ExeTimeStart(ExeTime* watch);
u32 ExeTimeGetMs(ExeTime* watch);  // never goes back

// Calendar.
u64 TimeSeconds2001ToFileTime(u32 seconds);
u32 TimeGetSeconds2001();
u32 TimeGetMinutes2001();
u64 TimeDayMinuteToFileTime(u32 dayMinute);  // low 16 bits days since 1900, high 16 minute of day

struct OsTimeFields {
    u32 year;
    u32 month;      // 1..12
    u32 dayOfWeek;  // 0 = Sunday; ignored by OsTimeFieldsToFileTime
    u32 day;        // 1..31
    u32 hour;
    u32 minute;
    u32 second;
};
u64 OsTimeFieldsToFileTime(const OsTimeFields* fields);  // 0 when the fields are invalid
void OsTimeFileTimeToFields(OsTimeFields* out, u64 fileTime);       // UTC
void OsTimeFileTimeToLocalFields(OsTimeFields* out, u64 fileTime);  // local time

namespace ITime {
// The time slot's constructor and destructor (registered at start-up); exposed
// so that a table made without constructors can be given a virtual clock.
void* SlotCreate();
void SlotDestroy(void* clock);
}  // namespace ITime
