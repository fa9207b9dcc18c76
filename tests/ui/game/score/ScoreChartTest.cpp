// The score chart: the extent and scroll range its samples make, the time
// labels' forms, the mode the drop list leaves for the next chart, the view
// that follows new samples near the end and stays when scrolled back, lines
// rebuilt only at the draw step after a change, and the faults of its
// messages.

#include "../../GameUi.h"

#include <cstring>
#include <vector>

#include "client/CliUiMsg.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlScroll.h"
#include "frames/FrApi.h"
#include "net/LogCapture.h"
#include "ui/game/score/ScoreChart.h"
#include "ui/game/score/ScoreLine.h"

namespace kvtest {
namespace {

using loopsrv::Num;

loopsrv::Field Words(const std::vector<u32>& w) {
    std::vector<u8> b(4 * w.size());
    if (!b.empty()) std::memcpy(b.data(), w.data(), b.size());
    return loopsrv::Bytes(b);
}

class ScoreChartTest : public GameUi {
protected:
    void Enter() {
        EnterWorld(12, 1, 40);
        ASSERT_NE(View(), 0u);
    }
    // The score history as the game channel sends it: rows 1 and 2 (teams),
    // each sample {i, i, i} scaled into 0..255; with `apart`, each team's
    // samples keep to a band of their own, so no line ever covers another.
    void History(u32 samples, u32 mask = 0x6) {
        std::vector<u32> words;
        for (u32 bit = 0; bit < 32; ++bit)
            if (mask >> bit & 1)
                for (u32 i = 0; i < samples; ++i)
                    for (u32 c = 0; c < 3; ++c)
                        words.push_back(apart ? (bit == 1 ? 30 : 150) + i * 3 % 60 : i * (bit + 1) % 256);
        for (size_t at = 0; at < words.size(); at += 64) {
            const std::vector<u32> part(words.begin() + at, words.begin() + std::min(words.size(), at + 64));
            ASSERT_TRUE(Recv(193, {Num(u32(part.size())), Words(part)}));
        }
        ASSERT_TRUE(Recv(195, {Num(samples), Num(mask)}));
        next = samples;
    }
    void Sample(u32 mask = 0x6) {
        std::vector<u32> words;
        for (u32 bit = 0; bit < 32; ++bit)
            if (mask >> bit & 1)
                for (u32 c = 0; c < 3; ++c) words.push_back(apart ? (bit == 1 ? 60 : 180) : 100);
        ASSERT_TRUE(Recv(193, {Num(u32(words.size())), Words(words)}));
        ASSERT_TRUE(Recv(196, {Num(next++), Num(mask)}));
    }
    // A chart window of our own whose chart is 512 x 256 from its first size.
    u32 Window(float width = 512) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(View(), 0, 950, ScoreChartProc, 0, nullptr);
            FrameSetRect(f, {0, 0}, {width + 40, 320});
            FrameSetRect(FrameGetChild(f, kScoreChartHistory), {0, 40}, {width, 256});
        });
        Run(32);
        return f;
    }
    ScoreHistoryState State(u32 window) {
        ScoreHistoryState s{};
        Do([&] { FrameSendMessage(FrameGetChild(window, kScoreChartHistory), SCORE_HISTORY_MSG_STATE, 0, uintptr_t(&s)); });
        return s;
    }
    CtlScrollRange Range(u32 window) {
        CtlScrollRange r{};
        Do([&] { CtlScrollGetRange(&r, FrameGetChild(window, kScoreChartScroll)); });
        return r;
    }
    s32 Pos(u32 window) {
        s32 p = 0;
        Do([&] { p = CtlScrollGetPos(FrameGetChild(window, kScoreChartScroll)); });
        return p;
    }
    void Scroll(u32 window, u32 code, uintptr_t w = 0) {
        Do([&] { FrameNotifyParent(FrameGetChild(window, kScoreChartScroll), code, w, 0); });
        Run(16);
    }
    u32 next = 0;
    bool apart = false;
};

