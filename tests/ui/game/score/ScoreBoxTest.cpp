// The mission's score boxes: made on their first record and updated in
// place, bursting only when the value text changes, timers that count up or
// down once a second on the virtual clock, icons by cell, the panel look, and
// the container's arrangement by where it stands on the screen.

#include "../../GameUi.h"
#include "../controls/IconKit.h"

#include <string>

#include "base/rtl/Array.h"
#include "client/CliUiMsg.h"
#include "client/MsnScore.h"
#include "const/ConstTime.h"
#include "engine/controls/CtlText.h"
#include "frames/FrApi.h"
#include "net/LogCapture.h"
#include "text/TextApi.h"
#include "ui/controls/UiCtlTip.h"
#include "ui/game/compass/CompassQuestEffect.h"
#include "ui/game/score/ScoreBox.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kNoIcon = 18;

class ScoreBoxTest : public GameUi {
protected:
    // The server's texts are coded: a stand-in of its own id per literal.
    std::u16string Coded(const std::u16string& text) {
        if (text.empty()) return text;
        u32 id = 2000;
        for (char16_t c : text) id = id * 31 + c;
        std::u16string out;
        Do([&] { out = TextChars(TextGet(2000 + id % 5000)); });
        return out;
    }
    void Enter() {
        EnterWorld(12, 1, 40);
        ASSERT_NE(View(), 0u);
    }
    // The container as the mission status window makes it, at a rectangle
    // of the root.
    u32 Container(FrPointF at = {279, 500}, FrSizeF size = {466, 208}) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(View(), 768, 901, ScoreBoxListProc, 0, nullptr);
            FrameSetRect(f, at, size);
        });
        Run(32);
        return f;
    }
    // A box record as the mission channel sends it.
    void Box(u32 box, u32 flags, u32 limit, const std::u16string& label, const std::u16string& value,
             u32 icon = kNoIcon, u32 team = 0) {
        ASSERT_TRUE(Recv(424, {Num(box), Num(flags), Num(limit), loopsrv::Text(Coded(label)), Num(0xFFFFFFFF),
                               loopsrv::Text(Coded(value)), Num(0xFF00FF00), Num(icon), Num(team)}));
        Run(16);
    }
    u32 Part(u32 container, u32 box, u32 id) {
        const u32 b = FrameGetChild(container, box);
        return b ? FrameGetChild(b, id) : 0;
    }
    std::u16string Source(u32 f) {
        std::u16string out;
        Do([&] {
            TArray<char16_t> t{32};
            if (f) CtlTextGetSourceText(f, &t);
            if (t.Count()) out = t.Ptr();
        });
        return out;
    }
    FrRectF Rect(u32 frame) {
        FrRectF r{};
        Do([&] {
            FrPointF at{};
            FrSizeF size{};
            FrameGetGeometry(frame, &at, &size, nullptr, nullptr);
            r = {at.x, at.y, at.x + size.w, at.y + size.h};
        });
        return r;
    }
};

TEST_F(ScoreBoxTest, ABoxIsMadeOnceUpdatedInPlaceAndBurstsOnlyOnANewValue) {
    Enter();
    const u32 list = Container();
    Box(0, 0, 0, u"Kills", u"1");
    const u32 box = FrameGetChild(list, 0);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(FrameHasHandler(box, ScoreBoxProc));
    EXPECT_NE(Part(list, 0, kScoreBoxLabel), 0u);
    EXPECT_EQ(Part(list, 0, kScoreBoxBurst), 0u) << "the first record never bursts";

    Box(0, 0, 0, u"Kills", u"1");
    EXPECT_EQ(FrameGetChild(list, 0), box) << "updated in place";
    EXPECT_EQ(Part(list, 0, kScoreBoxBurst), 0u) << "the same value";

    Box(0, 0, 0, u"Kills", u"2");
    const u32 burst = Part(list, 0, kScoreBoxBurst);
    ASSERT_NE(burst, 0u);
    EXPECT_TRUE(FrameHasHandler(burst, CompassQuestEffectProc));
    Run(16);
    const FrRectF value = Rect(Part(list, 0, kScoreBoxValue)), at = Rect(burst);
    EXPECT_FLOAT_EQ(at.x0, value.x0) << "the burst takes the value's rectangle";
    EXPECT_FLOAT_EQ(at.y1, value.y1);

    // Empty texts take their children away; a removal takes the box.
    Box(0, 0, 0, u"", u"");
    EXPECT_EQ(Part(list, 0, kScoreBoxLabel), 0u);
    EXPECT_EQ(Part(list, 0, kScoreBoxValue), 0u);
    ASSERT_TRUE(Recv(425, {Num(0)}));
    EXPECT_EQ(FrameGetChild(list, 0), 0u);
}

