// The mission and level progress bars: how the mission window lines its
// items up by its screen quarter, the bars' sizes and values, the smoothing
// on its one map, and the level bar's range, text and reminder link.

#include "../GameUi.h"
#include "HudHostile.h"

#include "client/ChCliValues.h"
#include "client/CliUiMsg.h"
#include "client/MsCliProgress.h"
#include "engine/controls/CtlProgress.h"
#include "frames/FrContent.h"
#include "frames/FrKey.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "prefs/PrApi.h"
#include "ui/hud/GmProgress.h"
#include "ui/world/GmView.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Tests the mission bars through entries sent as server messages to a window of chosen size, and
// the level bar through its measuring functions and stat notifications. SetUp does not enter the
// world; each test calls Enter itself if it needs a view, which lets one set the preference
// beforehand. Window, AddEntry and Enter run some frames before returning, so that Pos, Size and
// Child read a layout that has caught up. Positions count from the parent's lower left corner.
constexpr u32 kOwn = 40;

class GmProgressTest : public GameUi {
protected:
    GmProgressTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        Do([&] { keptPref = PrGetFlag(kGmLevelProgressPref); });
    }
    void TearDown() override {
        // Restores the preference while the client is still up, since the level test changes it
        // and the next test would inherit the change.
        Do([&] { PrSetFlag(kGmLevelProgressPref, keptPref); });
        GameUi::TearDown();
    }
    void Enter(u32 map = 12) {
        EnterWorld(map, 1, kOwn);
        ASSERT_NE(View(), 0u);
        Run(32);
    }
    // A progress entry as the mission channel adds it.
    void AddEntry(u32 index, float fill, float rate = 0) {
        // The message carries the rate before the fill, the reverse of this helper's parameters.
        ASSERT_TRUE(Recv(418, {Num(index), loopsrv::Text(u""), loopsrv::Text(u""), Num(2), F32(rate), F32(fill),
                               Num(0xFF00FF00), Num(0xFFFFFFFF)}));
        Run(16);
    }
    // A mission window of its own in the view, at a rectangle.
    u32 Window(FrPointF at, FrSizeF size) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(View(), 0, 900, GmMissionProgressProc, 0, nullptr);
            FrameSetRect(f, at, size);
        });
        Run(32);
        return f;
    }
    FrPointF Pos(u32 f) {
        FrPointF p{};
        Do([&] { FrameGetGeometry(f, &p, nullptr, nullptr, nullptr); });
        return p;
    }
    FrSizeF Size(u32 f) {
        FrSizeF s{};
        Do([&] { FrameGetGeometry(f, nullptr, &s, nullptr, nullptr); });
        return s;
    }
    u32 Child(u32 f, u32 id) {
        u32 c = 0;
        Do([&] { c = FrameGetChild(f, id); });
        return c;
    }
    u32 keptPref = 0;
};

TEST_F(GmProgressTest, ItemsLineUpFromTheEdgeNearestTheScreensBorder) {
    Enter();
    FrSizeF root{};
    Do([&] { root = FrRootGetSize(); });
    struct Case {
        const char* where;
        FrPointF at;
        FrSizeF size;
        bool upward;  // item 0 at the bottom and item 1 above it
    };
    // Both windows keep 10 units from their borders, as y grows upwards: the upper one starts at
    // root.h - 130 and is 120 high. The corner alone decides the direction, because the sizes are
    // equal.
    const Case cases[] = {
        {"lower right", {root.w - 310, 10}, {300, 120}, true},
        {"upper left", {10, root.h - 130}, {300, 120}, false},
    };
    for (const Case& c : cases) {
        const u32 win = Window(c.at, c.size);
        AddEntry(0, 0.5f);
        AddEntry(1, 0.25f);
        Run(300);
        const u32 a = Child(win, 0), b = Child(win, 1);
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        const FrPointF pa = Pos(a), pb = Pos(b);
        const FrSizeF sa = Size(a);
        EXPECT_GE(sa.w, 150.0f) << c.where;
        EXPECT_FLOAT_EQ(pa.x + sa.w, c.size.w) << c.where << ": right-aligned or full width";
        // Upward, item 0 rests on the window's bottom edge and item 1 starts 3 units above its
        // top. Otherwise item 0 touches the top edge and item 1 ends 3 units below it.
        if (c.upward) {
            EXPECT_FLOAT_EQ(pa.y, 0) << c.where;
            EXPECT_FLOAT_EQ(pb.y, sa.h + 3) << c.where;
        } else {
            EXPECT_FLOAT_EQ(pa.y + sa.h, c.size.h) << c.where;
            EXPECT_FLOAT_EQ(pb.y + Size(b).h, pa.y - 3) << c.where;
        }
        EXPECT_FLOAT_EQ(Size(Child(a, kGmProgressItemBar)).h, 16) << c.where;
        // A tall window puts the bars side by side, upright and without captions.
        Do([&] { FrameSetRect(win, c.at, {60, 200}); });
        Run(32);
        const FrSizeF upright = Size(Child(a, kGmProgressItemBar));
        // The bar keeps its thickness of 16 when it turns: what was its height is now its width.
        EXPECT_FLOAT_EQ(upright.w, 16) << c.where;
        EXPECT_GE(upright.h, 150.0f) << c.where;
        u32 captionShown = 1;
        Do([&] { captionShown = FrameIsVisible(FrameGetChild(a, kGmProgressItemCaption)); });
        EXPECT_EQ(captionShown, 0u) << c.where;
        // Both entries have to go before the next case, which adds the same indexes again. The 600
        // ms let the items finish fading, since they outlive the removal for a while.
        ASSERT_TRUE(Recv(419, {Num(0)}));
        ASSERT_TRUE(Recv(419, {Num(1)}));
        Run(600);
        EXPECT_EQ(Child(win, 0), 0u) << c.where << ": faded and gone";
        Do([&] { FrameDestroy(win); });
    }
}

