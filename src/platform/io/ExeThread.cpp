/*
 * Starts threads, keeps a locked list of the running ones and has a watchdog thread that dumps
 * them on request. Creator and new thread meet in two steps: the thread stores its ids and sets
 * ready, then the creator links the record and sets go, which lets the procedure run. On return
 * the thread unlinks and frees its record, sets done and drops its reference to the handle object,
 * while the creator's reference lasts until ThreadClose. ThreadRegistryWait stops the watchdog
 * first and then waits for the live count to reach zero.
 */
#include "platform/io/ExeThread.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "platform/crash/EdError.h"
#include "platform/io/ExeIo.h"
#include "platform/io/ExeSync.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unistd.h>

struct ExeThreadObj {
    std::atomic<int> refs{2};  // the creator's and the thread's
    ExeEvent ready{true};      // the thread has stored its ids
    ExeEvent go{true};         // the start gate: the record is registered
    ExeEvent done{true};       // the procedure returned and the record is gone
    pthread_t thread{};
    pid_t tid = 0;
    bool joined = false;  // only the creator touches it
};

namespace IExeThread {

// Never destroyed: the I/O layer's exit routine waits on the registry after
// the exit-time destructors of objects made later than its registration.
ExeCritSect& RegistryLock() {
    static ExeCritSect* s_lock = new ExeCritSect;
    return *s_lock;
}

// The registry list, in creation order.
ThreadRec* s_first = nullptr;
ThreadRec* s_last = nullptr;

std::atomic<u32> s_waitLimitMs{10000};

// fetch_sub yields the count before the decrement, so 1 means the last reference. Creator and
// thread may release in either order.
void ReleaseObj(ExeThreadObj* obj) {
    if (obj->refs.fetch_sub(1) == 1) delete obj;
}

void Append(ThreadRec* rec) {
    rec->regNext = nullptr;
    rec->regPrev = s_last;
    if (s_last)
        s_last->regNext = rec;
    else
        s_first = rec;
    s_last = rec;
}

// Needs the registry lock. Each assignment picks the neighbour's link or, at an end of the list,
// s_first or s_last; removing the sole record leaves both null.
void Unlink(ThreadRec* rec) {
    (rec->regPrev ? rec->regPrev->regNext : s_first) = rec->regNext;
    (rec->regNext ? rec->regNext->regPrev : s_last) = rec->regPrev;
    rec->regPrev = rec->regNext = nullptr;
}

// Linux takes at most 15 characters plus the terminator and rejects a longer name outright, hence
// the cut. A code unit of 0x80 or above becomes '?'.
void SetOsName(const char16_t* name) {
    char text[kThreadNameChars];
    u32 n = 0;
    for (; n + 1 < kThreadNameChars && name[n]; ++n) text[n] = name[n] < 0x80 ? char(name[n]) : '?';
    text[n] = 0;
    pthread_setname_np(pthread_self(), text);
}

void* ThreadStart(void* param) {
    ThreadRec* rec = static_cast<ThreadRec*>(param);
    // Kept in a local because the record is deleted before done is set.
    ExeThreadObj* obj = rec->handle;
    rec->thread = pthread_self();
    rec->tid = gettid();
    obj->tid = rec->tid;
    SetOsName(rec->name);
    EdThreadInitSignalStack();
    obj->ready.Set();
    obj->go.Wait(kExeInfinite);

    ExeIoStatAdd(kExeIoStatThreadsStarted, 1);
    ExeIoStatAdd(kExeIoStatThreadsLive, 1);
    u32 result = rec->proc(rec);
    {
        std::lock_guard<ExeCritSect> lock(RegistryLock());
        Unlink(rec);
    }
    // Once unlinked, the record can't be reached by a registry walk, so the delete needs no lock.
    delete rec;
    ExeIoStatAdd(kExeIoStatThreadsLive, -1);
    // This thread still holds its reference here, so a creator that wakes and calls ThreadClose at
    // once does not free the event during Set.
    obj->done.Set();
    ReleaseObj(obj);
    return reinterpret_cast<void*>(uintptr_t(result));
}

// ---- Watchdog ----
std::atomic<u32> s_wdFlags{0};
std::atomic<bool> s_wdStarted{false};
std::atomic<bool> s_wdStop{false};
std::atomic<u32> s_wdPeriodMs{5000};
std::atomic<ExeKeyChordProc> s_chordProc{nullptr};
// Set by the SIGUSR1 handler; a lock-free atomic is safe there.
std::atomic<int> s_chordSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
ExeEvent* s_wdEvent = nullptr;
pthread_t s_wdThread{};

void OnChordSignal(int) {
    s_chordSignal.store(1);
}

bool ChordHeld() {
    // The exchange clears the flag, so several signals between two checks count as one.
    bool held = s_chordSignal.exchange(0) != 0;
    if (ExeKeyChordProc proc = s_chordProc.load()) held = proc() || held;
    return held;
}

void* WatchdogProc(void*) {
    pthread_setname_np(pthread_self(), "ExeWatchdog");
    for (;;) {
        bool woken = s_wdEvent->Wait(s_wdPeriodMs.load());
        // ThreadRegistryWait stores the stop flag before it sets the event, so a wake for shutdown
        // returns here instead of dumping.
        if (s_wdStop.load()) return nullptr;
        std::lock_guard<ExeCritSect> lock(RegistryLock());
        // With the chord bit off ChordHeld is not called, and a signal received meanwhile stays
        // pending until the bit is set.
        if (woken || ((s_wdFlags.load() & kWatchdogChord) && ChordHeld())) EdDumpThreads();
    }
}

void FatalReport(const char* format, int error) {
    char text[64];
    std::snprintf(text, sizeof text, format, unsigned(error));
    EdAssertFail(text, "ExeThread.cpp", __LINE__);
}

}  // namespace IExeThread

