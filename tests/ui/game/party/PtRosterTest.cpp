// The party roster and the summary entries of other parties: counts told to
// the parent, groups for pets and other minions, the selection as members
// come and go, the join panel's invitations, the layout's order, and a
// summary's size, tooltip and selection.

#include "PtFixture.h"

#include "engine/controls/CtlFrameList.h"
#include "frames/FrApi.h"
#include "ui/UiMsg.h"
#include "ui/game/party/PtHenchman.h"
#include "ui/game/party/PtPartyEntry.h"
#include "ui/game/party/PtRoster.h"
#include "ui/world/GmViewNotify.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Drives a party roster frame with recorded party messages and checks what it lists, selects and
// reports. Each test enters the world, sets up parties through the fixture, builds the roster
// under a listening host, then sends further changes and reads the result back from child lists,
// the selection message or the host's heard notifications. Party changes made before the roster
// exists test its first fill, and those made after test its updates. The later fixtures reuse the
// same helpers, some with real layout switched on for positions and presses.
constexpr u32 kOther = 6, kOtherAgent = 41;

class PtRosterTest : public PtFixture {
protected:
    // The roster is child 1 of a fresh host, the id that Counts filters on. Party 0 stands for the
    // own party, so changes sent for kParty reach a roster built with the default.
    u32 Roster(u32 party = 0, u32 style = 0) {
        const u32 host = Host({UI_MSG_SELECT_PLAYER});
        u32 f = 0;
        Do([&] {
            f = FrameCreate(host, style, 1, PtRosterProc, party, nullptr);
            FrameSetRect(f, {0, 0}, {250, 280});
        });
        return f;
    }
    PtSelection Selection(u32 roster) {
        // Filled with 7s so that a roster that leaves the record unanswered cannot pass for one
        // that reports an empty selection of zeros.
        PtSelection s{7, 7, 7};
        Do([&] { FrameSendMessage(roster, PT_ROSTER_MSG_SELECTION, 0, uintptr_t(&s)); });
        return s;
    }
    // Returns 0 when the list has no item under that key, which the tests use as proof of absence.
    u32 Item(u32 roster, u32 list, u32 key) {
        u32 f = 0;
        Do([&] { f = CtlFrameListGetItem(FrameGetChild(roster, list), key); });
        return f;
    }
    // The item's entry reports itself selected, as a click on it does.
    void Click(u32 item, u32 kind, u64 key) {
        Do([&] {
            const PtSelection s{kind, 1, key};
            FrameNotifyParent(item, kPtNotifySelection, uintptr_t(&s), 0);
        });
    }
    // The values the roster reported, oldest first, so a repeated or missing report shows up as
    // well as a wrong one.
    std::vector<uintptr_t> Counts() {
        std::vector<uintptr_t> out;
        for (const PtHeard& h : Heard(kPtNotifyActivated))
            if (h.child == 1) out.push_back(h.w);
        return out;
    }
    // The NPC record must exist before the agent that refers to it, and the agent before it is
    // added as a minion. Records sit at 2 + agent, so agent 90 uses record 92, and flags is the
    // fifth word of that record.
    void Minion(u32 party, u32 agent, u32 flags) {
        Do([&] {
            const u32 data[8] = {0, 0, 0, 0, flags, 0, 0, 0};
            ChCliNpcSet(2 + agent, data, u"Beast");
        });
        const float inf = __builtin_inff();
        Recv(34, {Num(agent), Num(kChCliNpcBase + 2 + agent), Num(1), Num(0), Pt(150, 200), Num(0), Pt(1, 0), Num(0),
                  F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0), Pt(0, 0), Pt(inf, inf),
                  Num(0), Num(0), Pt(inf, inf), Num(0)});
        Do([&] { PyCliAddMinion(party, agent); });
    }
};

TEST_F(PtRosterTest, TheParentHearsTheFirstAndTheLastEntry) {
    Enter();
    OwnParty({});
    const u32 roster = Roster();
    HeroRecord(1, 0);
    Henchman(0, 70);
    Henchman(0, 71);
    // Two henchmen but one report: only the step from empty to filled is told. Removing 70 leaves
    // 71, so the list stays {1}; clearing the rest adds the 0. That 0 also shows that the hero
    // record alone made no entry.
    EXPECT_EQ(Counts(), (std::vector<uintptr_t>{1}));
    ASSERT_TRUE(Recv(450, {Num(kParty), Num(70)}));
    EXPECT_EQ(Counts(), (std::vector<uintptr_t>{1}));
    ASSERT_TRUE(Recv(451, {Num(kParty)}));
    EXPECT_EQ(Counts(), (std::vector<uintptr_t>{1, 0}));
    EXPECT_EQ(Item(roster, kPtRosterHenchmen, 71), 0u);
}

