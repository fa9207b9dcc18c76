// The performance line on the running client: its first line at once and a
// new one each second, what it draws and redraws on font changes, the graph
// it feeds on every draw step, and the graph and timer living from the
// first window to the last.

#include "../GameUi.h"

#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrText.h"
#include "graphics/core/GrPerf.h"
#include "platform/system/Param.h"
#include "ui/hud/GmPerf.h"

namespace kvtest {
namespace {

// Runs performance windows on fixed statistics and rates, and watches three outlets: the text
// handed to the decoder, the text laid out for drawing and the values in the graph. Each formatted
// line reads the rate once per direction, so g_rateCalls goes up by two per line and serves as the
// line counter. The hooks go in before the world is entered, so a window that the view opens
// itself uses them from its first line.
u32 g_rateCalls = 0;
std::vector<std::u16string> g_laid;

u32 FakeStat(u32 kind) {
    // The five values all differ, so a swapped order would show in the graph. The fourth is in
    // bytes: 3 << 20 has to come out as 3 mebibytes.
    static constexpr u32 kStats[5] = {3, 5, 7, 3u << 20, 9};
    return kind < 5 ? kStats[kind] : 0;
}
u32 FakeRate(u32 direction) {
    ++g_rateCalls;
    return direction == 0 ? 250 : 100;
}

class GmPerfTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        g_rateCalls = 0;
        g_laid.clear();
        FrTextSetWatchForTest([](const char16_t* text, u32 length) { g_laid.emplace_back(text, length); });
        // Static because the hooks are handed over by address and are used long after SetUp has
        // returned.
        static const GmPerfTestHooks kHooks{FakeStat, FakeRate};
        GmPerfSetHooksForTest(&kHooks);
        // Set before EnterWorld, so the switch is already on when the view is made.
        if (perfSwitch) ParamSetSwitch(19, 1);
        EnterWorld(12, 0, 40);
        ASSERT_NE(View(), 0u);
    }
    void TearDown() override {
        GmPerfSetHooksForTest(nullptr);
        GameUi::TearDown();
        FrTextSetWatchForTest(nullptr);
    }
    // SetUp reads this, so a derived fixture has to set it in its constructor; its own SetUp would
    // be too late if it called the base first.
    bool perfSwitch = false;
    u32 Open(const char16_t* name) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(View(), 0, 0, GmPerfProc, 0, name);
            FrameSetRect(f, {0, 0}, {600, 40});
        });
        EXPECT_NE(f, 0u);
        return f;
    }
    void Close(u32 f) {
        Do([&] { FrameDestroy(f); });
    }
    // Matches a whole laid-out string, not a part of one.
    static bool LaidOut(const std::u16string& text) {
        return std::find(g_laid.begin(), g_laid.end(), text) != g_laid.end();
    }
    bool Decoded1115() {
        for (const std::u16string& d : graphics.decodes)
            if (CodedHoldsText(reinterpret_cast<const u16*>(d.c_str()), 1115)) return true;
        return false;
    }
    HGrPerfGraph Graph() {
        HGrPerfGraph g = nullptr;
        Do([&] { g = GmPerfGetGraph(); });
        return g;
    }
};

// The harness has no string file, so decoded lines come out empty: a test
// hands the window its decoded line as the text store would.
void Decoded(u32 frame, const char16_t* text) {
    const FrTextReadyMsg ready{0, text};
    FrMsgSend(FrFrameFromId(frame), FrMsgTextReady, uintptr_t(&ready), 0);
}

// Like Decoded, this sends straight to the frame without a Do of its own, so the tests call both
// from inside one.
void FontsChanged(u32 frame) {
    const FrFontsChangedMsg m{0, 0};
    FrMsgSend(FrFrameFromId(frame), FrMsgFontsChanged, uintptr_t(&m), 0);
}

TEST_F(GmPerfTest, TheFirstLineIsFormattedAtOnceAndANewOneEachSecond) {
    // Drops what entering the world decoded, so a match can only come from the new window.
    graphics.decodes.clear();
    Open(u"PerfA");
    Run(16);
    EXPECT_EQ(g_rateCalls, 2u) << "one line formatted with the first frame, both directions read";
    EXPECT_TRUE(Decoded1115()) << "the line goes to the text store";
    Run(1000);
    EXPECT_EQ(g_rateCalls, 4u) << "a second line a second later";
}

// Painting needs the laid-out window.
class GmPerfDrawTest : public GmPerfTest {
protected:
    GmPerfDrawTest() { layOut = true; }
};

TEST_F(GmPerfDrawTest, TheDecodedLineIsDrawn) {
    const u32 a = Open(u"PerfA");
    Run(16);
    Do([&] { Decoded(a, u"LineA"); });
    Run(16);
    EXPECT_TRUE(LaidOut(u"LineA"));
}