// A server's text with a literal carries marks below 32 (its end mark):
// the mission channel keeps them, so the box shows the text as it came.
TEST_F(ScoreBoxTest, CodedTextsWithALiteralShowAsTheyCame) {
    Enter();
    const u32 list = Container();
    std::u16string label, value;
    Do([&] {
        label = TextChars(TextFormat(8, {TextStr(7, u"Flags")}));
        value = TextChars(TextFormat(8, {TextStr(7, u"3")}));
    });
    ASSERT_TRUE(Recv(424, {Num(0), Num(0), Num(0), loopsrv::Text(label), Num(0xFFFFFFFF), loopsrv::Text(value),
                           Num(0xFF00FF00), Num(kNoIcon), Num(0)}));
    Run(16);
    EXPECT_EQ(Source(Part(list, 0, kScoreBoxLabel)), label);
    EXPECT_EQ(Source(Part(list, 0, kScoreBoxValue)), value);
}

TEST_F(ScoreBoxTest, TimersCountOnceASecondUpOrDownToZero) {
    Enter();
    const u32 list = Container();
    Box(1, kScoreBoxHasTimer, 0, u"Up", u"");
    Box(2, kScoreBoxHasTimer, 3000, u"Down", u"");
    const u32 up = Part(list, 1, kScoreBoxTimer), down = Part(list, 2, kScoreBoxTimer);
    ASSERT_NE(up, 0u);
    ASSERT_NE(down, 0u);
    u32 upSeconds = 0, downSeconds = 0;
    std::u16string upText = Source(up);
    u32 upChanges = 0;
    // Half-second steps: the text changes once per whole second at most.
    for (u32 step = 0; step < 10; ++step) {
        Run(500);
        const std::u16string now = Source(up);
        if (now != upText) ++upChanges, upText = now;
        Do([&] {
            upSeconds = MsCliGetScoreBoxTime(1) / 1000;
            downSeconds = MsCliGetScoreBoxTime(2) / 1000;
        });
    }
    EXPECT_GE(upSeconds, 5u) << "counts up";
    EXPECT_LE(upChanges, 6u) << "at most once a second";
    EXPECT_GE(upChanges, 4u);
    EXPECT_EQ(downSeconds, 0u) << "counted down to 0 and stays";
    Do([&] { EXPECT_EQ(Source(down), std::u16string(TextChars(ConstTimeFormatDuration(0)))); });
    // A box without the timer flag loses its timer text.
    Box(1, 0, 0, u"Up", u"9");
    EXPECT_EQ(Part(list, 1, kScoreBoxTimer), 0u);
    EXPECT_NE(Part(list, 1, kScoreBoxValue), 0u);
}

TEST_F(ScoreBoxTest, OnlyIconValuesOfTheSheetShowAnIcon) {
    Enter();
    const u32 list = Container();
    struct Case {
        u32 icon;
        bool shown;
    };
    const Case cases[] = {{0, true},   {10, true},  {11, false}, {12, false}, {13, false}, {14, true},
                          {15, false}, {16, true},  {17, true},  {18, false}, {1000, false}};
    for (const Case& c : cases) {
        Box(4, 0, 0, u"", u"5", c.icon, 2);
        EXPECT_EQ(Part(list, 4, kScoreBoxIcon) != 0, c.shown) << c.icon;
    }
    // A team past the colour table tints with its last row; team 0 tints nothing.
    Box(4, 0, 0, u"", u"5", 3, 250);
    Box(4, 0, 0, u"", u"5", 3, 0);
    EXPECT_NE(Part(list, 4, kScoreBoxIcon), 0u);
}

TEST_F(ScoreBoxTest, ThePanelIsPushedOnceAndPoppedAgain) {
    Enter();
    const u32 list = Container();
    Box(5, kScoreBoxPanel, 0, u"", u"1");
    Box(5, kScoreBoxPanel, 0, u"", u"2");
    const u32 box = FrameGetChild(list, 5);
    EXPECT_TRUE(FrameHasHandler(box, UiCtlTipProc));
    Box(5, 0, 0, u"", u"3");
    EXPECT_FALSE(FrameHasHandler(box, UiCtlTipProc));
    EXPECT_TRUE(FrameHasHandler(box, ScoreBoxProc)) << "the box's own procedure stays";
    Box(5, kScoreBoxPanel, 0, u"", u"4");
    EXPECT_TRUE(FrameHasHandler(box, UiCtlTipProc));
}

