/*
 * Runs thread creation, events, application settings and the watchdog for real, on live threads
 * with short waits. Threads get their state through the integer argument of ThreadCreate, which
 * points into the test's own stack frame, so a test must see its threads end before it returns.
 * The thread registry, its counters, the application settings and the crash log belong to the
 * whole process; tests therefore take a reading first and check the difference, or put the old
 * value back.
 */
#include "platform/io/ExeIo.h"
#include "platform/io/ExeSync.h"
#include "platform/io/ExeThread.h"

#include "base/rtl/OsStr.h"
#include "platform/PlatformTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

// Both events are manual, so a Set that comes before the matching Wait is not lost and either side
// may arrive first.
struct Gate {
    ExeEvent entered{true};
    ExeEvent leave{true};
};

u32 HoldProc(ThreadRec* rec) {
    Gate* gate = reinterpret_cast<Gate*>(rec->arg);
    gate->entered.Set();
    gate->leave.Wait(kExeInfinite);
    return 7;
}

// The records are kept only as identities to compare against later. They must not be dereferenced
// after the unlock, since a thread unregisters itself when it ends.
std::vector<ThreadRec*> Registered() {
    std::vector<ThreadRec*> records;
    ThreadRegistryLock();
    for (ThreadRec* t = ThreadRegistryFirst(); t; t = ThreadRegistryNext(t)) records.push_back(t);
    ThreadRegistryUnlock();
    return records;
}

// The names of the threads registered since `before` was taken: the I/O
// layer's own threads of earlier tests in the process may still run.
std::vector<std::u16string> RegisteredNames(const std::vector<ThreadRec*>& before) {
    // Names are copied into strings while the lock is held, so the result stays valid after the
    // threads are gone.
    std::vector<std::u16string> names;
    ThreadRegistryLock();
    for (ThreadRec* t = ThreadRegistryFirst(); t; t = ThreadRegistryNext(t))
        if (std::find(before.begin(), before.end(), t) == before.end()) names.push_back(t->name);
    ThreadRegistryUnlock();
    return names;
}

TEST(ExeThread, RegistersNamedThreadsInOrderUntilTheyReturn) {
    Gate a, b;
    const std::vector<ThreadRec*> before = Registered();
    u32 started = ExeIoGetStat(kExeIoStatThreadsStarted);
    u32 live = ExeIoGetStat(kExeIoStatThreadsLive);
    HThread ta = ThreadCreate(HoldProc, reinterpret_cast<uintptr_t>(&a), u"FirstThread");
    HThread tb = ThreadCreate(HoldProc, reinterpret_cast<uintptr_t>(&b), u"AVeryLongThreadNameIndeed");
    // Both threads are now inside HoldProc and stay there, which keeps the registry and the
    // counters steady for the checks below. The minute is only a limit for a loaded machine.
    ASSERT_TRUE(a.entered.Wait(60000));
    ASSERT_TRUE(b.entered.Wait(60000));

    // The long name is cut to 15 characters, in the registry and in the OS.
    auto names = RegisteredNames(before);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"FirstThread", u"AVeryLongThread"}));
    ThreadRegistryLock();
    ThreadRec* second = nullptr;
    // There is no break, so the last new record wins. Records stand in start order, which makes it
    // the thread behind tb.
    for (ThreadRec* t = ThreadRegistryFirst(); t; t = ThreadRegistryNext(t))
        if (std::find(before.begin(), before.end(), t) == before.end()) second = t;
    // Not an ASSERT: that would return from the test with the registry still locked.
    EXPECT_NE(second, nullptr);
    if (second) {
        // Larger than the 16 bytes Linux allows for a thread name with its terminator, so the
        // buffer itself cannot cause the cut being checked.
        char osName[32] = {};
        pthread_getname_np(second->thread, osName, sizeof osName);
        EXPECT_STREQ(osName, "AVeryLongThread");
        EXPECT_EQ(second->tid, ThreadGetId(tb));
        // This value stands until the thread procedure has returned.
        EXPECT_EQ(second->exitCode, 0xFFFFFFFFu);
    }
    ThreadRegistryUnlock();
    EXPECT_EQ(ExeIoGetStat(kExeIoStatThreadsStarted), started + 2);
    EXPECT_EQ(ExeIoGetStat(kExeIoStatThreadsLive), live + 2);

    EXPECT_FALSE(ThreadWait(ta, 0));
    a.leave.Set();
    // A successful wait also means that the thread has left the registry, as the next check reads
    // the names without polling.
    EXPECT_TRUE(ThreadWait(ta, 1000));
    EXPECT_EQ(RegisteredNames(before), std::vector<std::u16string>{u"AVeryLongThread"});

    // Closing a running thread's handle lets it go on and unregister itself.
    ThreadClose(tb);
    b.leave.Set();
    // With the handle closed there is nothing left to wait on, so the live count is polled. This
    // also keeps b in scope until its thread has finished with it.
    for (int i = 0; i < 200 && ExeIoGetStat(kExeIoStatThreadsLive) != live; ++i) ExeIoSleep(1);
    EXPECT_EQ(ExeIoGetStat(kExeIoStatThreadsLive), live);
    EXPECT_TRUE(RegisteredNames(before).empty());
    ThreadClose(ta);
}

