// The party panel: the main button's text, who sees it, what a press sends
// on each kind of map (with the confirmation for a small party), the
// request flags, and the invite panel's invitations by target or name.

#include "PtFixture.h"

#include <algorithm>

#include "avatars/AvSelect.h"
#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlEdit.h"
#include "frames/FrApi.h"
#include "ui/game/party/PtButtons.h"
#include "ui/game/party/PtFormation.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Works the party panel through its buttons and messages and checks the requests that reach the
// server. Tests shape the map's row and the own party first, then build a panel, press, and
// compare what was sent, shown or enabled. Loops over several maps change the same row and party
// in turn, so each round has to undo its busy state or finish its request before the next. Sent
// messages pile up until ForgetSent, which is why it comes just before the press that is measured.
constexpr u32 kOther = 6, kOtherAgent = 41;

class PtFormationTest : public PtFixture {
protected:
    // Each panel gets a host of its own, so destroying the panel's parent removes both and leaves
    // nothing for the next case.
    u32 Panel() {
        const u32 host = Host();
        u32 f = 0;
        Do([&] {
            f = FrameCreate(host, 0, 1, PtPartyPanelProc, 0, nullptr);
            FrameSetRect(f, {0, 0}, {250, 300});
        });
        return f;
    }
    // The panel writes its flags through the address in the last argument; without an answer the
    // result stays 0.
    u32 Flags(u32 panel) {
        u32 flags = 0;
        Do([&] { FrameSendMessage(panel, PT_PANEL_MSG_FLAGS, 0, uintptr_t(&flags)); });
        return flags;
    }
    void Target(u32 agent) {
        const AvTargetChanged t{agent, 1, 0, 0, 0, 0};
        Notify(UI_MSG_TARGET_CHANGED, uintptr_t(&t));
    }
    // The button sits two levels down, in the invite frame of the panel. The press is sent as a
    // message, so neither mouse nor layout is involved.
    void PressInvite(u32 panel) {
        Do([&] { FrameSendMessage(FrameGetChild(FrameGetChild(panel, kPtPanelInvite), kPtInviteButton), PT_ACTION_MSG_PRESS, 0, 0); });
    }
};

TEST_F(PtFormationTest, TheMainButtonReadsTheMapsAction) {
    Enter();
    OwnParty({kPlayer});
    struct Case {
        u32 type, flags, busy, text;
    };
    // The rows also show what outranks what. Type 0 without flags reads 31437, but 24 while busy.
    // Type 9 alone reads 36701, but with 0x100000 it reads 1214, the same as type 0 with that
    // flag.
    const Case cases[] = {{0, 0, 1, 24},          {0, 0x100000, 0, 1214}, {9, 0, 0, 36701},    {0, 0, 0, 31437},
                          {0, 0x40000, 0, 31436}, {4, 0, 0, 61767},       {15, 0, 0, 61768}, {9, 0x100000, 0, 1214}};
    for (const Case& c : cases) {
        MapWord(kWordType, c.type);
        MapWord(kWordFlags, c.flags);
        if (c.busy) {
            ASSERT_TRUE(Recv(443, {}));
        }
        Do([&] { EXPECT_EQ(PtMainButtonText(), c.text) << c.type << " " << std::hex << c.flags; });
        // Ends the busy state again, or the following rows would read the busy text too.
        if (c.busy) {
            ASSERT_TRUE(Recv(444, {}));
        }
    }
}

TEST_F(PtFormationTest, OnlyTheIdleLeaderSeesTheMainButton) {
    Enter();
    OwnParty({kPlayer}, 0);
    const u32 panel = Panel();
    const u32 main = FrameGetChild(panel, kPtPanelMain);
    ASSERT_NE(main, 0u);
    Do([&] { EXPECT_FALSE(FrameIsVisible(main)); });
    // Only the leader flag changes here, and the panel already stands, so the button must follow
    // the message without being built anew.
    ASSERT_TRUE(Recv(460, {Num(1)}));
    Do([&] { EXPECT_TRUE(FrameIsVisible(main)); });
    // The player is still the leader; being busy alone hides the button.
    ASSERT_TRUE(Recv(443, {}));
    Do([&] { EXPECT_FALSE(FrameIsVisible(main)); });
}

TEST_F(PtFormationTest, APressSendsTheMapsRequestOrAsksFirst) {
    Enter();
    OwnParty({kPlayer});
    struct Case {
        const char* what;
        u32 type, flags, confirmSize;
        u32 code;  // 0: the confirmation, nothing sent
    };
    // The party has one member. With flag 0x100 and an asking size of 3, 1 is below 3 and the
    // panel asks; with a size of 1 it is not below, and 172 goes out. The value 0x80100 is the
    // same 0x100 with 0x80000 added, which turns the asking off.
    const Case cases[] = {
        {"a small party on a map that asks", 0, 0x100, 3, 0},
        {"a party of the asking size", 0, 0x100, 1, 172},
        {"asking is turned off", 0, 0x80100, 3, 172},
        {"a battle map", 4, 0, 0, 159},
        {"another map", 9, 0, 0, 172},
        {"a map of ready parties", 0, 0x100000, 0, 161},  // last: the party then waits for the server's list
    };
    for (const Case& c : cases) {
        MapWord(kWordType, c.type);
        MapWord(kWordFlags, c.flags);
        MapWord(kWordConfirmSize, c.confirmSize);
        // Built after the map words are set and before ForgetSent, so only the click counts as
        // sent.
        const u32 panel = Panel();
        ForgetSent();
        Do([&] { CtlBtnClick(FrameGetChild(panel, kPtPanelMain)); });
        if (c.code) {
            ExpectSent(c.code);
            // Until the request is finished the panel keeps a flag raised and its button disabled,
            // so a second press cannot repeat it.
            EXPECT_NE(Flags(panel), 0u) << c.what;
            Do([&] { EXPECT_FALSE(FrameIsEnabled(FrameGetChild(panel, kPtPanelMain))) << c.what; });
        } else {
            Sent();
            EXPECT_TRUE(sent.empty()) << c.what;
            EXPECT_NE(FrameGetChild(panel, kPtPanelConfirmEnter), 0u) << c.what;
        }
        Do([&] { FrameDestroy(FrameGetParent(panel)); });
        // The server finishes the request: the party client takes the next.
        ASSERT_TRUE(Recv(485, {Num(80)}));
        if (c.code == 159) {
            ASSERT_TRUE(Recv(442, {Num(0)}));  // the battle mode refused
        }
        ForgetSent();
    }
}