TEST_F(ScoreBoxTest, TheContainerArrangesBoxesByItsPlaceOnTheScreen) {
    Enter();
    ShowWindow();
    struct Case {
        const char* name;
        FrPointF at;
        FrSizeF size;
        u32 flags;
    };
    // The root is 1024 x 768; frame y grows upward.
    const Case cases[] = {
        {"upper right", {600, 500}, {466, 208}, kScoreBoxRight},
        {"lower left", {10, 10}, {466, 208}, kScoreBoxLower},
        {"tall, left", {10, 300}, {308, 316}, kScoreBoxVertical},
    };
    for (const Case& c : cases) {
        const u32 list = Container(c.at, c.size);
        for (u32 i = 0; i < 6; ++i) Box(i, 0, 0, u"L", u"1");
        u32 flags = 0;
        Do([&] { flags = FrameSendMessage(list, SCORE_BOX_LIST_MSG_FLAGS, 0, 0); });
        EXPECT_EQ(flags, c.flags) << c.name;
        FrSizeF measured{};
        Do([&] { measured = FrameMeasure(list, {1000, 1000}); });
        const FrSizeF want = (c.flags & kScoreBoxVertical) ? FrSizeF{308, 316} : FrSizeF{466, 208};
        EXPECT_FLOAT_EQ(measured.w, want.w) << c.name;
        EXPECT_FLOAT_EQ(measured.h, want.h) << c.name;
        const FrRectF b0 = Rect(FrameGetChild(list, 0)), b1 = Rect(FrameGetChild(list, 1)),
                      b3 = Rect(FrameGetChild(list, 3));
        EXPECT_FLOAT_EQ(b0.x1 - b0.x0, 150.0f) << c.name;
        if (c.flags & kScoreBoxVertical) {
            EXPECT_FLOAT_EQ(b0.x0, 0.0f) << c.name;
            EXPECT_FLOAT_EQ(b3.x0, 158.0f) << c.name << ": box 3 in the second column";
            EXPECT_LT(b1.y0, b0.y0) << c.name;
        } else {
            const float c0 = c.size.w / 2;
            EXPECT_FLOAT_EQ(b0.x0, c0 - 75) << c.name;
            EXPECT_FLOAT_EQ(b1.x0, c0 - 233) << c.name;
            EXPECT_FLOAT_EQ(b3.x0, c0 - 75) << c.name;
            if (c.flags & kScoreBoxLower) {
                EXPECT_FLOAT_EQ(b0.y1, 100.0f) << c.name << ": the row at the bottom, tops meeting the slot's";
                EXPECT_FLOAT_EQ(b3.y1, 208.0f) << c.name << ": box 3 above it";
            } else {
                EXPECT_FLOAT_EQ(b0.y1, c.size.h) << c.name << ": the row at the top";
                EXPECT_FLOAT_EQ(b3.y1, c.size.h - 108) << c.name << ": box 3 below it";
            }
        }
        Do([&] { FrameDestroy(list); });
        for (u32 i = 0; i < 6; ++i) ASSERT_TRUE(Recv(425, {Num(i)}));
        Run(16);
    }
}

TEST_F(ScoreBoxTest, FaultsAreLoggedAndChangeNothing) {
    Enter();
    const u32 list = Container();
    LogCapture log;
    Box(6, 0, 0, u"", u"1");
    EXPECT_EQ(FrameGetChild(list, 6), 0u) << "box 6 has no slot";
    // Once here and once in the mission status's own container.
    EXPECT_EQ(log.Count("box 6 has no place"), 2u);
    Do([&] { EXPECT_EQ(MsCliGetScoreBoxTime(6), 0u); });
    const MsCliScoreBoxAdded empty{2, nullptr};
    Notify(UI_MSG_SCORE_BOX_ADDED, uintptr_t(&empty));
    Notify(UI_MSG_SCORE_BOX_ADDED, 0);
    Notify(UI_MSG_SCORE_BOX_REMOVED, 0);
    const u32 far[1] = {0xFFFFFFFF};
    Notify(UI_MSG_SCORE_BOX_REMOVED, uintptr_t(far));
    EXPECT_EQ(FrameGetChild(list, 2), 0u);
    Box(2, 0, 0, u"", u"1");
    Do([&] { FrameSendMessage(FrameGetChild(list, 2), SCORE_BOX_MSG_SET, 0, 0); });
    EXPECT_TRUE(FrameIsValid(list));
    EXPECT_NE(FrameGetChild(list, 2), 0u);
}

// The row of boxes as the player sees it (the harness has no string file, so
// no letters): a timer box and an icon box tinted with its team's colour, in
// the container the mission status window makes at the top of the screen. To
// make the golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='ScoreBoxGolden.*'
class ScoreBoxGolden : public ScoreBoxTest {
protected:
    ScoreBoxGolden() { layOut = true; }
};

TEST_F(ScoreBoxGolden, ATimerBoxAndAnIconBoxInTheirRow) {
    WriteIconSheet(kScoreBoxIconArt, 512, 128, 52, 52);
    ShowWindow();
    Enter();
    Box(0, kScoreBoxHasTimer, 0, u"Time", u"");
    Box(1, 0, 0, u"Flags", u"3", 3, 2);
    Run(1000);
    size_t icons = 0;
    for (const GameUiDrawItem& d : DrawList()) icons += d.file == kScoreBoxIconArt;
    EXPECT_EQ(icons, 1u) << "one icon box, in the program's own container";
    Golden("score-boxes", 8, 400);
}

}  // namespace
}  // namespace kvtest
