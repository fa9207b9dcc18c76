// The game context stepped on the test thread: start, the order of a step,
// frame intervals, workers, posting, timers through the context, quitting.

#include "events/EvtApi.h"

#include <gtest/gtest.h>

#include "base/rtl/Log.h"
#include "base/rtl/Time.h"
#include "EvtTestUtil.h"
#include "platform/crash/EdError.h"
#include "platform/io/ExeIo.h"
#include "host/win/HostWin.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

using namespace kvtest;

namespace {

using CodeList = std::vector<u32>;

class EvtApiTest : public GameContextTest {};

TEST_F(EvtApiTest, FirstStepDeliversTheStartThenStepsTickQueueAndFrameInOrder) {
    const char login[] = "start data";
    // sizeof counts the closing zero, so the start data is 11 bytes long.
    EvtContext* c = Create(sizeof login, login);
    EXPECT_EQ(World().trace, (std::vector<std::string>{"addPoll"}));
    // The queue takes posts before the context has run. This one waits behind the start event and
    // arrives in the same first step, which has neither a tick nor a frame.
    EXPECT_EQ(EvtPost(c, 7, 8, 3, "abc"), EVT_APPEND_OK);  // before the first step

    World().now += 5;
    Pass();
    ASSERT_EQ(Codes(World().events), (CodeList{EVT_START, EVT_POSTED}));
    const Delivered& start = World().events[0];
    const EvtStartHeader h = start.As<EvtStartHeader>();
    EXPECT_EQ(h.ms, kStart);  // the creation time
    EXPECT_EQ(h.dataLength, sizeof login);
    EXPECT_EQ(std::memcmp(start.payload.data() + sizeof h, login, sizeof login), 0);
    const Delivered& post = World().events[1];
    // The payload is the 12-byte post header followed by the 3 bytes of "abc".
    EXPECT_EQ(post.payload.size(), 15u);
    EXPECT_EQ(post.As<EvtPostHeader>().code, 7u);
    EXPECT_EQ(post.As<EvtPostHeader>().key, 8u);
    EXPECT_EQ(post.As<EvtPostHeader>().length, 3u);

    EXPECT_EQ(EvtPost(c, 9, 0, 0, nullptr), EVT_APPEND_OK);
    EvtSignal(c, 77);  // reaches no handler
    auto events = StepAfter(20);
    ASSERT_EQ(Codes(events), (CodeList{EVT_TICK, EVT_POSTED, EVT_FRAME}));
    EXPECT_EQ(events[0].Word(0), 20u);
    EXPECT_EQ(events[2].Word(0), 20u);
    EXPECT_EQ(Codes(StepAfter(3)), (CodeList{EVT_TICK, EVT_FRAME}));
}

TEST_F(EvtApiTest, TheContextClockStartsAtTheCreationTimeAndAdvancesByTicks) {
    // Static, so that the lambda below can write to it without a capture.
    static u32 seen[3];
    Start();
    World().react = [](const EvtInfo* info, const void*) {
        if (info->code == EVT_FRAME) {
            seen[0] = TimeGetMs();
            seen[1] = TimeGetMs();
        }
    };
    StepAfter(40);
    EXPECT_EQ(seen[0], kStart + 40);
    EXPECT_EQ(seen[1], seen[0]);  // one step, one time
    StepAfter(25);
    // The clock is the sum of the ticks so far: 40 + 25 = 65 ms after creation.
    EXPECT_EQ(seen[0], kStart + 65);
}

TEST_F(EvtApiTest, StepTimesAreClampedAndWrapSafe) {
    Start();
    struct Case {
        u32 advance;
        // The tick value expected for the advance: 700000 ms is cut to 600000, and smaller steps
        // pass unchanged. The rows share one running clock, so their order matters: the third
        // crosses the wrap because of the time the rows before it have added.
        u32 dt;
    } cases[] = {{0, 0}, {700000, 600000}, {0x200, 0x200} /* across 0xFFFFFFFF */, {1, 1}};
    for (const Case& k : cases) {
        auto events = StepAfter(k.advance);
        ASSERT_FALSE(events.empty()) << k.advance;
        EXPECT_EQ(events[0].code, EVT_TICK);
        EXPECT_EQ(events[0].Word(0), k.dt) << k.advance;
    }
}

TEST_F(EvtApiTest, FrameRateSetsTheIntervalOfTheGameContext) {
    Start();
    struct Case {
        u32 fps;
        // 1000 / fps rounded up to whole milliseconds: 60 gives 16.67 and so 17, 7 gives 142.86
        // and so 143, and 5000 gives 0.2 and so 1. A rate of 0 means no interval.
        u32 interval;
    } cases[] = {{60, 17}, {30, 34}, {1000, 1}, {7, 143}, {5000, 1}, {0, 0}};
    for (const Case& k : cases) {
        EvtSetFrameRate(k.fps);
        StepAfter(1000);  // due again one interval after this step
        if (k.interval) {
            // The worker sleeps until the frame is due, looking in at least every 16 ms.
            EXPECT_EQ(Pass(), std::min(k.interval, 16u)) << k.fps;
            // One millisecond short of the interval nothing may run, and the one after it must
            // step. At 60 fps that is 16 ms without events, then a step at 17.
            EXPECT_TRUE(StepAfter(k.interval - 1).empty()) << k.fps;
            EXPECT_EQ(Pass(), 1u) << "a bound context that is not due asks to be polled when it is due";
            EXPECT_FALSE(StepAfter(1).empty()) << k.fps;
        } else {
            EXPECT_FALSE(StepAfter(0).empty()) << "without an interval every pass steps";
        }
    }
}

TEST_F(EvtApiTest, AnUnboundContextWaitsForPostsTimersOrItsWaitLimit) {
    static EvtContext* unbound;
    // Made with EvtContextNew and scheduled by hand, in place of the Start call that other tests
    // use for the game context.
    unbound = EvtContextNew(0, OnStart, 0, nullptr);
    ASSERT_EQ(EvtContextSchedule(unbound), 1u);
    live = true;
    created = unbound;
    EXPECT_EQ(Pass(), 16u) << "stepped: due again after its wait limit, back within 16 ms";
    World().now += 100;
    EXPECT_EQ(Pass(), 600000u - 100) << "nothing due: the time until its due time";
    World().events.clear();
    World().react = [](const EvtInfo* info, const void*) {
        // Set while the step runs, so the timer is due 250 ms after it. The pass below comes 10 ms
        // later and must therefore ask for 240.
        if (info->code == EVT_POSTED) EvtSetTimer(Record, 9, 0.25f);
    };
    EXPECT_EQ(EvtPost(unbound, 3, 0, 0, nullptr), EVT_APPEND_OK);  // wakes it
    // The post brings the step forward, long before the wait limit would have. The answer is again
    // capped at 16 although the timer is 250 ms away.
    EXPECT_EQ(Pass(), 16u);
    EXPECT_EQ(Codes(World().events), (CodeList{EVT_TICK, EVT_POSTED, EVT_FRAME}));
    World().react = nullptr;
    World().now += 10;
    EXPECT_EQ(Pass(), 240u) << "due when its timer is";
}

TEST_F(EvtApiTest, TheOtherWorkerLeavesTheBoundContextAlone) {
    Start();
    World().now += 50;
    World().events.clear();
    // The second worker gets the "no wait time" answer even though the context has been due for up
    // to 50 ms.
    EXPECT_EQ(Pass(2), 0xFFFFFFFFu) << "its own worker comes back for it";
    EXPECT_TRUE(World().events.empty());
    // No further time is added here: the step was still owed, so the other worker's pass did not
    // use it up.
    EXPECT_FALSE(StepAfter(0).empty());
}

TEST_F(EvtApiTest, PostsFromManyThreadsKeepEachThreadsOrder) {
    EvtContext* c = Start();
    constexpr u32 kThreads = 6;
    constexpr u32 kPosts = 400;
    std::atomic<u32> finished{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([c, t, &finished] {
            for (u32 i = 0; i < kPosts; ++i) {
                const u32 parts[2] = {t, i};
                // Odd posts go out in two parts of 4 and 4 + i % 50 bytes, even ones as a single
                // block of 8. The longest second part is 4 + 49 = 53 bytes, which the 60-byte
                // filler covers.
                const u32 lengths[2] = {4, 4 + i % 50};  // the second part varies the size
                const u8 filler[60] = {};
                const void* data[2] = {&parts[0],
                                       i % 2 ? static_cast<const void*>(filler) : &parts[1]};
                if (i % 2)
                    EXPECT_EQ(EvtPostParts(c, 100 + t, i, 2, lengths, data), EVT_APPEND_OK);
                else
                    EXPECT_EQ(EvtPost(c, 100 + t, i, 8, parts), EVT_APPEND_OK);
            }
            finished.fetch_add(1);
        });
    }
    std::vector<u32> next(kThreads, 0);
    u32 received = 0;
    while (received < kThreads * kPosts) {
        // Read before the step, not after it. If all threads had finished by then, their posts
        // were already queued and this step must deliver the rest; read afterwards, it could count
        // a post made during the step as lost.
        const bool allDone = finished.load() == kThreads;
        for (const Delivered& e : StepAfter(1)) {
            if (e.code != EVT_POSTED) continue;
            const EvtPostHeader h = e.As<EvtPostHeader>();
            ASSERT_GE(h.code, 100u);
            const u32 t = h.code - 100;
            ASSERT_LT(t, kThreads);
            EXPECT_EQ(h.key, next[t]) << "thread " << t;
            // The size follows from the key alone: key 7 gives 12 + 8 + 7 = 27 bytes, key 8 gives
            // 12 + 8 = 20.
            EXPECT_EQ(e.payload.size(), 12u + (h.key % 2 ? 8 + h.key % 50 : 8));
            // Goes on from the key that arrived, so one missing post is reported once and not
            // again for all that follow.
            next[t] = h.key + 1;
            ++received;
        }
        // Ends the loop when posts are missing, as it would otherwise wait forever for the full
        // count.
        if (allDone && received < kThreads * kPosts) {
            ADD_FAILURE() << "posts lost: " << received;
            break;
        }
    }
    for (std::thread& t : threads) t.join();
}

TEST_F(EvtApiTest, APostTooLargeForTheSizeWordIsRefusedAndLogged) {
    EvtContext* c = Start();
    LogQueueReader* log = LogQueueOpenReader(0);
    std::vector<u8> data(0x10000);
    // The limit of 0xFFFF includes the 12-byte header, so 65523 data bytes just fit and the next
    // post, one byte longer, does not.
    EXPECT_EQ(EvtPost(c, 1, 2, 0xFFFF - 12, data.data()), EVT_APPEND_OK);
    EXPECT_EQ(EvtPost(c, 1, 3, 0xFFFF - 11, data.data()), 0) << "not posted";
    // Added in 32 bits these lengths give 0 and would pass for an empty post. They also far exceed
    // the buffer, so the refusal has to come before any data is copied.
    const u32 lengths[2] = {0x80000000u, 0x80000000u};  // a sum past 32 bits
    const void* parts[2] = {data.data(), data.data()};
    EXPECT_EQ(EvtPostParts(c, 1, 4, 2, lengths, parts), 0) << "not posted";
    u32 level;
    const char16_t* line = LogQueueRead(log, &level);
    ASSERT_NE(line, nullptr);
    EXPECT_NE(std::u16string(line).find(u"refused"), std::u16string::npos);
    LogQueueCloseReader(log);
    auto events = StepAfter(1);
    // A single posted event, the one with key 2, shows that neither refused post left anything in
    // the queue.
    ASSERT_EQ(Codes(events), (CodeList{EVT_TICK, EVT_POSTED, EVT_FRAME}));
    EXPECT_EQ(events[1].As<EvtPostHeader>().key, 2u);
    EXPECT_EQ(events[1].payload.size(), 0xFFFFu);
}

TEST_F(EvtApiTest, HandlersRegisteredWithHigherPriorityRunFirst) {
    static std::vector<int> order;
    order.clear();
    Start();
    // EvtRegisterHandler takes no context argument, so the test enters the context before calling
    // it from outside an event.
    Enter();
    EvtRegisterHandler(
        30, [](const EvtInfo*, const void*) { order.push_back(0); }, 0);
    EvtRegisterHandler(
        30, [](const EvtInfo*, const void*) { order.push_back(1); }, 1);
    EvtPost(World().context, 0, 0, 0, nullptr);
    StepAfter(1);
    // The recorder registered first with priority 0 does not appear in order.
    EXPECT_EQ(order, (std::vector<int>{1, 0}));
}

TEST_F(EvtApiTest, TimersFireAtTheFrameEventByTheContextClock) {
    static std::vector<std::pair<u32, float>> fired;
    static std::vector<u32> codesAtFire;
    fired.clear();
    codesAtFire.clear();
    Start();
    Enter();
    auto callback = [](const EvtInfo* info, const void* payload) {
        EXPECT_EQ(info->code, EVT_TIMER);
        EvtTimerPayload p;
        std::memcpy(&p, payload, sizeof p);
        // The seconds passed to a timer are the time since it was set, not the delay asked for:
        // timer 2 asked for 0.0005 and gets 0.030, the length of the step.
        fired.push_back({p.parameter, p.seconds});
        // Notes the last event recorded before the callback. A tick here means the recorder has
        // not yet seen this step's frame event.
        codesAtFire.push_back(World().events.back().code);
    };
    EvtSetTimer(callback, 1, 0.05f);
    EvtSetTimer(callback, 2, 0.0005f);  // due at once: fires at the next frame event
    StepAfter(30);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 2u);
    EXPECT_FLOAT_EQ(fired[0].second, 0.030f);
    EXPECT_EQ(codesAtFire[0], EVT_TICK) << "timers run before the frame handlers";
    // 30 + 19 = 49 ms is one short of the 50 ms timer, and the step after it reaches 50 exactly.
    StepAfter(19);
    EXPECT_EQ(fired.size(), 1u);
    StepAfter(1);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].first, 1u);
    EXPECT_FLOAT_EQ(fired[1].second, 0.050f);
}

