/*
 * These tests drive the timer service with real, short delays and check which callbacks ran, in
 * what order and on which thread. Most callbacks append an id to a journal reached through a
 * global pointer, while others report through a struct whose address travels in the callback
 * argument. The test thread polls that state with a bound, then compares it, so a timer that fails
 * to fire gives a failed check, not a hang. The fixture sets the pointer before a test and,
 * afterwards, destroys the timers it created before clearing it.
 */
#include "platform/io/ExeTimer.h"

#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "platform/io/ExeIo.h"
#include "platform/io/ExeSync.h"
#include "platform/io/ExeThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the callbacks saw, in firing order.
struct Journal {
    std::mutex mutex;
    std::vector<u32> fired;
    ExeEvent changed{false};
    void Add(u32 id) {
        {
            // The lock is dropped before the event is set, so a woken waiter can take it at once.
            std::lock_guard<std::mutex> lock(mutex);
            fired.push_back(id);
        }
        changed.Set();
    }
    std::vector<u32> Get() {
        std::lock_guard<std::mutex> lock(mutex);
        return fired;
    }
    // Waits until count entries were made (or a second passed).
    std::vector<u32> WaitFor(size_t count) {
        // The count is re-read after each 10 ms slice, so a signal that covers several entries, or
        // none new, does no harm. On timeout the shorter list is returned and the caller's
        // comparison fails.
        for (int i = 0; i < 100 && Get().size() < count; ++i) changed.Wait(10);
        return Get();
    }
};

Journal* g_journal;

// Argument: id in the low 16 bits, delay to return in the high 16 (0xFFFF: never).
u32 JournalCallback(uintptr_t arg) {
    g_journal->Add(u32(arg & 0xFFFF));
    u32 next = u32(arg >> 16);
    return next == 0xFFFF ? kExeTimerNever : next;
}

uintptr_t Arg(u32 id, u32 returnDelay = 0xFFFF) {
    // The id must fit in 16 bits, or it would spill into the delay. Arg(3) gives 0xFFFF0003: the
    // callback logs 3, reads 0xFFFF from the high half and returns kExeTimerNever.
    return uintptr_t(id) | (uintptr_t(returnDelay) << 16);
}

class ExeTimerTest : public ::testing::Test {
protected:
    void SetUp() override { g_journal = &m_journal; }
    void TearDown() override {
        // Waiting here lets a running callback finish while g_journal still points at the journal;
        // clearing the pointer first could make it write through null.
        for (ExeTimerRec* t : m_timers) ExeTimerDestroy(t, kExeTimerWait);
        ExeTimerShutdown(2000);
        g_journal = nullptr;
    }
    ExeTimerRec* Create(uintptr_t arg, u32 firstDelay, ExeTimerProc proc = JournalCallback,
                        PropContextTable* table = nullptr) {
        ExeTimerRec* t;
        ExeTimerCreate(&t, proc, firstDelay, arg, table);
        // TearDown destroys what is listed here, so a test must not destroy such a timer itself.
        // Timers made directly with ExeTimerCreate are the test's own to destroy.
        m_timers.push_back(t);
        return t;
    }
    Journal m_journal;
    std::vector<ExeTimerRec*> m_timers;
};

// Due times 100 ms apart, and the cancelled and destroyed timers due before
// the last: a loaded machine (or a sanitizer) that stalls the test between two
// calls for a few milliseconds must not change what fires, or in which order.
TEST_F(ExeTimerTest, TimersFireInDueOrderAndCancelledOnesNever) {
    ExeTimerRec* cancelled = Create(Arg(9), 250);
    ExeTimerRec* destroyed;
    ExeTimerCreate(&destroyed, JournalCallback, 220, Arg(8), nullptr);
    ExeTimerSet(cancelled, kExeTimerNever, 0);
    ExeTimerDestroy(destroyed, 0);
    Create(Arg(3), 300);
    Create(Arg(1), 100);
    Create(Arg(2), 200);
    EXPECT_EQ(m_journal.WaitFor(3), (std::vector<u32>{1, 2, 3}));
    // By now the due times 220 and 250 have passed as well; the pause leaves time for a late or
    // repeated entry to show up.
    ExeIoSleep(30);
    EXPECT_EQ(m_journal.Get().size(), 3u);
}

