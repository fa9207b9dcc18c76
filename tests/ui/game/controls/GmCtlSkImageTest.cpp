// The skill image: shapes and colours by skill, the overlay children and
// which of them show together, the status badges, the animated overlays on
// the virtual clock, the download placeholder, and what reaches it from the
// server that it must survive.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "../../GameUi.h"
#include "IconKit.h"
#include "base/rtl/Array.h"
#include "avatars/AvChar.h"
#include "client/ItCliApi.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlProgress.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "ui/game/controls/GmCtlSkImage.h"
#include "ui/game/controls/GmCtlTextureCache.h"

namespace kvtest {
namespace {

// In a time pair infinity means no end: the duration bar stays full and the recharge clock stays
// up.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Ordered comparisons with NaN come out false, so a plain range check can let it through; the
// tests send it as a bad time or fraction.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class SkImageTest : public GameUi {
protected:
    void TearDown() override {
        // The skill table and the agent queries outlast one test, so whatever is left in them
        // would reach the next. The rows are withdrawn while the vector that holds them still
        // exists.
        for (u32 id : rowIds) ConstSkillSetForTest(id, nullptr);
        GmCtlSkImageSetAgentQueriesForTest(nullptr);
        GameUi::TearDown();
    }
    // A skill row of the table's fields the icon reads.
    u32 Skill(u32 id, u32 type, u32 flags = 0, u32 profession = 1, u32 frameKind = 0, u32 target = 0,
              u32 items = 0, u32 icon = 0) {
        ConstSkillRow row{};
        row.id = id;
        row.type = type;
        row.flags = flags;
        row.profession = u8(profession);
        row.frameKind = u8(frameKind);
        row.targetType = u8(target);
        row.itemBits = items;
        row.icon = icon;
        // The count is one past the last id, so this names no row and the skill has no
        // counterpart.
        row.counterpart = kConstSkillCount;
        rows.push_back(row);
        rowIds.push_back(id);
        ConstSkillSetForTest(id, &rows.back());
        return id;
    }
    // Nothing runs here, so a test that looks at drawn content has to call Run itself. Counting
    // icons up from 7000 gives each its own child number.
    u32 Icon(u32 style = 0, float x = 0) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(0, style, 7000 + icons++, GmCtlSkImageProc, 0, nullptr);
            FrameSetRect(f, {x, 0}, {64, 64});
        });
        return f;
    }
    u32 Send(u32 frame, u32 code, uintptr_t w = 0) {
        u32 r = 0;
        Do([&] { r = FrameSendMessage(frame, code, w, 0); });
        return r;
    }
    template <class T>
    u32 SendPtr(u32 frame, u32 code, const T& value) {
        // A temporary such as GmCtlSkTimePair{5, 10} lives until the whole call ends, which is
        // enough because Do has run the send, and Send has its result, before it returns.
        return Send(frame, code, uintptr_t(&value));
    }
    static u32 LayerOf(u32 frame) { return u32(FrApiFrame(frame)->relation.layer); }
    // Transparent to the mouse, that is: it reads the mouse flags, not the opacity.
    static bool Transparent(u32 frame) { return FrApiFrame(frame)->mouse.flags == 0; }
    static std::vector<HHandle> Content(u32 frame, u32 layer) {
        TArray<HHandle> models;
        FrContentCollectLayer(FrApiFrame(frame), layer, &models);
        return std::vector<HHandle>(models.Ptr(), models.Ptr() + models.Count());
    }
    static bool Shown(u32 frame) { return frame && FrameIsVisible(frame); }
    GmCtlSkEffectView Effect(u32 child) {
        GmCtlSkEffectView v;
        EXPECT_TRUE(GmCtlSkEffectGetView(child, &v));
        return v;
    }

    std::vector<ConstSkillRow> rows = std::vector<ConstSkillRow>();
    std::vector<u32> rowIds;
    u32 icons = 0;

public:
    // Room for 64 rows is reserved up front, because a push_back beyond the capacity would move
    // the rows whose addresses the skill table was given. A test that adds more than 64 needs a
    // larger reserve.
    SkImageTest() { rows.reserve(64); }
    // Public, as ExpectConversion is a free function and could not call the protected Icon.
    u32 MakeIcon() { return Icon(); }
};