TEST_F(EvtApiTest, StopDeliversQuitThenTheContextEndsAndTheIoLayerStops) {
    // A static pointer, so that the quit hook can reach the trace without a capture.
    static std::vector<std::string>* trace = &World().trace;
    Start();
    EvtSetQuitHook([] { trace->push_back("quitHook"); });
    EvtPost(World().context, 1, 0, 0,
            nullptr);  // left unread: the quit step dispatches nothing else
    // Stopping does not end the context on the spot: the quit event and the shutdown calls come in
    // the next pass, so the trace and the events are cleared first to hold that pass alone.
    EvtStop();
    World().trace.clear();
    World().events.clear();
    World().now += 1;
    EXPECT_EQ(Pass(), 0xFFFFFFFFu);
    EXPECT_FALSE(live);
    EXPECT_EQ(Codes(World().events), (CodeList{EVT_QUIT}));
    // The order is part of the contract: the quit event is delivered first, then the hook runs,
    // then the poll is removed, and the I/O layer stops last.
    EXPECT_EQ(World().trace,
              (std::vector<std::string>{"quit", "quitHook", "removePoll", "ioStop"}));
    EXPECT_EQ(TimeGetClockMode(), kTimeClockEnded);
    EXPECT_EQ(PropGetContextTable(), nullptr);
    // The scheduler may still be called after the end and answers as the last pass did.
    EXPECT_EQ(EvtScheduler(World().now, 1), 0xFFFFFFFFu);
}

