// The henchman and team-agent entries and the commander button they share:
// the henchman's selection kind, the pet's number, label and commander
// button that follows and opens the pet's commander.

#include "PtFixture.h"
#include "../controls/IconKit.h"

#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "ui/UiMsg.h"
#include "ui/game/party/PtHenchman.h"
#include "ui/game/party/PtTeamAgent.h"
#include "ui/hud/GmAgentStatus.h"

namespace kvtest {
namespace {

// Builds one party entry at a time under a recording host frame, plays notifications, broadcasts
// and clicks at it, and reads back what the host heard. Enter has to come before Host and the
// entry. What the entry sends up lands in the list behind Heard, which is emptied at set-up and
// not between steps, so the expected counts cover the whole test.
constexpr u32 kHench = 70, kPet = 80, kMinion = 81, kHeroAgent = 60;

class PtEntryTest : public PtFixture {
protected:
    // The record goes in by address as the create parameter. The entry gets child id 1, which is
    // the id its notifications carry in PtHeard.
    u32 Entry(u32 host, FrProc proc, const void* record) {
        u32 f = 0;
        Do([&] {
            f = FrameCreate(host, 0, 1, proc, uintptr_t(record), nullptr);
            FrameSetRect(f, {0, 0}, {200, 30});
        });
        return f;
    }
    // The broadcast carries two addresses, the agent asked about and the place for the answer.
    // With no answer the result stays 0, so 0 reads as "not a numbered pet".
    u32 PetNumber(u32 agent) {
        u32 out = 0;
        Do([&] { FrameBroadcast(UI_MSG_PET_NUMBER_QUERY, uintptr_t(&agent), uintptr_t(&out)); });
        return out;
    }
};

TEST_F(PtEntryTest, AHenchmanReportsItsSelectionAsKindTwo) {
    Enter();
    const u32 host = Host();
    PartyHenchmanEntry record{kHench, u"Hench", 1, 2};
    const u32 entry = Entry(host, PtHenchmanProc, &record);
    // Sent in the status line's name, so the entry has to turn its child's report into a selection
    // of its own for the host. The 1 comes back as selected.
    Do([&] { FrameNotifyParent(FrameGetChild(entry, kPtEntryStatus), GM_STATUS_NOTIFY_OUTPOST_AGENT, 1, 0); });
    const auto heard = Heard(kPtNotifySelection);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].selection.kind, u32(kPtSelHenchman));
    EXPECT_EQ(heard[0].selection.selected, 1u);
    EXPECT_EQ(heard[0].selection.key, u64(kHench));
    // Disabled, its status line follows.
    Do([&] {
        FrameEnable(entry, 0);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(entry, kPtEntryStatus)));
        FrameEnable(entry, 1);
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(entry, kPtEntryStatus)));
    });
}

TEST_F(PtEntryTest, AMinionThatIsNoPetHasNoCommander) {
    Enter();
    const u32 host = Host();
    // No Pet call is made for this agent, which is all that sets it apart from the pet in the next
    // test.
    const u32 agent = kMinion;
    const u32 entry = Entry(host, PtTeamAgentProc, &agent);
    Do([&] { EXPECT_FALSE(FrameIsVisible(FrameGetChild(entry, kPtTeamAgentCommander))); });
    EXPECT_EQ(PetNumber(kMinion), 0u);
    // Its status line reports no selection of the entry's own.
    Do([&] { FrameNotifyParent(FrameGetChild(entry, kPtEntryStatus), GM_STATUS_NOTIFY_OUTPOST_AGENT, 1, 0); });
    EXPECT_TRUE(Heard(kPtNotifySelection).empty());
}