using namespace IExeThread;

HThread ThreadCreate(ThreadProc proc, uintptr_t arg, const char16_t* name) {
    KV_ASSERT(proc && name);
    ThreadRec* rec = new ThreadRec{};
    rec->proc = proc;
    rec->arg = arg;
    rec->exitCode = 0xFFFFFFFF;
    u32 n = 0;
    for (; n + 1 < kThreadNameChars && name[n]; ++n) rec->name[n] = name[n];
    rec->name[n] = 0;
    ExeThreadObj* obj = new ExeThreadObj;
    rec->handle = obj;

    pthread_t thread;
    int error = pthread_create(&thread, nullptr, ThreadStart, rec);
    if (error != 0) {
        LogPrintA(2, "%s (%u)", "ExeThread.cpp", unsigned(error));
        KV_ASSERTM(false, "_beginthreadex");
    }
    obj->thread = thread;
    // The ids are stored once this returns, so a dump finds them in a registered record and
    // ThreadGetId works right after creation.
    obj->ready.Wait(kExeInfinite);
    {
        std::lock_guard<ExeCritSect> lock(RegistryLock());
        Append(rec);
    }
    obj->go.Set();
    return obj;
}

bool ThreadWait(HThread thread, u32 ms) {
    KV_ASSERT(thread);
    if (!thread->done.Wait(ms)) return false;
    // A pthread may be joined just once, so later waits skip this. After done, the join lasts only
    // for the rest of ThreadStart.
    if (!thread->joined) {
        pthread_join(thread->thread, nullptr);
        thread->joined = true;
    }
    return true;
}

void ThreadClose(HThread thread) {
    if (!thread) return;
    if (!thread->joined) pthread_detach(thread->thread);
    ReleaseObj(thread);
}

pid_t ThreadGetId(HThread thread) {
    return thread ? thread->tid : 0;
}

void ThreadRegistryLock() {
    RegistryLock().lock();
}

void ThreadRegistryUnlock() {
    RegistryLock().unlock();
}

ThreadRec* ThreadRegistryFirst() {
    return s_first;
}

ThreadRec* ThreadRegistryNext(const ThreadRec* rec) {
    return rec ? rec->regNext : nullptr;
}

void ThreadRegistrySetWaitLimit(u32 ms) {
    s_waitLimitMs.store(ms);
}

void ThreadRegistryWait(u32 ms) {
    if (s_wdStarted.load()) {
        s_wdStop.store(true);
        s_wdEvent->Set();
        bool ended;
        if (ms == kExeInfinite) {
            ended = pthread_join(s_wdThread, nullptr) == 0;
        } else {
            timespec until;
            // pthread_timedjoin_np takes an absolute time. 2500 ms adds 2 s and 500000000 ns; if
            // the clock stood at 700000000 ns, the sum of 1200000000 carries into one more second
            // and 200000000 ns.
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_sec += ms / 1000;
            until.tv_nsec += long(ms % 1000) * 1000000;
            if (until.tv_nsec >= 1000000000) {
                until.tv_sec += 1;
                until.tv_nsec -= 1000000000;
            }
            ended = pthread_timedjoin_np(s_wdThread, nullptr, &until) == 0;
        }
        if (!ended) pthread_detach(s_wdThread);
        s_wdStop.store(false);
        s_wdStarted.store(false);
        // A watchdog that did not end in time may still be using the event, so it is deleted only
        // after a join.
        if (ended) {
            delete s_wdEvent;
            s_wdEvent = nullptr;
        }
    }
    // Time is counted in sleeps, not read from a clock: a limit of 10000 gives at most 1000 sleeps
    // of 10 ms, and 0 goes straight to the check below.
    u32 limit = s_waitLimitMs.load();
    for (u32 waited = 0; ExeIoGetStat(kExeIoStatThreadsLive) != 0 && waited < limit; waited += 10)
        ExeIoSleep(10);
    std::lock_guard<ExeCritSect> lock(RegistryLock());
    if (s_first) {
        LogPrintA(2, "Deadlock on shutdown");
        EdDumpThreads();
    }
}

void ExeWatchdogStart(u32 setBits, u32 clearBits) {
    // Set comes before clear: a bit given in both arguments ends up off, yet nonzero setBits still
    // start the watchdog.
    s_wdFlags.fetch_or(setBits);
    s_wdFlags.fetch_and(~clearBits);
    if (setBits == 0) return;
    if (s_wdStarted.exchange(true)) return;
    s_wdEvent = new ExeEvent(false);
    struct sigaction action {};
    action.sa_handler = OnChordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    int error = pthread_create(&s_wdThread, nullptr, WatchdogProc, nullptr);
    if (error != 0) FatalReport("_beginthreadex %#x", error);
}

void ExeWatchdogSetChordProc(ExeKeyChordProc proc) {
    s_chordProc.store(proc);
}

void ExeWatchdogSetPeriod(u32 ms) {
    s_wdPeriodMs.store(ms);
}
