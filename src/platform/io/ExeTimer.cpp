/*
 * Runs timer callbacks one after another on a single thread, and keeps a separate list of poll
 * callbacks that its callers run through ExeTimerRunPolls. Timers sit in a heap ordered by due
 * time; the thread runs what is due, sleeps until the next due time and is woken when a timer
 * becomes the earliest. One lock guards the heap and the destroy list but is left during a
 * callback, so callbacks may use the timer functions. Destroying a timer queues its record, which
 * the timer thread or ExeTimerShutdown frees later.
 */
#include "platform/io/ExeTimer.h"

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/List.h"
#include "base/rtl/Log.h"
#include "base/rtl/PriQ.h"
#include "base/rtl/Time.h"
#include "platform/io/ExeIo.h"
#include "platform/io/ExeSync.h"
#include "platform/io/ExeThread.h"

#include <atomic>
#include <mutex>
#include <new>

struct ExeTimerRec {
    TPriQNode node;  // key: the due time; leaves the heap when the record goes
    ExeTimerProc callback;
    void* reserved;
    uintptr_t arg;
    PropContextTable* table;
    TLink destroyLink;
    u32 loggedNegative;
};

namespace IExeTimer {

constexpr u32 kNegativeDelayMs = 120000;

struct TimerState {
    ExeCritSect lock;
    TPriQ<ExeTimerRec> heap{PriQEarliestFirst, PriQNodeOffset(&ExeTimerRec::node)};
    TList<ExeTimerRec> destroyList{ListLinkOffset(&ExeTimerRec::destroyLink)};
    HThread thread = nullptr;
    ExeEvent* wake = nullptr;  // automatic reset
    bool running = false;
    std::atomic<ExeTimerProc> runningCallback{nullptr};  // read outside the lock
};

// Allocated once and not destroyed at exit, so the state stays usable in exit-time destructors.
TimerState& Timers() {
    static TimerState* s_state = new TimerState;
    return *s_state;
}

// Needs the timer lock, as the destructor may change the heap. The record was built by placement
// new in MemAlloc memory, hence the explicit destructor call.
void FreeTimer(ExeTimerRec* timer) {
    timer->~ExeTimerRec();  // leaves the heap if still in it
    MemFree(timer);
}

// Under the lock: frees every timer queued for destruction.
void DrainDestroyList(TimerState& s) {
    while (ExeTimerRec* timer = ListFirst(s.destroyList)) {
        ListUnlink(s.destroyList, timer);
        FreeTimer(timer);
    }
}

// Under the lock: (re)places a timer at due unless flag bit 0 keeps an
// earlier time; true when it is now the earliest timer.
bool Place(TimerState& s, ExeTimerRec* timer, u32 due, u32 flags) {
    bool queued = timer->node.owner != nullptr;
    // The signed difference keeps the order right when the millisecond clock wraps: key 0xFFFFFFF0
    // against due 0x10 gives -32, so the key counts as earlier and is kept.
    bool keep = queued && (((flags & kExeTimerEarlierOnly) && s32(timer->node.key - due) < 0) ||
                           timer->node.key == due);
    if (!keep) {
        if (queued) s.heap.Remove(timer);
        timer->node.key = due;
        s.heap.Insert(timer);
    }
    return s.heap.Top() == timer;
}

// Called with the lock held; runs the callback outside it.
u32 RunCallback(TimerState& s, ExeTimerRec* timer) {
    // Stored before the lock is left: an ExeTimerDestroy that gets the lock during the callback
    // sees it running and can wait for it.
    s.runningCallback.store(timer->callback);
    ExeTimerProc callback = timer->callback;
    uintptr_t arg = timer->arg;
    PropContextTable* table = timer->table;
    s.lock.unlock();
    PropSetContextTable(table);
    u32 delay = callback(arg);
    s.runningCallback.store(nullptr);
    PropSetContextTable(nullptr);
    s.lock.lock();
    return delay;
}

u32 ExeTimerThreadProc(ThreadRec*) {
    TimerState& s = Timers();
    for (;;) {
        s.lock.lock();
        if (!s.running) {
            s.lock.unlock();
            return 0;
        }
        u32 now = TimeGetRealMs();
        u32 wait = kExeInfinite;
        for (;;) {
            // Doomed timers go before any due one is looked at, so a timer whose destruction is
            // queued does not start its callback again.
            if (ExeTimerRec* doomed = ListFirst(s.destroyList)) {
                ListUnlink(s.destroyList, doomed);
                FreeTimer(doomed);
                continue;
            }
            if (s.heap.Count() == 0) break;
            ExeTimerRec* top = s.heap.Top();
            // Key 1050 at now 1000 gives a wait of 50; key 990 gives -10 and runs at once. With an
            // empty heap the wait stays infinite.
            s32 until = s32(top->node.key - now);
            if (until > 0) {
                wait = u32(until);
                break;
            }
            s.heap.Remove(top);
            u32 delay = RunCallback(s, top);
            // Read again because the callback took time; the returned delay counts from its end,
            // not from the old due time.
            now = TimeGetRealMs();
            if (delay != kExeTimerNever) {
                // A callback that destroys its own timer has only queued it, so top can still be
                // used here, and the next pass takes it off the heap again.
                ExeTimerCheckDelay(top, &delay);
                // A callback that re-armed its timer earlier keeps that time.
                Place(s, top, now + delay, kExeTimerEarlierOnly);
            }
        }
        s.lock.unlock();
        // The event is automatic: a Set that comes between the unlock and this wait stays
        // signalled and ends the wait at once.
        s.wake->Wait(wait);
    }
}

// ---- Poll callbacks ----

struct PollState {
    ExeCritSect lock;
    TArray<ExeIoPollProc> polls{64};
};

PollState& Polls() {
    static PollState* s_state = new PollState;
    return *s_state;
}

// The I/O layer's per-thread no-wait flag.
thread_local bool t_noWait = false;

}  // namespace IExeTimer