TEST_F(EvtApiTest, StopWithoutAContextStopsTheIoLayerAtOnce) {
    // With no context to deliver a quit to, the stop happens inside the call and needs no pass.
    EvtStop();
    EXPECT_EQ(World().trace, (std::vector<std::string>{"ioStop"}));
    EXPECT_EQ(EvtStartGame(OnStart, 0, nullptr, nullptr), 0u) << "no new context once quitting";
    EXPECT_EQ(World().trace.back(), "ioStop");
}

TEST_F(EvtApiTest, QuittingOneContextClosesItsQueue) {
    static int posted = -2;
    Start();
    World().react = [](const EvtInfo* info, const void*) {
        if (info->code != EVT_POSTED) return;
        // Quitting from a handler closes the queue at once, so the post on the next line is
        // refused. The step in progress still runs to its frame event, and the quit event comes
        // one step later, after a tick.
        EvtQuitContext();
        posted = EvtPost(World().context, 5, 0, 0, nullptr);
    };
    EvtPost(World().context, 1, 0, 0, nullptr);
    auto events = StepAfter(1);
    EXPECT_EQ(posted, EVT_APPEND_CLOSED);
    EXPECT_EQ(Codes(events), (CodeList{EVT_TICK, EVT_POSTED, EVT_FRAME}));
    World().react = nullptr;
    EXPECT_EQ(Codes(StepAfter(1)), (CodeList{EVT_TICK, EVT_QUIT}))
        << "no frame after the quit event";
    EXPECT_FALSE(live);
}