// Flag 4 moves a skill to the second shape of its pair and leaves the colour alone. Style 1024
// turns on the shape and colour by type: type 4 goes from shape 8 to shape 4. Type 6 has a second
// pair for profession 10, shapes 10 and 11 instead of 2 and 3. A shape's number is not its texture
// cell, as shape 8 sits in cell 0.
TEST_F(SkImageTest, TheShapeAndTheBarColourFollowTheSkillsKind) {
    struct Case {
        u32 style, type, flags, profession;
        bool skill;
        u32 shape, cell, color;
    };
    const Case cases[] = {
        {0, 4, 0, 1, false, 8, 0, 0xFFFFFFFF},           // no skill
        {0, 4, 0, 1, true, 8, 0, 0xFFC3C1BB},            // one neutral shape without style 1024
        {0, 4, 4, 1, true, 9, 1, 0xFFC3C1BB},
        {1024, 4, 0, 1, true, 4, 8, 0xFFE93DB5},
        {1024, 4, 4, 1, true, 5, 9, 0xFFE93DB5},
        {1024, 6, 0, 1, true, 2, 6, 0xFFA8D438},
        {1024, 6, 4, 1, true, 3, 7, 0xFFA8D438},
        {1024, 6, 0, 10, true, 10, 10, 0xFFBE9F49},
        {1024, 6, 4, 10, true, 11, 11, 0xFFBE9F49},
        {1024, 8, 0, 1, true, 0, 4, 0xFFDFB13E},
        {1024, 8, 4, 1, true, 1, 5, 0xFFDFB13E},
        {1024, 12, 0, 1, true, 6, 2, 0xFF4E9C49},
        {1024, 12, 4, 1, true, 7, 3, 0xFF4E9C49},
    };
    u32 id = 100;
    for (const Case& c : cases) {
        const u32 skill = c.skill ? Skill(id++, c.type, c.flags, c.profession) : 0;
        SCOPED_TRACE(id);
        const u32 shape = GmCtlSkImageShapeIndex(c.style, skill);
        EXPECT_EQ(shape, c.shape);
        EXPECT_EQ(GmCtlSkImageShapeCell(shape), c.cell);
        EXPECT_EQ(GmCtlSkImageSkillColor(c.style, skill), c.color);
    }
    // Cell c: column c mod 4 and row c div 4 of 56-pixel cells, half a texel in.
    float r[4];
    GmCtlSkImageShapeCellRect(0, r);
    EXPECT_FLOAT_EQ(r[0], 0.5f / 256);
    EXPECT_FLOAT_EQ(r[1], 0.5f / 256);
    EXPECT_FLOAT_EQ(r[2], 55.5f / 256);
    EXPECT_FLOAT_EQ(r[3], 55.5f / 256);
    // Cell 11 is column 3, row 2, so it spans 168 to 224 across and 112 to 168 down. Half a texel
    // off each edge gives 168.5, 112.5, 223.5 and 167.5, which keeps filtering from picking up the
    // neighbouring cell.
    GmCtlSkImageShapeCellRect(11, r);
    EXPECT_FLOAT_EQ(r[0], 168.5f / 256);
    EXPECT_FLOAT_EQ(r[1], 112.5f / 256);
    EXPECT_FLOAT_EQ(r[2], 223.5f / 256);
    EXPECT_FLOAT_EQ(r[3], 167.5f / 256);

    // A drawn icon builds the model of its shape; no skill draws the default in shape 8.
    const u32 icon = Icon(1024);
    SendPtr(icon, GM_SKIMAGE_MSG_SKILL, 0);
    Send(icon, GM_SKIMAGE_MSG_SKILL, Skill(200, 6, 4, 10, 0, 0, 0, 600200));
    Run(32);
    GmCtlSkImageView v{};
    ASSERT_TRUE(GmCtlSkImageGetView(icon, &v));
    EXPECT_EQ(v.shape, 11u);
    EXPECT_EQ(v.iconFile, 600200u);
    EXPECT_EQ(Content(icon, 5).size(), 1u);
    Send(icon, GM_SKIMAGE_MSG_SKILL, 0);
    Run(32);
    ASSERT_TRUE(GmCtlSkImageGetView(icon, &v));
    EXPECT_EQ(v.shape, 8u);
    EXPECT_EQ(v.iconFile, 0u);
    EXPECT_EQ(GmCtlTextureCacheRefs(GmCtlSkImageCacheGet(), 600200), 0u) << "the old icon is released";
}