TEST_F(GmPerfDrawTest, AWindowWithoutALineDrawsNothing) {
    Open(u"PerfA");
    Run(16);
    // A window opened while the timer runs gets no line at once. The 48 ms that pass in this test
    // stay far below the next tick, so the count remains at the first window's two.
    const u32 b = Open(u"PerfB");
    Run(32);
    EXPECT_EQ(g_rateCalls, 2u) << "the second window waits for the shared timer";
    EXPECT_TRUE(DrawList(b).empty());
    g_laid.clear();
    Do([&] { Decoded(b, u""); });
    Run(16);
    EXPECT_TRUE(g_laid.empty()) << "an empty line draws nothing";
}

TEST_F(GmPerfDrawTest, FontChangesRedrawAndFontsChangedDecodesTheLineAgain) {
    const u32 a = Open(u"PerfA");
    Run(16);
    Do([&] { Decoded(a, u"LineA"); });
    Run(16);
    ASSERT_TRUE(LaidOut(u"LineA"));
    g_laid.clear();
    // No decoded text is sent again after this message, so LineA can only reappear if the window
    // kept it.
    Do([&] { FrMsgSend(FrFrameFromId(a), FrMsgFont, 0, 0); });
    Run(16);
    EXPECT_TRUE(LaidOut(u"LineA")) << "the present text is drawn anew";

    graphics.decodes.clear();
    Do([&] { FontsChanged(a); });
    Run(16);
    EXPECT_TRUE(Decoded1115()) << "the raw line is handed to the text store again";

    // A window that has no line yet decodes nothing on the broadcast.
    const u32 b = Open(u"PerfB");
    graphics.decodes.clear();
    // Only 64 ms have run since PerfA opened, and 16 more stay within the second. No timed line
    // can therefore put text 1115 into the decodes and spoil the check.
    Do([&] { FontsChanged(b); });
    Run(16);
    EXPECT_FALSE(Decoded1115());
}

TEST_F(GmPerfTest, EachDrawStepHandsTheGraphFiveStatisticsWithMemoryInMebibytes) {
    Open(u"PerfA");
    Run(32);
    const HGrPerfGraph g = Graph();
    ASSERT_NE(g, nullptr);
    std::vector<float> values;
    Do([&] {
        u32 n = 0;
        // The values are copied while still inside Do, as v is a bare pointer into what the graph
        // returns.
        const float* v = GrPerfGraphGetValues(g, &n);
        values.assign(v, v + n);
    });
    EXPECT_EQ(values, (std::vector<float>{3, 5, 7, 3, 9}));
}

TEST_F(GmPerfTest, TheLastWindowClosingStopsTheTimerAndFreesTheGraphAndAReopeningMakesBothAnew) {
    const u32 a = Open(u"PerfA");
    const u32 b = Open(u"PerfB");
    Run(16);
    Close(a);
    EXPECT_NE(Graph(), nullptr) << "one window is still open";
    // One tick formats one line although two windows were opened, which takes the count from 2 to
    // 4.
    Run(1000);
    EXPECT_EQ(g_rateCalls, 4u) << "the timer runs on for the other window";
    Close(b);
    EXPECT_EQ(Graph(), nullptr);
    // Longer than one period: a timer still running would have raised the count to 6.
    Run(1100);
    EXPECT_EQ(g_rateCalls, 4u) << "no line without a window";

    const u32 c = Open(u"PerfC");
    EXPECT_NE(Graph(), nullptr);
    Run(16);
    EXPECT_EQ(g_rateCalls, 6u) << "the first line at once again";
    (void)c;
}

class GmPerfSwitchTest : public GmPerfDrawTest {
protected:
    GmPerfSwitchTest() { perfSwitch = true; }
};

TEST_F(GmPerfSwitchTest, TheWorldViewsPerfChildShowsTheLine) {
    graphics.decodes.clear();
    Run(16);
    const u32 perf = Find(u"Perf");
    ASSERT_NE(perf, 0u);
    EXPECT_NE(Graph(), nullptr);
    // A lower bound only, because this window has been open since the world was entered and may
    // have formatted more than one line by now.
    EXPECT_GE(g_rateCalls, 2u) << "the view's window formats its line";
    Do([&] {
        Decoded(perf, u"ViewLine");
        FrameSetRect(perf, {0, 0}, {600, 40});
    });
    Run(16);
    EXPECT_TRUE(LaidOut(u"ViewLine"));
}

TEST_F(GmPerfTest, WithoutTheSwitchThereIsNeitherGraphNorLine) {
    // More than a full second, so a timer started without the switch would have shown itself in
    // the rate count.
    Run(1100);
    EXPECT_EQ(Find(u"Perf"), 0u);
    EXPECT_EQ(Graph(), nullptr);
    EXPECT_EQ(g_rateCalls, 0u);
}

}  // namespace
}  // namespace kvtest
