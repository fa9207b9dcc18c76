// The trader's buy and sell pages: the quote state machine against the
// server, the price requests of the sell page, the lot rules and the
// profession filter.

#include "VnFixture.h"

#include "client/CharMsg.h"
#include "client/ChCliProfession.h"
#include "frames/FrMouse.h"
#include "net/LogCapture.h"
#include "prefs/PrApi.h"
#include "ui/game/merchant/VnTrade.h"

namespace kvtest {
namespace {

// The two tables pin rules the page relies on. The buttons' order is not that of the professions:
// index 8 gives 10 and index 9 gives 9. The filter is not symmetric either: a filter of 0 shows
// goods of 0 and of 11, while a filter of 11 shows 11 alone.
TEST(VnTradeRulesTest, ProfessionButtonsAndFilter) {
    // "profBtn8" and "profBtn9" carry 10 and 9; "profBtn10" none.
    const u32 values[11] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 0};
    for (u32 n = 0; n < 11; ++n) EXPECT_EQ(VnTradeProfessionOfButton(n), values[n]) << n;
    // p is the profession filtered for and a the one the good carries; swapping them would turn
    // {0, 11, true} into {11, 0, false}.
    struct Case {
        u32 p, a;
        bool shown;
    } cases[] = {{0, 0, true}, {0, 11, true}, {0, 3, false}, {9, 9, true}, {9, 11, false}, {11, 11, true}, {11, 0, false}};
    for (const Case& c : cases) EXPECT_EQ(VnTradeProfessionShows(c.p, c.a), c.shown) << c.p << " " << c.a;
}

// Stands in for the server and the player. Trader opens a page, Prices and Quote deliver the
// server's answers, PressRow and Click act as the player, and AllSent tells what the page sent
// back. In these tests message 83 asks for a quote or prices, 82 withdraws a quote, and 81 or 84
// makes the deal.
class VnTradeTest : public VnFixture {
protected:
    static constexpr u32 kRune = 300, kDye = 301, kScroll = 302;
    void SetUp() override {
        VnFixture::SetUp();
        Do([] {
            for (u32 bag = 0; bag < 5; ++bag) PrSetFlag(VnBagPrefFlag(bag), 1);
        });
        // 1000 gold covers the 600 quoted later, so the buy button starts out affordable.
        SetGold(1000);
        Run(16);
        // Tests count messages exactly, so whatever the set-up sent has to be dropped first.
        ForgetSent();
    }
    // Opens the trader's page of the given kind. The transaction lives on the stack, so the page
    // has to take what it needs before Notify returns.
    void Trader(u32 kind, u32 category, u32 lot) {
        ChCliTransaction t{};
        t.kind = kind;
        t.agent = kMerchant;
        t.isNew = 1;
        t.values[0] = category;
        t.values[1] = lot;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    }
    // The message carries a single count, taken from ids, so prices needs at least as many
    // entries.
    void Prices(u32 kind, std::vector<u32> ids, std::vector<u32> prices) {
        const CharMsgOffer2 offer{kind, u32(ids.size()), ids.data(), prices.data()};
        Notify(UI_MSG_OFFER_SHOW_2, uintptr_t(&offer));
    }
    void Quote(u32 item, u32 price) {
        u32 words[2] = {item, price};
        Notify(UI_MSG_SERVER_VALUE_249, uintptr_t(words));
    }
    void PressRow(u32 row) {
        // A fatal assertion in a helper leaves only the helper: the press is skipped, but the
        // calling test goes on.
        ASSERT_NE(row, 0u);
        const FrMouseMsg m{0, 0, 5, 5, 1, 1, 0};
        Deliver(row, FrMsgMouseDown, uintptr_t(&m));
    }
    // Gives 0 when the page has no buy list, which keeps the view call off a frame that does not
    // exist.
    u32 List(u32 page) { return Of(page, kVnTradeBuyList) ? CtlViewGetContent(Of(page, kVnTradeBuyList)) : 0; }
    // Finds a row in two steps, first the group under its key and then the item inside it. The
    // page must be a sell page, and group is the bag the item was Put in.
    u32 PaneRow(u32 page, u32 group, u32 item) {
        const u32 content = CtlViewGetContent(FrameGetChild(Of(page, kVnTradeSellInventory), kVnInvList));
        return CtlFrameListGetItem(CtlFrameListGetItem(content, VnGroupListKey(group)), item);
    }
    // A missing child counts as not enabled, and in Visible as not visible. A false result
    // therefore does not tell a missing child from a disabled or hidden one.
    bool Enabled(u32 page, u32 child) { return Of(page, child) && FrameIsEnabled(Of(page, child)); }
    bool Visible(u32 page, u32 child) { return Of(page, child) && FrameIsVisible(Of(page, child)); }
    // The ids of the sent messages' id list (field of the given index).
    std::vector<u32> Ids(const loopsrv::Msg& m, size_t field) {
        // An index past the last field yields an empty list, so a short message fails the
        // comparison instead of being read out of bounds.
        return field < m.fields.size() ? Words(m.fields[field]) : std::vector<u32>{};
    }
};

// Walks one purchase through its states in order: nothing chosen, chosen, waiting for a quote,
// quoted, bought. Each step depends on the state left by the one before, so the steps cannot be
// reordered.
TEST_F(VnTradeTest, TheBuyPageQuotesAndBuysOneLot) {
    Goods(kRune, 14, 7);
    Goods(kScroll, 14, 9);
    Trader(kVnKindTraderBuy, 14, 1);
    const u32 page = BuyPage();
    ASSERT_NE(page, 0u);
    EXPECT_FALSE(Enabled(page, kVnTradeBuyBtnQuote)) << "nothing chosen";
    Prices(kVnKindTraderBuy, {kRune, kScroll}, {0, 40});
    ASSERT_NE(CtlFrameListGetItem(List(page), kScroll), 0u);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(CtlFrameListGetItem(List(page), kRune), kVnTradeRowGoldUnknown)))
        << "a price of 0 is not known yet";
    PressRow(CtlFrameListGetItem(List(page), kScroll));
    ASSERT_TRUE(Enabled(page, kVnTradeBuyBtnQuote));
    Click(Of(page, kVnTradeBuyBtnQuote));
    std::vector<loopsrv::Msg> asked = AllSent(83);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].fields[0].num, 12u) << loopsrv::MsgText(asked[0]);
    EXPECT_EQ(Ids(asked[0], asked[0].fields.size() - 1), std::vector<u32>{kScroll}) << loopsrv::MsgText(asked[0]);
    // While the answer is outstanding the button stays disabled, so a second click cannot ask
    // again.
    EXPECT_FALSE(Enabled(page, kVnTradeBuyBtnQuote));
    Quote(kRune, 10);
    EXPECT_FALSE(Visible(page, kVnTradeBuyDetail)) << "a quote for another item is ignored";
    Quote(kScroll, 600);
    ASSERT_TRUE(Visible(page, kVnTradeBuyDetail));
    EXPECT_EQ(ItemOf(Of(page, kVnTradeBuyDetail)), kScroll);
    EXPECT_TRUE(RowGoldIs(Of(page, kVnTradeBuyDetail), 600));
    // The quote button gives way to the buy button, which is enabled because 600 is within the
    // 1000 gold.
    EXPECT_FALSE(Visible(page, kVnTradeBuyBtnQuote));
    EXPECT_TRUE(Enabled(page, kVnTradeBuyBtnBuy));
    // Gold falling below the quote and rising again.
    SetGold(500);
    // 500 is less than the quoted 600; at 700 the button comes back without a new quote being
    // asked for.
    EXPECT_FALSE(Enabled(page, kVnTradeBuyBtnBuy));
    SetGold(700);
    EXPECT_TRUE(Enabled(page, kVnTradeBuyBtnBuy));
    // Another selection keeps the quote on the buy page.
    PressRow(CtlFrameListGetItem(List(page), kRune));
    EXPECT_TRUE(Visible(page, kVnTradeBuyDetail));
    // No withdrawal goes out either, unlike on the sell page, where a new choice sends message 82.
    EXPECT_TRUE(AllSent(82).empty());
    Click(Of(page, kVnTradeBuyBtnBuy));
    std::vector<loopsrv::Msg> bought = AllSent(81);
    // Either message counts as the purchase, but 84 is looked at only when no 81 was sent.
    if (bought.empty()) bought = AllSent(84);
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(bought[0].fields[0].num, 12u);
    // The purchase repeats the quoted price, not the 40 listed for the row earlier.
    EXPECT_EQ(bought[0].fields[1].num, 600u) << loopsrv::MsgText(bought[0]);
    EXPECT_EQ(Ids(bought[0], bought[0].fields.size() - 1), std::vector<u32>{kScroll}) << loopsrv::MsgText(bought[0]);
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindTraderSell});
    EXPECT_EQ(Sounded(kVnTradeSound), 0u) << "the other page's result";
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindTraderBuy});
    EXPECT_EQ(Sounded(kVnTradeSound), 1u);
    EXPECT_FALSE(Visible(page, kVnTradeBuyDetail));
    EXPECT_TRUE(RowGoldIs(CtlFrameListGetItem(List(page), kScroll), 600)) << "the row keeps the price paid";
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindTraderBuy});
    EXPECT_EQ(Sounded(kVnTradeSound), 1u) << "a second result without a deal does nothing";
}

