// A player of the roster: its heroes in slots, the own entry's hero picker
// and ready menu, the assist marker of the called target and the member's
// presence.

#include "PtFixture.h"

#include "engine/controls/CtlDropList.h"
#include "frames/FrApi.h"
#include "frames/FrTooltip.h"
#include "text/TextApi.h"
#include "ui/UiTip.h"
#include "ui/controls/UiCtlMenu.h"
#include "engine/controls/CtlBtn.h"
#include "ui/game/party/PtAgentCommanderBtn.h"
#include "ui/game/party/PtAssistButton.h"
#include "ui/game/party/PtButtons.h"
#include "ui/game/party/PtHenchman.h"
#include "ui/game/party/PtHero.h"
#include "ui/game/party/PtPlayer.h"
#include "ui/hud/GmAgentStatus.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Puts the entry of one player into a host frame and drives it from two sides: server messages and
// notifications that change the party, and notifications from its child frames that stand in for
// clicks. Results are read from the children, from the selections heard by the host and from the
// messages sent to the server. The party must be formed before an entry is created, because the
// entry is built from the client's record of that player. The laid out fixture serves the tests
// that depend on screen position or drawing.
constexpr u32 kOther = 6, kOtherAgent = 41;

class PtPlayerTest : public PtFixture {
protected:
    // The entry of a player of the own party, in a host frame.
    u32 Entry(u32 player, u32 host = 0) {
        // Without a host the entry gets a fresh one. Tests that place or destroy the host pass
        // their own.
        if (!host) host = Host();
        u32 f = 0;
        Do([&] {
            // The player is searched by id and the pointer stays null if it is not in the party,
            // so OwnParty has to name it first.
            const PartyPlayerEntry* e = nullptr;
            for (u32 i = 0; i < PyCliGetPartyPlayerEntryCount(0); ++i)
                if (PyCliGetPartyPlayerEntry(0, i)->playerId == player) e = PyCliGetPartyPlayerEntry(0, i);
            const PtPlayerRecord r{0, e};
            f = FrameCreate(host, 0, 1, PtPlayerProc, uintptr_t(&r), nullptr);
            FrameSetRect(f, {40, 10}, {200, 120});
        });
        return f;
    }
    s32 Slot(u32 entry, u32 hero) {
        // The start value of -2 is no slot a test expects, so a message that nobody answers fails
        // the comparison.
        s32 slot = -2;
        Do([&] { FrameSendMessage(FrameGetChild(entry, kPtPlayerHeroBase + hero), PT_HERO_MSG_GET_SLOT, 0, uintptr_t(&slot)); });
        return slot;
    }
    u32 Status(u32 entry) { return FrameGetChild(entry, kPtEntryStatus); }
};

TEST_F(PtPlayerTest, HeroesMoveUpASlotWhenAnEarlierOneLeaves) {
    Enter();
    OwnParty({kPlayer});
    // Agents 60, 61 and 62 are heroes 1, 2 and 3 and fill slots 0, 1 and 2 in that order.
    for (u32 i = 0; i < 3; ++i) HeroMember(0, kPlayer, 60 + i, 1 + i);
    const u32 entry = Entry(kPlayer);
    EXPECT_EQ(Slot(entry, 60), 0);
    EXPECT_EQ(Slot(entry, 62), 2);
    // With 60 gone, 61 moves from slot 1 to 0 and 62 from 2 to 1, which leaves slot 2 free for the
    // next arrival.
    ASSERT_TRUE(Recv(453, {Num(kParty), Num(kPlayer), Num(60)}));
    EXPECT_EQ(FrameGetChild(entry, kPtPlayerHeroBase + 60), 0u);
    EXPECT_EQ(Slot(entry, 61), 0);
    EXPECT_EQ(Slot(entry, 62), 1);
    // A hero that arrives takes the first free slot; another player's hero
    // is not this entry's.
    HeroMember(0, kPlayer, 63, 4);
    EXPECT_EQ(Slot(entry, 63), 2);
    HeroMember(0, kOther, 64, 5);
    EXPECT_EQ(FrameGetChild(entry, kPtPlayerHeroBase + 64), 0u);
}

