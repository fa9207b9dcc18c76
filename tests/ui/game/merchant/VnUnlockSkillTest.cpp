// The skill unlock page: the profession choice and its request, the listed
// skills, the price of the chosen one and the unlock request.

#include "VnFixture.h"

#include "client/ChCliSkillUse.h"
#include "client/ChCliApi.h"
#include "client/ChCliValues.h"
#include "client/MsCliApi.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/controls/GmCtlSkListEntry.h"
#include "ui/game/merchant/VnUnlockSkill.h"

namespace kvtest {
namespace {

// There is no SetUp here, so each test decides what the client holds before it calls Open. The
// helpers then act on the skill list through its own messages.
class VnUnlockSkillTest : public VnFixture {
protected:
    void Balance(u32 counter, u32 value) {
        Do([&] {
            u32 b[kPointKinds] = {};
            // The setter takes the balances of all kinds at once, so the present ones are read
            // back first. Starting from zeros alone would wipe the other counters.
            for (u32 k = 0; k < kPointKinds; ++k) b[k] = u32(ChCliGetPointBalance(k));
            b[counter] = value;
            ChCliSetPointBalances(b);
        });
        Notify(UI_MSG_CHAR_STAT_CHANGED, counter);
    }
    void Open() {
        ChCliTransaction t{};
        t.kind = kVnKindSkillUnlock;
        t.agent = kMerchant;
        t.isNew = 1;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    }
    u32 Page() { return BuyPage(); }
    u32 Unlock() { return Of(Page(), kVnUnlockSkillBtnUnlock); }
    u32 List() { return Of(Page(), kVnUnlockSkillList); }
    void Select(u32 skill) {
        const SkListItem item{skill, 0};
        Do([&] { FrameSendMessage(List(), GM_SKLIST_MSG_SELECT, uintptr_t(&item), 0); });
    }
    u32 Listed(u32 skill) {
        // Starts at 0, so a list that leaves the message unanswered counts as not holding the
        // skill.
        u32 n = 0;
        Do([&] { FrameSendMessage(List(), GM_SKLIST_MSG_COUNT, skill, uintptr_t(&n)); });
        return n;
    }
};

TEST_F(VnUnlockSkillTest, AProfessionsSkillsAreListedAndUnlocked) {
    Balance(11, 5000);
    Open();
    ASSERT_NE(Page(), 0u);
    // Child ids and professions do not rise together here: 16 stands for 10 and 17 for 9, so an id
    // cannot be turned into a profession by subtracting a constant.
    EXPECT_EQ(VnUnlockSkillButtonProfession(16), 10u);
    EXPECT_EQ(VnUnlockSkillButtonProfession(17), 9u);
    ForgetSent();
    Do([&] { CtlBtnClick(Of(Page(), 16)); });
    ExpectSent(66, {VnUnlockSkillProfessionRequest(10)});
    // The offer passes each array with its length before it, 1 and 2, and these must match the
    // arrays. Id 5000 is there to be dropped.
    const u32 unlocked[1] = {1}, locked[2] = {2, 5000};
    const ChCliSkillOffer stock{kVnKindSkillUnlock, 1, unlocked, 2, locked};
    Notify(UI_MSG_SKILL_UNLOCK_OFFER, uintptr_t(&stock));
    EXPECT_EQ(Listed(1), 1u);
    EXPECT_EQ(Listed(2), 1u);
    EXPECT_EQ(Listed(5000), 0u) << "past the skill table";
    // An unlocked skill: no price, no button.
    Select(1);
    EXPECT_FALSE(FrameIsVisible(Of(Page(), kVnUnlockSkillPrice)));
    EXPECT_FALSE(FrameIsEnabled(Unlock()));
    Select(2);
    EXPECT_TRUE(FrameIsVisible(Of(Page(), kVnUnlockSkillPrice)));
    ASSERT_TRUE(FrameIsEnabled(Unlock()));
    Click(Unlock());
    // Message 66 also carried the profession request, so only the value tells the two apart: here
    // the base constant plus skill id 2.
    ExpectSent(66, {kVnUnlockSkillRequest + 2});
    EXPECT_FALSE(FrameIsEnabled(Unlock())) << "one request at a time";
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindSkillUnlock});
    EXPECT_EQ(Sounded(kVnUnlockSkillSound), 1u);
    // The done result by itself only has to play the sound. The account's notice names the skill,
    // and selecting it once more shows whether the page took that in.
    const u32 added[1] = {2};
    Notify(UI_MSG_ACCT_SKILL_ADDED, uintptr_t(added));
    Select(2);
    EXPECT_FALSE(FrameIsVisible(Of(Page(), kVnUnlockSkillPrice))) << "unlocked now";
    // Choosing a profession empties the list at once.
    Do([&] { CtlBtnClick(Of(Page(), 17)); });
    EXPECT_EQ(Listed(1), 0u);
    EXPECT_EQ(Listed(2), 0u);
}

// The own primary profession's button starts checked; a profession past the
// table checks none.
TEST_F(VnUnlockSkillTest, TheOwnProfessionsButtonStartsChecked) {
    struct Case {
        u32 profession;
        u32 checked;  // the child id, 0 none
    };
    for (const Case& c : {Case{3, 10}, Case{9, 17}, Case{12, 0}}) {
        Do([&] {
            ChCliPlayerData data{};
            data.words[5] = c.profession;
            ChCliPlayerSet(MsCliGetPlayerId(), kOwn, &data, u"Own");
        });
        // Opened afresh in each pass, after the player data is set, because the checked button is
        // tested as a result of opening.
        Open();
        ASSERT_NE(Page(), 0u) << c.profession;
        // With checked at 0 no id in the range matches, so each button has to read unchecked.
        for (u32 id = kVnUnlockSkillProfFirst; id <= kVnUnlockSkillProfLast; ++id)
            EXPECT_EQ(CtlBtnIsChecked(Of(Page(), id)) != 0, id == c.checked) << c.profession << " button " << id;
        EXPECT_FALSE(WasSent(66)) << "opening asks for nothing";
    }
}

}  // namespace
}  // namespace kvtest
