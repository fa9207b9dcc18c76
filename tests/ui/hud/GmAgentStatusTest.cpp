// The agent status control: the world view's own energy and health bars
// with their numbers and pips, a bar set from server values, the hover
// highlight by instance type, and the mouse while shown as absent.

#include "../GameUi.h"

#include <cmath>

#include "avatars/AvChar.h"
#include "avatars/AvSelect.h"
#include "frames/FrFrame.h"
#include "frames/FrMouse.h"
#include "frames/FrMsg.h"
#include "ui/UiRoot.h"
#include "ui/hud/GmAgentStatus.h"
#include "ui/world/GmViewInput.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;

TEST(GmAgentStatusBarTest, ValuesFromPoolRecords) {
    const float nan = std::nanf("");
    struct Case {
        float f;
        u32 m;
        float r, F;
        u32 flags, numbers;
        float divisor;
        u32 minimum;
        float cap;
        GmStatusBar want;
    };
    // Fill and limit are on a scale of 2048, so one half is 1024. Pips are the rate times the
    // maximum over the divisor: 0.0165 x 40 / 0.33 = 2. With the cap of 0.8 the limit is 1638 and
    // the fill 0.5 x 0.8 x 2048 = 819, while the number stays 50, half of 100. A number of -1 goes
    // with numbers 0. Rates too large for an int end at its limits, and a rate that is not a
    // number gives 0 pips.
    const Case cases[] = {
        // The own energy bar: maximum 40 at one half, 2 pips of regeneration.
        {0.5f, 40, 0.0165f, 1, 0, 1, 0.33f, 0, 0, {1024, 2048, 2, 20}},
        {0.5f, 40, -0.0165f, 1, 0, 1, 0.33f, 0, 0, {1024, 2048, -2, 20}},
        {0.5f, 40, 0, 1, 0, 1, 0.33f, 0, 0, {1024, 2048, 0, 20}},
        // Dead: 0 even with a minimum number of 1.
        {0, 100, 0, 1, 0x10, 1, 2, 1, 0, {0, 2048, 0, 0}},
        {0, 100, 0, 1, 0, 1, 2, 1, 0, {0, 2048, 0, 1}},
        // Capped at 80 percent.
        {0.5f, 100, 0, 1, 0x20, 1, 2, 1, 0.8f, {819, 1638, 0, 50}},
        // The fill never passes the part that can be filled.
        {0.9f, 100, 0, 0.5f, 0, 0, 2, 1, 0, {1024, 1024, 0, -1}},
        // Server values out of range or not numbers.
        {nan, 100, nan, nan, 0, 1, 2, 1, 0, {0, 0, 0, 1}},
        {7, 100, 1e30f, 3, 0, 1, 2, 1, 0, {2048, 2048, 2147483647, 100}},
        {-2, 100, -1e30f, -1, 0, 1, 2, 1, 0, {0, 0, -2147483647 - 1, 1}},
    };
    for (const Case& c : cases) {
        const GmStatusBar v = GmAgentStatusBarValues(c.f, c.m, c.r, c.F, c.flags, c.numbers, c.divisor, c.minimum, c.cap);
        EXPECT_EQ(v.fill, c.want.fill) << c.f << " " << c.m;
        EXPECT_EQ(v.limit, c.want.limit) << c.f << " " << c.m;
        EXPECT_EQ(v.pips, c.want.pips) << c.r;
        EXPECT_EQ(v.number, c.want.number) << c.f << " " << c.m;
        EXPECT_GE(v.limit, v.fill);
    }
}

class GmAgentStatusTest : public GameUi {
protected:
    void Enter(u32 instanceType) {
        EnterWorld(0, instanceType, kOwn);
        ASSERT_NE(View(), 0u);
    }
    u32 Flags(u32 f) {
        u32 out = 0;
        Do([&] { out = GmAgentStatusGetFlags(f); });
        return out;
    }
    // Sends the notification of a hover change without setting the hover itself, so the control
    // has to act on the agent in the record alone.
    void Hover(u32 agent) {
        AvTargetChanged t{0, 0, 0, 0, agent, 1};
        Notify(UI_MSG_TARGET_CHANGED, uintptr_t(&t));
    }
    u32 Control(u32 style, u32 agent) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(View(), style, 700, GmAgentStatusProc, 0, nullptr);
            // The control gets no creation data; message 64 gives it its agent, in the same Do, so
            // that no test sees it without one.
            FrameSendMessage(f, 64, agent, 0);
        });
        return f;
    }
};