TEST_F(PtPlayerTest, ASelectedHeroThatLeavesIsReportedDeselected) {
    Enter();
    OwnParty({kPlayer});
    HeroMember(0, kPlayer, 60, 1);
    const u32 entry = Entry(kPlayer);
    // The click starts at the status frame inside the hero, and the hero turns it into the
    // selection notification that is heard below.
    Do([&] { FrameNotifyParent(Status(FrameGetChild(entry, kPtPlayerHeroBase + 60)), GM_STATUS_NOTIFY_OUTPOST_AGENT, 1, 0); });
    auto heard = Heard(kPtNotifySelection);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].selection.kind, u32(kPtSelHero));
    EXPECT_EQ(heard[0].selection.key, PtPackKey(kPlayer, 60));
    // The selection is handed back down to the entry, so that the entry holds the hero as selected
    // at the moment it leaves.
    const PtSelection s{kPtSelHero, 1, PtPackKey(kPlayer, 60)};
    Do([&] { FrameSendMessage(entry, PT_ENTRY_MSG_SELECTION, uintptr_t(&s), 0); });
    ASSERT_TRUE(Recv(453, {Num(kParty), Num(kPlayer), Num(60)}));
    heard = Heard(kPtNotifySelection);
    // The list of what was heard keeps growing: the first item is the selection above, the second
    // the deselection caused by the removal.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].selection.selected, 0u);
    EXPECT_EQ(heard[1].selection.key, PtPackKey(kPlayer, 60));
}

TEST_F(PtPlayerTest, ThePickerOffersTheIdleHeroesByProfessionAndAsksForTheChosen) {
    Enter();
    OwnParty({kPlayer});
    // The heroes are added out of order on purpose. Heroes 9 and 7 share profession 3, and 7 is
    // expected first although 9 came first, so the order of arrival does not decide.
    HeroRecord(9, 0, 3);
    HeroRecord(4, 0, 1);
    HeroRecord(7, 0, 3);
    HeroRecord(2, 0, 2);
    const u32 entry = Entry(kPlayer);
    const u32 picker = FrameGetChild(entry, kPtPlayerPicker);
    ASSERT_NE(picker, 0u);
    const u32 list = FrameGetChild(picker, kPtPickerList);
    std::vector<u32> values;
    Do([&] {
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i) values.push_back(CtlDropListGetItemData(list, s32(i)));
        EXPECT_TRUE(FrameIsVisible(picker));
    });
    // The leading 0 is an item that stands for no hero.
    EXPECT_EQ(values, (std::vector<u32>{0, 4, 2, 7, 9})) << "by profession, then in the client's order";
    // Busy, it steps aside; idle again, it returns.
    NotifyWords(UI_MSG_PARTY_ACTIVE, {1});
    Do([&] { EXPECT_FALSE(FrameIsVisible(picker)); });
    NotifyWords(UI_MSG_PARTY_ACTIVE, {0});
    Do([&] { EXPECT_TRUE(FrameIsVisible(picker)); });
    // The chosen hero is asked for.
    ForgetSent();
    // Position 2 of the list above holds hero 2, so here the position and the hero number in the
    // expected message are the same.
    Do([&] {
        FrameSendMessage(list, CTL_DROP_MSG_SET_SELECTION, 2, 0);
        FrameNotifyParent(list, CTL_DROP_NOTIFY_SELECTED, 2, 0);
    });
    ExpectSent(36, {2});
}

TEST_F(PtPlayerTest, AHeroWithANameOfItsOwnIsOfferedUnderIt) {
    Enter();
    OwnParty({kPlayer});
    Do([] {
        ChCliHeroData data{};
        data.hero = 5;
        data.level = 10;
        data.values[0] = 1;
        data.appearanceFlag = 1;
        data.name = u"Zed[1]";
        HeroDataAdd(&data);
    });
    // Emptied before the entry exists, so the search below sees only text decoded for this entry
    // and its list.
    graphics.decodes.clear();
    const u32 list = FrameGetChild(FrameGetChild(Entry(kPlayer), kPtPlayerPicker), kPtPickerList);
    // Two items: the one that stands for no hero, and hero 5.
    Do([&] { ASSERT_EQ(CtlDropListGetCount(list), 2u); });
    // The name as the player gave it, an escaped parameter.
    Do([&] { CtlDropListOpen(list); });
    Run(16);
    bool named = false;
    // The brackets must arrive with a backslash before each, otherwise they would be read as text
    // markup and not as part of the name.
    for (const std::u16string& d : graphics.decodes) named = named || d.find(u"Zed\\[1\\]") != std::u16string::npos;
    EXPECT_TRUE(named);
}

