// The effects windows of the running world view: the own agent's effects
// (child 74) and the effects it maintains (child 102), fed through the
// character client's effect, morale and counter stores as the server would.

#include "../GameUi.h"

#include "client/ChCliBuff.h"
#include "client/ChCliPools.h"
#include "const/ConstSkill.h"
#include "engine/controls/CtlText.h"
#include "frames/FrFrame.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "frames/FrRelation.h"
#include "text/TextApi.h"
#include "ui/hud/GmEffect.h"

namespace kvtest {
namespace {

using loopsrv::Num;
constexpr u32 kOwn = 40, kOther = 41, kOtherPlayer = 6;

// Skills of the test, by their types.
constexpr u32 kTypes[][2] = {{100, 3}, {101, 8}, {102, 0}, {103, 3}};
// Gives the first skill in kTypes with this type and an id above after, or 0 when there is none.
// Type 3 yields 100, and with after = 100 it yields 103. The search relies on ids rising within a
// type.
u32 SkillOfType(u32 type, u32 after = 0) {
    for (const auto& t : kTypes)
        if (t[1] == type && t[0] > after) return t[0];
    return 0;
}

class GmEffectTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        Do([] {
            for (const auto& t : kTypes) {
                // Starts from the real row and replaces only the type, so the remaining fields
                // keep their usual values. TearDown walks the same table, so every skill set here
                // is also reset there.
                ConstSkillRow row = *ConstSkillGet(t[0]);
                row.type = t[1];
                ConstSkillSetForTest(t[0], &row);
            }
        });
        EnterWorld(0, 1, kOwn);
        const float inf = __builtin_inff();
        // These three messages bring in a second player and its agent 41. The tests need it as a
        // caster that is valid, unlike 999, and as another agent for the window to show.
        Recv(89, {Num(kOtherPlayer), loopsrv::Text(u"Bo")});
        Recv(90, {Num(kOtherPlayer), Num(kOther), Num(0x00300001), Num(0), Num(0), Num(0), loopsrv::Text(u"Bo")});
        Recv(34, {Num(kOther), Num(kChCliPlayerBase + kOtherPlayer), Num(1), Num(0), Pt(300, 200), Num(0), Pt(1, 0),
                  Num(0), F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0),
                  Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)});
        Run(16);
        effects = Find(u"Effects");
        upkeep = Find(u"SkillUpkeep");
        ASSERT_NE(effects, 0u);
        ASSERT_NE(upkeep, 0u);
        // Drops what entering the world sent, so that a later ExpectSent looks only at what the
        // test itself caused.
        ForgetSent();
    }
    void TearDown() override {
        Do([] {
            for (const auto& t : kTypes) ConstSkillSetForTest(t[0], nullptr);
        });
        GameUi::TearDown();
    }
    u32 Icon(u32 window, u32 id) {
        u32 f = 0;
        Do([&] { f = FrameGetChild(window, id); });
        return f;
    }
    // The window's icons in sibling order.
    std::vector<u32> Order(u32 window) {
        std::vector<u32> ids;
        Do([&] {
            for (u32 c = FrameGetRelative(window, FR_REL_FIRST_SIBLING, 0); c;
                 c = FrameGetRelative(window, FR_REL_NEXT_SIBLING, c))
                ids.push_back(FrameGetChildId(c));
        });
        return ids;
    }
    // This declaration hides the inherited View() that takes no argument; a test of this class
    // that wants the world view's frame has to qualify the call.
    GmEffectIconView View(u32 icon) {
        GmEffectIconView v{};
        Do([&] { EXPECT_TRUE(GmEffectIconGetView(icon, &v)); });
        return v;
    }
    void Click(u32 icon, u32 doubleClick) {
        Do([&] {
            // The press goes straight to the icon's frame instead of through the mouse position,
            // so it works without any layout. The second field is the double-click flag.
            const FrMouseMsg m{0, doubleClick, 1, 1, 1, 1, 0};
            FrMsgSend(FrApiFrame(icon), FrMsgMouseDown, uintptr_t(&m), 0);
        });
    }
    u32 effects = 0, upkeep = 0;
};

TEST_F(GmEffectTest, TheTallySkillGivesOneTallyIconAndNoSkillIcon) {
    // The arguments are the agent that has the effect, the caster, the skill, the level and the
    // instance id. Two instances are added to show that the tally icon is shared between them.
    Do([] { BuffTargetAdd(kOwn, 0, kGmEffectTallySkill, 0, 1); });
    Do([] { BuffTargetAdd(kOwn, 0, kGmEffectTallySkill, 0, 2); });
    EXPECT_NE(Icon(effects, kGmEffectTally), 0u);
    EXPECT_EQ(Icon(effects, kGmEffectSkillBase + kGmEffectTallySkill), 0u);
    EXPECT_EQ(Order(effects), (std::vector<u32>{kGmEffectTally}));
}

