/*
 * Drives the frame loop step by step and checks what it broadcasts and which graphics calls it
 * makes. Tests that watch messages register a frame for a code and install a react handler that
 * copies the message out. Window sizes, posted events or input-method status are then fed in, and
 * Step has them handled.
 */
#include "frames/FrTestUtil.h"

#include "events/EvtOs.h"

#include <cstring>

namespace kvtest {
namespace {

// Records the broadcast with this code that a new frame registers for.
template <class Record>
struct Listener {
    // The struct just creates and registers the frame. The test's own react handler has to fill
    // seen, picking messages by code.
    explicit Listener(u32 code) : code(code) {
        frame = FrameCreate(0, 0, 0, RecProc(1), 0, nullptr);
        FrameRegisterNotify(frame, code);
    }
    u32 code;
    u32 frame;
    std::vector<Record> seen;
};

TEST_F(FrameTest, ConstantTicksConvergeAndTheSmoothedTimeAddsUpToTheRawTime) {
    Listener<FrTickMsg> ticks(FrMsgTick);
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code == FrMsgTick) ticks.seen.push_back(*reinterpret_cast<FrTickMsg*>(w));
        return 0;
    };
    // Show brings the first tick itself, so the handler is installed before it, and 199 further
    // steps make 200 ticks.
    Show();
    for (int i = 0; i < 199; ++i) Step(16);
    ASSERT_EQ(ticks.seen.size(), 200u);
    double raw = 0, smoothed = 0;
    for (const FrTickMsg& t : ticks.seen) {
        raw += t.raw;
        smoothed += t.smoothed;
    }
    // The first tick closes an eighth of the gap: 0.03 - 0.014 / 8 = 0.02825. That is 0.01225 too
    // long, so later ticks must fall short by as much for the sums to agree.
    EXPECT_NEAR(ticks.seen.front().smoothed, 0.03 + (0.016 - 0.03) / 8, 1e-3) << "starts from 0.03";
    EXPECT_NEAR(ticks.seen.back().smoothed, 0.016, 1e-4);
    EXPECT_NEAR(smoothed, raw, 1e-3);

    // A stall passes at once with what was carried; the carry is then gone.
    const float stall = FrSmoothFrameTime(0.3f);
    EXPECT_NEAR(stall, 0.3, 1e-3);
    // An average still holding the stall would give about 0.3 - 0.284 / 8 = 0.2645 here.
    EXPECT_NEAR(FrSmoothFrameTime(0.016f), 0.016, 1e-4);
}

TEST_F(FrameTest, AMinimisedWindowStopsDrawingAndTheFirstFrameBackGetsAtMostAMinute) {
    Show();
    Listener<FrDrawMsg> draws(FrMsgDraw);
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code == FrMsgDraw) draws.seen.push_back(*reinterpret_cast<FrDrawMsg*>(w));
        return 0;
    };
    WindowSize(0, 0);
    // Lets the loop handle the new size before the call list is cleared, so the 300 steps below
    // are all spent minimised.
    Step();
    Gr().calls.clear();
    for (int i = 0; i < 300; ++i) Step(300);  // 90 seconds
    EXPECT_TRUE(Gr().Calls("present").empty());
    EXPECT_TRUE(draws.seen.empty());
    WindowSize(1024, 768);
    Step();
    ASSERT_EQ(draws.seen.size(), 1u);
    // Of the 90 seconds 60 are reported. The next draw gets less than one second, so the rest is
    // dropped, not carried over.
    EXPECT_EQ(draws.seen[0].seconds, 60.0f);
    Step();
    EXPECT_LT(draws.seen[1].seconds, 1.0f);
}

TEST_F(FrameTest, EveryFrameStepAppliesTheSettingsAndPresentsOnceClearingAfterAResize) {
    Show();
    Gr().calls.clear();
    Step();
    EXPECT_EQ(Gr().calls, (std::vector<std::string>{"apply", "present"}));
    Gr().calls.clear();
    WindowSize(800, 600);
    Step();
    Step();
    // The clear falls between apply and present, and the second step is plain again.
    EXPECT_EQ(Gr().calls, (std::vector<std::string>{"apply", "clear 2 0", "present", "apply",
                                                    "present"}));
}

TEST_F(FrameTest, PostedEventsReachTheRegisteredFramesInOrder) {
    Show();
    const u32 a = Create(), b = Create();
    // b registers first although a was created first, so the expected result tells registration
    // order from creation order.
    FrameRegisterNotify(b, FrMsgPosted);
    FrameRegisterNotify(a, FrMsgPosted);
    std::vector<std::pair<u32, std::string>> seen;
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code != FrMsgPosted) return 0;
        const auto* m = reinterpret_cast<const FrPostedMsg*>(w);
        // The text is copied by its length, 3 here, so the data needs no terminator.
        seen.push_back({info->frameId, std::to_string(m->code) + " " + std::to_string(m->key) + " " +
                                           std::string(static_cast<const char*>(m->data), m->length)});
        return 0;
    };
    EXPECT_EQ(EvtPost(created, 77, 5, 3, "abc"), 1);
    Step();
    EXPECT_EQ(seen, (std::vector<std::pair<u32, std::string>>{{b, "77 5 abc"}, {a, "77 5 abc"}}));
}

TEST_F(FrameTest, InputLanguageChangesAreBroadcastAndTheDialogSettingFollows) {
    Show();
    Listener<FrInputLanguageMsg> languages(FrMsgInputLanguage);
    Frames().react = [&](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
        if (info->code == FrMsgInputLanguage)
            languages.seen.push_back(*reinterpret_cast<FrInputLanguageMsg*>(w));
        return 0;
    };
    const EvtImeStatus status{0, 1, 3};
    Queue(EVT_IME_STATUS, sizeof status, &status);
    Step();
    // The same status again changes no language, so a single broadcast, from 0 to 3, may arrive.
    Queue(EVT_IME_STATUS, sizeof status, &status);
    Step();
    EXPECT_EQ(Gr().Calls("set"), (std::vector<std::string>{"set 0 2 1", "set 0 5 0"}));
    ASSERT_EQ(languages.seen.size(), 1u);
    EXPECT_EQ(languages.seen[0].oldLanguage, 0u);
    EXPECT_EQ(languages.seen[0].newLanguage, 3u);
}

}  // namespace
}  // namespace kvtest
