// The PvP item creation window: who gets content, when the create button
// works, what request 140 carries and when a box asks first, the shared dye
// and the pages of heroes.

#include "PvpFixture.h"

#include "client/ChCliProfession.h"
#include "engine/controls/DlgMsg.h"
#include "net/LogCapture.h"

namespace kvtest {
namespace {

// Drives the open window through its own controls and checks the result in three places: the
// messages sent, the state of the controls and the choice each page reports. Unlocks and saved
// equipment are the two inputs that bring the button and the preselection to life, so most tests
// supply both before they click. Run lets frames pass so that a change reaches the controls before
// it is read. ForgetSent separates a later request from an earlier one. Request, Create and Pick
// cover the steps the tests repeat: flatten the request, press the button, change the agent.
class PvpItemCreateTest : public PvpFixture {
protected:
    // The request's words: agent, row, count, the three upgrade rows (as two
    // 16-bit words in a blob), dye, slot, equip code.
    std::vector<u32> Request() {
        // Cleared for each message, so the result describes the last 140 sent. With none sent it
        // stays empty, so a caller that counts back from the end has to check the size first.
        std::vector<u32> out;
        for (const loopsrv::Msg& m : AllSent(140)) {
            out.clear();
            for (const loopsrv::Field& f : m.fields) {
                if (f.bytes.empty()) {
                    out.push_back(f.num);
                } else {
                    // Low byte first: the bytes 2C 01 give 0x012C, or 300. A blob without bytes
                    // takes the branch above and adds one word, so the number of words varies with
                    // the upgrades chosen.
                    for (size_t i = 0; i + 1 < f.bytes.size(); i += 2) out.push_back(u32(f.bytes[i]) | u32(f.bytes[i + 1]) << 8);
                }
            }
        }
        return out;
    }
    void Create() { Do([&] { CtlBtnClick(Child(kPvpCreateButton)); }); }
    // The roster's choice, as a click on its button makes it.
    u32 Pick(u32 agent) {
        // Stays 0 if the roster never answers. The selection is read back in the same step, before
        // the frames run, so callers compare it with the agent they asked for and don't go on
        // testing the wrong one.
        u32 picked = 0;
        Do([&] {
            const u32 roster = FrameGetChild(window, kPvpCreateRoster);
            FrameSendMessage(roster, GM_POSSE_MSG_SELECT, agent, 0);
            FrameSendMessage(roster, GM_POSSE_MSG_GET_SELECTED, uintptr_t(&picked), 0);
        });
        Run(16);
        return picked;
    }
};

TEST_F(PvpItemCreateTest, ACharacterNotMadeForPvpGetsAnEmptyWindow) {
    Pvp(false);
    // The window itself still opens; what is missing is its content, and with it the request for
    // saved equipment.
    ASSERT_NE(Open(), 0u);
    for (u32 id : {kPvpCreateRoster, kPvpCreateButton, kPvpCreateEquip, kPvpCreatePages}) EXPECT_EQ(Child(id), 0u) << id;
    EXPECT_FALSE(WasSent(139));
}

TEST_F(PvpItemCreateTest, TheButtonWaitsForTheUnlocksAndTheSavedEquipment) {
    ASSERT_NE(Open(), 0u);
    EXPECT_TRUE(WasSent(139)) << "the saved equipment asked for";
    EXPECT_FALSE(Enabled(Child(kPvpCreateButton)));
    // The saved equipment goes in first and the unlocks second, so the check between them shows
    // that one of the two is not enough.
    Saved(kOwn, {{0, kOwnProf, 1, kUp1, 0, 0, 3}});
    Run(16);
    EXPECT_FALSE(Enabled(Child(kPvpCreateButton))) << "the unlocks are not in yet";
    Unlocks({kUp1, kUp2});
    Run(16);
    EXPECT_TRUE(Enabled(Child(kPvpCreateButton)));
    EXPECT_EQ(Selected(List(0, kPvpPageItems)), s32(kOwnProf)) << "the saved item preselected";
    EXPECT_EQ(Selected(List(0, kPvpPageUpgrades1)), s32(kUp1)) << "its upgrade in the list of its category";
    // Key 0 is a real entry that means no upgrade. A list with nothing selected reports kPvpNoKey
    // instead.
    EXPECT_EQ(Selected(List(0, kPvpPageUpgrades2)), 0) << "no saved upgrade: the no-upgrade entry";
}

TEST_F(PvpItemCreateTest, TheRequestCarriesTheChoiceAndTheEquipBoxDecidesSlotAndCode) {
    Unlocks({kUp1, kUp2, kUp3});
    Open();
    Saved(kOwn, {});
    ASSERT_TRUE(Enabled(Child(kPvpCreateButton)));
    Click(List(0, kPvpPageItems), kAny);
    Click(List(0, kPvpPageUpgrades1), kUp1);
    Click(List(0, kPvpPageUpgrades3), kUp3);
    Send(Of(Page(0), kPvpPageDye), GM_COLORPICK_MSG_CLICK, 2);
    Run(16);
    EXPECT_TRUE(Visible(Child(kPvpCreateEquip)));
    EXPECT_FALSE(Visible(Child(kPvpCreateNotice)));
    Create();
    Run(16);
    // The second upgrade list was left alone, and the request closes the gap: count 2, then kUp1
    // and kUp3 side by side with no zero between them. The blob holds as many rows as the count
    // says.
    EXPECT_EQ(Request(), (std::vector<u32>{kOwn, kAny, 2, kUp1, kUp3, 3, 0, 0}))
        << "two upgrades, dye value 3 of the third swatch, slot 0, equip code 0";
    EXPECT_FALSE(Enabled(Child(kPvpCreateButton))) << "until the next refresh";
    // With the box unchecked: no slot, code 255.
    Saved(kOwn, {});
    Run(16);
    // Without this, Request would hand back the first request if the second press sent nothing.
    ForgetSent();
    Click(List(0, kPvpPageItems), kAny);
    Do([&] { CtlBtnSetChecked(Child(kPvpCreateEquip), 0); });
    Create();
    Run(16);
    const std::vector<u32> r = Request();
    ASSERT_GE(r.size(), 5u);
    // Slot and code are counted from the end because the upgrade words before them vary in number.
    EXPECT_EQ(r[r.size() - 2], 9u);
    EXPECT_EQ(r.back(), 255u);
    EXPECT_EQ(Child(kPvpCreateReplaceBox), 0u);
}

TEST_F(PvpItemCreateTest, ReplacingANormalItemAsksFirstAndAKeptItemOnlyTells) {
    Unlocks({kUp1});
    Item(600, 5, 0);
    // Slot 0 is the one the weapon page fills, so the new item would take the place of 600.
    Equip(600, 0);
    Open();
    Saved(kOwn, {});
    Click(List(0, kPvpPageItems), kAny);
    Create();
    Run(16);
    EXPECT_FALSE(WasSent(140));
    const u32 box = Child(kPvpCreateReplaceBox);
    ASSERT_NE(box, 0u);
    // Stands in for a press on the box's confirm button: the notice goes to the box's parent,
    // which has held the request back until now.
    Do([&] { FrameNotifyParent(box, DLG_MSG_NOTIFY_BUTTON6, 0, 0); });
    Run(16);
    EXPECT_TRUE(WasSent(140)) << "the confirm sends";

    Destroy(600);
    Item(601, 5, kPvpItemFlagKeep | kPvpItemFlagPvp);
    Equip(601, 0);
    Saved(kOwn, {});
    Run(16);
    // Drops the request confirmed above; the check that nothing was sent for the kept item would
    // otherwise see it.
    ForgetSent();
    Click(List(0, kPvpPageItems), kAny);
    Create();
    Run(16);
    EXPECT_NE(Child(kPvpCreateKeepBox), 0u);
    EXPECT_FALSE(WasSent(140));
}

TEST_F(PvpItemCreateTest, ADyeChosenOnOnePageIsChosenOnEveryPage) {
    Unlocks({kUp1});
    Open();
    Saved(kOwn, {});
    ShowPage(1);
    // The picker is sent the swatch's index, while a page's choice holds the dye value found in
    // kPvpDyes at that index.
    Send(Of(Page(1), kPvpPageDye), GM_COLORPICK_MSG_CLICK, 4);
    Run(16);
    for (u32 kind : {0u, 2u, 4u}) EXPECT_EQ(Choice(kind).dye, kPvpDyes[4]) << kind;
}

TEST_F(PvpItemCreateTest, AHerosArmourPagesHideTheDyeAndItsHelmListsEntryZero) {
    Unlocks({kUp1});
    Hero(70, 71);
    // The third number carries the profession from bit 20 up: 0x00300001 is 3 << 20 | 1, so the
    // own character has profession 3.
    ASSERT_TRUE(Recv(90, {Num(kPlayer), Num(kOwn), Num(0x00300001), Num(0), Num(0x800u), Num(0), Text(u"Aria")}));
    Open();
    Do([&] { FrameNotifyParent(FrameGetChild(window, kPvpCreateRoster), GM_POSSE_NOTIFY_SELECTED, 70, 0); });
    Run(16);
    EXPECT_TRUE(WasSent(139));
    EXPECT_FALSE(Visible(Of(Page(4), kPvpPageDye))) << "a hero's chest page";
    EXPECT_TRUE(Visible(Of(Page(0), kPvpPageDye))) << "its weapon page";
    // The equip box and the notice trade places: the own character sees the box and no notice, a
    // hero the reverse.
    EXPECT_FALSE(Visible(Child(kPvpCreateEquip)));
    EXPECT_TRUE(Visible(Child(kPvpCreateNotice))) << "text 70165 in the box's place";
}

TEST_F(PvpItemCreateTest, SavedEntriesOutOfRangeAreLeftOut) {
    Unlocks({kUp1});
    Open();
    // Each of the first four entries breaks one limit: the leading value 12, the item row 400, a
    // count of 4 where three upgrades fit, the upgrade row 500. The good entry stands last, so a
    // bad one must be skipped without ending the read, and the kept entry moves to index 0.
    Saved(kOwn, {{12, kAny, 0, 0, 0, 0, 0}, {0, 400, 0, 0, 0, 0, 0}, {0, kAny, 4, 0, 0, 0, 0}, {0, kAny, 1, 500, 0, 0, 0},
                 {0, kOwnProf, 0, 0, 0, 0, 0}});
    PvpSaved saved{};
    Do([&] { saved = PvpReadSaved(kOwn); });
    ASSERT_EQ(saved.count, 1u);
    EXPECT_EQ(saved.entries[0].itemRow, kOwnProf);
    EXPECT_EQ(Selected(List(0, kPvpPageItems)), s32(kOwnProf));
}

// A hero whose profession the client does not know, or knows above 10,
// counts as "any": its pages list nothing until the profession is known.
TEST_F(PvpItemCreateTest, AHeroOfUnknownProfessionGetsPagesThatDoNothing) {
    Unlocks({kUp1});
    Hero(70, 71);
    Open();
    ASSERT_EQ(Pick(70), 70u);
    struct Case {
        const char* what;
        u32 profession;  // 0: none reported
        bool listed;
    };
    // 12 is a profession the client does hold for the hero, yet it must read as kPvpProfessionAny
    // just as a missing one does. Profession 4 comes last, so the same open window has to recover
    // from both.
    for (const Case& c : {Case{"none reported", 0, false}, Case{"above 10", 12, false}, Case{"known", 4, true}}) {
        SCOPED_TRACE(c.what);
        Do([&] {
            if (c.profession) ProfessionSet(70, c.profession, 0, 0);
            else ProfessionRemove(70);
        });
        u32 profession = 0;
        Do([&] { profession = PvpAgentProfession(70); });
        EXPECT_EQ(profession, c.listed ? c.profession : kPvpProfessionAny);
        Saved(70, {{0, kOtherProf, 0, 0, 0, 0, 0}});
        Run(16);
        // Both sides are bools, so one line demands entries when the profession is known and none
        // when it is not.
        EXPECT_EQ(!Keys(List(0, kPvpPageItems)).empty(), c.listed);
        EXPECT_EQ(Selected(List(0, kPvpPageItems)) == s32(kOtherProf), c.listed) << "the saved item preselected";
    }
}

// Switching to a hero of unknown profession empties the pages: what they
// held was chosen for the own character, and a request must not name it for
// the hero. Once the profession is known they fill again.
TEST_F(PvpItemCreateTest, AHeroOfUnknownProfessionKeepsNothingOfThePreviousAgent) {
    Unlocks({kUp1});
    Hero(70, 71);
    Do([&] { ProfessionRemove(70); });
    Open();
    Saved(kOwn, {{0, kOwnProf, 1, kUp1, 0, 0, 3}});
    ASSERT_EQ(Selected(List(0, kPvpPageItems)), s32(kOwnProf));
    ASSERT_EQ(Selected(List(0, kPvpPageUpgrades1)), s32(kUp1));
    constexpr u32 kLists[] = {kPvpPageItems, kPvpPageUpgrades1, kPvpPageUpgrades2, kPvpPageUpgrades3};
    ASSERT_EQ(Pick(70), 70u);
    // The first pass looks right after the roster's change, before the hero's equipment is in. The
    // second feeds in an entry that names kOtherProf and kUp1, which must not fill the pages
    // either.
    for (bool savedIn : {false, true}) {
        SCOPED_TRACE(savedIn ? "after the hero's saved equipment" : "on the roster's change");
        if (savedIn) Saved(70, {{0, kOtherProf, 1, kUp1, 0, 0, 0}});
        Run(16);
        for (u32 id : kLists) {
            EXPECT_TRUE(Keys(List(0, id)).empty()) << id;
            EXPECT_EQ(Selected(List(0, id)), kPvpNoKey) << id;
        }
        const PvpPageChoice c = Choice(0);
        EXPECT_EQ(c.itemRow, 0u);
        EXPECT_EQ(c.upgrades[0], 0u);
    }
    ForgetSent();
    Create();
    Run(16);
    // Sending nothing is accepted here. A request that does go out must have item row 0 and
    // upgrade count 0.
    for (const loopsrv::Msg& m : AllSent(140)) {
        ASSERT_GE(m.fields.size(), 3u);
        EXPECT_EQ(m.fields[1].num, 0u) << "no item row of the own character's";
        EXPECT_EQ(m.fields[2].num, 0u) << "no upgrades";
    }
    Do([&] { ProfessionSet(70, 4, 0, 0); });
    Saved(70, {{0, kOtherProf, 0, 0, 0, 0, 0}});
    Run(16);
    EXPECT_EQ(Selected(List(0, kPvpPageItems)), s32(kOtherProf));
}

// The create request names an inventory the item client must know: for an
// agent without one the button stays disabled and a press sends nothing.
TEST_F(PvpItemCreateTest, TheCreateRequestWaitsForTheInventory) {
    Unlocks({kUp1});
    Open();
    Saved(kOwn, {});
    // Shows the button working for the own character, so that its going dark below comes from the
    // change of agent.
    ASSERT_TRUE(Enabled(Child(kPvpCreateButton)));
    LogCapture log;
    // A hero in the party whose inventory the server has not sent.
    Do([&] {
        ChCliHeroData data{};
        data.hero = 4;
        HeroDataAdd(&data);
        HeroActivate(4, 80, 80, 0);
    });
    // Opening the window already asked for the own character's equipment; that 139 has to go
    // before the check for the hero.
    ForgetSent();
    ASSERT_EQ(Pick(80), 80u);
    EXPECT_FALSE(WasSent(139)) << "no saved equipment asked for an unknown inventory";
    EXPECT_FALSE(Enabled(Child(kPvpCreateButton)));
    // The notice is raised directly at the button's parent, so the handler runs although the
    // button is disabled and must refuse by itself.
    Do([&] { FrameNotifyParent(Child(kPvpCreateButton), CTL_BTN_NOTIFY_ACTIVATED, 0, 0); });
    Run(16);
    EXPECT_FALSE(WasSent(140));
    // The capture began before the hero was picked, so the pick and the press together may log
    // this just once.
    EXPECT_EQ(log.Count("has no inventory"), 1u);
    EXPECT_FALSE(Enabled(Child(kPvpCreateButton)));
}

}  // namespace
}  // namespace kvtest