TEST_F(PtEntryTest, APetIsNumberedAfterTheHeroesAndItsButtonFollowsTheCommander) {
    Enter();
    HeroRecord(3, kHeroAgent);
    // The order of adding gives the number: agent 79 is the first pet and 80 the second, so with
    // one active hero the second pet gets 1 + 2 = 3.
    Pet(kPet - 1, kOwnAgent);
    Pet(kPet, kOwnAgent);
    // The host registers for these broadcasts when it is attached, so they must be named here and
    // not later.
    const u32 host = Host({UI_MSG_PET_COMMANDER_OPEN, UI_MSG_PET_COMMANDER_CLOSE});
    const u32 agent = kPet;
    const u32 entry = Entry(host, PtTeamAgentProc, &agent);
    const u32 button = FrameGetChild(entry, kPtTeamAgentCommander);
    Do([&] { EXPECT_TRUE(FrameIsVisible(button)); });
    EXPECT_EQ(PetNumber(kPet), 1u + 2u) << "one hero, then the second pet";
    EXPECT_FALSE(CtlBtnIsChecked(button));
    NotifyWords(UI_MSG_PET_COMMANDER_OPENED, {kPet});
    EXPECT_TRUE(CtlBtnIsChecked(button));
    NotifyWords(UI_MSG_PET_COMMANDER_CLOSED, {kPet - 1});
    EXPECT_TRUE(CtlBtnIsChecked(button)) << "another pet's commander";
    NotifyWords(UI_MSG_PET_COMMANDER_CLOSED, {kPet});
    EXPECT_FALSE(CtlBtnIsChecked(button));
    // The player's clicks open and close the commander.
    Do([&] { CtlBtnClick(button); });
    // The second click on the same button must give a close and not another open, hence one of
    // each below.
    Do([&] { CtlBtnClick(button); });
    const auto open = Heard(UI_MSG_PET_COMMANDER_OPEN), close = Heard(UI_MSG_PET_COMMANDER_CLOSE);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].w, uintptr_t(kPet));
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].w, uintptr_t(kPet));
}

TEST_F(PtEntryTest, AMinionThatBecomesAPetTellsItsRoster) {
    Enter();
    const u32 host = Host();
    const u32 agent = kPet;
    const u32 entry = Entry(host, PtTeamAgentProc, &agent);
    // The pet is added only after the entry exists, so the button can appear only if the living
    // entry reacts.
    Pet(kPet, kOwnAgent);
    NotifyWords(UI_MSG_PET_ADDED, {kPet, 0});
    Do([&] { EXPECT_TRUE(FrameIsVisible(FrameGetChild(entry, kPtTeamAgentCommander))); });
    std::vector<PtHeard> heard;
    // More than one report is accepted, but those from child 1, the entry, must name the pet.
    for (const PtHeard& h : Heard(kPtNotifyActivated))
        if (h.child == 1) heard.push_back(h);
    ASSERT_FALSE(heard.empty());
    for (const PtHeard& h : heard) EXPECT_EQ(h.w, uintptr_t(kPet));
    EXPECT_EQ(PetNumber(kPet), 1u);
}

// The commander button lit under the mouse, with the content's art: the
// hover light's material is one the device accepts.
class PtEntryHoverTest : public PtEntryTest {
protected:
    // gtest constructs the fixture before it calls SetUp, so the flag is already set when the base
    // sets up.
    PtEntryHoverTest() { layOut = true; }
};

TEST_F(PtEntryHoverTest, TheCommanderButtonLightsUnderTheMouse) {
    WriteIconSheet(229442, 64, 32, 20, 20);
    WriteIconSheet(134700, 32, 32);
    Enter();
    Pet(kPet, kOwnAgent);
    const u32 host = Host();
    const u32 agent = kPet;
    const u32 entry = Entry(host, PtTeamAgentProc, &agent);
    const u32 button = FrameGetChild(entry, kPtTeamAgentCommander);
    Run(16);
    // Read after a run, so that the layout has placed the button. An empty rectangle would make
    // the mouse position below meaningless.
    const FrRectF r = Rect(button);
    ASSERT_GT(r.x1, r.x0);
    Move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    Run(16);
    bool lit = false;
    // One draw item with the second sheet's file is enough; the button's other layers do not
    // matter.
    for (const GameUiDrawItem& d : DrawList(button)) lit |= d.file == 134700;
    EXPECT_TRUE(lit);
}

}  // namespace
}  // namespace kvtest
