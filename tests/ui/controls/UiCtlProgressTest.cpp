// The game's progress bars: where the textured bar puts its cell, the Load
// look's cross-fade and flash, labels on low bars, arrow runs, the capped
// second bar, and kinds, types and teams past their ranges.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/Array.h"
#include "base/rtl/Log.h"
#include "base/rtl/LogRepeats.h"
#include "engine/controls/CtlProgress.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "frames/FrGraphics.h"
#include "frames/FrText.h"
#include "graphics/core/GrModel.h"
#include "ui/controls/UiCtlProgress.h"
#include "ui/options/OptTestKit.h"

namespace kvtest {
namespace {

class ProgressTest : public OptScene {
protected:
    void TearDown() override {
        for (HHandle m : kept) HandleClose(m);
        OptScene::TearDown();
    }
    u32 Bar(FrProc proc, u32 style, s32 w, s32 h, u32 value = 50, u32 maximum = 100) {
        const u32 bar = Child(dialog, proc, style, 20, 20 + 40 * s32(bars++), w, h);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, maximum, 0);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, value, 0);
        Frame();
        return bar;
    }
    static std::vector<HHandle> Layer(u32 frame, u32 layer) {
        TArray<HHandle> models;
        FrContentCollectLayer(FrApiFrame(frame), layer, &models);
        return std::vector<HHandle>(models.Ptr(), models.Ptr() + models.Count());
    }
    static u32 Alpha(HHandle model) { return GrModelFromHandle(model)->parts.at(0).color >> 24; }
    static void Tick(u32 frame, float seconds) {
        FrTickMsg t{seconds, seconds};
        OptSend(frame, FrMsgTick, &t);
    }
    u32 bars = 0;
    std::vector<HHandle> kept;
};

// A skin of the Load look's proportions over a colour.
UiProgressSkin Skin(s32 cell, s32 fill, s32 edge) {
    static const u8 kRed[4] = {0, 0, 255, 255};
    UiProgressSkin s;
    s.material = FrGr().GrMaterialCreateColor(kRed, 0x3E0, 0);
    s.umin = 0, s.vmin = 0, s.umax = 1, s.vmax = 1;
    s.cellWidth = cell, s.cellHeight = 16, s.fillColumn = fill, s.edgeColumn = edge;
    return s;
}

TEST_F(ProgressTest, TheCellSitsAtTheFillPositionAndNothingLeavesTheBar) {
    UiProgressSkin skin = Skin(256, 180, 186);
    struct Case {
        u32 value, maximum;
        u32 quads;         // quads built
        bool firstQuad;    // the first texel column stretched from the left edge
        bool lastQuad;     // the last one stretched to the right edge
        float fill;        // where the fill column lands (-1: off the bar)
    };
    // Over 0..400 the fill position runs over 400 - 6 (the cell's cap).
    const Case cases[] = {
        {0, 0, 2, false, true, 0},            // maximum 0: an empty bar
        {0, 100, 2, false, true, 0},
        {50, 100, 3, true, true, 197},
        {101, 100, 2, true, false, 398},      // past the maximum: the last quad goes
        {300, 100, 1, true, false, -1},       // far past: a full bar, nothing outside
    };
    for (const Case& c : cases) {
        meshes.clear();
        HHandle m = UiProgressBuildBar({0, 0, 400, 20}, skin, c.value, c.maximum);
        ASSERT_NE(m, nullptr);
        kept.push_back(m);
        ASSERT_EQ(meshes.size(), 1u);
        const std::vector<float>& v = meshes[0].vertices;
        ASSERT_EQ(v.size(), c.quads * 20) << c.value << "/" << c.maximum;
        float xmin = 1e9f, xmax = -1e9f;
        for (size_t i = 0; i < v.size(); i += 5) xmin = std::min(xmin, v[i]), xmax = std::max(xmax, v[i]);
        EXPECT_EQ(xmin, 0) << c.value;
        EXPECT_EQ(xmax, 400) << c.value;
        // The first quad starts at the left edge with the first texel column.
        EXPECT_EQ(v[0] == 0 && v[3] == 0 && v[8] == 0, c.firstQuad) << c.value;
        const size_t last = v.size() - 20;
        EXPECT_EQ(v[last + 5] == 400 && v[last + 8] == 1 && v[last + 3] > 0, c.lastQuad) << c.value;
        if (c.fill >= 0) {
            // Along the cell, u moves one cell per 256 units: the fill column's
            // u (180 / 256) falls at the fill position.
            const size_t mid = c.firstQuad ? 20 : 0;
            const float x0 = v[mid], u0 = v[mid + 3], x1 = v[mid + 5], u1 = v[mid + 8];
            EXPECT_NEAR(x0 + (180.0f / 256 - u0) / (u1 - u0) * (x1 - x0), c.fill, 1e-3f) << c.value;
        }
    }
    HandleClose(skin.material);
}

