// The skill trainer's page: the price of the next skill, when Learn can be
// pressed, the learn request and what the notices change.

#include "VnFixture.h"

#include "client/ChCliProfession.h"
#include "client/ChCliValues.h"
#include "client/CharData.h"
#include "ui/game/controls/GmCtlSkList.h"
#include "ui/game/controls/GmCtlSkListEntry.h"
#include "ui/game/merchant/VnLearnSkill.h"
#include "const/ConstSkill.h"

namespace kvtest {
namespace {

// Checks the trainer's price table, then opens the trainer's page with a list of offers and
// watches when its accept button can be pressed. The button depends on the selected skill, the
// gold, the skill points in counter 13 and a request still under way; each test changes these one
// at a time. A press sends message 66, and the notice of a learned skill answers it.
TEST(VnLearnPriceTest, TheTrainerPriceGrowsAndStops) {
    const u32 prices[21] = {50, 60, 70, 80, 90, 100, 125, 150, 175, 200, 250, 300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};
    for (u32 i = 0; i < 21; ++i) EXPECT_EQ(CharDataSkillPrice(i), prices[i]) << i;
}

class VnLearnSkillTest : public VnFixture {
protected:
    void Balance(u32 counter, u32 value) {
        Do([&] {
            u32 b[kPointKinds] = {};
            // The setter takes all the balances together, so the others are read first and written
            // back unchanged.
            for (u32 k = 0; k < kPointKinds; ++k) b[k] = u32(ChCliGetPointBalance(k));
            b[counter] = value;
            ChCliSetPointBalances(b);
        });
        // The page looks at the balances again on this notice; without it the button would keep
        // its old state.
        Notify(UI_MSG_CHAR_STAT_CHANGED, counter);
    }
    void Trainer(std::vector<u32> pairs) {
        // Kept in the fixture, because the transaction only points to the list and a local one
        // would end with this call.
        offers = pairs;
        ChCliTransaction t{};
        t.kind = kVnKindTrainer;
        t.agent = kMerchant;
        t.isNew = 1;
        // Two words make one offer, so six words are three offers.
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
    Balance(14, 22);  // 21 bought beyond the points: the last price
    Trainer({1, 0, 2, 1, 5000, 0});
    ASSERT_NE(Page(), 0u);
    Select(1);
    ASSERT_TRUE(FrameIsEnabled(Accept()));
    SetGold(999);
    EXPECT_FALSE(FrameIsEnabled(Accept())) << "1000 gold needed";
    SetGold(1000);
    Balance(13, 0);
    EXPECT_FALSE(FrameIsEnabled(Accept())) << "no skill point";
    Balance(13, 1);
    ASSERT_TRUE(FrameIsEnabled(Accept()));
    Click(Accept());
    // The request is the skill's id with the request bit set in the same word.
    ExpectSent(66, {1u | kVnLearnRequest});
    EXPECT_FALSE(FrameIsEnabled(Accept())) << "one request at a time";
    u32 other[3] = {2, 0, 0xFFFFFFFF};
    // The notice's first word is the skill learned.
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

// Offered ids: a paired variant is requested by its base, and a skill the
// character has is listed as had (state 3) and can't be learned.
TEST_F(VnLearnSkillTest, AVariantIsRequestedByItsBaseAndAHadSkillIsNotLearned) {
    constexpr u32 kBase = 900, kVariant = 901;
    ConstSkillRow base = *ConstSkillGet(1), variant = *ConstSkillGet(1);
    base.counterpart = kVariant;
    variant.counterpart = kBase;
    // The two rows name each other as counterpart, so this flag is what tells the variant from the
    // base.
    variant.flags |= 0x400000;
    Do([&] {
        ConstSkillSetForTest(kBase, &base);
        ConstSkillSetForTest(kVariant, &variant);
    });
    // The built rows come back however the test ends.
    struct Restore {
        std::function<void()> undo;
        // Also runs when an ASSERT returns early. It is declared after the two rows and so
        // destroyed before them, which resets the table while they still exist.
        ~Restore() { undo(); }
    } restore{[this] {
        Do([] {
            ConstSkillSetForTest(kBase, nullptr);
            ConstSkillSetForTest(kVariant, nullptr);
        });
    }};
    struct Case {
        u32 skill, requested;
    };
    // An id without a base of its own, such as 1 or 5000, is requested as it stands.
    for (const Case& c : {Case{kBase, kBase}, Case{kVariant, kBase}, Case{1, 1}, Case{5000, 5000}})
        EXPECT_EQ(VnLearnRequestedId(c.skill), c.requested) << c.skill;
    EXPECT_EQ(VnLearnShownId(kBase), kBase) << "outside a versus map the offered id is shown";
    ASSERT_TRUE(Recv(222, {Num(1), Num(1)}));  // the character has skill 1
    // Having the skill overrides the offered 0.
    EXPECT_EQ(VnLearnSkillState(1, 0), 3u);
    EXPECT_EQ(VnLearnSkillState(2, 1), 4u);
    // 1000 is the highest price in the table, so neither gold nor points can be what keeps the had
    // skill from being learned.
    SetGold(1000);
    Balance(13, 1);
    Trainer({1, 0, kVariant, 0});
    ASSERT_NE(Page(), 0u);
    Select(1);
    EXPECT_FALSE(FrameIsEnabled(Accept())) << "a had skill";
    Select(kVariant);
    ASSERT_TRUE(FrameIsEnabled(Accept()));
    Click(Accept());
    ExpectSent(66, {kBase | kVnLearnRequest});
}

}  // namespace
}  // namespace kvtest
