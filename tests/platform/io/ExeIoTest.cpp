#include "platform/io/ExeIo.h"
#include "platform/io/ExeThread.h"
#include "platform/io/ExeTimer.h"
#include "platform/PlatformTestUtil.h"

#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads the lines logged while it is open.
class LogCapture {
public:
    LogCapture() : m_reader(LogQueueOpenReader(0)) {}
    ~LogCapture() { LogQueueCloseReader(m_reader); }
    // Every line logged so far at level, in 8-bit form.
    std::vector<std::string> Lines(u32 level) {
        u32 l;
        while (const char16_t* text = LogQueueRead(m_reader, &l)) {
            if (l == level) m_lines.emplace_back(text, text + StrLenW(text));
        }
        return m_lines;
    }
    bool Has(u32 level, const std::string& line) {
        for (const std::string& s : Lines(level))
            if (s == line) return true;
        return false;
    }

private:
    LogQueueReader* m_reader;
    std::vector<std::string> m_lines;
};

std::string CurrentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A work object that records its requests; Run may be held on a gate.
class RecordingWork : public CW9xWorkObject {
public:
    void Run(void* request, ExeCritSect& queueLock, u32 key) override {
        std::lock_guard<ExeCritSect> own(m_lock);  // own lock first, then leave the queue's
        queueLock.unlock();
        if (m_holdRuns) {
            m_entered.Set();
            m_release.Wait(kExeInfinite);
        }
        m_runOrder.push_back(u32(reinterpret_cast<uintptr_t>(request)));
        m_keys.push_back(key);
        m_threads.insert(CurrentThreadName());
        m_runTids.insert(gettid());
    }
    void Complete(void*, u32) override { m_completed.fetch_add(1); }

    bool m_holdRuns = false;
    ExeEvent m_entered{false};
    ExeEvent m_release{true};
    ExeCritSect m_lock;
    std::vector<u32> m_runOrder;
    std::vector<u32> m_keys;
    std::set<std::string> m_threads;
    std::set<pid_t> m_runTids;
    std::atomic<int> m_completed{0};
};

void* Req(u32 n) {
    return reinterpret_cast<void*>(uintptr_t(n));
}

class ExeIoWorkers : public ::testing::Test {
protected:
    void SetUp() override { ExeIoEnsureStarted(); }
    void TearDown() override {
        ExeIoShutdown(2000);
        EXPECT_EQ(ExeIoGetStat(kExeIoStatThreadsLive), 0u);
    }
};

// ---- poll callbacks ----

std::atomic<int> g_inPoll{0};
std::atomic<int> g_overlap{0};
std::atomic<u32> g_workersSeen{0};
std::atomic<bool> g_pollOnWorker{true};

u32 TokenPoll(u32, u32 worker) {
    if (g_inPoll.fetch_add(1) != 0) g_overlap.fetch_add(1);
    g_workersSeen.fetch_or(1u << worker);
    if (CurrentThreadName() != "W9xWorker" || PropGetContextTable() != nullptr)
        g_pollOnWorker.store(false);
    g_inPoll.fetch_sub(1);
    return 1;
}

TEST_F(ExeIoWorkers, BothWorkersTakeThePollTokenOneAtATime) {
    // A repeated run must see this run's workers, not the last run's.
    g_workersSeen.store(0);
    g_overlap.store(0);
    g_pollOnWorker.store(true);
    RecordingWork* work = new RecordingWork;
    ExeTimerAddPoll(TokenPoll);
    // Each queued item wakes a waiting worker, which first tries the token.
    for (int i = 0; i < 1000 && g_workersSeen.load() != 6; ++i) {
        W9xFileQueue(work, Req(i));
        ExeIoSleep(1);
    }
    ExeTimerRemovePoll(TokenPoll);
    EXPECT_EQ(g_workersSeen.load(), 6u);  // worker numbers 1 and 2, never 0
    EXPECT_EQ(g_overlap.load(), 0);
    EXPECT_TRUE(g_pollOnWorker.load());
    work->Release();
}

