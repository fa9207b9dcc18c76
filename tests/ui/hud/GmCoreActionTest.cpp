// Core actions on agents of the running world: which entries an agent's
// menu offers and in what order, its default, what performing sends, the
// call flag of the held call-out key, and the control's drop menu.

#include "../GameUi.h"

#include "avatars/AvApi.h"
#include "avatars/AvChar.h"
#include "avatars/AvModules.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/hud/GmCoreAction.h"

namespace kvtest {
namespace {

using loopsrv::Num;

constexpr u32 kOwn = 40, kOther = 41, kOtherPlayer = 6;

class GmCoreActionTest : public GameUi {
protected:
    GmCoreActionTest() { layOut = true; }
    void SetUp() override {
        GameUi::SetUp();
        Do([] { GmCoreActionResetForTest(); });
        EnterWorld(0, 0, kOwn);
        const float inf = __builtin_inff();
        Recv(89, {Num(kOtherPlayer), loopsrv::Text(u"Bo")});
        Recv(90, {Num(kOtherPlayer), Num(kOther), Num(0x00300001), Num(0), Num(0), Num(0), loopsrv::Text(u"Bo")});
        Recv(34, {Num(kOther), Num(kChCliPlayerBase + kOtherPlayer), Num(1), Num(0), Pt(300, 200), Num(0), Pt(1, 0),
                  Num(0), F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0),
                  Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)});
        Recv(36, {Num(kOther), Num(3)});
        Run(16);
        ASSERT_NE(AvIsAgentValid(kOther), 0);
        ForgetSent();
    }
    void Allegiance(u32 a) {
        Do([&] {
            if (CCharView* v = AvCharView(kOther)) v->allegiance = u8(a);
        });
    }
    void Dead(u32 agent, bool dead) {
        Do([&] {
            if (CCharView* v = AvCharView(agent)) v->data.state = dead ? 0x10 : 0;
        });
    }
    std::vector<u32> Menu(u32 agent) {
        std::vector<u32> m;
        Do([&] { m = GmCoreActionMenu(agent); });
        return m;
    }
    u32 Default(u32 agent) {
        u32 d = 0;
        Do([&] { d = GmCoreActionDefault(agent); });
        return d;
    }
    void Perform(u32 kind, u32 agent, u32 click) {
        Do([&] { GmCoreActionPerform(kind, agent, click); });
    }
};

TEST_F(GmCoreActionTest, MenusByAllegianceAndState) {
    struct Case {
        u32 allegiance;
        bool otherDead, ownDead;
        u32 agent;
        std::vector<u32> menu;
        u32 defaultKind;
    };
    // Another player's character offers trade (28) unless it is hostile.
    const Case cases[] = {
        {1, false, false, kOwn, {3}, 6},
        {1, false, false, kOther, {25, 28, 3}, 1},
        {3, false, false, kOther, {25, 3}, 1},
        {6, false, false, kOther, {26, 25, 28, 3}, 2},
        {0, false, false, kOther, {25, 28, 3}, 6},
        {3, true, false, kOther, {25, 3}, 1},
        {1, true, false, kOther, {25, 28, 3}, 1},
        {6, false, true, kOther, {3}, 2},
    };
    for (const Case& c : cases) {
        Allegiance(c.allegiance);
        Dead(kOther, c.otherDead);
        Dead(kOwn, c.ownDead);
        EXPECT_EQ(Menu(c.agent), c.menu) << c.allegiance << c.otherDead << c.ownDead << c.agent;
        if (c.agent == kOther) {
            EXPECT_EQ(Default(c.agent), c.defaultKind) << c.allegiance;
        }
    }
    EXPECT_TRUE(Menu(999).empty()) << "no agent, no entries";
    EXPECT_EQ(Default(999), 6u);
}