// Switches each overlay on and off on a single icon and looks it up by its child number. No time
// passes between, so the children come and go within the message itself.
TEST_F(SkImageTest, EachOverlayMessageMakesAndRemovesItsChild) {
    const GmCtlSkCharge half{1, 2}, full{2, 2};
    const GmCtlSkTimePair running{5, 10}, none{0, 10};
    struct Case {
        u32 message;
        uintptr_t on, off;
        u32 child, layer;
        bool transparent;
    };
    const Case cases[] = {
        {GM_SKIMAGE_MSG_MARKER_A, 1, 0, 0, 8, true},
        {GM_SKIMAGE_MSG_ADRENALINE, uintptr_t(&half), uintptr_t(&full), 1, 3, true},
        {GM_SKIMAGE_MSG_DURATION, uintptr_t(&running), uintptr_t(&none), 3, 2, true},
        {GM_SKIMAGE_MSG_UNAVAILABLE, 1, 0, 4, 11, true},
        {GM_SKIMAGE_MSG_MARKER_B, 1, 0, 5, 12, true},
        {GM_SKIMAGE_MSG_KEY, 49, kGmSkNoKey, 6, 10, true},
        {GM_SKIMAGE_MSG_MARKER_C, 1, 0, 8, 13, true},
        {GM_SKIMAGE_MSG_ANIM_MARKER, 1, 0, 9, 6, true},
        {GM_SKIMAGE_MSG_MARKER_D, 1, 0, 10, 9, true},
        {GM_SKIMAGE_MSG_HIGHLIGHT, 1, 0, 11, 7, true},
        {GM_SKIMAGE_MSG_RECHARGE, uintptr_t(&running), 0, 12, 4, true},
        {GM_SKIMAGE_MSG_MARKER_E, 1, 0, 14, 5, true},
        {GM_SKIMAGE_MSG_ADRENALINE, uintptr_t(&half), 0, 1, 3, true},  // null removes it too
    };
    const u32 icon = Icon();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Send(icon, c.message, c.on);
        const u32 child = FrameGetChild(icon, c.child);
        ASSERT_NE(child, 0u);
        EXPECT_EQ(LayerOf(child), c.layer);
        EXPECT_EQ(Transparent(child), c.transparent);
        Send(icon, c.message, c.off);
        EXPECT_EQ(FrameGetChild(icon, c.child), 0u);
    }
    // The capture burst: a new child each time, on layer 14, not made transparent.
    Send(icon, GM_SKIMAGE_MSG_CAPTURE);
    const u32 burst = FrameGetChild(icon, 2);
    ASSERT_NE(burst, 0u);
    EXPECT_EQ(LayerOf(burst), 14u);
}

// The unavailable tint hides the clock, the animated marker and the fill; the clock hides the
// animated marker but shares the icon with the fill. Nothing is sent again for the clock and the
// fill when the tint clears, so the icon has to keep their state while they are hidden.
TEST_F(SkImageTest, TheOverlayPriorityDecidesWhatShowsTogether) {
    const u32 icon = Icon();
    const GmCtlSkCharge half{1, 2};
    const GmCtlSkTimePair running{5, 10};
    SendPtr(icon, GM_SKIMAGE_MSG_ADRENALINE, half);
    SendPtr(icon, GM_SKIMAGE_MSG_RECHARGE, running);
    // The recharge clock and the adrenaline fill show together.
    EXPECT_TRUE(Shown(FrameGetChild(icon, 12)));
    EXPECT_TRUE(Shown(FrameGetChild(icon, 1)));
    Send(icon, GM_SKIMAGE_MSG_ANIM_MARKER, 1);
    EXPECT_FALSE(Shown(FrameGetChild(icon, 9))) << "the clock comes first";
    // The unavailable tint hides the clock, the animated marker and the fill...
    Send(icon, GM_SKIMAGE_MSG_UNAVAILABLE, 1);
    for (u32 id : {12u, 9u, 1u}) EXPECT_FALSE(Shown(FrameGetChild(icon, id))) << id;
    // ...and they return when it clears.
    Send(icon, GM_SKIMAGE_MSG_UNAVAILABLE, 0);
    EXPECT_TRUE(Shown(FrameGetChild(icon, 12)));
    EXPECT_TRUE(Shown(FrameGetChild(icon, 1)));
    // The highlight exists only while no mark is set.
    Send(icon, GM_SKIMAGE_MSG_HIGHLIGHT, 1);
    EXPECT_EQ(FrameGetChild(icon, 11), 0u);
    Send(icon, GM_SKIMAGE_MSG_RECHARGE, 0);
    Send(icon, GM_SKIMAGE_MSG_ANIM_MARKER, 0);
    Send(icon, GM_SKIMAGE_MSG_ADRENALINE, 0);
    // The highlight message was sent once, while marks were up. The icon remembers the request and
    // makes the child when the last mark goes.
    EXPECT_NE(FrameGetChild(icon, 11), 0u);
}