// The program's windows close as its context ends, and the last one posts the
// thread's quit; a second start on the same thread (a restart in one process)
// runs rather than reading that quit as its own.
TEST_F(EvtApiTest, ASecondStartOnTheThreadIgnoresTheQuitTheFirstLeft) {
    Start();
    World().react = [](const EvtInfo* info, const void*) {
        if (info->code == EVT_QUIT) host::MsgPostQuit(0);  // as the last device window's close
    };
    EvtStop();
    World().now += 1;
    Pass();
    ASSERT_FALSE(live);
    World().react = nullptr;
    // Running the fixture's teardown and setup by hand gives a new world inside the same test, and
    // so on the same thread, where the posted quit may still be waiting.
    TearDown();
    SetUp();
    EvtContext* again = Create();
    Pass();
    // The start handler must have run in this pass; a leftover quit taken as its own would have
    // ended the new context instead.
    EXPECT_EQ(World().context, again) << "the second start runs";
    EXPECT_TRUE(live);
    EXPECT_EQ(Codes(StepAfter(16)), (CodeList{EVT_TICK, EVT_FRAME}));
}

TEST_F(EvtApiTest, StartGameFromTheMainThread) {
    const u32 data = 0x1234;
    ASSERT_EQ(EvtStartGame(OnStart, sizeof data, &data, nullptr), 1u);
    live = true;
    // Starting a game from this thread must not leave the new context's table current on it.
    EXPECT_EQ(PropGetContextTable(), nullptr);
    Pass();
    ASSERT_EQ(Codes(World().events), (CodeList{EVT_START}));
    // The start data lies directly behind the EvtStartHeader, so this word is the value passed to
    // EvtStartGame.
    EXPECT_EQ(World().events[0].Word(4), 0x1234u);
    EXPECT_EQ(PropGetContextTable(), nullptr) << "the pass leaves no table current";
}