u32 Poll50(u32, u32) { return 50; }
u32 Poll7(u32, u32) { return 7; }
u32 PollNone(u32, u32) { return 0xFFFFFFFF; }
std::atomic<int> g_tableSeenInPoll{0};
u32 PollSeesTable(u32, u32) {
    if (PropGetContextTable() != nullptr) g_tableSeenInPoll.fetch_add(1);
    return 0xFFFFFFFF;
}

struct PollResult {
    u32 none, smallest;
    bool canWaitAfter;
};

u32 RunPollsOnThread(ThreadRec* rec) {
    auto* r = reinterpret_cast<PollResult*>(rec->arg);
    r->none = ExeTimerRunPolls(0, 1);
    ExeTimerAddPoll(Poll50);
    ExeTimerAddPoll(PollNone);
    ExeTimerAddPoll(Poll7);
    ExeTimerAddPoll(PollSeesTable);
    PropContextTable* table = PropCreateContextTable(kPropNoConstructors);
    PropSetContextTable(table);
    r->smallest = ExeTimerRunPolls(0, 1);
    r->canWaitAfter = AssertCanWait();
    PropDestroyContextTable(table);
    for (ExeIoPollProc p : {Poll50, PollNone, Poll7, PollSeesTable}) ExeTimerRemovePoll(p);
    return 0;
}

TEST(ExeIoPolls, RunPollsKeepsTheSmallestDelayWithoutAContextTable) {
    ExeIoEnsureStarted();
    PollResult r{};
    HThread t = ThreadCreate(RunPollsOnThread, reinterpret_cast<uintptr_t>(&r), u"PollRunner");
    ASSERT_TRUE(ThreadWait(t, 2000));
    ThreadClose(t);
    EXPECT_EQ(r.none, 0xFFFFFFFFu);
    EXPECT_EQ(r.smallest, 7u);
    EXPECT_FALSE(r.canWaitAfter);  // the no-wait flag is set after the polls
    EXPECT_EQ(g_tableSeenInPoll.load(), 0);
    EXPECT_EQ(ExeTimerPollCount(), 0u);
    ExeIoShutdown(2000);
}

std::atomic<pid_t> g_spinTid{0};
u32 SpinPoll(u32, u32) {
    g_spinTid.store(gettid());
    return 0;
}

TEST_F(ExeIoWorkers, APollAskingForZeroKeepsTheTokenWhileTheOtherWorkerWorks) {
    // A repeated run starts new workers: forget the last run's token holder.
    g_spinTid.store(0);
    ExeTimerAddPoll(SpinPoll);
    // Registering does not wake the workers (the main thread's run does): a
    // queued item does, and the woken worker takes the token first.
    RecordingWork* wake = new RecordingWork;
    for (int i = 0; i < 1000 && g_spinTid.load() == 0; ++i) {
        W9xFileQueue(wake, Req(i));
        ExeIoSleep(1);
    }
    ASSERT_NE(g_spinTid.load(), 0);
    wake->Release();  // queued items keep it alive until they ran
    RecordingWork* work = new RecordingWork;
    u32 last = 0;
    for (u32 i = 0; i < 20; ++i) last = W9xFileQueue(work, Req(i));
    EXPECT_EQ(W9xFileWait(work, last, 2000), 1u);
    ExeTimerRemovePoll(SpinPoll);
    ASSERT_EQ(work->m_runOrder.size(), 20u);
    // Every item ran on the worker that did not hold the token.
    EXPECT_EQ(work->m_runTids.size(), 1u);
    EXPECT_EQ(work->m_runTids.count(g_spinTid.load()), 0u);
    work->Release();
}

// ---- work items ----