// Three runs of indices share the cells: 49 to 57 and 96 to 104 both give 0 to 8, 48 and 95 give
// 9, and 32 to 43 give 10 to 21. Key 43, for example, is 10 + (43 - 32) = 21. The table tests the
// ends of the runs.
TEST_F(SkImageTest, KeyLabelsMapTheirIndexToACell) {
    struct Case {
        u32 key;
        s32 cell;
    };
    const Case cases[] = {{49, 0}, {57, 8}, {96, 0}, {104, 8}, {48, 9}, {95, 9}, {32, 10}, {43, 21}, {105, -1}, {0, -1}};
    for (const Case& c : cases) EXPECT_EQ(GmCtlKeyLabelCell(c.key), c.cell) << c.key;
    const u32 icon = Icon();
    Send(icon, GM_SKIMAGE_MSG_KEY, 48);
    Run(32);
    const u32 label = FrameGetChild(icon, 6);
    ASSERT_NE(label, 0u);
    EXPECT_EQ(Content(label, 0).size(), 1u);
    // An index without a cell empties the label but keeps its frame, while 118 below is refused
    // with an assert.
    Send(icon, GM_SKIMAGE_MSG_KEY, 105);
    Run(32);
    EXPECT_TRUE(Content(label, 0).empty());
    EXPECT_THROW(Send(icon, GM_SKIMAGE_MSG_KEY, 118), GameUiAssert);
}

TEST_F(SkImageTest, TheAdrenalineFillBlinksFasterInItsLastSecondsAndEndsCovered) {
    const u32 icon = Icon();
    const GmCtlSkCharge half{1, 2};
    SendPtr(icon, GM_SKIMAGE_MSG_ADRENALINE, half);
    const float ten = 10;
    SendPtr(icon, GM_SKIMAGE_MSG_ADRENALINE_TIME, ten);
    const u32 fill = FrameGetChild(icon, 1);
    ASSERT_NE(fill, 0u);
    std::vector<float> toggles;
    float t = 0;
    u32 blink = 0;
    // The 12 s limit ends the loop if the 10 s countdown never reaches 0.
    while (Effect(fill).countdown > 0 && t < 12) {
        // The blink state is sampled once per 16 ms step, so a measured interval can be off by a
        // frame; the 0.02 s slack below allows for that.
        Run(16);
        t += 0.016f;
        const u32 now = Effect(fill).blink;
        if (now != blink) toggles.push_back(t);
        blink = now;
    }
    // Six toggles give the loop below intervals to compare and keep size() - 1 from wrapping
    // around at 0.
    ASSERT_GE(toggles.size(), 6u);
    EXPECT_GT(toggles.front(), 5.9f) << "no blinking for the first 6 seconds";
    // Each interval no longer than the one before (within a frame), never
    // shorter than a sixteenth of a second (within a frame).
    for (size_t i = 2; i < toggles.size() - 1; ++i) {
        // The loop stops short of the last toggle, whose interval the end of the countdown may cut
        // off.
        const float a = toggles[i - 1] - toggles[i - 2], b = toggles[i] - toggles[i - 1];
        EXPECT_LE(b, a + 0.02f) << i;
        EXPECT_GE(b, 0.0625f - 0.02f) << i;
    }
    // Run out: the blink state stays and the upper piece alone covers the icon.
    Run(200);
    EXPECT_EQ(Effect(fill).blink, 1u);
    EXPECT_EQ(Content(fill, 0).size(), 1u);
    // Without a timer nothing blinks.
    const u32 other = Icon(0, 100);
    SendPtr(other, GM_SKIMAGE_MSG_ADRENALINE, half);
    Run(500);
    EXPECT_EQ(Effect(FrameGetChild(other, 1)).blink, 0u);
    EXPECT_EQ(Content(FrameGetChild(other, 1), 0).size(), 2u);
    EXPECT_THROW(Send(other, GM_SKIMAGE_MSG_ADRENALINE_TIME, 0), GameUiAssert);
}