TEST_F(ScoreChartTest, ThreeHundredSamplesInAWidthOf512) {
    Enter();
    History(300, 0x2);  // one team: the client keeps at most 1024 pending words
    const u32 w = Window();
    EXPECT_EQ(ScoreHistoryExtent(300, 512), 88u);
    EXPECT_EQ(Range(w).minimum, 0);
    EXPECT_EQ(Range(w).maximum, 120) << "32 past the extent";
    const ScoreHistoryState s = State(w);
    EXPECT_EQ(s.teams, 1u);
    EXPECT_FLOAT_EQ(s.width, 512.0f);
    EXPECT_EQ(s.offset, 88u + 64) << "the first report sends the view to the newest samples";
    EXPECT_EQ(s.vertices[0], ScoreLineVertexCount(300, s.width, s.offset));
    struct Case {
        u32 samples;
        float width;
        u32 extent;
    };
    const Case cases[] = {{0, 512, 0}, {256, 512, 0}, {257, 512, 2}, {300, 511.5f, 89}, {10, -1, 20}};
    for (const Case& c : cases) EXPECT_EQ(ScoreHistoryExtent(c.samples, c.width), c.extent) << c.samples;
}

TEST_F(ScoreChartTest, LabelsReadInTwoOrThreeFields) {
    struct Case {
        u32 seconds;
        const char16_t* text;
    };
    const Case cases[] = {{0, u"00:00"}, {30, u"00:30"}, {3599, u"59:59"}, {3600, u"1:00:00"}, {36125, u"10:02:05"}};
    for (const Case& c : cases) EXPECT_EQ(ScoreHistoryLabel(c.seconds), c.text) << c.seconds;
}

TEST_F(ScoreChartTest, TheChosenModeIsTheNextChartsMode) {
    Enter();
    History(10);
    const u32 first = Window();
    EXPECT_EQ(State(first).mode, ScoreChartMode());
    // The drop list's second entry is value 0.
    Do([&] {
        const u32 modes = FrameGetChild(first, kScoreChartModes);
        FrameSendMessage(modes, CTL_DROP_MSG_SET_SELECTION, 1, 0);
        FrameNotifyParent(modes, CTL_DROP_NOTIFY_SELECTED, 1, 0);
    });
    Run(16);
    EXPECT_EQ(State(first).mode, 0u);
    EXPECT_EQ(ScoreChartMode(), 0u);
    Do([&] { FrameDestroy(first); });
    const u32 second = Window();
    EXPECT_EQ(State(second).mode, 0u);
    s32 selected = -1;
    Do([&] { selected = CtlDropListGetSelection(FrameGetChild(second, kScoreChartModes)); });
    EXPECT_EQ(selected, 1);
    // Leave the first mode for the next test.
    Do([&] {
        const u32 modes = FrameGetChild(second, kScoreChartModes);
        FrameNotifyParent(modes, CTL_DROP_NOTIFY_SELECTED, 0, 0);
    });
    EXPECT_EQ(ScoreChartMode(), 2u);
}

TEST_F(ScoreChartTest, NewSamplesMoveTheViewOnlyNearTheEnd) {
    Enter();
    History(300, 0x2);
    const u32 w = Window();
    ASSERT_EQ(Range(w).maximum, 120);
    // Near the end: the newest samples left the view, so it follows them.
    Scroll(w, CTL_SCROLL_NOTIFY_GOTO, 100);
    EXPECT_EQ(State(w).offset, 100u);
    // The extent grows by 2 a sample; the one that passes the position (102)
    // sends the chart to 102 + 64, and later ones leave it there.
    for (u32 i = 0; i < 6; ++i) Sample(0x2);
    EXPECT_EQ(State(w).offset, 100u) << "the newest samples are still in view";
    Sample(0x2);
    EXPECT_EQ(State(w).offset, 102u + 64) << "the chart goes to the new end";
    for (u32 i = 0; i < 5; ++i) Sample(0x2);
    EXPECT_EQ(Range(w).maximum, 144);
    EXPECT_EQ(State(w).offset, 102u + 64);
    // Scrolled back further: it stays.
    Scroll(w, CTL_SCROLL_NOTIFY_GOTO, 20);
    EXPECT_EQ(State(w).offset, 20u);
    for (u32 i = 0; i < 20; ++i) Sample(0x2);
    EXPECT_EQ(State(w).offset, 20u);
    EXPECT_EQ(Pos(w), 20);
    // Steps of the bar: 32 and 128; an odd position scrolls to the even below.
    Scroll(w, CTL_SCROLL_NOTIFY_STEP_FWD);
    EXPECT_EQ(State(w).offset, 52u);
    Scroll(w, CTL_SCROLL_NOTIFY_PAGE_BACK);
    EXPECT_EQ(State(w).offset, 0u);
    Scroll(w, CTL_SCROLL_NOTIFY_GOTO, 33);
    EXPECT_EQ(State(w).offset, 32u);
}