TEST_F(ExeTimerTest, AnUnscheduledTimerWaitsForSetAndAZeroDelayRunsAgainAtOnce) {
    ExeTimerRec* idle = Create(Arg(1), kExeTimerNever);
    ExeIoSleep(15);
    EXPECT_TRUE(m_journal.Get().empty());
    ExeTimerSet(idle, 5, 0);
    EXPECT_EQ(m_journal.WaitFor(1), (std::vector<u32>{1}));

    // Returning 0 runs the callback again at once; returning -1 leaves it alive.
    struct Counter {
        std::atomic<u32> runs{0};
    } counter;
    ExeTimerRec* repeat = Create(
        reinterpret_cast<uintptr_t>(&counter), 0,
        [](uintptr_t arg) -> u32 {
            auto* c = reinterpret_cast<Counter*>(arg);
            // fetch_add gives the count before this run: runs one to four return 0, and the fifth
            // sees 4, so 4 + 1 < 5 fails and it stops. The sixth run, started by hand below, stops
            // the same way.
            return c->runs.fetch_add(1) + 1 < 5 ? 0 : kExeTimerNever;
        });
    for (int i = 0; i < 100 && counter.runs.load() < 5; ++i) ExeIoSleep(2);
    // Leaves time for an unwanted sixth run to appear.
    ExeIoSleep(10);
    EXPECT_EQ(counter.runs.load(), 5u);
    ExeTimerSet(repeat, 1, 0);  // still alive: it can be scheduled again
    for (int i = 0; i < 100 && counter.runs.load() < 6; ++i) ExeIoSleep(2);
    EXPECT_EQ(counter.runs.load(), 6u);
}

TEST_F(ExeTimerTest, EarlierOnlyNeverMovesATimerLater) {
    // This timer is the witness: had the other moved from 10 to 60, the order would be 2, 1.
    Create(Arg(2), 40);
    ExeTimerRec* t = Create(Arg(1), 10);
    ExeTimerSet(t, 60, kExeTimerEarlierOnly);  // ignored: 10 is earlier
    EXPECT_EQ(m_journal.WaitFor(2), (std::vector<u32>{1, 2}));
    ExeTimerRec* u = Create(Arg(3), 80);
    ExeTimerSet(u, 5, kExeTimerEarlierOnly);  // taken: 5 is earlier
    EXPECT_EQ(m_journal.WaitFor(3), (std::vector<u32>{1, 2, 3}));
}

// A callback that re-arms its own timer and then returns another delay.
struct Rearm {
    ExeTimerRec* self = nullptr;
    u32 setDelay;
    u32 returnDelay;
    std::atomic<u32> runs{0};
    std::atomic<u32> firstMs{0}, secondMs{0};
};

u32 RearmCallback(uintptr_t arg) {
    auto* r = reinterpret_cast<Rearm*>(arg);
    u32 n = r->runs.fetch_add(1);
    if (n == 0) {
        r->firstMs.store(TimeGetRealMs());
        ExeTimerSet(r->self, r->setDelay, 0);
        return r->returnDelay;
    }
    r->secondMs.store(TimeGetRealMs());
    return kExeTimerNever;
}

TEST_F(ExeTimerTest, ARearmingCallbackKeepsTheEarlierOfItsTwoDelays) {
    struct Case {
        u32 setDelay, returnDelay, expectAtLeast, expectBelow;
    } cases[] = {
        {5, 300, 4, 150},   // re-armed shorter than it returns: the shorter stays
        {300, 5, 4, 150},   // re-armed longer: the returned delay wins
    };
    for (const Case& c : cases) {
        Rearm r;
        r.setDelay = c.setDelay;
        r.returnDelay = c.returnDelay;
        // Created unscheduled because the callback uses r.self, which must be filled in before the
        // first run; the zero delay set next starts it.
        ExeTimerCreate(&r.self, RearmCallback, kExeTimerNever, reinterpret_cast<uintptr_t>(&r), nullptr);
        ExeTimerSet(r.self, 0, 0);
        for (int i = 0; i < 200 && r.runs.load() < 2; ++i) ExeIoSleep(1);
        ASSERT_EQ(r.runs.load(), 2u);
        // Unsigned subtraction stays right if the millisecond clock wraps between the runs. The
        // upper bound of 150 lies between the delays 5 and 300, so it tells which one was used.
        u32 gap = r.secondMs.load() - r.firstMs.load();
        EXPECT_GE(gap, c.expectAtLeast);
        EXPECT_LT(gap, c.expectBelow);
        // The record lives on this iteration's stack, so the callback must be done with it before
        // the next case.
        ExeTimerDestroy(r.self, kExeTimerWait);
    }
}

