#pragma once
// Test helper: while it lives, TimeGetMs and TimeGetFileTime on this thread read
// a virtual clock that the test advances, as inside an event context. The
// helper's context table has only the time slot filled.

#include "base/rtl/Prop.h"
#include "base/rtl/Time.h"

class ScopedVirtualClock {
public:
    // 2001-01-01 00:00 UTC unless told otherwise.
    explicit ScopedVirtualClock(u32 startMs = 1000, u64 fileTime = 126227808000000000ull)
        : m_prevTable(PropGetContextTable()), m_prevMode(TimeGetClockMode()) {
        m_table = PropCreateContextTable(kPropInteractive | kPropNoConstructors);
        PropSetContextTable(m_table);
        PropSet(kPropSlotTime, ITime::SlotCreate());
        TimeSetVirtual(startMs, fileTime);
        TimeSetClockMode(kTimeClockVirtual);
    }
    ~ScopedVirtualClock() {
        TimeSetClockMode(m_prevMode);
        PropSetContextTable(m_prevTable);
        PropDestroyContextTable(m_table);
    }
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;

    u32 Advance(u32 ms) { return TimeAdvanceVirtual(ms); }
    PropContextTable* Table() const { return m_table; }

private:
    PropContextTable* m_prevTable;
    u32 m_prevMode;
    PropContextTable* m_table;
};