TEST_F(ProgressTest, ALoadKindChangeFadesOnlyBetweenRealKinds) {
    const u32 bar = Bar(UiCtlProgressLoadProc, 0, 300, 20);
    struct Case {
        u32 kind;
        bool fades;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{4, false}, Case{2, false}, Case{2, false}, Case{3, true}}) {
        FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_KIND, c.kind, 0);
        Frame();
        const std::vector<HHandle> old = Layer(bar, 5);
        ASSERT_EQ(old.size(), c.fades ? 1u : 0u) << "kind " << c.kind;
        EXPECT_EQ(Layer(bar, 4).size(), 1u);
        if (!c.fades) continue;
        EXPECT_GT(Alpha(old[0]), 200u) << "the old bar starts opaque";
        Tick(bar, 0.13f);
        EXPECT_GT(Alpha(old[0]), 40u);
        EXPECT_LT(Alpha(old[0]), 215u) << "half way through 0.3 s";
        Tick(bar, 0.3f);
        Frame();
        EXPECT_TRUE(Layer(bar, 5).empty()) << "after 0.3 s the old bar is gone";
    }
}

TEST_F(ProgressTest, AFlashRisesForAFifthOfASecondFallsForOneAndRestarts) {
    const u32 bar = Bar(UiCtlProgressLoadProc, 0, 300, 20);
    FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_FLASH0, 0, 0);
    Frame();  // one frame's tick, 16 ms
    std::vector<HHandle> flash = Layer(bar, 9);
    ASSERT_EQ(flash.size(), 1u);
    const u32 early = Alpha(flash[0]);
    EXPECT_LT(early, 40u) << "it starts dark";
    struct Step {
        float seconds;
        u32 low, high;
    };
    // Elapsed about 0.116, 0.216, 0.716, 1.116 s.
    for (const Step s : {Step{0.1f, 110, 200}, Step{0.1f, 250, 255}, Step{0.5f, 110, 145}, Step{0.4f, 0, 12}}) {
        Tick(bar, s.seconds);
        EXPECT_GE(Alpha(flash[0]), s.low) << s.seconds;
        EXPECT_LE(Alpha(flash[0]), s.high) << s.seconds;
    }
    // A second flash during the fall starts again from dark.
    FrameSendMessage(bar, UI_PROGRESS_LOAD_MSG_FLASH1, 0, 0);
    Frame();
    flash = Layer(bar, 9);
    ASSERT_EQ(flash.size(), 1u);
    EXPECT_LT(Alpha(flash[0]), 40u);
    Tick(bar, 1.3f);
    Frame();
    EXPECT_TRUE(Layer(bar, 9).empty()) << "after 1.2 s the flash layer is cleared";
}

