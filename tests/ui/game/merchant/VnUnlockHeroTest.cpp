// The hero unlock page: which heroes are listed, the price line and the
// unlock button's rule against the reward-point balance, what it sends, and
// how a done or a refused unlock shows.

#include "VnFixture.h"

#include "client/CharMsg.h"
#include "client/ChCliValues.h"
#include "const/ConstChar.h"
#include "const/ConstHero.h"
#include "frames/FrMouse.h"
#include "../../hud/HudHostile.h"
#include "ui/game/merchant/VnUnlockHero.h"

namespace kvtest {
namespace {

// Feeds the page hero records and point balances as the client would, then reads the entries, the
// price line and the button. The page is opened once in SetUp, so each test changes a page that is
// already standing.
class VnUnlockHeroTest : public VnFixture {
protected:
    static constexpr u32 kCheap = 1, kDear = 2;  // 3000 and 6000 points
    void SetUp() override {
        VnFixture::SetUp();
        Points(0);
        Record(kVnKindHeroUnlock, 1);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use Page(0)
        // without checking it.
        ASSERT_NE(Page(0), 0u);
        ForgetSent();
    }
    // Clears every kind of point, so a balance set here does not reach a later test. It runs
    // before the base class's TearDown, while Do can still be used.
    void TearDown() override {
        Do([] {
            u32 b[kPointKinds] = {};
            ChCliSetPointBalances(b);
        });
        VnFixture::TearDown();
    }
    void Points(u32 value) {
        Do([&] {
            u32 b[kPointKinds] = {};
            // The setter takes all balances at once, so the others are read back first and only
            // the hero counter changes.
            for (u32 k = 0; k < kPointKinds; ++k) b[k] = u32(ChCliGetPointBalance(k));
            b[kVnHeroCounter] = value;
            ChCliSetPointBalances(b);
        });
        // The notification comes after the new balance is stored, because the page looks the
        // balance up when told of the change.
        Notify(UI_MSG_CHAR_STAT_CHANGED, kVnHeroCounter);
    }
    // Hero records as the character client hands them over.
    void Heroes(std::vector<std::pair<u32, u32>> heroes, u32 profession = 1) {
        // The words start at zero, so a field not set below reads as 0. Each record takes
        // kCharMsgEntryWords words, whatever part of them is used.
        std::vector<u32> words(heroes.size() * kCharMsgEntryWords);
        for (size_t i = 0; i < heroes.size(); ++i) {
            u32* r = words.data() + i * kCharMsgEntryWords;
            r[kVnHeroWordId] = heroes[i].first;
            r[kVnHeroWordProfession] = profession;
            r[kVnHeroWordFlags] = heroes[i].second;
        }
        const CharMsgEntries e{0, u32(heroes.size()), words.data()};
        Notify(UI_MSG_SERVER_ENTRIES, uintptr_t(&e));
    }
    u32 List() { return Of(Page(0), kVnHeroList); }
    u32 Entries() { return CtlViewGetContent(Of(List(), kVnHeroListView)); }
    // Gives 0 for a hero without an entry, which the tests use to check that a record was skipped.
    u32 Entry(u32 hero) { return CtlFrameListGetItem(Entries(), hero); }
    u32 Button() { return Of(Page(0), kVnHeroBtnUnlock); }
    u32 PriceLine() { return Of(Page(0), kVnHeroPrice); }
    void Select(u32 hero) {
        Do([&] { CtlFrameListGroupSet(Entries(), hero); });
    }
    // Sends a single mouse-down; twice set to 1 makes it a double click.
    void Press(u32 hero, u32 twice) {
        const FrMouseMsg m{0, twice, 5, 5, 1, 1, 0};
        Deliver(Entry(hero), FrMsgMouseDown, uintptr_t(&m));
    }
    std::u16string HeroPrice(u32 hero) { return Coded16(TextFormat(54516, {TextNum(1, ConstHeroGet(hero)->price)})); }
    std::u16string HeroDone(u32 hero) { return Coded16(TextFormat(54559, {TextCoded(10, TextGet(ConstHeroGet(hero)->name))})); }
};

TEST_F(VnUnlockHeroTest, AnUnlockedHeroIsMarkedGreyAndCannotBeBought) {
    // 100000 points cover both heroes, so only the unlocked flag can keep the button disabled.
    Points(100000);
    Heroes({{kCheap, kVnHeroUnlocked}, {kDear, 0}});
    const u32 mark = Of(Entry(kCheap), kVnHeroEntryPrice);
    EXPECT_EQ(Shown(mark), Coded16(TextGet(1076)));
    EXPECT_EQ(CtlTextGetColor(mark), kVnColorSecondary);
    Select(kCheap);
    EXPECT_EQ(Shown(PriceLine()), HeroDone(kCheap));
    EXPECT_FALSE(FrameIsEnabled(Button()));
    Select(kDear);
    EXPECT_EQ(Shown(PriceLine()), HeroPrice(kDear));
    EXPECT_TRUE(FrameIsEnabled(Button()));
}

TEST_F(VnUnlockHeroTest, TheBalanceDecidesColourAndButtonAsItChanges) {
    Points(2999);
    Heroes({{kCheap, 0}});
    Select(kCheap);
    const u32 entryPrice = Of(Entry(kCheap), kVnHeroEntryPrice);
    // 2999 is one point short of the price and 3000 meets it exactly, so an equal balance is
    // enough. The hero stays selected throughout: the balance change alone must update the colours
    // and the button.
    struct Case {
        u32 points, colour;
        bool enabled;
    } cases[] = {{2999, kVnColorShort, false}, {3000, kVnColorNormal, true}, {0, kVnColorShort, false}};
    for (const Case& c : cases) {
        Points(c.points);
        EXPECT_EQ(CtlTextGetColor(PriceLine()), c.colour) << c.points;
        EXPECT_EQ(CtlTextGetColor(entryPrice), c.colour) << c.points;
        EXPECT_EQ(FrameIsEnabled(Button()) != 0, c.enabled) << c.points;
    }
}

TEST_F(VnUnlockHeroTest, UnlockSendsTheRequestAndADoneMarksTheEntry) {
    Points(3000);
    Heroes({{kCheap, 0}, {kDear, 0}});
    // A double click presses the button only when its rule allows.
    Select(kDear);
    // The hero costs 6000 and the balance is 3000, so the double click must send nothing.
    Press(kDear, 1);
    EXPECT_FALSE(WasSent(66));
    Select(kCheap);
    Press(kCheap, 1);
    ExpectSent(66, {kVnHeroRequest | kCheap});
    EXPECT_FALSE(FrameIsEnabled(Button())) << "pending";
    // The result names only the kind of transaction, so the page itself has to remember which hero
    // it asked for.
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindHeroUnlock});
    EXPECT_EQ(Shown(Of(Entry(kCheap), kVnHeroEntryPrice)), Coded16(TextGet(1076)));
    EXPECT_EQ(Shown(PriceLine()), HeroDone(kCheap));
    // The balance is still 3000 here, so the button is off because the hero is unlocked, not for
    // lack of points.
    EXPECT_FALSE(FrameIsEnabled(Button()));
}