TEST_F(GmAgentStatusTest, TheWorldViewsOwnBarsFollowTheOwnAgent) {
    Enter(0);
    const u32 energy = Find(u"StatEnergy"), health = Find(u"StatHealth");
    ASSERT_NE(energy, 0u);
    ASSERT_NE(health, 0u);
    Do([&] {
        // FrameGetChild gives 0 for a part that does not exist, so these checks tell which parts
        // were made, not which are visible.
        EXPECT_NE(FrameGetChild(energy, kGmStatusEnergy), 0u);
        EXPECT_EQ(FrameGetChild(energy, kGmStatusHealth), 0u);
        EXPECT_NE(FrameGetChild(health, kGmStatusHealth), 0u);
        EXPECT_EQ(FrameGetChild(health, kGmStatusLabel), 0u) << "numbers, no label";
        EXPECT_EQ(FrameGetChild(health, kGmStatusDots), 0u);
    });
}

TEST_F(GmAgentStatusTest, HoverInAnOutpostKeepsTheHighlight) {
    struct Case {
        u32 instance;
        bool keeps;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        Enter(c.instance);
        const u32 s = Control(0x2000 | GM_STATUS_HEALTH, kOwn);
        Hover(kOwn);
        EXPECT_NE(Flags(s) & GM_STATUS_HOVERED, 0u) << c.instance;
        // The hover moves on to agent 47, which this test never brings into the world. In instance
        // type 0 the highlight stays on the control; in type 1 it goes.
        Hover(kOwn + 7);
        EXPECT_EQ((Flags(s) & GM_STATUS_HOVERED) != 0, c.keeps) << c.instance;
        Do([&] { FrameDestroy(s); });
        // The fixture is taken down and set up by hand so that the next case enters a fresh world.
        // Ending on SetUp leaves a live fixture for the TearDown that the test framework calls
        // itself.
        TearDown();
        SetUp();
    }
}

TEST_F(GmAgentStatusTest, AbsentTakesTheMouseOnlyInAnOutpost) {
    for (u32 instance : {0u, 1u}) {
        Enter(instance);
        const u32 s = Control(GM_STATUS_HEALTH, kOwn);
        u32 mouse = 0;
        Do([&] {
            // Message 65 puts the control into its absent state. The mouse flags are read in the
            // same Do, so they have to change while the message is handled: set in instance type
            // 0, and 0 in type 1.
            FrameSendMessage(s, 65, 0, 0);
            mouse = FrApiFrame(s)->mouse.flags;
        });
        EXPECT_NE(Flags(s) & GM_STATUS_ABSENT, 0u);
        EXPECT_EQ(mouse != 0, instance == 0) << instance;
        TearDown();
        SetUp();
    }
}

TEST_F(GmAgentStatusTest, AClickSelectsTheAgent) {
    Enter(1);
    const u32 s = Control(GM_STATUS_HEALTH, kOwn);
    // The frame procedure below is a lambda without captures, so it can reach the record only
    // through static storage. That outlives the test, hence the clear.
    static std::vector<u32> s_selected;
    s_selected.clear();
    Do([&] {
        FrameCreate(UiRootGet(), 0, 91,
                    [](const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
                        // The listener registers while it is being attached, so it is ready before
                        // the first mouse message is sent.
                        if (info->code == FrMsgAttach) FrameRegisterNotify(info->frameId, UI_MSG_SELECT_AGENT);
                        if (info->code == UI_MSG_SELECT_AGENT) {
                            const auto* r = reinterpret_cast<const u32*>(w);
                            s_selected = {r[0], r[1]};
                            return 0;
                        }
                        return FrameDefProc(info, w, l);
                    },
                    0, nullptr);
        // The two messages differ in their second field alone. With 0 there the control asks for a
        // selection with code 6, with 1 for one with code 3, both for its own agent. The result is
        // checked right after each send, so the request has to reach the listener before FrMsgSend
        // returns.
        const FrMouseMsg plain{0, 0, 1, 1, 1, 1, 0}, twice{0, 1, 1, 1, 1, 1, 0};
        FrMsgSend(FrApiFrame(s), FrMsgMouseDown, uintptr_t(&plain), 0);
        EXPECT_EQ(s_selected, (std::vector<u32>{6, kOwn}));
        FrMsgSend(FrApiFrame(s), FrMsgMouseDown, uintptr_t(&twice), 0);
        EXPECT_EQ(s_selected, (std::vector<u32>{3, kOwn}));
    });
}

}  // namespace
}  // namespace kvtest