TEST_F(ProgressTest, ALabelNeedsThreeQuartersOfALineUnlessTheStyleAsksForIt) {
    struct Case {
        FrProc proc;
        u32 style;
        float lines;  // bar height in line heights
        u32 layer;
        bool drawn;
    };
    const Case cases[] = {
        {UiCtlProgressLoadProc, 0, 2.0f, 6, true},
        {UiCtlProgressLoadProc, 0, 0.6f, 6, false},
        {UiCtlProgressAttribProc, 0, 2.0f, 8, true},
        {UiCtlProgressAttribProc, 0, 0.6f, 8, false},
        {UiCtlProgressAttribProc, UI_PROGRESS_ATTRIB_WIDE_LABEL, 0.6f, 8, true},
    };
    for (const Case& c : cases) {
        const u32 bar = Bar(c.proc, c.style, 300, 40);
        const float lh = FrameGetTextHeight(bar);
        // The frame's height, margins (2 above and below) included.
        FrameSetHeight(bar, c.lines * lh + 4);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CAPTION, uintptr_t(u"Loading"), 0);
        Frames(2);
        EXPECT_EQ(!Layer(bar, c.layer).empty(), c.drawn) << c.lines << " lines, style " << c.style;
    }
}

TEST_F(ProgressTest, AnArrowRunIsDrawnWhereItFitsAndStopsAtTheEdge) {
    struct Case {
        FrProc proc;
        u32 message, layer;
        s32 count;
        bool fits;
    };
    const Case cases[] = {
        {UiCtlProgressMissionProc, UI_PROGRESS_MISSION_MSG_ARROWS, 6, 3, true},
        {UiCtlProgressMissionProc, UI_PROGRESS_MISSION_MSG_ARROWS, 6, -2, true},
        {UiCtlProgressAttribProc, UI_PROGRESS_ATTRIB_MSG_ARROWS, 8, -4, true},
        {UiCtlProgressAttribProc, UI_PROGRESS_ATTRIB_MSG_ARROWS, 8, 200, false},
        {UiCtlProgressAttribProc, UI_PROGRESS_ATTRIB_MSG_ARROWS, 8, -200, false},
    };
    for (const Case& c : cases) {
        const u32 bar = Bar(c.proc, 0, 300, 24);
        FrameSendMessage(bar, c.message, uintptr_t(u32(c.count)), 0);
        Frame();
        const std::vector<HHandle> arrows = Layer(bar, c.layer);
        EXPECT_EQ(arrows.size(), c.fits ? u32(std::abs(c.count)) : 0u) << c.count;
        FrameSendMessage(bar, c.message, 0, 0);
        Frame();
        EXPECT_TRUE(Layer(bar, c.layer).empty()) << "a count of 0 draws none";
    }
}

TEST_F(ProgressTest, ACapAtOrAboveTheMaximumHidesTheSecondBar) {
    const u32 bar = Bar(UiCtlProgressAttribProc, 0, 300, 24, 40, 100);
    FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_TYPE, 2, 0);
    Frame();
    struct Case {
        u32 cap;
        bool shown;
    };
    for (const Case c : {Case{60, true}, Case{100, false}, Case{99, true}, Case{500, false}, Case{0, true}}) {
        FrameSendMessage(bar, UI_PROGRESS_ATTRIB_MSG_CAP, c.cap, 0);
        Frame();
        EXPECT_EQ(Layer(bar, 5).size(), c.shown ? 1u : 0u) << c.cap;
    }
}

TEST_F(ProgressTest, AMissionColourBlendsFromTheShownColourOverHalfASecond) {
    const u32 bar = Bar(UiCtlProgressMissionProc, 0, 300, 24);
    auto fill = [&] { return GrModelFromHandle(Layer(bar, 4).at(0))->parts.at(0).color; };
    EXPECT_EQ(fill(), 0xFFFFFFFFu);
    const u32 red = 0xFFFF0000;
    FrameSendMessage(bar, UI_PROGRESS_MISSION_MSG_FILL_COLOR, uintptr_t(&red), 0);
    Tick(bar, 0.25f);
    // Half the time: the weight 3b^2 - 2b^3 of b = 0.5 is 0.5.
    EXPECT_EQ(fill(), 0xFFFF7F7Fu);
    const u32 blue = 0xFF0000FF;
    FrameSendMessage(bar, UI_PROGRESS_MISSION_MSG_FILL_COLOR, uintptr_t(&blue), 0);
    EXPECT_EQ(fill(), 0xFFFF7F7Fu) << "a new colour starts from the one shown";
    Tick(bar, 0.6f);
    EXPECT_EQ(fill(), 0xFF0000FFu);
}