TEST(ExeEvent, AutomaticReleasesOneWaiterManualReleasesAll) {
    ExeEvent autoEv(false), manual(true);
    EXPECT_FALSE(autoEv.Wait(0));
    autoEv.Set();
    EXPECT_TRUE(autoEv.Wait(0));
    EXPECT_FALSE(autoEv.Wait(0));  // consumed
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));  // stays set
    manual.Reset();
    EXPECT_FALSE(manual.Wait(5));

    // Wait-any reports the event that fired and consumes only that one.
    ExeEvent a(false), b(false);
    ExeEvent* both[] = {&a, &b};
    b.Set();
    EXPECT_EQ(ExeEventWaitAny(both, 2, 0), 1);
    // The call before consumed b, so nothing is set and the wait times out with -1.
    EXPECT_EQ(ExeEventWaitAny(both, 2, 5), -1);
    a.Set();
    b.Set();
    // With both set, the lower index is reported and b keeps its signal, which the next line
    // consumes.
    EXPECT_EQ(ExeEventWaitAny(both, 2, 0), 0);
    EXPECT_TRUE(b.Wait(0));
}

struct SetLater {
    ExeEvent* ev;
    u32 delayMs;
};

u32 SetLaterProc(ThreadRec* rec) {
    auto* s = reinterpret_cast<SetLater*>(rec->arg);
    ExeIoSleep(s->delayMs);
    s->ev->Set();
    return 0;
}

// The event is set once, after about 20 ms, while each waiter allows 300 ms. One waiter consumes
// the signal and the other times out, giving a count of 1. A waiter that starts late changes
// nothing, because the signal stays until someone takes it.
TEST(ExeEvent, AutomaticSetWakesExactlyOneOfTwoWaiters) {
    ExeEvent ev(false);
    std::atomic<int> woken{0};
    struct Arg {
        ExeEvent* ev;
        std::atomic<int>* woken;
    } arg{&ev, &woken};
    auto proc = [](ThreadRec* rec) -> u32 {
        auto* a = reinterpret_cast<Arg*>(rec->arg);
        if (a->ev->Wait(300)) a->woken->fetch_add(1);
        return 0;
    };
    HThread t1 = ThreadCreate(proc, reinterpret_cast<uintptr_t>(&arg), u"Waiter1");
    HThread t2 = ThreadCreate(proc, reinterpret_cast<uintptr_t>(&arg), u"Waiter2");
    SetLater later{&ev, 20};
    HThread t3 = ThreadCreate(SetLaterProc, reinterpret_cast<uintptr_t>(&later), u"Setter");
    EXPECT_TRUE(ThreadWait(t1, 2000));
    EXPECT_TRUE(ThreadWait(t2, 2000));
    EXPECT_TRUE(ThreadWait(t3, 2000));
    EXPECT_EQ(woken.load(), 1);
    ThreadClose(t1);
    ThreadClose(t2);
    ThreadClose(t3);
}

