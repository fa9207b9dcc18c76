// The skill monitor on the running client: one window per agent seen using
// a skill, transparent unless its agent is hovered; warm-up and used bars
// with their ids, a warm-up closed by a later event, the wrap of the used
// ids, the call-out of a pressed bar, and the payloads it ignores.

#include "../GameUi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "avatars/AvApi.h"
#include "avatars/AvManager.h"
#include "avatars/AvSelect.h"
#include "client/CliUiMsg.h"
#include "frames/FrContent.h"
#include "frames/FrMouse.h"
#include "net/LogCapture.h"
#include "ui/game/windows/GmHelpGuide.h"
#include "ui/hud/GmSkMonitor.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40, kA = 50, kB = 51, kSkill = 12, kKey = 0x41;

class GmSkMonitorTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(12, 1, kOwn);
        monitor = Find(u"SkillMonitor");
        ASSERT_NE(monitor, 0u);
        ForgetSent();
    }
    void Warmup(u32 agent, u32 skill, float seconds) {
        u32 r[4] = {agent, skill, 0, 0};
        std::memcpy(&r[2], &seconds, 4);
        Notify(UI_MSG_SKILL_WARMUP, uintptr_t(r));
    }
    void Event(u32 code, u32 agent, u32 skill) {
        const u32 r[2] = {agent, skill};
        Notify(code, uintptr_t(r));
    }
    void Hover(u32 agent) {
        const AvTargetChanged t{agent, 1, 0, 0, agent, 1};
        Notify(UI_MSG_TARGET_CHANGED, uintptr_t(&t));
    }
    u32 Window(u32 agent) { return FrameGetChild(monitor, kGmSkMonitorAgentBase + agent); }
    float Alpha(u32 f) {
        float a = -1;
        Do([&] { a = FrameGetAlpha(f); });
        return a;
    }
    std::pair<u32, u32> Ids(u32 window) {
        u32 warmup = 0, used = 0;
        Do([&] { GmSkMonitorAgentIds(window, &warmup, &used); });
        return {warmup, used};
    }
    u32 monitor = 0;
};

TEST_F(GmSkMonitorTest, OnlyTheHoveredAgentsWindowShows) {
    Hover(kB);
    Warmup(kA, kSkill, 2);
    const u32 a = Window(kA);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(Alpha(a), 0.0f) << "another agent is hovered";
    EXPECT_NE(FrameGetChild(a, kGmSkMonitorWarmupFirst), 0u) << "the event that made it";
    Hover(kA);
    Run(150);
    EXPECT_FLOAT_EQ(Alpha(a), 1.0f);
    EXPECT_NE(FrameGetChild(a, kGmSkMonitorWarmupFirst), 0u) << "still running";
    Hover(0);
    Run(150);
    EXPECT_FLOAT_EQ(Alpha(a), 0.0f);
    Warmup(kB, kSkill, 2);
    EXPECT_EQ(Alpha(Window(kB)), 0.0f) << "nothing hovered: every window transparent";
    // The agent's view goes: so does its window.
    Notify(UI_MSG_AGENT_VIEW_REMOVED, kA);
    EXPECT_EQ(Window(kA), 0u);
}

TEST_F(GmSkMonitorTest, WarmupsTakeTheirIdsAndAnEndedBarIsNotClosedAgain) {
    Warmup(kA, kSkill, 1);
    const u32 a = Window(kA);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(Ids(a).first, kGmSkMonitorWarmupFirst);
    // A second warm-up before the first ends moves on.
    Warmup(kA, kSkill + 1, 1);
    EXPECT_EQ(Ids(a).first, kGmSkMonitorWarmupFirst + 1);
    EXPECT_NE(FrameGetChild(a, kGmSkMonitorWarmupFirst), 0u) << "left to its timer";
    EXPECT_NE(FrameGetChild(a, kGmSkMonitorWarmupFirst + 1), 0u);
    Event(UI_MSG_SKILL_EXECUTED, kA, kSkill + 1);
    EXPECT_EQ(Ids(a).first, kGmSkMonitorWarmupFirst + 2);
    // Both timers (1 + 5 s) and the fade end the bars; executed then does
    // nothing and the next warm-up takes the same id.
    Run(7200);
    EXPECT_EQ(FrameGetChild(a, kGmSkMonitorWarmupFirst + 1), 0u);
    Event(UI_MSG_SKILL_EXECUTED, kA, kSkill);
    EXPECT_EQ(Ids(a).first, kGmSkMonitorWarmupFirst + 2);
    Warmup(kA, kSkill, 1);
    EXPECT_NE(FrameGetChild(a, kGmSkMonitorWarmupFirst + 2), 0u);
}

