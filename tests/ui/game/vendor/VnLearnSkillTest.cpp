// The skill trainer's page: the price of the next skill, when Learn can be
// pressed, the learn request and what the notices change.

#include "VnFixture.h"

#include "client/ChCliProfession.h"
#include "client/ChCliValues.h"
#include "client/CharData.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/controls/GmCtlSkListEntry.h"
#include "ui/game/vendor/VnLearnSkill.h"

namespace kvtest {
namespace {

TEST(VnLearnPriceTest, TheTrainerPriceGrowsAndStops) {
    // The step widens as the price grows: 10 up to 100, 25 up to 200, 50 up to 400, 75 up to 700
    // and 100 up to 1000. Index 20 holds the last price.
    const u32 prices[21] = {50, 60, 70, 80, 90, 100, 125, 150, 175, 200, 250, 300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
    for (u32 i = 0; i < 21; ++i) EXPECT_EQ(CharDataSkillPrice(i), prices[i]) << i;
}

class VnLearnSkillTest : public VnFixture {
protected:
    // The setter takes the balances of all kinds at once, so the current ones are read first and
    // only one is replaced. The page hears of it through the notification, which names the changed
    // counter.
    void Balance(u32 counter, u32 value) {
        Do([&] {
            u32 b[kPointKinds] = {};
            for (u32 k = 0; k < kPointKinds; ++k) b[k] = u32(ChCliGetPointBalance(k));
            b[counter] = value;
            ChCliSetPointBalances(b);
        });
        Notify(UI_MSG_CHAR_STAT_CHANGED, counter);
    }
    // The offers are a flat list of word pairs, so the count is half the number of words: six
    // words make three offers. The transaction points into the member vector, which outlives this
    // call, while the transaction itself is local and ends with it.
    void Trainer(std::vector<u32> pairs) {
        offers = pairs;
        ChCliTransaction t{};
        t.kind = kVnKindTrainer;
        t.agent = kMerchant;
        t.isNew = 1;
        t.count = u32(offers.size() / 2);
        t.list = offers.data();
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    }
    u32 Page() { return BuyPage(); }
    u32 Accept() { return Of(Page(), kVnLearnBtnAccept); }
    void Select(u32 skill) {
        const SkListItem item{skill, 0};
        Do([&] { FrameSendMessage(Of(Page(), kVnLearnList), GM_SKLIST_MSG_SELECT, uintptr_t(&item), 0); });
    }
    std::vector<u32> offers;
};

TEST_F(VnLearnSkillTest, LearningCostsAPointAndTheGrowingPrice) {
    SetGold(1000);
    Balance(13, 1);
    // With one point left of 22, the price index is 21, one past the last entry of the price
    // table, so the price stays at 1000.
    Balance(14, 22);  // 21 bought beyond the points: the last price
    Trainer({1, 0, 2, 1, 5000, 0});
    ASSERT_NE(Page(), 0u);
    Select(1);
    ASSERT_TRUE(FrameIsEnabled(Accept()));
    SetGold(999);
    EXPECT_FALSE(FrameIsEnabled(Accept())) << "1000 gold needed";
    SetGold(1000);
    // The gold covers the price again, so the missing point alone must disable the button.
    Balance(13, 0);
    EXPECT_FALSE(FrameIsEnabled(Accept())) << "no skill point";
    Balance(13, 1);
    ASSERT_TRUE(FrameIsEnabled(Accept()));
    Click(Accept());
    ExpectSent(66, {1u | kVnLearnRequest});
    // Gold and point still suffice at this moment, so it is the pending request that disables the
    // button.
    EXPECT_FALSE(FrameIsEnabled(Accept())) << "one request at a time";
    // The first word of the notice is the skill. Skill 2 is on offer too but was not requested, so
    // the learn sound must stay silent.
    u32 other[3] = {2, 0, 0xFFFFFFFF};
    Notify(UI_MSG_SKILL_LEARNED, uintptr_t(other));
    EXPECT_EQ(Sounded(kVnLearnSound), 0u) << "another skill only updates its entry";
    u32 mine[3] = {1, 0, 0xFFFFFFFF};
    Notify(UI_MSG_SKILL_LEARNED, uintptr_t(mine));
    EXPECT_EQ(Sounded(kVnLearnSound), 1u);
    // The own profession changing closes the window.
    Do([&] { ProfessionSet(kOwn, 3, 0, 0); });
    Run(16);
    EXPECT_EQ(Window(), 0u);
}

}  // namespace
}  // namespace kvtest