// The bar counts from 0 to 10000, so 5 of 10 seconds is 5000 and 8 of 10 is 8000. A new pair
// replaces the time that has already drained.
TEST_F(SkImageTest, TheDurationBarFillsDrainsAndResets) {
    const u32 icon = Icon(1024);
    Send(icon, GM_SKIMAGE_MSG_SKILL, Skill(300, 8));
    // Looked up on each use, because a duration message may remove the child and a kept number
    // would then be stale.
    auto bar = [&] { return FrameGetChild(FrameGetChild(icon, 3), 0); };
    auto value = [&] {
        u32 v = 0;
        Do([&] { FrameSendMessage(bar(), CTL_PROGRESS_MSG_GET_VALUE, 0, uintptr_t(&v)); });
        return v;
    };
    SendPtr(icon, GM_SKIMAGE_MSG_DURATION, GmCtlSkTimePair{kInf, kInf});
    ASSERT_NE(bar(), 0u);
    EXPECT_EQ(value(), 10000u);
    Run(1000);
    EXPECT_EQ(value(), 10000u) << "a duration without end does not drain";
    SendPtr(icon, GM_SKIMAGE_MSG_DURATION, GmCtlSkTimePair{5, 0});
    // Dividing 5 by a total of 0 has no usable result, so this case needs its own answer.
    EXPECT_EQ(value(), 0u) << "total 0: an empty bar";
    SendPtr(icon, GM_SKIMAGE_MSG_DURATION, GmCtlSkTimePair{5, 10});
    EXPECT_EQ(value(), 5000u);
    Run(1000);
    EXPECT_NEAR(double(value()), 4000.0, 150.0) << "drains by itself";
    SendPtr(icon, GM_SKIMAGE_MSG_DURATION, GmCtlSkTimePair{8, 10});
    EXPECT_EQ(value(), 8000u);
    SendPtr(icon, GM_SKIMAGE_MSG_DURATION, GmCtlSkTimePair{kNaN, 10});
    EXPECT_EQ(FrameGetChild(icon, 3), 0u) << "a remaining time that is not a number is none";
}

TEST_F(SkImageTest, TheRechargeClockEndsOnceAndAPermanentLockNeverEnds) {
    const u32 icon = Icon();
    SendPtr(icon, GM_SKIMAGE_MSG_RECHARGE, GmCtlSkTimePair{0.5f, 10});
    const u32 clock = FrameGetChild(icon, 12);
    ASSERT_NE(clock, 0u);
    // With 0.5 s left of 10 the clock starts at 9.5 elapsed, so it still stands after 400 ms and
    // is gone after 600.
    EXPECT_NEAR(double(Effect(clock).elapsed), 9.5, 1e-4);
    Run(400);
    EXPECT_NE(FrameGetChild(icon, 12), 0u);
    Run(200);
    EXPECT_EQ(FrameGetChild(icon, 12), 0u) << "the control removes the clock that ran out";
    // A permanent lock: the whole sweep stays, no end.
    SendPtr(icon, GM_SKIMAGE_MSG_RECHARGE, GmCtlSkTimePair{kInf, kInf});
    const u32 locked = FrameGetChild(icon, 12);
    ASSERT_NE(locked, 0u);
    // Infinity minus infinity is NaN, so elapsed cannot come from total minus remaining here; the
    // lock starts at 0 instead.
    EXPECT_EQ(Effect(locked).elapsed, 0.0f);
    Run(3000);
    EXPECT_EQ(FrameGetChild(icon, 12), locked);
    EXPECT_EQ(Content(locked, 0).size(), 1u) << "the new clock draws its sweep";
    SendPtr(icon, GM_SKIMAGE_MSG_RECHARGE, GmCtlSkTimePair{kNaN, 10});
    EXPECT_EQ(FrameGetChild(icon, 12), 0u);
}

TEST_F(SkImageTest, TheCaptureBurstFadesInHoldsFadesOutAndGoes) {
    const u32 icon = Icon();
    Send(icon, GM_SKIMAGE_MSG_CAPTURE);
    const u32 burst = FrameGetChild(icon, 2);
    ASSERT_NE(burst, 0u);
    Run(16);
    EXPECT_LT(Effect(burst).opacity, 40u) << "transparent at the start";
    struct Sample {
        u32 ms;
        u32 low, high;
    };
    // The samples fall at about 316, 1516 and 2616 ms after the start: nearly opaque once faded
    // in, full in the middle, and still nearly opaque before the fade-out.
    for (const Sample& s : {Sample{300, 240, 255}, Sample{1200, 255, 255}, Sample{1100, 240, 255}}) {
        Run(s.ms);
        const u32 k = Effect(burst).opacity;
        EXPECT_GE(k, s.low);
        EXPECT_LE(k, s.high);
    }
    // This brings the time to 2976 ms, 24 ms before the end, so the burst must be almost gone but
    // its child still there.
    Run(360);
    EXPECT_LT(Effect(burst).opacity, 40u);
    Run(100);
    EXPECT_EQ(FrameGetChild(icon, 2), 0u) << "gone after 3 seconds";
}