TEST_F(GmEffectTest, CastersOfOneSkillShareAnIcon) {
    const u32 skill = SkillOfType(3);
    ASSERT_NE(skill, 0u);
    Do([&] {
        // The stronger instance, level 120, comes from 999, which is no agent. The tooltip still
        // takes its level, 120 - 100 = 20, but the caster has to fall back to the weaker
        // instance's kOther.
        BuffTargetAdd(kOwn, 999, skill, 120, 11);
        BuffTargetAdd(kOwn, kOther, skill, 50, 10);
    });
    const u32 icon = Icon(effects, kGmEffectSkillBase + skill);
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(View(icon).instances, 2u);
    EXPECT_EQ(View(icon).tooltipLevel, 20u) << "the highest, less 100";
    u32 caster = 0;
    Do([&] { caster = GmEffectIconCaster(icon); });
    EXPECT_EQ(caster, kOther) << "the highest-level caster that is still valid";
    Do([] { BuffTargetRemove(kOwn, 11); });
    // With instance 11 gone the highest level is 50, which is not above 100 and so is shown
    // unchanged.
    EXPECT_EQ(View(icon).tooltipLevel, 50u);
    Do([] { BuffTargetRemove(kOwn, 10); });
    EXPECT_EQ(Icon(effects, kGmEffectSkillBase + skill), 0u) << "the last instance took the icon";
}

TEST_F(GmEffectTest, RenewalsAndBlinking) {
    const u32 skill = SkillOfType(3);
    // Instance 20 lasts 10 s. A fifth of that is 2 s, so blinking starts at 10 - 2 = 8.
    Do([&] { BuffTargetAddTimed(kOwn, skill, 0, 20, 10.0f); });
    const u32 icon = Icon(effects, kGmEffectSkillBase + skill);
    ASSERT_NE(icon, 0u);
    EXPECT_FLOAT_EQ(View(icon).end, 10);
    EXPECT_FLOAT_EQ(View(icon).nextBlink, 8) << "10 s blinks from 2 s before its end";
    Run(3000);
    // About 7 s are left here, so a renewal of 5 s would end the effect earlier and is ignored.
    // The 30 s one below outlasts the remainder and starts the timer anew from 0.
    Do([] { BuffTargetExtendTimed(kOwn, 0, 20, 5.0f); });
    EXPECT_FLOAT_EQ(View(icon).end, 10) << "a shorter renewal keeps the timer";
    EXPECT_GT(View(icon).elapsed, 2.9f);
    Do([] { BuffTargetExtendTimed(kOwn, 0, 20, 30.0f); });
    EXPECT_FLOAT_EQ(View(icon).end, 30);
    EXPECT_FLOAT_EQ(View(icon).elapsed, 0);
    EXPECT_FLOAT_EQ(View(icon).nextBlink, 26) << "30 s blinks from 4 s before";
    EXPECT_FLOAT_EQ(View(icon).imageAlpha, 1);
    // The lead is a fifth of the duration, kept between 2 and 4 s: 1 gives 2, 10 gives 2, 15 gives
    // 3, and both 30 and 100 give 4.
    for (float r : {1.0f, 10.0f, 15.0f, 30.0f, 100.0f})
        EXPECT_FLOAT_EQ(GmEffectBlinkLead(r), r * 0.2f < 2 ? 2 : r * 0.2f > 4 ? 4 : r * 0.2f);
}

// At world entry the server has told no morale yet: that is no penalty, so
// neither the own window nor another agent's shows a morale icon until a
// value comes (a told 0 is the full penalty).
TEST_F(GmEffectTest, AMoraleNotYetToldShowsNoIcon) {
    EXPECT_EQ(Icon(effects, kGmEffectMorale), 0u);
    // Message 64 points the window at the given agent and fills it again from that agent's stores.
    Do([&] { FrameSendMessage(effects, 64, kOther, 0); });
    EXPECT_EQ(Icon(effects, kGmEffectMorale), 0u) << "filled for another agent";
    Do([] { MoraleSet(kOther, 0); });
    EXPECT_NE(Icon(effects, kGmEffectMorale), 0u);
}