TEST_F(ExeIoWorkers, QueuedItemsOfOneObjectRunInOrderAndComplete) {
    RecordingWork* work = new RecordingWork;
    std::vector<u32> keys;
    for (u32 i = 0; i < 50; ++i) keys.push_back(W9xFileQueue(work, Req(i)));
    // Completions of one object may end on two workers out of order: wait for each.
    // A second look under the queue lock sees each completion's release done.
    for (u32 key : keys) EXPECT_EQ(W9xFileWait(work, key, 2000), 1u);
    for (u32 key : keys) EXPECT_EQ(W9xFileWait(work, key, 0), 1u);
    ASSERT_EQ(work->m_runOrder.size(), 50u);
    for (u32 i = 0; i < 50; ++i) {
        EXPECT_EQ(work->m_runOrder[i], i);
        EXPECT_EQ(work->m_keys[i], keys[i]);
    }
    for (u32 i = 1; i < keys.size(); ++i) EXPECT_EQ(keys[i], keys[i - 1] + 1);
    EXPECT_EQ(work->m_completed.load(), 50);
    EXPECT_EQ(work->m_threads, std::set<std::string>{"W9xWorker"});
    EXPECT_EQ(work->RefCount(), 1);  // the requests' references are gone
    work->Release();
}

TEST_F(ExeIoWorkers, WaitingForARequestByKeyWithATimeOut) {
    // Both workers are kept busy in the Run of two held objects, so that a
    // third request stays pending.
    RecordingWork* work = new RecordingWork;
    RecordingWork* other = new RecordingWork;
    work->m_holdRuns = other->m_holdRuns = true;
    u32 running = W9xFileQueue(work, Req(1));
    ASSERT_TRUE(work->m_entered.Wait(2000));
    W9xFileQueue(other, Req(9));
    ASSERT_TRUE(other->m_entered.Wait(2000));
    u32 pending = W9xFileQueue(work, Req(2));

    EXPECT_EQ(W9xFileWait(work, running, 0), 0u);
    EXPECT_EQ(W9xFileWait(work, pending, 0), 0u);
    EXPECT_EQ(W9xFileWait(work, pending, 20), 0u);  // times out; stays queued
    EXPECT_EQ(W9xFileWait(work, 0x7777777, 0), 1u);  // unknown keys are finished

    // A waiter is released by the completion, not by the time-out.
    struct Waiting {
        RecordingWork* work;
        u32 key;
        std::atomic<u32> result{99};
    } waiting{work, pending};
    HThread t = ThreadCreate(
        [](ThreadRec* rec) -> u32 {
            auto* w = reinterpret_cast<Waiting*>(rec->arg);
            w->result.store(W9xFileWait(w->work, w->key, 5000));
            return 0;
        },
        reinterpret_cast<uintptr_t>(&waiting), u"KeyWaiter");
    ExeIoSleep(10);
    EXPECT_EQ(waiting.result.load(), 99u);
    work->m_release.Set();
    ASSERT_TRUE(ThreadWait(t, 2000));
    ThreadClose(t);
    EXPECT_EQ(waiting.result.load(), 1u);
    EXPECT_EQ(W9xFileWait(work, running, 0), 1u);
    EXPECT_EQ(work->m_runOrder, (std::vector<u32>{1, 2}));
    other->m_release.Set();
    work->Release();
    other->Release();
}

TEST_F(ExeIoWorkers, KeysSkipZeroWhenTheyWrap) {
    RecordingWork* work = new RecordingWork;
    ExeIoSetTestKey(0xFFFFFFFE);
    u32 a = W9xFileQueue(work, Req(1));
    u32 b = W9xFileQueue(work, Req(2));
    EXPECT_EQ(a, 0xFFFFFFFFu);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(W9xFileWait(work, b, 2000), 1u);
    work->Release();
}

// ---- run, stop and shutdown ----

std::atomic<int> g_runPolls{0};
u32 CountingPoll(u32, u32) {
    g_runPolls.fetch_add(1);
    return 0xFFFFFFFF;
}