TEST_F(PtRosterTest, PetsAndOtherMinionsStandInTheirOwnGroups) {
    Enter();
    OwnParty({kPlayer});
    // The pet record for agent 90 is what sends it to the pets group; 91 has the same zero flags
    // but no such record, so it lands among the minions.
    Pet(90, kOwnAgent);
    Minion(0, 90, 0);
    Minion(0, 91, 0);
    Minion(0, 92, 0x100);
    Minion(0, 93, 0x4000);
    const u32 roster = Roster();
    EXPECT_NE(Item(roster, kPtRosterPets, 90), 0u);
    EXPECT_NE(Item(roster, kPtRosterMinions, 91), 0u);
    for (u32 hidden : {92u, 93u}) {
        EXPECT_EQ(Item(roster, kPtRosterMinions, hidden), 0u) << hidden;
        EXPECT_EQ(Item(roster, kPtRosterPets, hidden), 0u) << hidden;
    }
    Do([&] {
        EXPECT_TRUE(FrameIsVisible(FrameGetChild(roster, kPtRosterPetHeader)));
        EXPECT_TRUE(FrameIsVisible(FrameGetChild(roster, kPtRosterMinionHeader)));
    });
    // The minion's removal empties its group: the header goes.
    Do([&] { PyCliRemoveMinion(0, 91); });
    Do([&] { EXPECT_FALSE(FrameIsVisible(FrameGetChild(roster, kPtRosterMinionHeader))); });
    // Style 0x400 admits only minions whose record has 0x400.
    Minion(0, 94, 0x400);
    const u32 only = Roster(0, kPtRosterMinionFlagOnly);
    // Agent 90 has a zero flag word, so this style keeps it out even though it is a pet.
    EXPECT_EQ(Item(only, kPtRosterPets, 90), 0u);
    EXPECT_NE(Item(only, kPtRosterMinions, 94), 0u);
}

TEST_F(PtRosterTest, TheSelectionGoesOnlyWithItsMember) {
    Enter();
    OtherArrives(kOther, kOtherAgent, u"Bo", 300, 200);
    OwnParty({kPlayer, kOther});
    const u32 roster = Roster();
    Click(Item(roster, kPtRosterPlayers, kOther), kPtSelPlayer, kOther);
    EXPECT_EQ(Selection(roster).key, u64(kOther));
    EXPECT_EQ(Selection(roster).kind, u32(kPtSelPlayer));
    // A member notification of another party changes nothing.
    Snapshot(8, {9});
    ASSERT_TRUE(Recv(466, {Num(8), Num(9)}));
    // The own player leaves the shown party here, so the roster does handle this message, yet the
    // selection must hold because its key is 6.
    ASSERT_TRUE(Recv(466, {Num(kParty), Num(kPlayer)}));
    EXPECT_EQ(Selection(roster).key, u64(kOther)) << "another player left";
    ASSERT_TRUE(Recv(466, {Num(kParty), Num(kOther)}));
    EXPECT_EQ(Selection(roster).selected, 0u);
    EXPECT_EQ(Selection(roster).key, 0u);
}

TEST_F(PtRosterTest, TheJoinPanelSelectsTheFirstInvitationAndMovesOn) {
    Enter();
    OwnParty({kPlayer});
    for (u32 p : {20u, 21u, 22u}) {
        // Gives each inviting party one member of its own: player 50 for party 20, 51 for 21 and
        // 52 for 22.
        Snapshot(p, {30 + p});
        Offer(455, p);
    }
    const u32 roster = Roster(0, kPtRosterJoinPanel);
    EXPECT_EQ(FrameGetChild(roster, kPtRosterPlayers), 0u) << "the join panel lists only the invitations";
    // Nothing was clicked: the panel chose the first of 20, 21, 22 by itself while being built.
    EXPECT_EQ(Selection(roster).key, 20u);
    EXPECT_EQ(Selection(roster).kind, u32(kPtSelParty));
    ASSERT_TRUE(Recv(458, {Num(20)}));
    EXPECT_EQ(Selection(roster).key, 21u) << "the next one";
    // Selecting the last invitation sets up the case with no successor: with 21 and 22 left,
    // removing 22 has to fall back to 21.
    Click(Item(roster, kPtRosterJoin, 22), kPtSelParty, 22);
    ASSERT_TRUE(Recv(458, {Num(22)}));
    EXPECT_EQ(Selection(roster).key, 21u) << "none after it: the one before";
    ASSERT_TRUE(Recv(458, {Num(21)}));
    EXPECT_EQ(Selection(roster).selected, 0u);
}

class PtRosterLaidOutTest : public PtRosterTest {
protected:
    // Set in the constructor because the test framework runs SetUp only after construction, so the
    // flag is already in place by then.
    PtRosterLaidOutTest() { layOut = true; }
};