TEST_F(VnUnlockHeroTest, ARefusalShowsItsTextAndFreesTheButton) {
    Points(3000);
    Heroes({{kCheap, 0}});
    Select(kCheap);
    Click(Button());
    ExpectSent(66, {kVnHeroRequest | kCheap});
    // A refusal for another kind of transaction must not be taken as the answer to the pending
    // unlock.
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindBuy, 3});
    EXPECT_EQ(Of(Page(0), kVnHeroError), 0u) << "another kind's refusal";
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindHeroUnlock, 3});
    EXPECT_NE(Of(Page(0), kVnHeroError), 0u);
    EXPECT_TRUE(FrameIsEnabled(Button()));
    // The entry shows its price of 3000 again and not the unlocked mark, so the hero can be tried
    // once more.
    EXPECT_EQ(Shown(Of(Entry(kCheap), kVnHeroEntryPrice)), Coded16(TextFormat(4, {TextNum(1, 3000)})));
}

TEST_F(VnUnlockHeroTest, RecordsOutsideTheTablesAndRepeatsAreSkipped) {
    // kConstHeroCount is the first id past the table. The last record repeats the first hero with
    // other flags, and the earlier one wins.
    Heroes({{kCheap, 0}, {kConstHeroCount, kVnHeroUnlocked}, {0xFFFFFFFF, kVnHeroUnlocked}, {kCheap, kVnHeroUnlocked}});
    // Sent as a second list, whose only record is skipped; the entry from the first list must
    // survive it.
    Heroes({{kDear, 0}}, kConstProfessionCount);
    EXPECT_NE(Entry(kCheap), 0u);
    EXPECT_EQ(Entry(kDear), 0u) << "an unknown profession";
    EXPECT_EQ(Entry(kConstHeroCount), 0u);
    Select(kCheap);
    EXPECT_EQ(Shown(PriceLine()), HeroPrice(kCheap)) << "the repeat did not mark it unlocked";
}