using namespace IExeTimer;

void ExeTimerCreate(ExeTimerRec** out, ExeTimerProc callback, u32 firstDelay, uintptr_t arg,
                    PropContextTable* table) {
    KV_ASSERT(out && callback);
    TimerState& s = Timers();
    ExeTimerRec* timer = new (MemAlloc(sizeof(ExeTimerRec), 0, __FILE__, __LINE__)) ExeTimerRec;
    timer->callback = callback;
    timer->reserved = nullptr;
    timer->arg = arg;
    timer->table = table;
    timer->loggedNegative = 0;
    bool earliest = false;
    {
        // Held until *out is written. The timer thread needs this lock to start a callback, so
        // even a delay of 0 finds the caller's pointer filled in.
        std::lock_guard<ExeCritSect> lock(s.lock);
        if (!s.thread) {
            if (!s.wake) s.wake = new ExeEvent(false);
            s.running = true;
            // Creating the thread under the lock can't deadlock: ThreadCreate waits for ready,
            // which is set before the thread procedure asks for this lock.
            s.thread = ThreadCreate(ExeTimerThreadProc, 0, u"ExeTimer");
        }
        if (firstDelay != kExeTimerNever) {
            timer->node.key = TimeGetRealMs() + firstDelay;
            s.heap.Insert(timer);
            earliest = s.heap.Top() == timer;
        }
        *out = timer;
    }
    if (earliest) s.wake->Set();
}

void ExeTimerSet(ExeTimerRec* timer, u32 delay, u32 flags) {
    KV_ASSERT(timer);
    TimerState& s = Timers();
    bool earliest = false;
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        if (delay == kExeTimerNever) {
            // With the earlier-only flag, "never" changes nothing, since it can't be earlier than
            // a time already set.
            if (!(flags & kExeTimerEarlierOnly) && timer->node.owner) s.heap.Remove(timer);
        } else {
            ExeTimerCheckDelay(timer, &delay);
            earliest = Place(s, timer, TimeGetRealMs() + delay, flags);
        }
    }
    // If another timer is due first, the thread's present wait already ends soon enough.
    if (earliest) s.wake->Set();
}

void ExeTimerDestroy(ExeTimerRec* timer, u32 flags) {
    KV_ASSERT(timer);
    TimerState& s = Timers();
    ExeTimerProc callback;
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        KV_ASSERT(!timer->destroyLink.IsLinked());
        callback = timer->callback;  // the record may be gone once the lock is left
        ListInsert(s.destroyList, timer, LIST_INSERT_BEFORE, static_cast<ExeTimerRec*>(nullptr));
    }
    // The wait compares callback functions, not timers, so it also lasts while another timer with
    // the same callback runs. It must not be asked for from within that callback, which would wait
    // for itself.
    if (flags & kExeTimerWait) {
        KV_ASSERT(AssertCanWait());
        while (s.runningCallback.load() == callback) ExeIoSleep(1);
    }
}