// A main-hand item whose info carries 0x2000000 lets the own character act
// on a friendly character with kind 0, which then leads its menu as the
// default; without the item, or with the item's flag gone, kind 1 leads.
TEST_F(GmCoreActionTest, AFlaggedMainHandItemOffersKindZeroFirst) {
    constexpr u32 kEquip = 50, kItem = 7;
    ASSERT_TRUE(Recv(328, {Num(kOwn), Num(0)}));
    ASSERT_TRUE(Recv(323, {Num(kOwn), Num(2), Num(6), Num(kEquip), Num(9), Num(0)}));
    Allegiance(3);
    EXPECT_EQ(Menu(kOther), (std::vector<u32>{25, 3})) << "nothing in the hand";
    auto item = [&](u32 flags) {
        return Recv(355, {Num(kItem), Num(77), Num(2), Num(0), Num(0), Num(0), Num(0), Num(flags), Num(0)});
    };
    ASSERT_TRUE(item(0x2000000));
    ASSERT_TRUE(Recv(322, {Num(kOwn), Num(kItem), Num(kEquip), Num(0)}));
    struct Case {
        u32 flags;
        std::vector<u32> menu;
        u32 defaultKind;
    };
    for (const Case& c : {Case{0x2000000, {24, 25, 3}, 0}, Case{0, {25, 3}, 1}}) {
        ASSERT_TRUE(item(c.flags));
        EXPECT_EQ(Menu(kOther), c.menu) << c.flags;
        EXPECT_EQ(Default(kOther), c.defaultKind) << c.flags;
    }
}

TEST_F(GmCoreActionTest, PerformingSendsByKind) {
    Allegiance(1);
    Perform(2, kOther, 0);
    ExpectSent(64, {kOther, 0});
    Perform(3, kOther, 0);
    ExpectSent(70, {kOther, 0});
    Perform(5, kOther, 0);
    ExpectSent(88, {kOther, 0});
    Perform(1, kOther, 0);
    ExpectSent(58, {kOther});
    // A dead character is walked to; nothing is sent about it.
    Dead(kOther, true);
    Perform(1, kOther, 0);
    EXPECT_TRUE(AllSent(58).empty()) << "walked to, not talked to";
    ForgetSent();
    // Kinds past 5 and agents without a view do nothing.
    Perform(9, kOther, 0);
    Perform(2, 999, 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(GmCoreActionTest, TheHeldCallKeySetsTheCallFlagOutsideClicks) {
    Allegiance(1);
    Bind(148, 'N');
    KeyDown('N');
    Run(16);
    Perform(2, kOther, 0);
    ExpectSent(64, {kOther, 1});
    Perform(2, kOther, 1);
    ExpectSent(64, {kOther, 0});  // a click in the world never calls
    Perform(1, kOther, 0);
    ExpectSent(58, {kOther});
    ExpectSent(41, {3, kOther});
    KeyUp('N');
    Run(16);
}

TEST_F(GmCoreActionTest, TheControlPerformsTheChosenEntry) {
    Allegiance(6);
    u32 ctl = 0, menu = 0;
    Do([&] {
        ctl = FrameCreate(View(), 0x1000, 500, GmCoreActionProc, 0, nullptr);
        FrameSendMessage(ctl, 64, kOther, 0);
        menu = FrameGetChild(ctl, 0);
    });
    ASSERT_NE(menu, 0u);
    Do([&] { FrameNotifyParent(menu, UI_DROP_MENU_NOTIFY_PICKED, 26, 0); });
    ExpectSent(64, {kOther, 0});
    Do([&] { FrameNotifyParent(menu, UI_DROP_MENU_NOTIFY_PICKED, 3, 0); });
    ExpectSent(41, {10, kOther});
    // Values that are no action, and entries chosen after the agent went.
    Do([&] {
        FrameNotifyParent(menu, UI_DROP_MENU_NOTIFY_PICKED, 31, 0);
        FrameSendMessage(ctl, 64, 0, 0);
        FrameNotifyParent(menu, UI_DROP_MENU_NOTIFY_PICKED, 26, 0);
        FrameSendMessage(ctl, 64, 999, 0);
        FrameNotifyParent(menu, UI_DROP_MENU_NOTIFY_PICKED, 26, 0);
    });
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace kvtest