TEST_F(EvtApiTest, MisuseIsFatal) {
    Start();
    Enter();
    auto handler = [](const EvtInfo*, const void*) {};
    // EXPECT_DEATH runs its statement in a child process and matches the text against the child's
    // error output, so this process lives on to the next check.
    EXPECT_DEATH(EvtRegisterHandler(EVT_TIMER, handler, 0), "EvtApi");
    EXPECT_DEATH(EvtRegisterHandler(35, handler, 0), "EvtApi");
    EXPECT_DEATH(EvtSetTimer(handler, 0, std::numeric_limits<float>::quiet_NaN()), "not finite");
    EXPECT_DEATH(EvtScheduler(World().now, 0), "EvtApi");
    // Clears the table here, and the lookup runs on a new thread that has set none of its own.
    PropSetContextTable(nullptr);
    EXPECT_DEATH(std::thread([] { EvtGetContext(); }).join(), "no context table");
}

TEST_F(EvtApiTest, AnExceptionInAStepGoesToTheFatalReporter) {
    Start();
    World().react = [](const EvtInfo* info, const void*) {
        if (info->code == EVT_FRAME) throw std::runtime_error("broken handler");
    };
    // Makes the context due before the child process is started, so the pass inside it really
    // steps.
    World().now += 1;
    EXPECT_DEATH(Pass(), "Exception in an event step: broken handler");
    // The throw happened in the child; this process still holds the throwing reaction and drops it
    // before any later step.
    World().react = nullptr;
}