TEST_F(GmSkMonitorTest, UsedBarIdsWrapWithinTheirRange) {
    Event(UI_MSG_AGENT_EVENT_48, kA, kSkill);
    const u32 a = Window(kA);
    ASSERT_NE(a, 0u);
    EXPECT_NE(FrameGetChild(a, kGmSkMonitorUsedFirst), 0u);
    Do([&] { GmSkMonitorAgentSetUsedIdForTest(a, kGmSkMonitorUsedLast); });
    Event(UI_MSG_AGENT_EVENT_48, kA, kSkill);
    EXPECT_NE(FrameGetChild(a, kGmSkMonitorUsedLast), 0u);
    EXPECT_EQ(Ids(a).second, kGmSkMonitorUsedFirst);
}

// Agent ids past the range, skill 0, and a warm-up time that cannot run.
TEST_F(GmSkMonitorTest, PayloadsItCannotUseChangeNothing) {
    {
        LogCapture log;
        Warmup(0x1000000, kSkill, 1);
        Event(UI_MSG_AGENT_EVENT_48, 0xFFFFFFFF, kSkill);
        const AvTargetChanged far{0, 0, 0, 0, 0x1000000, 1};
        Notify(UI_MSG_TARGET_CHANGED, uintptr_t(&far));
        EXPECT_EQ(log.Count("GmSkMonitor"), 3u);
    }
    Warmup(kA, 0, 1);
    Event(UI_MSG_AGENT_EVENT_48, kA, 0);
    EXPECT_EQ(Window(kA), 0u) << "skill 0 makes no window";
    Event(UI_MSG_AGENT_EVENT_48, kA, kSkill);
    const u32 a = Window(kA);
    ASSERT_NE(a, 0u);
    for (u32 code : {UI_MSG_SKILL_EXECUTED, UI_MSG_SKILL_INTERRUPTED, UI_MSG_SKILL_WARMUP, UI_MSG_AGENT_EVENT_48}) {
        Notify(code, 0);
        Event(code, kA, 0);
    }
    EXPECT_EQ(Ids(a), (std::pair<u32, u32>{kGmSkMonitorWarmupFirst, kGmSkMonitorUsedFirst + 1}));
    for (float bad : {std::nanf(""), -1.0f, __builtin_inff()}) {
        Warmup(kA, kSkill, bad);
        const u32 bar = FrameGetChild(a, Ids(a).first);
        ASSERT_NE(bar, 0u) << bad;
    }
    Run(6200);
    EXPECT_EQ(FrameGetChild(a, Ids(a).first), 0u) << "a warm-up without a time ends as a used one";
    Notify(UI_MSG_AGENT_VIEW_REMOVED, 0);
    Notify(UI_MSG_AGENT_VIEW_REMOVED, 0xFFFFFFFF);
    EXPECT_NE(Window(kA), 0u);
}

TEST_F(GmSkMonitorTest, APressedBarIsCalledOutOnlyWithTheKeyHeld) {
    Bind(148, kKey);
    Event(UI_MSG_AGENT_EVENT_48, kA, kSkill);
    const u32 a = Window(kA);
    ASSERT_NE(a, 0u);
    const u32 bar = FrameGetChild(a, kGmSkMonitorUsedFirst);
    ASSERT_NE(bar, 0u);
    auto press = [&](u32 button) {
        Do([&] {
            const FrMouseMsg m{button, 0, 1, 1, 1, 1u << button, 0};
            FrameNotifyParent(bar, 7, uintptr_t(&m), 0);
        });
    };
    press(0);
    EXPECT_FALSE(WasSent(43)) << "no key held";
    KeyDown(kKey);
    Run(16);
    press(1);
    EXPECT_FALSE(WasSent(43)) << "not the left button";
    press(0);
    ExpectSent(43, {kA, kSkill});
    KeyUp(kKey);
    Run(16);
}

}  // namespace
}  // namespace kvtest