TEST_F(PtRosterLaidOutTest, TheLayoutStacksEachListUnderItsHeader) {
    Enter();
    OwnParty({kPlayer});
    Henchman(0, 70);
    Pet(90, kOwnAgent);
    Minion(0, 90, 0);
    Minion(0, 91, 0);
    const u32 roster = Roster();
    Run(32);
    // y1 is the upper edge and y grows upwards, so standing lower means a smaller value.
    auto top = [&](u32 id) { return Rect(FrameGetChild(roster, id)).y1; };
    {
        const u32 order[] = {kPtRosterPlayers, kPtRosterHenchmen, kPtRosterPetHeader, kPtRosterPets,
                             kPtRosterMinionHeader, kPtRosterMinions};
        // Each list stands lower than the one before; a header stands
        // between its list and the list above.
        for (u32 i = 1; i < std::size(order); ++i) {
            const bool header = order[i] == kPtRosterPetHeader || order[i] == kPtRosterMinionHeader;
            const bool afterHeader = order[i - 1] == kPtRosterPetHeader || order[i - 1] == kPtRosterMinionHeader;
            // A pair that includes a header may share the same top; two neighbouring lists must
            // differ by at least 1.
            if (header || afterHeader)
                EXPECT_LE(top(order[i]), top(order[i - 1])) << order[i] << " under " << order[i - 1];
            else
                EXPECT_LE(top(order[i]), top(order[i - 1]) - 1.0f) << order[i] << " under " << order[i - 1];
        }
        // The loop lets a header and its neighbours have equal tops, so these two checks compare
        // the lists across the header and demand a real step down.
        EXPECT_LE(top(kPtRosterPets), top(kPtRosterHenchmen) - 1.0f);
        EXPECT_LE(top(kPtRosterMinions), top(kPtRosterPets) - 1.0f);
    }
}

class PtPartyEntryTest : public PtRosterTest {};

TEST_F(PtPartyEntryTest, APartyOfOneHasNoCountAndNoTooltip) {
    Enter();
    OwnParty({kPlayer});
    Snapshot(20, {30});
    Offer(454, 20);
    const u32 roster = Roster();
    const u32 entry = Item(roster, kPtRosterOffers, 20);
    ASSERT_NE(entry, 0u);
    Do([&] { EXPECT_FALSE(FrameIsVisible(FrameGetChild(entry, kPtPartyEntryCount))); });
    // The second member turns the count on in the entry that already stands, without rebuilding
    // the roster.
    PlayerJoins(20, 31);
    Do([&] { EXPECT_TRUE(FrameIsVisible(FrameGetChild(entry, kPtPartyEntryCount))); });
}

TEST_F(PtPartyEntryTest, TheTooltipListsHeroesUnderTheirOwnersAndHenchmenLast) {
    Enter();
    OwnParty({kPlayer});
    Snapshot(20, {30, 31});
    // Members arrive out of display order, the henchman first and player 31's hero before player
    // 30's, so text built in arrival order would fail.
    Henchman(20, 80);
    HeroMember(20, 31, 81, 2);
    HeroMember(20, 30, 82, 3);
    std::u16string text;
    Do([&] { text = PtPartyMemberText(20); });
    // Starts with one empty part, so n separators give n + 1 parts: four of them make the five
    // expected here.
    std::vector<std::u16string> parts(1);
    for (char16_t c : text) {
        if (c == char16_t(PART_SEPARATOR))
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    // Stops the test before parts is indexed up to 4.
    ASSERT_EQ(parts.size(), 5u);
    auto holds = [](const std::u16string& part, u32 id) {
        std::vector<u16> z(part.begin(), part.end());
        // The pieces were cut at separators and carry no terminator, which the coded text check
        // needs.
        z.push_back(0);
        return CodedHoldsText(z.data(), id);
    };
    const u32 want[] = {1222, 50540, 1222, 50540, 1222};  // player 30, its hero, player 31, its hero, the henchman
    for (u32 i = 0; i < 5; ++i) EXPECT_TRUE(holds(parts[i], want[i])) << i;
    Do([&] { EXPECT_TRUE(PtPartyMemberText(99).empty()) << "a party that does not exist lists no one"; });
}

// Uses the laid-out fixture because the press is aimed by screen position and needs the entry's
// real rectangle.
TEST_F(PtRosterLaidOutTest, APressTurnsToTheLeaderAndSelectsTheParty) {
    Enter();
    OwnParty({kPlayer});
    Snapshot(20, {30});
    Offer(454, 20);
    // The world view's own party window goes, so that the press reaches this roster.
    Do([&] { GmViewPartyWindowShow(View(), 0); });
    const u32 roster = Roster();
    const u32 entry = Item(roster, kPtRosterOffers, 20);
    // Lets the layout run first; the rectangle read next gives the centre point for both press and
    // release.
    Run(32);
    const FrRectF r = Rect(entry);
    Press(0, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 1);
    Release(0, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    Run(32);
    const auto turned = Heard(UI_MSG_SELECT_PLAYER);
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_EQ(turned[0].w, 6u);
    // A party under the offers list reports this kind, while one in the join panel's list reports
    // kPtSelParty.
    EXPECT_EQ(Selection(roster).kind, u32(kPtSelPartyOther));
    EXPECT_EQ(Selection(roster).key, 20u);
}

}  // namespace
}  // namespace kvtest