TEST_F(GmEffectTest, MoraleIcon) {
    struct Case {
        u32 morale;
        bool icon;
        const char16_t* text;
    };
    // The text is the morale less 100, with its sign: 110 reads +10% and 85 reads -15%. The case
    // of 100 follows one that had an icon, so it also proves that the icon is taken away, and the
    // last case that it comes back.
    for (const Case& c : {Case{110, true, u"+10%"}, Case{85, true, u"-15%"}, Case{100, false, nullptr},
                          Case{0, true, u"-100%"}}) {
        Do([&] { MoraleSet(kOwn, c.morale); });
        const u32 icon = Icon(effects, kGmEffectMorale);
        EXPECT_EQ(icon != 0, c.icon) << c.morale;
        if (!icon) continue;
        Do([&] {
            TArray<char16_t> t;
            CtlTextGetText(FrameGetChild(icon, 2), &t);
            EXPECT_EQ(std::u16string(t.Ptr()), c.text) << c.morale;
        });
    }
}

TEST_F(GmEffectTest, TheBlockKeepsItsOrder) {
    const u32 a = SkillOfType(8), b = SkillOfType(3), u = SkillOfType(0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    Do([&] {
        // The effects arrive in just the reverse of the wanted order, unsorted type first and
        // morale last, so the order found below can't come from the order of arrival.
        if (u) BuffTargetAdd(kOwn, 0, u, 0, 30);
        BuffTargetAdd(kOwn, 0, b, 0, 31);
        BuffTargetAdd(kOwn, 0, a, 0, 32);
        BuffTargetAdd(kOwn, 0, kGmEffectTallySkill, 0, 33);
        MoraleSet(kOwn, 90);
    });
    std::vector<u32> want = {kGmEffectTally, kGmEffectMorale, kGmEffectSkillBase + a, kGmEffectSkillBase + b};
    if (u) want.push_back(kGmEffectSkillBase + u);
    EXPECT_EQ(Order(effects), want) << "tally, morale, type 8, type 3, unknown last";
    // Of the types 0 to 30 only the two ends have no group of their own; a new type in between
    // must get one for this to hold.
    for (u32 t = 0; t <= 30; ++t) EXPECT_EQ(GmEffectSkillGroup(t) == kGmEffectUnsorted, t == 0 || t == 30) << t;
}

// The server's counter for the agent (message 149): the icon shows it with
// text 4, a new value changes it in place, and 0 takes the icon away.
TEST_F(GmEffectTest, CounterIconFollowsTheAgentsCounter) {
    // Reads the source text of the icon's child 2, the coded form before it is turned into words.
    // It stops at the first zero or at the array's count, whichever comes first.
    auto shown = [&] {
        std::u16string text;
        Do([&] {
            TArray<char16_t> t;
            CtlTextGetSourceText(FrameGetChild(FrameGetChild(effects, kGmEffectCounter), 2), &t);
            for (u32 i = 0; i < t.Count() && t[i]; ++i) text.push_back(t[i]);
        });
        return text;
    };
    // Builds the coded form of text 4 with n as its number. Comparing the two coded forms keeps
    // the test free of the wording and language of the text itself.
    auto coded = [&](u32 n) {
        std::u16string text;
        Do([&] {
            for (const u16* c = TextFormat(4, {TextNum(1, n)}); c && *c; ++c) text.push_back(char16_t(*c));
        });
        return text;
    };
    EXPECT_EQ(Icon(effects, kGmEffectCounter), 0u);
    Recv(149, {Num(kOther), Num(5)});
    EXPECT_EQ(Icon(effects, kGmEffectCounter), 0u) << "another agent's counter";
    Recv(149, {Num(kOwn), Num(3)});
    const u32 icon = Icon(effects, kGmEffectCounter);
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(shown(), coded(3));
    Recv(149, {Num(kOwn), Num(12)});
    // The same frame id as before shows that the icon was updated and not made again.
    EXPECT_EQ(Icon(effects, kGmEffectCounter), icon);
    EXPECT_EQ(shown(), coded(12));
    Recv(149, {Num(kOwn), Num(0)});
    EXPECT_EQ(Icon(effects, kGmEffectCounter), 0u);
}

// The block grows away from the corner of the screen the window stands in:
// in the lower-right quarter from its bottom-right corner (leftwards), in
// the upper-left quarter from its top-left corner (rightwards). Laid out
// over a window of 1024 x 768, so the toolkit tells the window where it is.
class GmEffectPlacedTest : public GmEffectTest {
protected:
    // Set in the constructor because that runs before SetUp, where the base class builds its
    // world.
    GmEffectPlacedTest() { layOut = true; }
};

TEST_F(GmEffectPlacedTest, TheBlockFillsFromTheCornerItIsPlacedIn) {
    ShowWindow(1024, 768);
    const u32 a = SkillOfType(8), b = SkillOfType(3);
    Do([&] {
        BuffTargetAdd(kOwn, 0, a, 0, 40);
        BuffTargetAdd(kOwn, 0, b, 0, 41);
    });
    struct Case {
        const char* where;
        FrPointF at;  // lower-left corner, y up
        bool right, bottom;
    };
    // The window's middle is at (512, 384). A 200 x 40 block at (700, 100) has its centre at (800,
    // 120), right of and below it; one at (10, 600) has it at (110, 620), left and above.
    const Case cases[] = {{"lower right", {700, 100}, true, true}, {"upper left", {10, 600}, false, false}};
    for (const Case& c : cases) {
        Do([&] { FrameSetRect(effects, c.at, {200, 40}); });
        // The new rectangle takes effect in a layout pass, so time has to go by before the icons
        // are measured.
        Run(32);
        Do([&] {
            const FrRectF first = FrRectGetAnchorRect(FrFrameFromId(FrameGetChild(effects, kGmEffectSkillBase + a)));
            const FrRectF second = FrRectGetAnchorRect(FrFrameFromId(FrameGetChild(effects, kGmEffectSkillBase + b)));
            EXPECT_FLOAT_EQ(first.x1 - first.x0, 40) << c.where;
            // The rectangles are relative to the effects window, 200 wide and 40 high with y
            // upwards. In the lower right the first icon spans x 160 to 200 and the second 120 to
            // 160; in the upper left they span 0 to 40 and 40 to 80.
            EXPECT_FLOAT_EQ(c.right ? first.x1 : first.x0, c.right ? 200 : 0) << c.where;
            EXPECT_FLOAT_EQ(c.bottom ? first.y0 : first.y1, c.bottom ? 0 : 40) << c.where;
            EXPECT_FLOAT_EQ(second.x0, first.x0 + (c.right ? -40 : 40)) << c.where << ": the next one beside it";
            EXPECT_FLOAT_EQ(second.y0, first.y0) << c.where;
        });
    }
}

TEST_F(GmEffectTest, MaintainedEffectsEndOnADoubleClick) {
    const u32 skill = SkillOfType(3);
    // Here the own character is the source and kOther has the effect. Upkeep icons are numbered by
    // instance, 7, and not by skill, so one skill kept on two targets would get two icons.
    Do([&] { BuffSourceAdd(kOther, kOwn, skill, 0, 7); });
    const u32 icon = Icon(upkeep, kGmEffectUpkeepBase + 7);
    ASSERT_NE(icon, 0u);
    Click(icon, 1);
    // The message names the instance to end. The icon's removal is checked only after the store
    // drops the instance.
    ExpectSent(48, {7});
    Do([] { BuffSourceRemove(kOwn, 7); });
    EXPECT_EQ(Icon(upkeep, kGmEffectUpkeepBase + 7), 0u);
}

// Values from the server that can't be shown get no icon and change nothing.
TEST_F(GmEffectTest, UnusableEffectsGetNoIcon) {
    Do([] {
        // In turn: skill 0, the first id past the skill table, an id so large that adding an icon
        // base could wrap round, an effect on agent 0, and an instance number too large for an
        // icon.
        BuffTargetAdd(kOwn, 0, 0, 0, 40);
        BuffTargetAdd(kOwn, 0, kConstSkillCount, 0, 41);
        BuffTargetAdd(kOwn, 0, 0xFFFFFFF0, 0, 42);
        BuffSourceAdd(0, kOwn, 5, 0, 43);
        BuffSourceAdd(kOther, kOwn, 5, 0, 0x1000000);
    });
    EXPECT_TRUE(Order(effects).empty());
    EXPECT_TRUE(Order(upkeep).empty());
}

// A new agent's fill hands every instance to the icon it made.
TEST_F(GmEffectTest, FillingForANewAgentGivesEveryInstance) {
    const u32 skill = SkillOfType(3);
    Do([&] {
        // Both instances are stored while the window still shows the own agent, so the icon can
        // learn of them only from the fill that message 64 starts.
        BuffTargetAdd(kOther, kOwn, skill, 1, 50);
        BuffTargetAdd(kOther, kOwn, skill, 2, 51);
        FrameSendMessage(effects, 64, kOther, 0);
    });
    const u32 icon = Icon(effects, kGmEffectSkillBase + skill);
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(View(icon).instances, 2u);
    // An icon made during the broadcast takes its first instance once.
    const u32 other = SkillOfType(3, skill);
    // The window now shows kOther, and skill 103 has no icon there yet, so this one add both makes
    // the icon and delivers its instance. Counting it in both steps would give 2.
    Do([&] { BuffTargetAdd(kOther, kOwn, other, 1, 52); });
    EXPECT_EQ(View(Icon(effects, kGmEffectSkillBase + other)).instances, 1u);
}

}  // namespace
}  // namespace kvtest