TEST_F(GmProgressTest, TheBarShowsTheEntrysValueAndOnItsMapGlidesToIt) {
    Enter();
    const u32 win = Window({10, 10}, {300, 100});
    AddEntry(0, 0.5f);
    // The value sits three levels down: the item with the entry's index, its bar, and the progress
    // control within that.
    const u32 control = Child(Child(Child(win, 0), kGmProgressItemBar), kGmProgressBarControl);
    ASSERT_NE(control, 0u);
    u32 value = 0;
    Do([&] { value = CtlProgressGetValue(control); });
    // Half full reads 1024, so the control's full scale is 2048.
    EXPECT_EQ(value, 1024u);
    // The smoothing approaches the target without overshoot and gets there.
    float shown = 0, speed = 0;
    float last = 0;
    for (u32 i = 0; i < 120; ++i) {
        // The speed is carried from call to call, so both variables have to persist across the
        // loop. The 120 steps of a sixtieth make two seconds, after which the value has to be
        // within 0.01 of the target.
        GmProgressSmooth(&shown, &speed, 1, 1.0f / 60);
        EXPECT_GE(shown, last - 1e-6f);
        EXPECT_LE(shown, 1.0f + 1e-4f);
        last = shown;
    }
    EXPECT_NEAR(shown, 1, 0.01f);
}

TEST_F(GmProgressTest, TheLevelBarsMeasureAndRange) {
    struct Size {
        FrSizeF offered, wanted;
    };
    // Along its length the bar takes all that is offered, and only its thickness is limited: 400
    // by 100 comes back 32 high, and 40 by 300 comes back 24 wide. A width of 20 is below that
    // limit and stays as it is.
    const Size sizes[] = {{{400, 100}, {400, 32}}, {{30, 20}, {30, 4}}, {{20, 300}, {20, 300}}, {{40, 300}, {24, 300}}};
    for (const Size& s : sizes) {
        const FrSizeF m = GmLevelProgressMeasure(s.offered.w, s.offered.h);
        EXPECT_FLOAT_EQ(m.w, s.wanted.w) << s.offered.w << " x " << s.offered.h;
        EXPECT_FLOAT_EQ(m.h, s.wanted.h) << s.offered.w << " x " << s.offered.h;
    }
    struct Range {
        s32 xp;
        u32 maximum, value;
    };
    // Level 1 runs from 2000 to 4600 experience.
    const Range ranges[] = {{0, 2000, 0}, {2500, 2600, 500}, {-5, 1, 1}, {s32(0x7FFFFFFF), 15000, 6047}};
    // The maximum is the width of the level and the value the part already earned: 2500 lies in
    // the level from 2000 to 4600, so 4600 - 2000 gives 2600 and 2500 - 2000 gives 500.
    for (const Range& r : ranges) {
        u32 maximum = 0, value = 0;
        Do([&] { GmLevelProgressRange(r.xp, &maximum, &value); });
        EXPECT_EQ(maximum, r.maximum) << r.xp;
        EXPECT_EQ(value, r.value) << r.xp;
    }
    u32 lo = 0;
    s64 hi = 0;
    // The top level has no upper end and reports -1, which is why the limit is a signed 64-bit
    // number.
    Do([&] { ChCliLevelFromXp(0xFFFFFFFFu, &lo, &hi); });
    EXPECT_EQ(hi, -1) << "the top level";
    u32 maximum = 0, value = 0;
    // As a signed number this is -16, so it has to take the negative path and not be read as a
    // huge amount of experience.
    Do([&] { GmLevelProgressRange(s32(0xFFFFFFF0u), &maximum, &value); });
    EXPECT_EQ(maximum, 1u) << "a negative balance shows a full bar";
}

