/*
 * Checks when frame timers fire, in which order, and what happens when a timer message changes the
 * timers or destroys its frame. The fixture writes down each timer message and then calls an
 * optional hook, through which a test acts from inside the message. Time passes only through
 * explicit ticks, so the results do not depend on the clock.
 */
#include "frames/FrTestUtil.h"
#include "frames/FrTimer.h"

namespace kvtest {
namespace {

class TimerTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Frames().react = [this](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
            if (info->code == FrMsgTimer) {
                const auto* t = reinterpret_cast<const FrTimerMsg*>(w);
                records.emplace_back(info->frameId, t->id, t->elapsed);
                // The record is written first, so it is there even when the hook destroys the
                // frame.
                if (onTimer) onTimer(info->frameId, t->id);
            }
            return 0;
        };
    }
    struct Record {
        // The constructor lets emplace_back build a record from three values.
        Record(u32 f, u32 i, float e) : frame(f), id(i), elapsed(e) {}
        u32 frame, id;
        float elapsed;
    };
    std::vector<Record> records;
    std::function<void(u32 frame, u32 id)> onTimer;
};

TEST_F(TimerTest, AHalfSecondTimerFiresOnTheThirdStepOfAFifth) {
    const u32 f = Create();
    FrameSetTimer(f, 7, 0.5f);
    FrTimerTick(0.2f);
    FrTimerTick(0.2f);
    EXPECT_TRUE(records.empty());
    FrTimerTick(0.2f);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, 7u);
    // 0.2 + 0.2 = 0.4 is short of 0.5; the third step reaches 0.6, and the message reports this
    // real time, not the interval asked for.
    EXPECT_NEAR(records[0].elapsed, 0.6f, 1e-6);
    FrTimerTick(1);
    EXPECT_EQ(records.size(), 1u) << "one-shot";
}

TEST_F(TimerTest, TimersOfOneIdAllFireAndAKillRemovesThemAll) {
    const u32 f = Create(), g = Create();
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(f, 1, 0.1f);
    FrameSetTimer(g, 2, 0);
    // Setting this timer moves f behind g, although f was the first to set one.
    FrameSetTimer(f, 3, 0);
    FrTimerTick(0.2f);
    ASSERT_EQ(records.size(), 4u);
    // Frames in the order they last set a timer, then their timers in order.
    EXPECT_EQ(records[0].frame, g);
    EXPECT_EQ(records[1].id, 1u);
    EXPECT_EQ(records[2].id, 1u);
    EXPECT_EQ(records[3].id, 3u);
    records.clear();
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(f, 2, 0);
    FrameKillTimer(f, 1);
    FrTimerTick(0.2f);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, 2u);
}

TEST_F(TimerTest, AFrameDestroyedInItsOwnTimerMessage) {
    const u32 f = Create(), g = Create();
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(f, 2, 0);
    FrameSetTimer(g, 3, 0);
    // The second timer of f was due in the same tick but must not arrive once f is gone, while g
    // still gets its own.
    onTimer = [](u32 frame, u32) { FrameDestroy(frame); };
    FrTimerTick(0.1f);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].frame, f);
    EXPECT_EQ(records[1].frame, g);
}

TEST_F(TimerTest, ATimerSetAgainInItsMessageFiresAtALaterTick) {
    struct Case {
        float interval;
        std::vector<u32> firingTicks;  // of ticks 1 to 6, steps of 0.2 s
    };
    // The new timer is advanced by the tick it was set in, but fires at the
    // next tick at the earliest.
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5, 6}},
        {0.3f, {1, 2, 3, 4, 5, 6}},
        {0.5f, {1, 3, 5}},
    };
    for (const Case& c : cases) {
        const u32 f = Create();
        u32 tick = 0;
        std::vector<u32> ticks;
        onTimer = [&](u32 frame, u32 id) {
            ticks.push_back(tick);
            FrameSetTimer(frame, id, c.interval);
        };
        FrameSetTimer(f, 9, 0);
        for (tick = 1; tick <= 6; ++tick) FrTimerTick(0.2f);
        EXPECT_EQ(ticks, c.firingTicks) << c.interval;
        // A timer is still pending here; destroying the frame keeps it from adding ticks to the
        // next case.
        FrameDestroy(f);
    }
}

TEST_F(TimerTest, BadIntervalsAreFatal) {
    // The threadsafe style runs the test again from its start in a new process for each death
    // check, rather than going on in a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u32 f = Create();
    EXPECT_DEATH(FrameSetTimer(f, 1, -1), "bad interval");
    EXPECT_DEATH(FrameSetTimer(f, 1, 1.0f / 0.0f), "bad interval");
}

}  // namespace
}  // namespace kvtest