#if defined(__x86_64__)
TEST_F(EvtApiTest, AStrayBreakpointInAStepIsSteppedOver) {
    Start();
    // The crash log owns the process's fatal signals: in a child of its own.
    EXPECT_EXIT(
        {
            EdCrashInit();
            static int frames = 0;
            World().react = [](const EvtInfo* info, const void*) {
                if (info->code != EVT_FRAME) return;
                // Breaks in the first frame event alone. int3 traps with the instruction pointer
                // already behind it, so resuming continues at the nop. Both steps must then
                // complete: two counted frames give exit code 0, anything else gives 3.
                if (frames++ == 0) asm volatile("int3\n\tnop");
            };
            StepAfter(1);
            StepAfter(1);
            std::_Exit(frames == 2 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// With the real workers: the game context runs on a worker until it stops
// the event system, whose end stops the I/O layer and so returns the main
// thread from its run.
struct WorkerGame {
    // Atomic because the handlers write it on a worker while the test belongs to another thread.
    std::atomic<u32> frames{0};
    std::atomic<bool> quit{false};
    // Set by the start handler; the frame handler compares its own thread with it to show that the
    // game stays on one worker.
    std::thread::id thread;
};
// Global, since the event handlers capture nothing.
WorkerGame g_game;

TEST(EvtWorkersTest, TheGameRunsOnAWorkerUntilStopEndsTheIoLayer) {
    // Reset by hand, as the global would carry its values into a repeated run in the same process.
    g_game.frames = 0;
    g_game.quit = false;
    g_game.thread = {};
    EvtSetHooksForTest(nullptr);
    // A rate of 1000 gives a 1 ms interval, so the three frames take little real time.
    EvtSetFrameRate(1000);
    auto start = [](const EvtInfo*, const void*) {
        g_game.thread = std::this_thread::get_id();
        EvtRegisterHandler(
            EVT_FRAME,
            [](const EvtInfo*, const void*) {
                EXPECT_EQ(std::this_thread::get_id(), g_game.thread);
                // fetch_add returns the count before the addition, so the value 2 belongs to the
                // third frame. The total of 3 checked below thus also shows that no frame follows
                // the stop.
                if (g_game.frames.fetch_add(1) == 2) EvtStop();
            },
            0);
        EvtRegisterHandler(
            EVT_QUIT, [](const EvtInfo*, const void*) { g_game.quit = true; }, 0);
    };
    ASSERT_EQ(EvtStartGame(start, 0, nullptr, nullptr), 1u);
    std::atomic<bool> returned{false};
    // Plays the program's main thread: ExeIoRun blocks until the I/O layer is stopped, which the
    // end of the game context should bring about.
    std::thread main([&returned] {
        ExeIoRun();
        returned = true;
    });
    // Waits for at most 5000 sleeps of 1 ms, so a stop that does not arrive becomes a failed
    // check.
    for (int i = 0; i < 5000 && !returned; ++i) ExeIoSleep(1);
    if (!returned) ExeIoStop();  // do not hang the test run
    main.join();
    // As the program does after its run: the next run waits for a stop of its own.
    ExeIoShutdown(10000);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(g_game.quit);
    EXPECT_EQ(g_game.frames.load(), 3u);
    EXPECT_NE(g_game.thread, std::this_thread::get_id());
    EXPECT_NE(g_game.thread, main.get_id());
    EXPECT_EQ(TimeGetClockMode(), kTimeClockEnded);
}

}  // namespace