TEST_F(ExeIoWorkers, RunWakesAWorkerAndReturnsOnStop) {
    ExeTimerAddPoll(CountingPoll);
    ExeIoSleep(20);  // the workers' first passes are over: both wait for work
    int before = g_runPolls.load();
    std::atomic<bool> returned{false};
    HThread t = ThreadCreate(
        [](ThreadRec* rec) -> u32 {
            ExeIoRun();
            reinterpret_cast<std::atomic<bool>*>(rec->arg)->store(true);
            return 0;
        },
        reinterpret_cast<uintptr_t>(&returned), u"MainStandIn");
    // Run set the work event: a worker took the token and polled again.
    for (int i = 0; i < 1000 && g_runPolls.load() == before; ++i) ExeIoSleep(1);
    EXPECT_GT(g_runPolls.load(), before);
    EXPECT_FALSE(returned.load());
    ExeIoStop();
    EXPECT_TRUE(ThreadWait(t, 2000));
    EXPECT_TRUE(returned.load());
    ThreadClose(t);
    ExeTimerRemovePoll(CountingPoll);
}

// A stop that comes before the main thread reaches ExeIoRun (the product start
// may stop at once) survives the files, connects and polls that start the layer
// again in between; a shutdown then clears it for the next run.
TEST(ExeIoStopBeforeRun, AnEarlyStopIsKeptUntilRunAndClearedByShutdown) {
    auto runOnce = []() {
        std::atomic<bool> returned{false};
        HThread t = ThreadCreate(
            [](ThreadRec* rec) -> u32 {
                ExeIoRun();
                reinterpret_cast<std::atomic<bool>*>(rec->arg)->store(true);
                return 0;
            },
            reinterpret_cast<uintptr_t>(&returned), u"MainStandIn");
        bool ended = ThreadWait(t, 2000);
        if (!ended) {
            ExeIoStop();  // free the thread before failing
            ThreadWait(t, kExeInfinite);
        }
        ThreadClose(t);
        return ended && returned.load();
    };
    ExeIoStop();  // before the layer ever started
    ExeIoEnsureStarted();
    EXPECT_TRUE(runOnce());

    ExeIoStop();
    ExeTimerAddPoll(CountingPoll);  // starts the layer again
    ExeIoEnsureStarted();
    ExeTimerRemovePoll(CountingPoll);
    EXPECT_TRUE(runOnce());
    ExeIoShutdown(2000);

    // After a shutdown the next run waits for a stop of its own.
    ExeIoEnsureStarted();
    std::atomic<bool> returned{false};
    HThread t = ThreadCreate(
        [](ThreadRec* rec) -> u32 {
            ExeIoRun();
            reinterpret_cast<std::atomic<bool>*>(rec->arg)->store(true);
            return 0;
        },
        reinterpret_cast<uintptr_t>(&returned), u"MainStandIn");
    EXPECT_FALSE(ThreadWait(t, 50));
    EXPECT_FALSE(returned.load());
    ExeIoStop();
    EXPECT_TRUE(ThreadWait(t, 2000));
    ThreadClose(t);
    ExeIoShutdown(2000);
}

class SlowWork : public CW9xWorkObject {
public:
    void Run(void*, ExeCritSect& queueLock, u32) override {
        queueLock.unlock();
        ExeIoSleep(2);
        m_ran.fetch_add(1);
    }
    void Complete(void*, u32) override {}
    std::atomic<int> m_ran{0};
};

TEST(ExeIoShutdownOrder, DrainsTheWorkListsThenEndsEveryThread) {
    ExeIoEnsureStarted();
    SlowWork* work = new SlowWork;
    work->AddRef();  // kept past shutdown to read the count
    for (int i = 0; i < 20; ++i) W9xFileQueue(work, nullptr);
    ExeTimerRec* timer;
    ExeTimerCreate(&timer, [](uintptr_t) -> u32 { return kExeTimerNever; }, kExeTimerNever, 0,
                   nullptr);
    ExeTimerDestroy(timer, 0);
    work->Release();  // the opener's reference; the queued requests keep it alive
    ExeIoShutdown(kExeInfinite);
    EXPECT_EQ(work->m_ran.load(), 20);
    EXPECT_EQ(ExeIoGetStat(kExeIoStatThreadsLive), 0u);
    ThreadRegistryLock();
    EXPECT_EQ(ThreadRegistryFirst(), nullptr);
    ThreadRegistryUnlock();
    work->Release();

    // The layer starts again after a shutdown.
    ExeIoEnsureStarted();
    RecordingWork* again = new RecordingWork;
    u32 key = W9xFileQueue(again, Req(5));
    EXPECT_EQ(W9xFileWait(again, key, 2000), 1u);
    again->Release();
    ExeIoShutdown(kExeInfinite);
}