TEST_F(PtPlayerTest, NoPickerWhereTheMapForbidsHeroesOrOnAnotherPlayersEntry) {
    MapWord(kWordFlags, 0x4000000);
    Enter();
    OtherArrives(kOther, kOtherAgent, u"Bo", 300, 200);
    OwnParty({kPlayer, kOther});
    // An idle hero is there to be offered, so a missing picker cannot be put down to an empty
    // list.
    HeroRecord(4, 0, 1);
    EXPECT_EQ(FrameGetChild(Entry(kPlayer), kPtPlayerPicker), 0u);
    MapWord(kWordFlags, 0);
    // A new entry is created after the flag is cleared. The earlier one was built while heroes
    // were forbidden and is not looked at again.
    EXPECT_NE(FrameGetChild(Entry(kPlayer), kPtPlayerPicker), 0u);
    const u32 other = Entry(kOther);
    EXPECT_EQ(FrameGetChild(other, kPtPlayerPicker), 0u);
    EXPECT_EQ(FrameGetChild(other, kPtPlayerReady), 0u) << "the ready menu is the own entry's";
}

TEST_F(PtPlayerTest, TheReadyMenuSendsOnlyAChange) {
    Enter();
    OwnParty({kPlayer});
    const u32 entry = Entry(kPlayer);
    const u32 menu = FrameGetChild(entry, kPtPlayerReady);
    ASSERT_NE(menu, 0u);
    ForgetSent();
    // The player starts as not ready, so this pick asks for the state it already has and nothing
    // may be sent.
    Do([&] { FrameNotifyParent(menu, UI_DROP_MENU_NOTIFY_PICKED, kPtReadyItemNotReady, 0); });
    EXPECT_FALSE(WasSent(182)) << "not ready already";
    Do([&] { FrameNotifyParent(menu, UI_DROP_MENU_NOTIFY_PICKED, 9, 0); });
    EXPECT_FALSE(WasSent(182)) << "an unknown item";
    Do([&] { FrameNotifyParent(menu, UI_DROP_MENU_NOTIFY_PICKED, kPtReadyItemReady, 0); });
    // Only this third pick differs from the current state, and the 1 in the message stands for
    // ready.
    ExpectSent(182, {1});
}

TEST_F(PtPlayerTest, TheReadyButtonsTooltipNamesTheOwnState) {
    Enter();
    OwnParty({kPlayer});
    const u32 menu = FrameGetChild(Entry(kPlayer), kPtPlayerReady);
    ASSERT_NE(menu, 0u);
    u32 button = 0;
    FrameSendMessage(menu, UI_DROP_MENU_MSG_GET_BUTTON, 0, uintptr_t(&button));
    ASSERT_NE(button, 0u);
    const auto tip = [&] {
        // The tooltip is fetched anew on each call, as a change of state may replace it. With no
        // tooltip or one of another procedure the result is empty, so the text is cast only when
        // it belongs to UiTipProc.
        const FrTooltip* t = FrApiFrame(button)->tooltip.tooltip;
        return t && t->proc == UiTipProc ? std::u16string(TextChars(static_cast<const u16*>(t->text))) : u"";
    };
    EXPECT_EQ(tip(), TextChars(TextGet(68603)));
    // The last number is the new state: 1 brings the ready text, and 0 further down brings the
    // first text back.
    ASSERT_TRUE(Recv(467, {loopsrv::Num(kParty), loopsrv::Num(kPlayer), loopsrv::Num(1)}));
    EXPECT_EQ(tip(), TextChars(TextGet(65933)));
    ASSERT_TRUE(Recv(467, {loopsrv::Num(kParty), loopsrv::Num(kPlayer), loopsrv::Num(0)}));
    EXPECT_EQ(tip(), TextChars(TextGet(68603)));
}

TEST_F(PtPlayerTest, TheAssistMarkerFollowsTheCalls) {
    Enter();
    OtherArrives(kOther, kOtherAgent, u"Bo", 300, 200);
    OwnParty({kPlayer, kOther});
    const u32 host = Host();
    const u32 own = Entry(kPlayer, host);
    const u32 assist = FrameGetChild(own, kPtPlayerAssist);
    Do([&] { EXPECT_FALSE(FrameIsVisible(assist)); });
    // The words are the caller, the called agent and, in the last place, a player whose call is
    // taken back.
    NotifyWords(UI_MSG_PARTY_MARK_CHANGED, {kPlayer, kOtherAgent, 0});
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(assist));
        EXPECT_TRUE(PtAssistButtonState(assist) & kPtAssistRecent);
    });
    // A newer call by the other player takes the recent mark from this marker but does not hide
    // it, since each player's call stands until it is withdrawn.
    NotifyWords(UI_MSG_PARTY_MARK_CHANGED, {kOther, kOwnAgent, 0});
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(assist)) << "still this player's call";
        EXPECT_FALSE(PtAssistButtonState(assist) & kPtAssistRecent);
    });
    NotifyWords(UI_MSG_PARTY_MARK_CHANGED, {0, 0, kPlayer});
    Do([&] { EXPECT_FALSE(FrameIsVisible(assist)); });
}