// What the player sees of the skill monitor over a hovered agent, placed
// where the content's form puts it: a warm-up bar a quarter run and a bar of
// a skill just used beside it. The art is flat-coloured sheets and the
// harness has no string file, so the picture holds shapes and layout. To
// make the golden again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='GmSkMonitorGolden.*'
#include "../game/inventory/InvFixture.h"
#include "const/ConstSkill.h"

namespace kvtest {
namespace {

// The skills' icons: files no other test writes, as a texture stays known by
// its name for the rest of the process.
constexpr u32 kMonitorIconFirst = 632000;

class GmSkMonitorGolden : public GmSkMonitorTest {
protected:
    GmSkMonitorGolden() {
        layOut = true;
        // The own skill bar where the content puts it too, not over the whole view.
        moreForms = u"SkillMonitor=4,32,240,150,LT\r\nSkillBar=312,670,400,52,B\r\n";
    }
    void SetUp() override {
        GmSkMonitorTest::SetUp();
        if (HasFatalFailure()) return;
        // The skill images' shapes and default icon, and one icon per skill.
        InvWriteSheet(265556, 256, 256, 56, 56);
        InvWriteSheet(265559, 64, 64, 64, 64);
        for (u32 id : {kSkill, kSkill + 1}) {
            ConstSkillRow row = *ConstSkillGet(id);
            row.icon = kMonitorIconFirst + id;
            ConstSkillSetForTest(id, &row);
            InvWriteSheet(row.icon, 64, 64, 64, 64);
        }
    }
    void TearDown() override {
        for (u32 id : {kSkill, kSkill + 1}) ConstSkillSetForTest(id, nullptr);
        GmSkMonitorTest::TearDown();
    }
};

TEST_F(GmSkMonitorGolden, ARunningWarmupAndAUsedSkill) {
    Hover(kA);
    Event(UI_MSG_AGENT_EVENT_48, kA, kSkill + 1);
    Warmup(kA, kSkill, 4);
    Run(1000);
    ASSERT_NE(Window(kA), 0u);
    EXPECT_FLOAT_EQ(Alpha(Window(kA)), 1.0f);
    Golden("skill-monitor", 8, 400);
}

// A skill the hovered agent warms up or uses reaches the help guide's recent
// skills, newest first; another agent's skills and a skill id past the table
// do not.
TEST_F(GmSkMonitorTest, ASkillSeenOnTheHoveredAgentReachesTheHelpGuide) {
    OtherArrives(6, kA, u"Bron", 100, 100);
    OtherArrives(7, kB, u"Cato", 120, 100);
    Do([&] {
        if (!AvViewsShown()) AvShowAll();
        AvSetHover(kA);
    });
    Hover(kA);
    Run(16);
    Do([&] { ASSERT_EQ(AvGetHoverOrSelected(), kA); });
    LogCapture log;
    Warmup(kA, kSkill, 2);
    Event(UI_MSG_AGENT_EVENT_48, kA, kSkill + 1);
    Event(UI_MSG_AGENT_EVENT_48, kB, kSkill + 2);
    Event(UI_MSG_AGENT_EVENT_48, kA, 3410);
    Run(16);
    std::vector<u32> after;
    Do([&] { after = GmHelpGuideRecentSkills(); });
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], kSkill + 1);
    EXPECT_EQ(after[1], kSkill);
    EXPECT_EQ(std::count(after.begin(), after.end(), kSkill + 2), 0) << "not the hovered agent's";
    EXPECT_EQ(std::count(after.begin(), after.end(), 3410u), 0);
    EXPECT_EQ(log.Count("GmHelpGuide: skill 3410 not noted"), 1u);
}

}  // namespace
}  // namespace kvtest