// The same good is refused twice. The first refusal must leave the page able to quote again, and
// code 10 has to come last because it removes the row the test presses.
TEST_F(VnTradeTest, ARefusedQuoteShowsItsTextAndCode10DropsTheGood) {
    Goods(kRune, 14, 7);
    Goods(kScroll, 14, 9);
    Trader(kVnKindTraderBuy, 31, 1);
    const u32 page = BuyPage();
    Prices(kVnKindTraderBuy, {kRune, kScroll}, {5, 6});
    struct Case {
        u32 item, code;
        bool dropped;
    } cases[] = {{kRune, 3, false}, {kRune, 10, true}};
    for (const Case& c : cases) {
        // Each round must see only its own request, or the count of 83 would grow.
        ForgetSent();
        PressRow(CtlFrameListGetItem(List(page), c.item));
        Click(Of(page, kVnTradeBuyBtnQuote));
        ASSERT_EQ(AllSent(83).size(), 1u) << c.code;
        Result(UI_MSG_TRANSACTION_FAILED, {kVnKindTraderBuy, c.code});
        EXPECT_NE(Of(page, kVnTradeBuyError), 0u) << c.code;
        EXPECT_EQ(CtlFrameListGetItem(List(page), c.item) == 0, c.dropped) << c.code;
    }
    EXPECT_NE(CtlFrameListGetItem(List(page), kScroll), 0u);
}