TEST_F(ExeTimerTest, CallbacksRunOnTheTimerThreadWithTheirContextTable) {
    PropContextTable* table = PropCreateContextTable(kPropNoConstructors);
    struct Seen {
        PropContextTable* table = nullptr;
        std::string thread;
        ExeEvent done{true};
    } seen;
    Create(reinterpret_cast<uintptr_t>(&seen), 1,
           [](uintptr_t arg) -> u32 {
               auto* s = reinterpret_cast<Seen*>(arg);
               s->table = PropGetContextTable();
               char name[32] = {};
               pthread_getname_np(pthread_self(), name, sizeof name);
               s->thread = name;
               // Set last: the test reads table and thread without a lock once this event is seen.
               s->done.Set();
               return kExeTimerNever;
           },
           table);
    ASSERT_TRUE(seen.done.Wait(1000));
    EXPECT_EQ(seen.table, table);
    EXPECT_EQ(seen.thread, "ExeTimer");
    // Held for the whole walk, so the list cannot change between one record and the next.
    ThreadRegistryLock();
    bool registered = false;
    for (ThreadRec* t = ThreadRegistryFirst(); t; t = ThreadRegistryNext(t))
        registered |= std::u16string(t->name) == u"ExeTimer";
    ThreadRegistryUnlock();
    EXPECT_TRUE(registered);
    PropDestroyContextTable(table);
}

u32 NegativeCallback(uintptr_t arg) {
    // The whole argument is the id here, since the returned delay is fixed; the test passes plain
    // 1 and 2, not Arg values.
    g_journal->Add(u32(arg));
    return 0xFFFFFFF0;  // negative, but not -1
}

TEST_F(ExeTimerTest, ANegativeDelayBecomesTwoMinutesAndIsLoggedOncePerTimer) {
    // Opened before any negative delay is given, so the reader is in place for both warnings.
    LogQueueReader* reader = LogQueueOpenReader(0);
    ExeTimerRec* returning = Create(1, 1, NegativeCallback);
    ExeTimerRec* set = Create(2, kExeTimerNever, NegativeCallback);
    ExeTimerSet(set, 0xFFFFFFF0, 0);
    EXPECT_EQ(m_journal.WaitFor(1), (std::vector<u32>{1}));
    ExeTimerSet(set, 0xFFFFFFF0, 0);
    // The callback may have logged its id but not yet returned. Whichever negative delay arrives
    // first, this timer should warn once.
    ExeTimerSet(returning, 0xFFFFFFF0, 0);
    ExeIoSleep(20);
    EXPECT_EQ(m_journal.Get(), (std::vector<u32>{1}));  // both sit two minutes away
    u32 level;
    int negativeLines = 0;
    while (const char16_t* line = LogQueueRead(reader, &level))
        if (level == 2 && StrStrW(line, u"ExeTimer: negative sleep from ")) ++negativeLines;
    // Four negative delays were given, two to each timer: one returned and three set.
    EXPECT_EQ(negativeLines, 2);
    LogQueueCloseReader(reader);
}

TEST_F(ExeTimerTest, DestroyWithWaitReturnsAfterTheRunningCallback) {
    struct Slow {
        ExeEvent entered{true};
        std::atomic<bool> finished{false};
    } slow;
    ExeTimerRec* t;
    ExeTimerCreate(&t, 
                   [](uintptr_t arg) -> u32 {
                       auto* s = reinterpret_cast<Slow*>(arg);
                       s->entered.Set();
                       ExeIoSleep(30);
                       s->finished.store(true);
                       // Asks for another run in 1 ms, so the destroy meets a timer that wants to
                       // go on.
                       return 1;
                   },
                   0, reinterpret_cast<uintptr_t>(&slow), nullptr);
    // Without this wait the destroy could come before the callback started, and finished would
    // stay false.
    ASSERT_TRUE(slow.entered.Wait(1000));
    ExeTimerDestroy(t, kExeTimerWait);
    EXPECT_TRUE(slow.finished.load());
}

}  // namespace