TEST_F(ScoreChartTest, LinesAreRebuiltAtTheDrawStepAfterAChange) {
    Enter();
    History(3);
    const u32 w = Window();
    EXPECT_EQ(State(w).vertices[0], 7u);
    Sample();
    // The append marks the chart; its draw step builds the lines once.
    ScoreHistoryState s = State(w);
    EXPECT_EQ(s.dirty, 1u);
    EXPECT_EQ(s.vertices[0], 7u) << "not before the draw step";
    Run(32);
    s = State(w);
    EXPECT_EQ(s.dirty, 0u);
    EXPECT_EQ(s.vertices[0], 10u);
    // Team visibility by position; a position past the list changes nothing.
    LogCapture log;
    const ScoreChartTeamShow hide{1, 0}, far{7, 0};
    Do([&] {
        FrameSendMessage(w, SCORE_CHART_MSG_TEAM_SHOW, uintptr_t(&hide), 0);
        FrameSendMessage(w, SCORE_CHART_MSG_TEAM_SHOW, uintptr_t(&far), 0);
        FrameSendMessage(w, SCORE_CHART_MSG_TEAM_SHOW, 0, 0);
    });
    EXPECT_EQ(State(w).visibleTeams, 1u);
    EXPECT_EQ(log.Count("no team at that position"), 2u);
}

// A resized chart draws its lines to its new height: a sample of 254 stands
// at the top, no higher than the ribbon's half width above it.
TEST_F(ScoreChartTest, LinesFollowTheChartsHeightWhenItIsResized) {
    Enter();
    History(128, 0x2);  // the ramp's last sample is 254
    const u32 w = Window();
    struct Case {
        float width, height;
    };
    const Case cases[] = {{512, 256}, {512, 200}, {300, 120}, {512, 320}, {512, 256}};
    for (const Case& c : cases) {
        Do([&] { FrameSetRect(FrameGetChild(w, kScoreChartHistory), {0, 40}, {c.width, c.height}); });
        Run(32);
        const ScoreHistoryState s = State(w);
        EXPECT_FLOAT_EQ(s.height, c.height);
        ASSERT_GT(s.vertices[0], 0u);
        EXPECT_LE(s.top[0], c.height + 1.5f) << c.width << " x " << c.height;
        EXPECT_GE(s.top[0], c.height - 2.0f) << c.width << " x " << c.height;
    }
}

TEST_F(ScoreChartTest, WithoutTeamsNoLinesAndSeriesOfTheirOwnLength) {
    Enter();
    const u32 w = Window();
    ScoreHistoryState s = State(w);
    EXPECT_EQ(s.teams, 0u);
    EXPECT_EQ(Range(w).maximum, 32) << "an extent of 0";
    // Row 0 names no team; rows 1 and 3 are charted.
    History(5, 0xB);
    Run(16);
    s = State(w);
    EXPECT_EQ(s.teams, 2u);
    EXPECT_EQ(s.vertices[0], 13u);
    EXPECT_EQ(s.vertices[1], 13u);
}

// The chart as the player sees it (the harness's archive has no label font,
// so the axis has its ticks but no times): two teams' lines in their colours
// over the dark background and the dashed guides, 300 samples (the client
// takes at most 1024 pending words at once: half come appended), scrolled to
// the newest. The lines keep apart: where two cross, the one on top follows
// their materials' ids, which depend on what earlier tests in the process
// left allocated. To make the golden again
// after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='ScoreChartGolden.*'
class ScoreChartGolden : public ScoreChartTest {
protected:
    ScoreChartGolden() {
        layOut = true;
        apart = true;
    }
};

TEST_F(ScoreChartGolden, TwoTeamsLinesOverTheGrid) {
    ShowWindow();
    Enter();
    History(150);
    const u32 w = Window();
    // Over the bright ground, where the translucent background shows whole.
    Do([&] { FrameSetRect(w, {200, 100}, {552, 320}); });
    for (u32 i = 0; i < 150; ++i) Sample();
    Run(64);
    ASSERT_EQ(State(w).teams, 2u);
    Golden("score-chart", 8, 400);
}

}  // namespace
}  // namespace kvtest
