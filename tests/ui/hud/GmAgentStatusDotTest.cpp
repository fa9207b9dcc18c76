// Status dots of the own agent in the running world: which icons the state
// bits and the marker kind show, what a notification may change, and the
// row's measure and placement.

#include "../GameUi.h"

#include "avatars/AvChar.h"
#include "frames/FrLayoutPass.h"
#include "frames/FrMsg.h"
#include "frames/FrRect.h"
#include "ui/hud/GmAgentStatusDot.h"

namespace kvtest {
namespace {

constexpr u32 kOwn = 40;
constexpr u32 kMarkerMsg = 0x1000000A;

class GmAgentStatusDotTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        EnterWorld(0, 0, kOwn);
        // The dot starts without an agent: none is passed at creation, and message 64 names it
        // later. That lets a test see what the dot does before it has one.
        Do([&] { dot = FrameCreate(View(), 0x100, 600, GmAgentStatusDotProc, 0, nullptr); });
    }
    // Which of children 0..4 are shown, as bits.
    u32 Shown() {
        u32 bits = 0;
        Do([&] {
            for (u32 i = 0; i <= 4; ++i)
                if (FrameIsVisible(FrameGetChild(dot, i))) bits |= 1u << i;
        });
        return bits;
    }
    // flags holds the new values, and mask the bits that the change covers.
    void State(u32 flags, u32 mask) {
        const u32 r[3] = {kOwn, flags, mask};
        Notify(UI_MSG_AGENT_STATE_CHANGED, uintptr_t(r));
    }
    void Marker(u32 agent, u32 kind) {
        const u32 r[2] = {agent, kind};
        Notify(kMarkerMsg, uintptr_t(r));
    }
    FrSizeF Measure(float w, float h) {
        FrSizeF s{};
        Do([&] { s = FrameMeasure(dot, {w, h}); });
        return s;
    }
    u32 dot = 0;
};

TEST_F(GmAgentStatusDotTest, NotificationsShowTheIcons) {
    EXPECT_EQ(Shown(), 0u);
    EXPECT_FLOAT_EQ(Measure(100, 16).w, 0) << "no agent";
    State(0x8882, 0x8882);
    EXPECT_EQ(Shown(), 0u) << "not this dot's agent yet";
    Do([&] {
        AvCharView(kOwn)->data.state = 0x80;
        FrameSendMessage(dot, 64, kOwn, 0);
    });
    EXPECT_EQ(Shown(), 0b00010u) << "the view's flags on the agent's arrival";
    // The mask covers 0x800, 0x80 and 0x2, and the flags leave out 0x80, so child 1 goes and
    // children 2 and 3 come.
    State(0x0802, 0x0882);
    EXPECT_EQ(Shown(), 0b01100u);
    State(0x8000, 0x10);
    EXPECT_EQ(Shown(), 0b01100u) << "a change of 0x10 alone leaves the icons";
    struct Case {
        u32 agent, kind, shown;
    };
    // The cases run in order on one dot, each from the icons the last one left. Kinds 2 and 3 for
    // its own agent put child 0 there and kind 0 removes it; a marker for another agent takes it
    // off as well.
    for (const Case& c : {Case{kOwn, 2, 0b01101}, Case{kOwn, 0, 0b01100}, Case{kOwn, 3, 0b01101},
                          Case{kOwn + 1, 1, 0b01100}, Case{kOwn, 4, 0b01100}}) {
        Marker(c.agent, c.kind);
        EXPECT_EQ(Shown(), c.shown) << c.agent << " " << c.kind;
    }
}

TEST_F(GmAgentStatusDotTest, FiveIconsFillARowFromTheRight) {
    Do([&] { FrameSendMessage(dot, 64, kOwn, 0); });
    State(0x8882, 0x8882);
    Marker(kOwn, 1);
    EXPECT_EQ(Shown(), 0b11111u);
    // Five icons as wide as the row is high: 5 x 12 = 60. At a height of 40 the width stops at 5 x
    // 16 = 80.
    const FrSizeF s = Measure(100, 12);
    EXPECT_FLOAT_EQ(s.w, 60);
    EXPECT_FLOAT_EQ(s.h, 12);
    EXPECT_FLOAT_EQ(Measure(100, 40).w, 80) << "at most 16 each";
    Do([&] { FrameSetRect(dot, {0, 0}, {100, 12}); });
    Run(16);
    Do([&] {
        for (u32 i = 0; i <= 4; ++i) {
            // Icon 0 ends at the right edge, 100, and icon 4 at 100 - 48 = 52, so the first 40
            // units of the row stay empty.
            const FrRectF r = FrRectGetAnchorRect(FrFrameFromId(FrameGetChild(dot, i)));
            EXPECT_FLOAT_EQ(r.x1 - r.x0, 12) << i;
            EXPECT_FLOAT_EQ(r.x1, 100 - 12.0f * float(i)) << i;
        }
    });
}

}  // namespace
}  // namespace kvtest