TEST_F(SkImageTest, AMissingIconShowsThePlaceholderUntilItsFileArrives) {
    const u32 icon = Icon();
    Send(icon, GM_SKIMAGE_MSG_SKILL, Skill(400, 8, 0, 1, 0, 0, 0, 610400));
    Run(32);
    const u32 placeholder = FrameGetChild(icon, 7);
    ASSERT_NE(placeholder, 0u);
    EXPECT_EQ(LayerOf(placeholder), 0u);
    Run(2100);
    EXPECT_FLOAT_EQ(FrameGetAlpha(placeholder), 1.0f) << "polled, still missing";
    Do([] { WriteIconSheet(610400, 64, 64); });
    Run(1000);  // the next poll sees it
    Run(1600);
    EXPECT_LT(FrameGetAlpha(placeholder), 0.05f) << "faded out over 1.5 s";
    EXPECT_EQ(FrameGetChild(icon, 7), placeholder) << "it stays until the skill changes";
    // Setting no skill removes the placeholder at once; no time runs before the check.
    Send(icon, GM_SKIMAGE_MSG_SKILL, 0);
    EXPECT_EQ(FrameGetChild(icon, 7), 0u);
}

// By default the target badge reads the marked agent's own view: its flag
// byte (here the class byte the target type asks for meets it).
TEST_F(SkImageTest, TheTargetBadgeReadsTheAgentViewsFlagByte) {
    EnterWorld(12, 0, 40);
    // The marked agent is 40 with allegiance 3. The last two queries are left null, so the flag
    // byte is read from the agent's own view, which the loop writes to.
    const GmCtlSkAgentQueries queries{[] { return 40u; }, [](u32) { return 3u; }, nullptr, nullptr};
    GmCtlSkImageSetAgentQueriesForTest(&queries);
    const u32 skill = Skill(700, 12, 0, 1, 0, 2, 0);
    for (const u8 marker : {u8(1), u8(2)}) {
        GmCtlSkStatus st{};
        Do([&] {
            CCharView* v = AvCharView(40);
            ASSERT_NE(v, nullptr);
            v->marker = marker;
            st = GmCtlSkImageEvaluateStatus(2048, skill, 40);
        });
        EXPECT_EQ(st.unmet, marker == 1 ? 0u : 1u) << unsigned(marker);
    }
}

