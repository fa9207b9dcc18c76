// The party panel's buttons and the join panel: the member action's state,
// tooltip and request by the selection's kind, the leave button, the mode
// buttons' cells and requests, and the join panel's answers.

#include "PtFixture.h"

#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "ui/game/party/PtButtons.h"
#include "ui/game/party/PtJoin.h"
#include "ui/game/party/PtRoster.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Creates the party panel's action buttons and the join panel on bare host frames and feeds them
// party state through server messages. A button is given a selection, then asked for its state and
// tooltip, or pressed so that the request it sends can be checked. Leadership and the busy state,
// which 443 starts and 444 ends, decide much of what is enabled or shown. A case that sets the
// busy state must end it, or it would leak into the next case.
constexpr u32 kOther = 6, kOtherAgent = 41, kHench = 70, kHeroAgent = 60;

class PtButtonsTest : public PtFixture {
protected:
    // The type goes in as the creation parameter, so one window procedure serves both the member
    // and the leave button.
    u32 Button(u32 type) {
        const u32 host = Host();
        u32 f = 0;
        Do([&] {
            f = FrameCreate(host, 0, 1, PtActionButtonProc, type, nullptr);
            FrameSetRect(f, {0, 0}, {120, 24});
        });
        return f;
    }
    void Act(u32 button, PtSelection s) {
        Do([&] { FrameSendMessage(button, PT_ACTION_MSG_SET, uintptr_t(&s), 0); });
    }
    u32 Tooltip(u32 button) {
        u32 t = 0;
        Do([&] { FrameSendMessage(button, PT_ACTION_MSG_TOOLTIP, 0, uintptr_t(&t)); });
        return t;
    }
};

TEST_F(PtButtonsTest, TheMemberActionByKindLeadershipAndBusyState) {
    Enter();
    OtherArrives(kOther, kOtherAgent, u"Bo", 300, 200);
    struct Case {
        const char* what;
        u32 kind;
        u64 key;
        u32 leader, busy, enabled, tooltip;
    };
    // A hero's key packs its owner with its agent. The player's own hero needs no leadership,
    // while another's hero is refused even to a leader. For other players and henchmen leadership
    // decides, and being busy overrules it.
    const Case cases[] = {
        {"own hero", kPtSelHero, PtPackKey(kPlayer, kHeroAgent), 0, 0, 1, 1209},
        {"another's hero", kPtSelHero, PtPackKey(kOther, kHeroAgent), 1, 0, 0, 51805},
        {"another player, leading", kPtSelPlayer, kOther, 1, 0, 1, 1209},
        {"another player, not leading", kPtSelPlayer, kOther, 0, 0, 0, 51806},
        {"self, leading", kPtSelPlayer, kPlayer, 1, 0, 0, 1209},
        {"self, not leading", kPtSelPlayer, kPlayer, 0, 0, 0, 51806},
        {"henchman, leading", kPtSelHenchman, kHench, 1, 0, 1, 1209},
        {"offered party, leading", kPtSelPartyOther, 20, 1, 0, 1, 1211},
        {"henchman, busy", kPtSelHenchman, kHench, 1, 1, 0, 51806},
        {"nothing selected", kPtSelPlayer, 0, 1, 0, 0, 1209},
    };
    for (const Case& c : cases) {
        OwnParty({kPlayer, kOther}, c.leader);
        if (c.busy) {
            ASSERT_TRUE(Recv(443, {}));
        }
        const u32 b = Button(kPtActionMember);
        // A key of 0 also sets the count to 0, which makes the last case an empty selection.
        Act(b, {c.kind, c.key ? 1u : 0u, c.key});
        Do([&] {
            EXPECT_EQ(FrameIsEnabled(b) != 0, c.enabled != 0) << c.what;
            if (c.busy) {
                EXPECT_FALSE(FrameIsVisible(b)) << c.what;
            }
        });
        EXPECT_EQ(Tooltip(b), c.tooltip) << c.what;
        // Destroying the parent takes the host away with its button, so no old button is left to
        // react to the next case's party.
        Do([&] { FrameDestroy(FrameGetParent(b)); });
        if (c.busy) {
            ASSERT_TRUE(Recv(444, {}));
        }
    }
}