std::vector<std::string> s_log;
void Sink(u32, const char16_t* text) {
    std::string line;
    for (const char16_t* p = text; *p; ++p) line += char(*p);
    s_log.push_back(line);
}

TEST_F(ProgressTest, KindsTypesAndTeamsPastTheirRangesCountAsNone) {
    // The bar of no kind is the plain two-part bar; a skin's bar has one part.
    auto parts = [&](u32 bar) {
        Frame();
        const std::vector<HHandle> m = Layer(bar, 4);
        return m.empty() ? size_t(0) : GrModelFromHandle(m[0])->parts.size();
    };
    s_log.clear();
    // A bar of another test in this process may have said the same line
    // within the ten seconds that drop a repeat.
    LogForgetRepeatsForTest();
    LogAddSink(Sink);
    struct Case {
        FrProc proc;
        u32 first, firstValue;  // a real kind first
        u32 message, value;
        size_t partsAfter;
    };
    const Case cases[] = {
        {UiCtlProgressLoadProc, UI_PROGRESS_LOAD_MSG_KIND, 1, UI_PROGRESS_LOAD_MSG_KIND, 7, 2},
        {UiCtlProgressAttribProc, UI_PROGRESS_ATTRIB_MSG_TYPE, 3, UI_PROGRESS_ATTRIB_MSG_TYPE, 12, 2},
        {UiCtlProgressAttribProc, UI_PROGRESS_ATTRIB_MSG_TYPE, 5, UI_PROGRESS_ATTRIB_MSG_TEAM, 3, 1},  // team 3's colours
        {UiCtlProgressAttribProc, UI_PROGRESS_ATTRIB_MSG_TYPE, 5, UI_PROGRESS_ATTRIB_MSG_TEAM, 40, 1},  // no team
    };
    for (const Case& c : cases) {
        const u32 bar = Bar(c.proc, UI_PROGRESS_ATTRIB_FAINT, 300, 24);
        FrameSendMessage(bar, c.first, c.firstValue, 0);
        EXPECT_EQ(parts(bar), 1u);
        FrameSendMessage(bar, c.message, c.value, 0);
        EXPECT_EQ(parts(bar), c.partsAfter) << c.value;
    }
    LogRemoveSink(Sink);
    u32 logged = 0;
    for (const std::string& l : s_log) logged += l.find(" is none") != std::string::npos;
    EXPECT_EQ(logged, 3u) << "kind 7, type 12 and team 40 are logged";
}

TEST_F(ProgressTest, AnEffectFlashTurnsTheFillWhiteAndSettlesBack) {
    const u32 bar = Bar(UiCtlProgressEffectProc, 0, 300, 12);
    const u8 red[4] = {0, 0, 255, 255};
    FrameSendMessage(bar, UI_PROGRESS_EFFECT_MSG_COLOR, uintptr_t(red), 0);
    Frame();
    auto fill = [&] {
        const std::vector<HHandle> m = Layer(bar, 1);
        return m.empty() ? 0u : GrModelFromHandle(m[0])->parts.at(0).color;
    };
    EXPECT_EQ(fill(), 0xFFFF0000u);
    FrameSendMessage(bar, UI_PROGRESS_EFFECT_MSG_FLASH, 0, 0);
    EXPECT_EQ(fill(), 0xFFFFFFFFu);
    for (u32 i = 0; i < 10; ++i) Tick(bar, 0.3f);
    EXPECT_EQ(fill() & 0xFFFF00FFu, 0xFFFF0000u) << "settled: red again";
    EXPECT_LT(fill() >> 8 & 0xFF, 8u);
}

}  // namespace
}  // namespace kvtest