TEST_F(SkImageTest, StatusBadgesFollowTheTargetAndTheWeapon) {
    EnterWorld(12, 0, 40);
    const u32 own = ChCliGetOwnAgentId();
    ASSERT_EQ(own, 40u);
    // The own agent's view stands as the marked one.
    static u32 s_allegiance, s_byte, s_flags;
    // The lambdas read function statics, which need no capture, so they can serve as plain
    // function pointers while the loop changes their answers from case to case.
    const GmCtlSkAgentQueries queries{[] { return 40u; }, [](u32) { return s_allegiance; },
                                      [](u32) { return s_byte; }, [](u32) { return s_flags; }};
    GmCtlSkImageSetAgentQueriesForTest(&queries);
    struct Case {
        u32 style, frameKind, type, target, items;
        u32 allegiance, byte, flags;
        bool owned;
        // Read as class, target, weapon and unmet. 6, 6 and 9 stand for no badge: a skill of
        // another owner, for example, gives 6, 6, 9, 0.
        GmCtlSkStatus want;
    };
    // Compare the rows in pairs: with target 2 and allegiance 3, byte 1 meets the requirement and
    // gives target 6, unmet 0, while byte 2 gives badge 1, unmet 1. Target 8 is met by state flag
    // 0x80, target 16 is not.
    const Case cases[] = {
        // Class badges by class byte, then by kind.
        {2048, 1, 12, 0, 0, 3, 0, 0, true, {1, 6, 9, 0}},
        {2048, 3, 12, 0, 0, 3, 0, 0, true, {0, 6, 9, 0}},
        {2048, 0, 4, 0, 0, 3, 0, 0, true, {4, 6, 9, 0}},
        {2048, 0, 25, 0, 0, 3, 0, 0, true, {5, 6, 9, 0}},
        // Target bits: met by the flag byte or the state flags of an ally or foe.
        {2048, 0, 12, 2, 0, 3, 1, 0, true, {6, 6, 9, 0}},
        {2048, 0, 12, 2, 0, 3, 2, 0, true, {6, 1, 9, 1}},
        {2048, 0, 12, 4 | 1, 0, 2, 2, 0, true, {6, 2, 9, 1}},
        {2048, 0, 12, 8, 0, 2, 0, 0x80, true, {6, 6, 9, 0}},
        {2048, 0, 12, 16, 0, 2, 0, 0x80, true, {6, 4, 9, 1}},
        {2048, 0, 12, 2, 0, 1, 1, 0, true, {6, 1, 9, 1}},   // other allegiance: nothing met
        {2048, 0, 12, 2, 0, 3, 2, 0, false, {6, 6, 9, 0}},  // not the player's own skill
        // Weapon bits against no weapon equipped: the badge shows, and hides the target badge.
        {2048, 0, 12, 2, 0x01, 3, 2, 0, true, {6, 1, 0, 1}},
        {2048, 0, 12, 0, 0xB9, 3, 0, 0, true, {6, 6, 4, 1}},
        {2048, 0, 12, 0, 0x46, 3, 0, 0, true, {6, 6, 5, 1}},
        {2048, 0, 12, 0, 0x80, 3, 0, 0, true, {6, 6, 8, 1}},
        // Without style 2048: no weapon badge and nothing unmet; the target badge stays.
        {0, 0, 12, 2, 0x01, 3, 1, 0, true, {6, 1, 9, 0}},
    };
    u32 id = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        s_allegiance = c.allegiance;
        s_byte = c.byte;
        s_flags = c.flags;
        const u32 skill = Skill(id++, c.type, 0, 1, c.frameKind, c.target, c.items);
        const GmCtlSkStatus st = GmCtlSkImageEvaluateStatus(c.style, skill, c.owned ? own : 77);
        EXPECT_EQ(st.cls, c.want.cls);
        EXPECT_EQ(st.target, c.want.target);
        EXPECT_EQ(st.weapon, c.want.weapon);
        EXPECT_EQ(st.unmet, c.want.unmet);
    }
    // A main-hand weapon of the wanted type meets the requirement.
    ASSERT_TRUE(Recv(328, {loopsrv::Num(own), loopsrv::Num(0)}));
    ASSERT_TRUE(Recv(323, {loopsrv::Num(own), loopsrv::Num(2), loopsrv::Num(0), loopsrv::Num(50), loopsrv::Num(9),
                           loopsrv::Num(0)}));
    ASSERT_TRUE(Recv(355, {loopsrv::Num(30), loopsrv::Num(77), loopsrv::Num(2), loopsrv::Num(0), loopsrv::Num(0),
                           loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0), loopsrv::Num(0)}));
    // This message joins item 30 to the 50 named by 323, so it comes after the messages that bring
    // both. The lookup below proves that slot 0 holds the item before a requirement is judged
    // against it.
    ASSERT_TRUE(Recv(322, {loopsrv::Num(own), loopsrv::Num(30), loopsrv::Num(50), loopsrv::Num(0)}));
    u32 shown = 0;
    ASSERT_EQ(ItCliGetEquippedItem(own, 0, &shown), 30u);
    // The same weapon meets 0x01 but not 0x02: having something equipped is not enough, its type
    // has to match.
    EXPECT_EQ(GmCtlSkImageEvaluateStatus(2048, Skill(600, 12, 0, 1, 0, 0, 0x01), own).weapon, 9u);
    EXPECT_EQ(GmCtlSkImageEvaluateStatus(2048, Skill(601, 12, 0, 1, 0, 0, 0x02), own).weapon, 1u);

    // On an icon: an unmet requirement is an overlay mark, so no highlight.
    const u32 icon = Icon(2048);
    // Requirements are judged for the player's own skills, so without the owner skill 601 would
    // raise no badge and the highlight would show.
    Send(icon, GM_SKIMAGE_MSG_OWNER, own);
    Send(icon, GM_SKIMAGE_MSG_SKILL, 601);
    Send(icon, GM_SKIMAGE_MSG_HIGHLIGHT, 1);
    ASSERT_NE(FrameGetChild(icon, 13), 0u);
    EXPECT_EQ(FrameGetChild(icon, 11), 0u);
    // Skill 600 is met by the weapon, so the badge child goes and the highlight asked for earlier
    // appears without a new message.
    Send(icon, GM_SKIMAGE_MSG_SKILL, 600);
    EXPECT_EQ(FrameGetChild(icon, 13), 0u);
    EXPECT_NE(FrameGetChild(icon, 11), 0u);
}