TEST_F(PtFormationTest, AFinishedRequestFreesTheButtonAndAnEmptyTextShowsNoBox) {
    Enter();
    OwnParty({kPlayer});
    const u32 panel = Panel();
    Do([&] { CtlBtnClick(FrameGetChild(panel, kPtPanelMain)); });
    EXPECT_TRUE(Flags(panel) & 2);
    const u16 empty[1] = {0};
    const PyCliCommandResult r{80, 1, empty};
    // Result 80 has to clear the bit the press raised, and the button must be usable again without
    // a new panel.
    Notify(UI_MSG_PARTY_COMMAND_RESULT, uintptr_t(&r));
    EXPECT_EQ(Flags(panel) & 2, 0u);
    EXPECT_EQ(FrameGetChild(panel, kPtPanelConfirmResult), 0u);
    Do([&] { EXPECT_TRUE(FrameIsEnabled(FrameGetChild(panel, kPtPanelMain))); });
    // The counterpart: a result that does carry text opens the box, so its absence above is due to
    // the text.
    const PyCliCommandResult refused{42, 1, TextGet(1)};
    Notify(UI_MSG_PARTY_COMMAND_RESULT, uintptr_t(&refused));
    EXPECT_NE(FrameGetChild(panel, kPtPanelConfirmResult), 0u);
    // A map id past the maps sends nothing.
    ForgetSent();
    Do([&] {
        const u32 enter[2] = {877, 0};
        FrameSendMessage(panel, PT_PANEL_MSG_ENTER, uintptr_t(enter), 0);
    });
    EXPECT_FALSE(WasSent(172));
    EXPECT_FALSE(WasSent(173));
}

TEST_F(PtFormationTest, TheInviteGoesToTheTargetOrTheNameOncePerSecond) {
    Enter();
    OtherArrives(kOther, kOtherAgent, u"Bo", 300, 200);
    // The hireling is agent 90, and the other player is agent 41. The kind of target picks the
    // request: 167 for the player, 166 for the hireling.
    Hireling(kOwnAgent + 50, 330, 200);
    OwnParty({kPlayer});
    const u32 panel = Panel();
    Target(kOtherAgent);
    ForgetSent();
    PressInvite(panel);
    PressInvite(panel);
    EXPECT_EQ(AllSent(167).size(), 1u) << "twice within a second";
    // Past the one-second limit, so the third press goes out and the total becomes 2.
    Run(1100);
    PressInvite(panel);
    EXPECT_EQ(AllSent(167).size(), 2u);
    Target(kOwnAgent + 50);
    // Pressed with no wait after the last invitation: the limit does not hold back one to a
    // different target.
    PressInvite(panel);
    const auto hired = AllSent(166);
    ASSERT_EQ(hired.size(), 1u);
    EXPECT_EQ(hired[0].fields[0].num, kOwnAgent + 50);
    Run(1100);
    Do([&] { CtlEditSetText(FrameGetChild(FrameGetChild(panel, kPtPanelInvite), kPtInviteName), u"Cy"); });
    // The hireling is still the target, yet 168 is sent, so a name in the field goes before the
    // target.
    PressInvite(panel);
    EXPECT_EQ(AllSent(168).size(), 1u);
}

TEST_F(PtFormationTest, InvitingIsTheLeadersWhileThePartyHasRoom) {
    Enter();
    struct Case {
        u32 type, maxParty, maxPlayers, leader, shown;
    };
    // With one member, a limit of 1 on either the party or its players means full, and the button
    // is hidden. The last row has both limits at 1 and still shows it, because the map is of type
    // 4.
    const Case cases[] = {{0, 8, 8, 1, 1}, {0, 8, 8, 0, 0}, {0, 1, 8, 1, 0}, {0, 8, 1, 1, 0}, {4, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        MapWord(kWordType, c.type);
        MapWord(kWordMaxParty, c.maxParty);
        MapWord(kWordMaxPlayers, c.maxPlayers);
        // Sent again in each round, since the second row takes the leader flag away and the third
        // needs it back.
        OwnParty({kPlayer}, c.leader);
        const u32 panel = Panel();
        Do([&] {
            EXPECT_EQ(FrameIsVisible(FrameGetChild(FrameGetChild(panel, kPtPanelInvite), kPtInviteButton)) != 0,
                      c.shown != 0)
                << c.type << " " << c.maxParty << " " << c.maxPlayers << " " << c.leader;
            FrameDestroy(FrameGetParent(panel));
        });
    }
}

}  // namespace
}  // namespace kvtest