TEST_F(PtButtonsTest, TheMemberActionSendsTheKindsRequest) {
    Enter();
    OtherArrives(kOther, kOtherAgent, u"Bo", 300, 200);
    OwnParty({kPlayer, kOther});
    Henchman(0, kHench);
    HeroRecord(4, kHeroAgent);
    Snapshot(20, {30});
    Offer(454, 20);
    struct Case {
        u32 kind;
        u64 key;
        u32 code, word;
    };
    // The word sent depends on the kind: the agent for a henchman, the player number for a player,
    // the party for an offer. For a hero it is 4, the number from its record, not its agent 60.
    const Case cases[] = {{kPtSelHenchman, kHench, 176, kHench},
                          {kPtSelPlayer, kOther, 175, kOther},
                          {kPtSelPartyOther, 20, 164, 20},
                          {kPtSelHero, PtPackKey(kPlayer, kHeroAgent), 37, 4}};
    const u32 b = Button(kPtActionMember);
    for (const Case& c : cases) {
        ForgetSent();
        // The same button serves all four cases. A press disables it, and setting the next
        // selection makes it usable again.
        Act(b, {c.kind, 1, c.key});
        Do([&] { FrameSendMessage(b, PT_ACTION_MSG_PRESS, 0, 0); });
        ExpectSent(c.code, {c.word});
        Do([&] { EXPECT_FALSE(FrameIsEnabled(b)) << "the action is spent"; });
    }
    // A party that no longer offers: nothing is sent.
    ForgetSent();
    // Party 21 was never offered here; just party 20 was.
    Act(b, {kPtSelPartyOther, 1, 21});
    Do([&] { FrameSendMessage(b, PT_ACTION_MSG_PRESS, 0, 0); });
    EXPECT_FALSE(WasSent(164));
}

TEST_F(PtButtonsTest, TheLeaveButtonNeedsACompany) {
    Enter();
    OwnParty({kPlayer});
    const u32 b = Button(kPtActionLeave);
    Do([&] { EXPECT_FALSE(FrameIsVisible(b)); });
    Henchman(0, kHench);
    // The button already exists when the henchman joins, so it has to show itself on the party
    // change without being told.
    Do([&] { EXPECT_TRUE(FrameIsVisible(b)); });
    ForgetSent();
    Do([&] { FrameSendMessage(b, PT_ACTION_MSG_PRESS, 0, 0); });
    ExpectSent(169);
}

TEST_F(PtButtonsTest, ModeButtonsDrawTheModeAndAskForIt) {
    Enter();
    struct Case {
        u32 leader, mode, busy, cell1, cell0;
    };
    // The button of the current mode draws 1 or 4, whoever looks. The other one draws 3 or 0 for a
    // leader who can switch, and 5 or 2 for a member. A busy leader gets the member's cells, 5 and
    // 1.
    const Case cases[] = {{1, 0, 0, 3, 1}, {1, 1, 0, 4, 0}, {0, 0, 0, 5, 1}, {0, 1, 0, 4, 2}, {1, 0, 1, 5, 1}};
    for (const Case& c : cases) {
        OwnParty({kPlayer}, c.leader);
        // The mode travels as bit 0x10 of the flags word.
        ASSERT_TRUE(Recv(448, {Num(c.mode ? 0x10u : 0u)}));
        if (c.busy) {
            ASSERT_TRUE(Recv(443, {}));
        }
        Do([&] {
            EXPECT_EQ(PtModeButtonCell(1), c.cell1) << c.leader << c.mode << c.busy;
            EXPECT_EQ(PtModeButtonCell(0), c.cell0) << c.leader << c.mode << c.busy;
        });
        if (c.busy) {
            ASSERT_TRUE(Recv(444, {}));
        }
    }
}

TEST_F(PtButtonsTest, TheJoinPanelAnswersTheSelectedInvitationOnce) {
    Enter();
    OwnParty({kPlayer});
    Snapshot(20, {30});
    Offer(455, 20);
    const u32 host = Host();
    u32 panel = 0;
    Do([&] {
        panel = FrameCreate(host, 0, 1, PtJoinProc, 0, nullptr);
        FrameSetRect(panel, {0, 0}, {200, 200});
    });
    const u32 accept = FrameGetChild(panel, kPtJoinAccept);
    Do([&] { EXPECT_TRUE(FrameIsEnabled(accept)); });
    ForgetSent();
    Do([&] { CtlBtnClick(accept); });
    ExpectSent(163, {20});
    // One answer disables both accept buttons, so the invitation can't be answered twice.
    Do([&] {
        EXPECT_FALSE(FrameIsEnabled(accept));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(panel, kPtJoinAccept2)));
    });
    // Nobody's leadership has changed yet; the message alone makes the panel look at its state
    // again and free the buttons.
    Notify(UI_MSG_PARTY_LEADER_CHANGED);
    Do([&] { EXPECT_TRUE(FrameIsEnabled(accept)) << "the party's state changed"; });
    // Not the leader: no answers.
    ASSERT_TRUE(Recv(436, {Num(kParty), Num(0)}));
    // Message 436 has just taken the leadership away, so the same notice now hides the button.
    Notify(UI_MSG_PARTY_LEADER_CHANGED);
    Do([&] { EXPECT_FALSE(FrameIsVisible(accept)); });
}

}  // namespace
}  // namespace kvtest