// The filter preselects the player's profession when the page opens. Profession 11 has no button,
// since the buttons carry 0 to 10, so nothing is checked, yet the list is still filtered to the
// goods of 11.
TEST_F(VnTradeTest, TheProfessionFilterFollowsThePlayer) {
    struct Case {
        u32 profession;
        u32 checkedChild;  // 0: none
        std::vector<u32> shown;
    } cases[] = {
        {9, kVnTradeBuyProfFirst + 9, {kRune + 1}},
        {11, 0, {kRune + 3}},
        {0, kVnTradeBuyProfLast, {kRune + 2, kRune + 3}},
    };
    // Profession bytes of the goods: 3, 9, 0, 11.
    const u32 bytes[4] = {3, 9, 0, 11};
    for (u32 i = 0; i < 4; ++i) {
        Goods(kRune + i, 8, 5);
        // Sets the good's profession byte, which the filter compares with the player's.
        ASSERT_TRUE(Recv(351, {Num(kRune + i), Num(bytes[i])}));
    }
    for (const Case& c : cases) {
        Do([&] { ProfessionSet(kOwn, c.profession, 0, 0); });
        Trader(kVnKindTraderBuy, kVnTradeCategoryProfession, 1);
        const u32 page = BuyPage();
        ASSERT_NE(page, 0u);
        ASSERT_NE(Of(page, kVnTradeBuyProfLast), 0u);
        Prices(kVnKindTraderBuy, {kRune, kRune + 1, kRune + 2, kRune + 3}, {1, 1, 1, 1});
        // Goes over every button, so a second checked one is caught too; a checkedChild of 0
        // matches none of them.
        for (u32 id = kVnTradeBuyProfFirst; id <= kVnTradeBuyProfLast; ++id)
            EXPECT_EQ(CtlBtnIsChecked(Of(page, id)) != 0, id == c.checkedChild) << c.profession << " child " << id;
        for (u32 i = 0; i < 4; ++i) {
            const bool shown = std::find(c.shown.begin(), c.shown.end(), kRune + i) != c.shown.end();
            EXPECT_EQ(CtlFrameListIsItemVisible(List(page), kRune + i) != 0, shown) << c.profession << " " << i;
        }
        // The next round needs a newly opened page, since it expects the preselection to follow
        // the profession just set.
        Do([&] { FrameDestroy(Window()); });
    }
}