void ExeTimerCheckDelay(ExeTimerRec* timer, u32* delay) {
    // Due times are compared by signed difference, so a delay must stay below 0x80000000. A
    // callback returning -5 (0xFFFFFFFB) gets 120000 ms instead, logged once per timer.
    if (s32(*delay) >= 0) return;
    *delay = kNegativeDelayMs;
    if (!timer->loggedNegative) {
        timer->loggedNegative = 1;
        LogPrintA(2, "ExeTimer: negative sleep from %p", reinterpret_cast<void*>(timer->callback));
    }
}

void ExeTimerShutdown(u32 ms) {
    TimerState& s = Timers();
    HThread thread;
    {
        std::lock_guard<ExeCritSect> lock(s.lock);
        s.running = false;
        thread = s.thread;
    }
    bool ended = true;
    if (thread) {
        // Done outside the lock, which the thread needs in order to see running cleared. It tests
        // that flag between rounds, so callbacks already due still run first.
        s.wake->Set();
        ended = ThreadWait(thread, ms);
        ThreadClose(thread);
    }
    std::lock_guard<ExeCritSect> lock(s.lock);
    s.thread = nullptr;
    // A thread that outlasted ms may still wait on the event, so it is kept then.
    if (ended) {
        delete s.wake;
        s.wake = nullptr;
    }
    // Must come before the heap check: timers queued for destruction may still be scheduled, and
    // freeing them takes them out.
    DrainDestroyList(s);
    KV_ASSERTM(s.heap.Count() == 0, "ExeTimer: a timer is still scheduled");
    KV_ASSERTM(ExeTimerPollCount() == 0, "ExeTimer: a poll callback is still registered");
}

void ExeTimerAddPoll(ExeIoPollProc proc) {
    KV_ASSERT(proc);
    ExeIoEnsureStarted();
    PollState& p = Polls();
    std::lock_guard<ExeCritSect> lock(p.lock);
    p.polls.Add(proc);
}

void ExeTimerRemovePoll(ExeIoPollProc proc) {
    PollState& p = Polls();
    std::lock_guard<ExeCritSect> lock(p.lock);
    for (u32 i = 0; i < p.polls.Count(); ++i) {
        if (p.polls[i] == proc) {
            // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves
            // C, B. One registration goes per call; an unknown callback changes nothing.
            p.polls[i] = p.polls[p.polls.Count() - 1];
            p.polls.Truncate(p.polls.Count() - 1);
            return;
        }
    }
}

u32 ExeTimerPollCount() {
    PollState& p = Polls();
    std::lock_guard<ExeCritSect> lock(p.lock);
    return p.polls.Count();
}

// The callbacks run without the lock, so one added during a round is first called in the next. The
// smallest result is returned: 30, 10 and 50 give 10, and no callbacks give 0xFFFFFFFF.
u32 ExeTimerRunPolls(u32 nowMs, u32 worker) {
    constexpr u32 kOnStack = 64;
    PropSetContextTable(nullptr);
    PollState& p = Polls();
    ExeIoPollProc onStack[kOnStack];
    TArray<ExeIoPollProc> spill;
    ExeIoPollProc* procs = onStack;
    u32 count;
    {
        std::lock_guard<ExeCritSect> lock(p.lock);
        count = p.polls.Count();
        if (count > kOnStack) {
            spill = p.polls;
            procs = spill.Ptr();
        } else {
            for (u32 i = 0; i < count; ++i) onStack[i] = p.polls[i];
        }
    }
    t_noWait = false;
    u32 delay = 0xFFFFFFFF;
    for (u32 i = 0; i < count; ++i) {
        u32 d = procs[i](nowMs, worker);
        if (d < delay) delay = d;
    }
    // From its first round on, the calling thread may wait only inside poll callbacks. Threads
    // that never run polls keep the initial false and may wait.
    t_noWait = true;
    PropSetContextTable(nullptr);
    return delay;
}

bool AssertCanWait() {
    return !t_noWait;
}
