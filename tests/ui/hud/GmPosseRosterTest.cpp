// The companion roster on the running client: the own character and the own
// heroes in cells, one selection shared by every open roster, and the cells
// that follow the party.

#include "../GameUi.h"

#include "client/PyCliParty.h"
#include "frames/FrMouse.h"
#include "ui/UiMsg.h"
#include "ui/hud/GmAgentDoll.h"
#include "ui/hud/GmPosseRoster.h"

namespace kvtest {
namespace {

using loopsrv::Num;

// Opens rosters as children of an owner frame and checks their cells against the party. SetUp
// builds the party with server messages before any roster exists; Hero then adds members directly
// on the client. An agent's cell has the child id kGmPosseAgentBase plus the agent, while empty
// cells have ids from 0 up. A selection is seen in three ways: asked from one roster, read from
// the shared value, and as the notes OwnerProc collects from the rosters.
constexpr u32 kOwn = 40, kParty = 9, kOtherPlayer = 8;

struct Note {
    u32 roster, agent;
    bool operator==(const Note&) const = default;
};
std::vector<Note> g_notes;

// Keeps only selection notes, stored as the roster's child id and the chosen agent. Other child
// notifications are answered with 0 and not passed on.
u32 OwnerProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->code == GM_POSSE_NOTIFY_SELECTED) g_notes.push_back({n->childId, u32(n->wparam)});
        return 0;
    }
    return FrameDefProc(info, w, l);
}

class GmPosseRosterTest : public GameUi {
protected:
    void SetUp() override {
        GameUi::SetUp();
        g_notes.clear();
        EnterWorld(12, 1, kOwn);
        ASSERT_TRUE(Recv(468, {Num(kParty)}));
        ASSERT_TRUE(Recv(461, {Num(kParty), Num(kPlayer), Num(1)}));
        ASSERT_TRUE(Recv(469, {Num(kParty)}));
        ASSERT_TRUE(Recv(436, {Num(kParty), Num(0)}));
        Do([&] { owner = FrameCreate(View(), 0, 300, OwnerProc, 0, nullptr); });
    }
    void TearDown() override {
        g_notes.clear();
        GameUi::TearDown();
    }
    u32 Open(u32 id) {
        u32 r = 0;
        Do([&] { r = FrameCreate(owner, 0, id, GmPosseRosterProc, 0, nullptr); });
        return r;
    }
    // The owner defaults to the own player. Another player number makes a hero that belongs to the
    // party but must get no cell.
    void Hero(u32 agent, u32 ownerPlayer = kPlayer) {
        Do([&] { PyCliHeroAdd(kParty, ownerPlayer, agent, 1, 0); });
    }
    // The roster answers through the pointer, so 0 comes back if nothing is written.
    u32 Selected(u32 roster) {
        u32 out = 0;
        Do([&] { FrameSendMessage(roster, GM_POSSE_MSG_GET_SELECTED, uintptr_t(&out), 0); });
        return out;
    }
    // A press on an agent's figure, as its doll tells the roster.
    void Press(u32 roster, u32 agent, u32 button) {
        const FrMouseMsg m{button, 0, 5, 5, 1, 1, 0};
        Do([&] {
            const u32 cell = FrameGetChild(roster, kGmPosseAgentBase + agent);
            // Inside the lambda this leaves only the lambda: with no cell the press is skipped and
            // reported, and the test itself goes on.
            ASSERT_NE(cell, 0u) << agent;
            FrameNotifyParent(cell, GM_AGENTDOLL_NOTIFY_MOUSE_DOWN, uintptr_t(&m), 0);
        });
    }
    u32 EmptyCells(u32 roster) {
        u32 n = 0;
        for (u32 i = 0; i < kGmPosseCells; ++i) n += FrameGetChild(roster, i) ? 1 : 0;
        return n;
    }

    u32 owner = 0;
};