// The root and the game frame laid over the window: screen halves exist.
class PtPlayerLaidOutTest : public PtPlayerTest {
protected:
    PtPlayerLaidOutTest() { layOut = true; }
};

TEST_F(PtPlayerLaidOutTest, TheAssistMarkerStandsOnTheOuterSide) {
    Enter();
    OwnParty({kPlayer});
    // One host starts at 20 and one at 560, on either side of the 396 used below to tell the
    // halves apart.
    for (const float x : {20.0f, 560.0f}) {
        const u32 host = Host();
        Do([&] { FrameSetRect(host, {x, 300}, {200, 150}); });
        Run(32);
        const u32 entry = Entry(kPlayer, host);
        NotifyWords(UI_MSG_PARTY_MARK_CHANGED, {kPlayer, kOwnAgent, 0});
        Run(48);
        // Both rectangles are read after the frames have run, because the marker gets its place
        // only when the layout follows the call. The half unit allowed below absorbs rounding.
        const FrRectF e = Rect(entry), a = Rect(FrameGetChild(entry, kPtPlayerAssist));
        Do([&] {
            if (x < 396) {
                EXPECT_GE(a.x0, e.x1 - 0.5f) << "left half: right of the entry";
            } else {
                EXPECT_LE(a.x1, e.x0 + 0.5f) << "right half: left of the entry";
            }
            // The host goes with its entry, so the second pass has only its own entry to answer
            // the call.
            FrameDestroy(host);
        });
    }
}

// The buttons draw their label while the button rebuilds only its label's
// layer (a new label, a change of enabling): the label goes to that layer.
TEST_F(PtPlayerLaidOutTest, TheEntryButtonsRedrawTheirLabelsAlone) {
    Enter();
    for (FrProc proc : {PtAgentCommanderBtnProc, PtAssistButtonProc}) {
        const u32 host = Host();
        u32 b = 0;
        Do([&] {
            FrameSetRect(host, {100, 300}, {200, 150});
            b = FrameCreate(host, 0, 1, proc, 0, nullptr);
            FrameSetRect(b, {10, 10}, {40, 20});
            CtlBtnSetLiteral(b, u"7");
        });
        // The first run draws the whole button once, so that the label changes below find its
        // other layers already built.
        Run(48);
        for (const char16_t* label : {u"8", u"9"}) {
            // Drawing into the wrong layer shows up as an exception while the frames run, so the
            // run belongs inside the check together with the change.
            EXPECT_NO_THROW({
                Do([&] { CtlBtnSetLiteral(b, label); });
                Run(48);
            });
        }
        EXPECT_NO_THROW({
            Do([&] { FrameEnable(b, 0); });
            Run(48);
        });
        Do([&] { FrameDestroy(host); });
    }
}

TEST_F(PtPlayerTest, AnAbsentMemberLosesItsMarker) {
    Enter();
    OtherArrives(kOther, kOtherAgent, u"Bo", 300, 200);
    OwnParty({kPlayer, kOther});
    const u32 entry = Entry(kOther);
    // The other player calls a target first, so the marker has a reason to be shown and its
    // absence below comes from the member being away.
    NotifyWords(UI_MSG_PARTY_MARK_CHANGED, {kOther, kOwnAgent, 0});
    ASSERT_TRUE(Recv(465, {Num(kParty), Num(kOther)}));
    Do([&] {
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(entry, kPtPlayerAssist)));
        EXPECT_TRUE(GmAgentStatusGetFlags(Status(entry)) & GM_STATUS_ABSENT);
    });
    // Message 465 marked the member absent, and 464 with the same party and player takes that
    // back.
    ASSERT_TRUE(Recv(464, {Num(kParty), Num(kOther)}));
    Do([&] { EXPECT_FALSE(GmAgentStatusGetFlags(Status(entry)) & GM_STATUS_ABSENT); });
}

}  // namespace
}  // namespace kvtest