TEST(ExeIoShutdownOrder, AThreadThatNeverEndsIsReportedAsDeadlock) {
    kvtest::TestLogFolder();
    const size_t before = kvtest::CountOf(kvtest::CrashLogText(), "StuckThreadThread");

    LogCapture log;
    ExeIoEnsureStarted();
    ExeEvent release(true);
    HThread stuck = ThreadCreate(
        [](ThreadRec* rec) -> u32 {
            reinterpret_cast<ExeEvent*>(rec->arg)->Wait(kExeInfinite);
            return 0;
        },
        reinterpret_cast<uintptr_t>(&release), u"StuckThread");
    ThreadRegistrySetWaitLimit(50);
    ExeIoShutdown(kExeInfinite);
    EXPECT_TRUE(log.Has(2, "Deadlock on shutdown"));

    // The dump names the stuck thread in the crash log.
    std::string text = kvtest::CrashLogText();
    EXPECT_NE(text.find("Check Deadlock"), std::string::npos);
    EXPECT_EQ(kvtest::CountOf(text, "StuckThreadThread"), before + 1);

    release.Set();
    EXPECT_TRUE(ThreadWait(stuck, 2000));
    ThreadClose(stuck);
    ThreadRegistrySetWaitLimit(10000);
}

// ---- errors ----

TEST(ExeIoErrors, LastErrorReducesToThePortableCodes) {
    LogCapture log;
    struct Case {
        u32 osError;
        u32 code;
        bool logged;
    } cases[] = {
        {0, 0, false},
        {OsErrorFromErrno(ENOENT), 2, false},
        {OsErrorFromErrno(ENOTDIR), 3, false},
        {123, 3, false},
        {1231, 3, false},
        {1232, 3, false},
        {OsErrorFromErrno(EHOSTUNREACH), 3, false},
        {OsErrorFromErrno(EACCES), 4, false},
        {OsErrorFromErrno(EEXIST), 4, false},
        {80, 4, false},
        {OsErrorFromErrno(EWOULDBLOCK), 5, false},
        {OsErrorFromErrno(EIO), 3, true},
    };
    for (const Case& c : cases) {
        OsSetLastError(c.osError);
        EXPECT_EQ(ExeIoGetLastError(), c.code) << c.osError;
        char line[64];
        std::snprintf(line, sizeof line, "Unexpected Win32 error [%#x]", c.osError);
        EXPECT_EQ(log.Has(1, line), c.logged) << c.osError;
    }
}

void IgnoreFileNote(ExeIoFile*, u32, ExeIoFileNote*, uintptr_t*) {}

TEST(ExeIoErrors, FileNamesMustBeFullPaths) {
    u32 error = 0;
    ExeIoFileOpenArgs args{&error, 0, 0, nullptr, nullptr};
    // Either separator of the program's paths is accepted in a full path.
    for (const char16_t* name : {u"\\tmp\\kv-absent-file.dat", u"/tmp/kv-absent-file.dat"}) {
        error = 0;
        EXPECT_EQ(ExeIoFileOpen(name, IgnoreFileNote, &args), nullptr);
        EXPECT_EQ(error, 2u);
    }
    ExeIoShutdown(2000);

    EXPECT_DEATH(ExeIoFileOpen(u"relative\\name.dat", IgnoreFileNote, &args), "ExeIo.cpp");
    EXPECT_DEATH(ExeIoFileOpen(u"\\tmp\\a\\..\\b.dat", IgnoreFileNote, &args), "ExeIo.cpp");
}

}  // namespace