TEST(ExeAppInfo, LogFolderIsSetOnceWithItsParentsCreated) {
    const std::string& native = kvtest::TestLogFolder();
    struct stat st;
    ASSERT_EQ(stat(native.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    char16_t out[260];
    ExeGetLogFolder(260, out);
    std::u16string folder = out;
    // A folder is already set, so this call must leave it unchanged.
    ExeSetLogFolder(u"/nonexistent/other");
    ExeGetLogFolder(260, out);
    EXPECT_EQ(std::u16string(out), folder);
    // Room for four units holds three characters and the terminator, hence the comparison with the
    // first three.
    char16_t small[4];
    ExeGetLogFolder(4, small);
    EXPECT_EQ(std::u16string(small), folder.substr(0, 3));
}

TEST(ExeAppInfo, ApplicationNameAndFlag) {
    // Process-wide: what an earlier test set is put back.
    const std::u16string name = ExeGetAppName();
    const u32 flag = ExeGetAppFlag();
    ExeSetAppInfo(u"Korvane", 1);
    EXPECT_EQ(std::u16string(ExeGetAppName()), u"Korvane");
    EXPECT_EQ(ExeGetAppFlag(), 1u);
    // The saved name is a copy, so it does not depend on storage that the setter may have changed.
    ExeSetAppInfo(name.c_str(), flag);
    EXPECT_EQ(std::u16string(ExeGetAppName()), name);
}

}  // namespace

namespace {

// Atomic because the test thread changes it while the watchdog calls ChordProc.
std::atomic<bool> g_chordHeld{false};
std::atomic<u32> g_chordChecks{0};
bool ChordProc() {
    ++g_chordChecks;
    return g_chordHeld.load();
}

TEST(ExeWatchdog, TheChordDumpsTheRegisteredThreadsWhileArmed) {
    kvtest::TestLogFolder();
    // The log may already hold dumps from earlier tests, so only those above this count matter.
    const size_t base = kvtest::CountOf(kvtest::CrashLogText(), "Check Deadlock");
    auto dumps = [&] { return kvtest::CountOf(kvtest::CrashLogText(), "Check Deadlock") - base; };
    // Returns as soon as n dumps are seen, or after 600 rounds of 5 ms with whatever count there
    // is, so a failed check shows the real number.
    auto waitDumps = [&](size_t n) {
        for (int i = 0; i < 600 && dumps() < n; ++i) ExeIoSleep(5);
        return dumps();
    };

    Gate sleeper;
    HThread t = ThreadCreate(HoldProc, reinterpret_cast<uintptr_t>(&sleeper), u"Sleeper");
    ExeWatchdogSetPeriod(10);
    ExeWatchdogSetChordProc(ChordProc);
    ExeWatchdogStart(kWatchdogChord, 0);

    // SIGUSR1 stands for the key chord: one dump at the next check.
    kill(getpid(), SIGUSR1);
    EXPECT_EQ(waitDumps(1), 1u);
    // At a period of 10 ms this spans several checks, enough to show that one signal is not dumped
    // twice.
    ExeIoSleep(40);
    EXPECT_EQ(dumps(), 1u);
    EXPECT_NE(kvtest::CrashLogText().find("SleeperThread"), std::string::npos);

    // A held chord dumps again at every check.
    g_chordHeld = true;
    // One dump came from the signal, so reaching four needs at least three from the held chord.
    EXPECT_GE(waitDumps(4), 4u);
    g_chordHeld = false;

    // Disarmed, the chord does nothing. A dump still being written is let
    // finish: the watchdog asks the chord again only after it.
    const u32 checks = g_chordChecks.load();
    // The first check counted after the reading already finds the chord released. Once a second
    // one is counted, the first is over and no dump from the held chord can still add to the
    // total.
    for (int i = 0; i < 60000 && g_chordChecks.load() < checks + 2; ++i) ExeIoSleep(1);
    ExeWatchdogStart(0, kWatchdogChord);
    const size_t before = dumps();
    // The default action of SIGUSR1 ends the process, so this also shows that the signal is still
    // handled after disarming.
    kill(getpid(), SIGUSR1);
    ExeIoSleep(40);
    EXPECT_EQ(dumps(), before);

    sleeper.leave.Set();
    EXPECT_TRUE(ThreadWait(t, 1000));
    ThreadClose(t);
    // Must come before the chord procedure is cleared, so that no check is running while it
    // changes.
    ThreadRegistryWait(1000);  // stops the watchdog
    ExeWatchdogSetChordProc(nullptr);
}

}  // namespace