TEST_F(SkImageTest, FaultsFromTheServerDrawASoundState) {
    const u32 icon = Icon(2048);
    Send(icon, GM_SKIMAGE_MSG_SKILL, Skill(700, 8, 0, 1, 0, 0, 0, 0));
    struct Case {
        const char* what;
        u32 message;
        uintptr_t w;
        u32 child;
        bool present;
    };
    // These are the values where a share of the total fails: NaN stays NaN, -1 of 10 falls below
    // 0, and a charge of 0 of 0 divides by zero.
    const GmCtlSkTimePair nanPair{kNaN, kNaN}, negative{-1, 10};
    const GmCtlSkCharge zero{0, 0};
    const Case cases[] = {
        {"a skill past the table", GM_SKIMAGE_MSG_SKILL, 3410, 7, false},
        {"a recharge that is not a number", GM_SKIMAGE_MSG_RECHARGE, uintptr_t(&nanPair), 12, false},
        {"a negative duration", GM_SKIMAGE_MSG_DURATION, uintptr_t(&negative), 3, false},
        {"an adrenaline cost of 0", GM_SKIMAGE_MSG_ADRENALINE, uintptr_t(&zero), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(icon, c.message, c.w);
        EXPECT_EQ(FrameGetChild(icon, c.child) != 0, c.present);
    }
    GmCtlSkImageView v{};
    ASSERT_TRUE(GmCtlSkImageGetView(icon, &v));
    EXPECT_EQ(v.skill, 0u) << "past the table shows no skill";
    Run(32);
    ASSERT_TRUE(GmCtlSkImageGetView(icon, &v));
    EXPECT_EQ(v.shape, 8u);
    // An adrenaline fraction that is not a number gives an empty fill.
    SendPtr(icon, GM_SKIMAGE_MSG_ADRENALINE, GmCtlSkCharge{1, 3});
    const float nan = kNaN;
    // The number goes straight to the child, past the icon's own handling of charges, so the
    // effect has to catch NaN itself.
    Do([&] { FrameSendMessage(FrameGetChild(icon, 1), GM_SKEFFECT_MSG_FRACTION, uintptr_t(&nan), 0); });
    EXPECT_EQ(Effect(FrameGetChild(icon, 1)).fraction, 0.0f);
}

TEST_F(SkImageTest, HostileNotificationsChangeNothingAndEndNothing) {
    const u32 icon = Icon(2048);
    Send(icon, GM_SKIMAGE_MSG_OWNER, 40);
    Send(icon, GM_SKIMAGE_MSG_SKILL, Skill(800, 12, 0, 1, 0, 2, 0x01));
    const bool status = FrameGetChild(icon, 13) != 0;
    // Zeros and all ones test the extremes. The third record starts with 40, the icon's owner, so
    // a check on the agent alone would let it through.
    const u32 bad[][4] = {{0, 0, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {40, 999999, 77, 1},
                          {12345, 1, 0, 1}};
    for (u32 code : {UI_MSG_AGENT_STATE_CHANGED, UI_MSG_AGENT_MARKER, UI_MSG_TARGET_CHANGED, UI_MSG_ITEM_EQUIPPED,
                     UI_MSG_ITEM_UNEQUIPPED}) {
        SCOPED_TRACE(code);
        for (const auto& rec : bad) EXPECT_NO_THROW(Notify(code, uintptr_t(rec)));
        EXPECT_NO_THROW(Notify(code, 0));
    }
    EXPECT_EQ(FrameGetChild(icon, 13) != 0, status);
    // Without style 2048 the icon hears none of them.
    // (A registered plain icon would assert on the first one.)
    Icon(0, 100);
    for (u32 code : {UI_MSG_AGENT_STATE_CHANGED, UI_MSG_TARGET_CHANGED, UI_MSG_ITEM_EQUIPPED})
        EXPECT_NO_THROW(Notify(code, uintptr_t(bad[2])));
}

// Device setting 18: icons convert to 64 x 64 DXT1 unless bit 0x1000 is
// set with bit 0x80 clear.
u32 g_setting18 = 0;
// Creates an icon under the given setting and looks at the converter of the shared icon cache. The
// hook goes in before the icon is made, so that a cache set up with the icon sees this setting.
void ExpectConversion(SkImageTest* t, u32 setting, bool converts) {
    g_setting18 = setting;
    GmCtlSkImageSetDeviceSettingForTest([] { return g_setting18; });
    t->MakeIcon();
    GmCtlTextureCache* cache = GmCtlSkImageCacheGet();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->convert != nullptr, converts) << std::hex << setting;
    if (cache->convert) {
        EXPECT_EQ(cache->convert->format, 15u);
        EXPECT_EQ(cache->convert->width, 64u);
    }
    GmCtlSkImageSetDeviceSettingForTest(nullptr);
}
TEST_F(SkImageTest, DeviceSetting18WithBit0x1000KeepsTheIconsFormat) { ExpectConversion(this, 0x1000, false); }
// 0x1080 holds both bits, and 0x80 overrides 0x1000.
TEST_F(SkImageTest, DeviceSetting18WithBit0x80ConvertsTheIcons) { ExpectConversion(this, 0x1080, true); }
TEST_F(SkImageTest, DeviceSetting18WithoutBit0x1000ConvertsTheIcons) { ExpectConversion(this, 0, true); }

}  // namespace
}  // namespace kvtest