TEST_F(GmPosseRosterTest, TheOwnCharacterAndTheOwnHeroesHaveCells) {
    Hero(60);
    Hero(61, kOtherPlayer);
    const u32 roster = Open(1);
    EXPECT_EQ(Selected(roster), kOwn);
    EXPECT_NE(FrameGetChild(roster, kGmPosseAgentBase + kOwn), 0u);
    EXPECT_NE(FrameGetChild(roster, kGmPosseAgentBase + 60), 0u);
    EXPECT_EQ(FrameGetChild(roster, kGmPosseAgentBase + 61), 0u) << "another player's hero";
    // The own character and hero 60 take two of eight cells, which leaves six. Hero 61 takes none,
    // and hero 62 later brings the number down to five.
    EXPECT_EQ(EmptyCells(roster), 6u);
    EXPECT_EQ(GmAgentDollGetAgent(FrameGetChild(roster, kGmPosseAgentBase + 60)), 60u);
    Hero(62);
    EXPECT_NE(FrameGetChild(roster, kGmPosseAgentBase + 62), 0u) << "a hero that joins later";
    EXPECT_EQ(EmptyCells(roster), 5u);
}

TEST_F(GmPosseRosterTest, OneSelectionIsSharedByEveryOpenRoster) {
    Hero(60);
    const u32 a = Open(1), b = Open(2);
    Press(a, 60, 0);
    EXPECT_EQ(Selected(a), 60u);
    EXPECT_EQ(Selected(b), 60u);
    EXPECT_EQ(GmPosseRosterSharedSelection(), 60u);
    // The ids are those given to Open, not frame ids. Only the first roster was pressed, yet both
    // tell the owner, in the order they were opened.
    EXPECT_EQ(g_notes, (std::vector<Note>{{1, 60}, {2, 60}}));
    g_notes.clear();
    Press(b, 60, 1);
    // Agent 60 is already selected, so pressing it again proves little; the own character is the
    // press that would change the selection.
    Press(b, kOwn, 1);
    EXPECT_EQ(Selected(a), 60u) << "the right button does not select";
    EXPECT_TRUE(g_notes.empty());
    Do([&] { FrameDestroy(a); FrameDestroy(b); });
    EXPECT_EQ(GmPosseRosterSharedSelection(), 0u) << "the last roster took the selection with it";
}

TEST_F(GmPosseRosterTest, RemovingTheSelectedHeroSelectsTheOwnCharacter) {
    Hero(60);
    const u32 roster = Open(1);
    Press(roster, 60, 0);
    Do([] { PyCliHeroRemove(kParty, kPlayer, 60); });
    EXPECT_EQ(Selected(roster), kOwn);
    EXPECT_EQ(FrameGetChild(roster, kGmPosseAgentBase + 60), 0u);
    EXPECT_EQ(EmptyCells(roster), 7u);
}

TEST_F(GmPosseRosterTest, EightOrMoreAgentCellsLeaveNoEmptyCells) {
    // Eight heroes and the own character make nine agent cells, one more than the eight places,
    // and the number of empty cells stops at zero. Removing two leaves seven agents and brings one
    // empty cell back.
    for (u32 i = 0; i < 8; ++i) Hero(60 + i);
    const u32 roster = Open(1);
    EXPECT_EQ(EmptyCells(roster), 0u);
    Do([] { PyCliHeroRemove(kParty, kPlayer, 60); PyCliHeroRemove(kParty, kPlayer, 61); });
    EXPECT_EQ(EmptyCells(roster), 1u) << "seven agents and one empty cell";
}

TEST_F(GmPosseRosterTest, HostilePartyNotificationsChangeNothing) {
    const u32 roster = Open(1);
    Notify(UI_MSG_PARTY_HERO_ADDED, 0);
    Notify(UI_MSG_PARTY_HERO_REMOVED, 0);
    // Unlike the two null payloads before it, this one is a readable record, but its numbers match
    // no cell of the roster.
    const u32 far[4] = {0, 0x2000000, kPlayer, 1};
    Notify(UI_MSG_PARTY_HERO_REMOVED, uintptr_t(far));
    EXPECT_EQ(Selected(roster), kOwn);
    EXPECT_EQ(EmptyCells(roster), 7u);
}

}  // namespace
}  // namespace kvtest