TEST_F(GmProgressTest, ALevelChangeRefreshesTheTextAndShowsTheLinkWhoseClickClearsIt) {
    // Cleared before the world is entered, so the level bar is made without the link.
    Do([] { PrSetFlag(kGmLevelProgressPref, 0); });
    Enter();
    const u32 level = Find(u"LevelProgress");
    ASSERT_NE(level, 0u);
    EXPECT_EQ(Child(level, kGmLevelProgressLink), 0u);
    ASSERT_NE(Child(level, kGmLevelProgressBar), 0u);
    Notify(UI_MSG_CHAR_STAT_CHANGED, 0);
    Run(16);
    EXPECT_EQ(Child(level, kGmLevelProgressLink), 0u) << "experience alone shows no link";
    // The word tells which value changed. With 9 the preference is set to 1 and the link appears,
    // where 0 left both alone.
    Notify(UI_MSG_CHAR_STAT_CHANGED, 9);
    Run(16);
    const u32 link = Child(level, kGmLevelProgressLink);
    ASSERT_NE(link, 0u) << "a new level reminds of the points";
    u32 pref = 0;
    Do([&] { pref = PrGetFlag(kGmLevelProgressPref); });
    EXPECT_EQ(pref, 1u);
    // Enter on the link clicks it, as a mouse click would.
    Do([&] {
        const FrKeyMsg enter{20, 0, 0};
        // A whole key press, down and then up, is sent straight to the link frame, so the test
        // does not depend on the focus.
        FrMsgSend(FrFrameFromId(link), FrMsgKeyDown, uintptr_t(&enter), 0);
        FrMsgSend(FrFrameFromId(link), FrMsgKeyUp, uintptr_t(&enter), 0);
    });
    Run(16);
    Do([&] { pref = PrGetFlag(kGmLevelProgressPref); });
    EXPECT_EQ(pref, 0u);
    EXPECT_EQ(Child(level, kGmLevelProgressLink), 0u);
    // Spending the last free point clears it too.
    Notify(UI_MSG_CHAR_STAT_CHANGED, 9);
    Run(16);
    ASSERT_NE(Child(level, kGmLevelProgressLink), 0u);
    // The own agent with no points left. The link was brought back just before, so its absence
    // afterwards is the work of this message.
    const u32 points[2] = {kOwn, 0};
    Notify(UI_MSG_ATTRIB_POINTS, uintptr_t(points));
    Run(16);
    EXPECT_EQ(Child(level, kGmLevelProgressLink), 0u);
}

TEST_F(GmProgressTest, HostilePayloadsLeaveTheBarsAndTheMenuStanding) {
    Enter();
    const u32 win = Window({10, 10}, {300, 100});
    const u32 level = Find(u"LevelProgress"), menu = Find(u"StartMenuBar");
    ASSERT_NE(level, 0u);
    ASSERT_NE(menu, 0u);
    struct Code {
        u32 code;
        HudPayload kind;
    };
    // The first four messages carry a pointer to a record, while the last three carry the value
    // itself in the word.
    const Code codes[] = {
        {UI_MSG_PROGRESS_ADDED, kHudRecord},   {UI_MSG_PROGRESS_CHANGED, kHudRecord},
        {UI_MSG_PROGRESS_REMOVED, kHudRecord}, {UI_MSG_ATTRIB_POINTS, kHudRecord},
        {UI_MSG_CHAR_STAT_CHANGED, kHudWord},  {UI_MSG_PREF_CHANGED, kHudWord},
        {UI_MSG_ENTRY_FLAGS_CHANGED, kHudWord},
    };
    for (const Code& c : codes) {
        // The words 31 and 32 lie on either side of the last entry index, and kOwn names an agent
        // that really exists.
        HudHostileFeed(c.code, c.kind, {0u, 1u, 31u, 32u, kOwn, 0xFFFFFFFFu},
                       [&](u32 code, uintptr_t w) { Notify(code, w, 0); });
        Run(16);
    }
    // Gives items that the feed added or removed time to finish their fades before the frames are
    // checked.
    Run(600);
    for (u32 f : {win, level, menu}) {
        bool live = false;
        Do([&] { live = FrameIdIsLive(f) != 0; });
        EXPECT_TRUE(live) << f;
    }
    // An item's child id is its entry's index, so an entry 32 accepted from the feed would show up
    // here.
    EXPECT_EQ(Child(win, 32), 0u) << "no item past the last entry";
}

}  // namespace
}  // namespace kvtest