TEST_F(VnTradeTest, TheSellPageAsksPricesInBatchesFromTheEnd) {
    std::vector<u32> items;
    for (u32 i = 0; i < 40; ++i) {
        const u32 item = 400 + i;
        Goods(item, 14, 1);
        // Spreads the items over three bags: 0 to 19 go to bag 1, 20 to 29 to bag 0 and 30 to 39
        // to bag 2. Item 25, for example, lands in bag 0, slot 5.
        Put(item, i < 20 ? 1 : (i < 30 ? 0 : 2), i < 20 ? i : i % 10);
        items.push_back(item);
    }
    Goods(kDye, 10, 1);
    Put(kDye, 3, 0);
    Run(16);
    ForgetSent();
    Trader(kVnKindTraderSell, 14, 1);
    // BuyPage() also returns the sell page; it depends on what Trader opened.
    ASSERT_NE(BuyPage(), 0u);
    const std::vector<loopsrv::Msg> asked = AllSent(83);
    ASSERT_EQ(asked.size(), 3u);
    std::vector<u32> all;
    // 40 items in batches of at most 16 make 16 + 16 + 8, the short one being sent last.
    size_t sizes[3] = {16, 16, 8};
    for (size_t i = 0; i < 3; ++i) {
        // Field 1 is 1 in these price requests and 0 in a quote the player asks for, though both
        // use message 83.
        EXPECT_EQ(asked[i].fields[1].num, 1u) << loopsrv::MsgText(asked[i]);
        const std::vector<u32> ids = Ids(asked[i], 4);
        EXPECT_EQ(ids.size(), sizes[i]) << loopsrv::MsgText(asked[i]);
        all.insert(all.begin(), ids.begin(), ids.end());
    }
    std::vector<u32> sorted = all, expected = items;
    // Sorting leaves the order of the ids unchecked; a missing or repeated item would still show.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected) << "every shown item once, the dye (another category) never";
}

// Only whole lots can be sold: with lots of 10 the stack of 7 gives none and the stack of 25 gives
// 2.
TEST_F(VnTradeTest, TheSellPageQuotesWholeLotsAndWithdrawsOnANewChoice) {
    Goods(kRune, 11, 1, kStackable | 0x20, 7);
    Goods(kScroll, 11, 1, kStackable | 0x20, 25);
    Put(kRune, 0, 0);
    Put(kScroll, 0, 1);
    Run(16);
    Trader(kVnKindTraderSell, 11, 10);
    const u32 page = BuyPage();
    ASSERT_NE(page, 0u);
    // Opening the sell page asks for prices with message 83 as well, so these must go before quote
    // requests are counted.
    ForgetSent();
    // A stack of 7 with lots of 10: 0 lots, in red, no quote.
    PressRow(PaneRow(page, 0, kRune));
    const u32 lots = FrameGetChild(PaneRow(page, 0, kRune), kVnTradeRowQuantity);
    ASSERT_NE(lots, 0u);
    EXPECT_TRUE(FrameIsVisible(lots));
    EXPECT_EQ(Shown(lots), std::u16string(TextChars(TextFormat(1044, {TextNum(1, 0)}))));
    EXPECT_FALSE(Enabled(page, kVnTradeSellBtnQuote));
    PressRow(PaneRow(page, 0, kScroll));
    ASSERT_TRUE(Enabled(page, kVnTradeSellBtnQuote));
    Click(Of(page, kVnTradeSellBtnQuote));
    std::vector<loopsrv::Msg> asked = AllSent(83);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].fields[0].num, 13u);
    EXPECT_EQ(asked[0].fields[1].num, 0u);
    EXPECT_EQ(Ids(asked[0], 4), std::vector<u32>{kScroll}) << loopsrv::MsgText(asked[0]);
    Quote(kScroll, 30);
    ASSERT_TRUE(Visible(page, kVnTradeSellDetail));
    EXPECT_TRUE(Enabled(page, kVnTradeSellBtnSell));
    // Another choice withdraws the quote.
    PressRow(PaneRow(page, 0, kRune));
    EXPECT_EQ(AllSent(82).size(), 1u);
    EXPECT_FALSE(Visible(page, kVnTradeSellDetail));
    // Quote again and sell: the item leaving is the sale's success.
    PressRow(PaneRow(page, 0, kScroll));
    Click(Of(page, kVnTradeSellBtnQuote));
    Quote(kScroll, 30);
    Click(Of(page, kVnTradeSellBtnSell));
    std::vector<loopsrv::Msg> sold = AllSent(81);
    if (sold.empty()) sold = AllSent(84);
    ASSERT_EQ(sold.size(), 1u);
    EXPECT_EQ(sold[0].fields[0].num, 13u) << loopsrv::MsgText(sold[0]);
    Destroy(kScroll);
    EXPECT_EQ(Sounded(kVnTradeSound), 1u);
}

TEST_F(VnTradeTest, ALotSizeOf0IsReadAs1) {
    // The capture must exist before the page opens, as that is when the lot size is read and
    // logged.
    LogCapture log;
    Goods(kRune, 14, 1, kStackable, 3);
    Put(kRune, 0, 0);
    Run(16);
    Trader(kVnKindTraderSell, 14, 0);
    ASSERT_NE(BuyPage(), 0u);
    EXPECT_EQ(log.Count("lot size of 0"), 1u);
    PressRow(PaneRow(BuyPage(), 0, kRune));
    // Read as 1, the lot size makes the stack of 3 worth three lots, so a quote can be asked for.
    EXPECT_TRUE(Enabled(BuyPage(), kVnTradeSellBtnQuote));
}

}  // namespace
}  // namespace kvtest