TEST_F(VnUnlockHeroTest, AShortListHidesTheDetailPane) {
    Heroes({{kCheap, 0}});
    Select(kCheap);
    const u32 info = Of(List(), kVnHeroListInfo);
    // Going from 100 to 400 also checks that the pane comes back once there is room again.
    for (float height : {100.0f, 400.0f}) {
        Do([&] { FrameSetRect(List(), {0, 0}, {300, height}); });
        Run(1);
        EXPECT_EQ(FrameIsVisible(info) != 0, height >= 300) << height;
    }
}

TEST_F(VnUnlockHeroTest, HostilePayloadsLeaveThePageStanding) {
    Points(100000);
    const std::initializer_list<u32> ids = {0, 1, 14, 37, 38, 0xFF, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    // Hero lists whose every word is one value.
    for (u32 id : ids) {
        // Each value serves as hero id, profession and flags at once, so a record is listed only
        // if the value is valid as both an id and a profession.
        std::vector<u32> words(3 * kCharMsgEntryWords, id);
        const CharMsgEntries e{id, 3, words.data()};
        Notify(UI_MSG_SERVER_ENTRIES, uintptr_t(&e));
    }
    // A huge count without any data: the page must not read records on the strength of the count
    // alone.
    const CharMsgEntries none{0, 0xFFFFFFFF, nullptr};
    Notify(UI_MSG_SERVER_ENTRIES, uintptr_t(&none));
    HudHostileFeed(UI_MSG_SERVER_ENTRIES, kHudPointers, ids, [&](u32 code, uintptr_t w) { Notify(code, w); });
    // A hero is chosen first so that the odd balance changes and results reach a page with a
    // selection.
    Select(kCheap);
    for (auto [code, kind] : {std::pair{UI_MSG_CHAR_STAT_CHANGED, kHudWord}, std::pair{UI_MSG_TRANSACTION_FAILED, kHudRecord},
                              std::pair{UI_MSG_TRANSACTION_DONE, kHudRecord}})
        HudHostileFeed(code, kind, ids, [&](u32 c, uintptr_t w) { Notify(c, w); });
    Run(4);
    ASSERT_TRUE(FrameIsValid(Page(0)));
    EXPECT_NE(Entry(kCheap), 0u) << "the record of hero 1 with profession 1";
    for (u32 id : {0u, 14u, 37u, 38u}) EXPECT_EQ(Entry(id) != 0, id == 0) << id;
    // The hero must still be for sale: no unlock was requested, so none of the results may mark it
    // unlocked or leave the button waiting.
    EXPECT_TRUE(FrameIsEnabled(Button()));
}

}  // namespace
}  // namespace kvtest
