#pragma once
// Locks and events of the platform layer. Every lock of the program is an
// ExeCritSect; every wake-up between threads is an ExeEvent.

#include "base/rtl/OsSys.h"
#include "base/rtl/Types.h"

#include <mutex>

// Wait forever.
constexpr u32 kExeInfinite = 0xFFFFFFFFu;

// A critical section (OsCrit) set up with its owner: its owner may enter it
// again. Usable with std::lock_guard.
class ExeCritSect {
public:
    ExeCritSect() { OsCritInit(&m_crit); }
    ~ExeCritSect() { OsCritDelete(&m_crit); }
    ExeCritSect(const ExeCritSect&) = delete;
    ExeCritSect& operator=(const ExeCritSect&) = delete;
    void lock() { OsCritEnter(&m_crit); }
    void unlock() { OsCritLeave(&m_crit); }

private:
    OsCrit m_crit;
};

namespace IExeSync {
struct Waiter;
struct WaiterLink {
    Waiter* waiter;
    u32 index;
    WaiterLink* next;
};
}  // namespace IExeSync

// An event with manual or automatic reset. A manual-reset event stays
// signalled until reset and releases every waiter; an automatic one releases
// exactly one waiter per set and is reset by that release.
class ExeEvent {
public:
    explicit ExeEvent(bool manualReset, bool initiallySet = false);
    ~ExeEvent();
    ExeEvent(const ExeEvent&) = delete;
    ExeEvent& operator=(const ExeEvent&) = delete;

    void Set();
    void Reset();
    // true when signalled within ms (kExeInfinite: no limit).
    bool Wait(u32 ms);

private:
    friend int ExeEventWaitAny(ExeEvent* const* events, u32 count, u32 ms);
    // Under m_mutex: takes the signal if there is one, else links the waiter.
    bool TakeOrLink(IExeSync::WaiterLink* link);
    void Unlink(IExeSync::WaiterLink* link);

    std::mutex m_mutex;
    bool m_manual;
    bool m_signalled;
    IExeSync::WaiterLink* m_waiters = nullptr;
};

// Waits until one of the events is signalled; returns its index, or -1 when
// ms passed first. Taking an automatic event resets only that event.
int ExeEventWaitAny(ExeEvent* const* events, u32 count, u32 ms);
