// The merchant's buy and sell pages: prices and limits, the detail row and
// its quantity, what the pages send, and the confirmation before selling an
// equipped or marked item.

#include "VnFixture.h"

#include "engine/controls/CtlEdit.h"
#include "engine/controls/DlgMsg.h"
#include "frames/FrMouse.h"
#include "net/LogCapture.h"
#include "prefs/PrApi.h"

namespace kvtest {
namespace {

// Checks the merchant window from both ends: the price helpers as plain functions, then the pages
// through clicks and typed text, read back from their frames and from the messages they send. A
// window test starts with 1000 gold and four known goods, opens a merchant, chooses a row and
// presses a button. Next then takes the oldest message off the shared sent list, so messages have
// to be consumed in the order the pages produced them. Sending changes no stock by itself: a test
// plays the server's part with Destroy and Result.
TEST(VnMerchantPriceTest, UnitPricesRoundAndSaturate) {
    EXPECT_EQ(VnBuyUnitPrice(7, 1.0f), 14u);
    EXPECT_EQ(VnBuyUnitPrice(7, 0.5f), 7u);
    // The unit price is the value doubled, times the factor: 3 * 2 * 0.25 is 1.5, while 7 * 2 *
    // 0.5 above is exactly 7.
    EXPECT_EQ(VnBuyUnitPrice(3, 0.25f), 2u) << "1.5 rounds up";
    EXPECT_EQ(VnBuyUnitPrice(0, 1.0f), 0u);
    EXPECT_EQ(VnBuyUnitPrice(2097152, 1.0f), kVnPriceLimit) << "past the rounding's range";
    EXPECT_EQ(VnBuyUnitPrice(0xFFFFFFFF, 100.0f), kVnPriceLimit);
    EXPECT_EQ(VnSellUnitPrice(9), 9u);
    EXPECT_EQ(VnSellUnitPrice(0), 0u);
    EXPECT_EQ(VnSellUnitPrice(5000000), kVnPriceLimit);
    EXPECT_EQ(VnSellMaximum(5), 5u);
    EXPECT_EQ(VnSellMaximum(300), 255u) << "one quantity byte";
}

// The maximum is gold divided by the unit price, held between 1 and a cap of 250 for stackable
// goods or 10 for others. So 95 / 10 gives 9, 5000 / 10 gives 500 and is cut to the cap, and 9 /
// 10 gives 0 and is raised to 1. A unit price of 0 yields the cap even without gold.
TEST(VnMerchantPriceTest, TheBuyMaximumFollowsGoldAndStacking) {
    struct Case {
        u32 gold, unit;
        bool stackable;
        u32 maximum;
    } cases[] = {
        {95, 10, true, 9}, {5000, 10, true, 250}, {5000, 10, false, 10}, {0, 10, true, 1},
        {0, 0, false, 10}, {0, 0, true, 250},     {9, 10, false, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(VnBuyMaximum(c.gold, c.unit, c.stackable), c.maximum) << c.gold << " " << c.unit;
}

class VnMerchantTest : public VnFixture {
protected:
    // kUnknown is never passed to Goods, so no item stands behind that id.
    static constexpr u32 kStack = 200, kSword = 201, kFree = 202, kWorn = 203, kUnknown = 999;
    void SetUp() override {
        VnFixture::SetUp();
        Do([] {
            // The bag preferences outlive a pane and decide which groups it shows, so all five are
            // switched on whatever an earlier test left behind.
            for (u32 bag = 0; bag < 5; ++bag) PrSetFlag(VnBagPrefFlag(bag), 1);
        });
        SetGold(1000);
        Goods(kStack, 11, 7, kStackable, 5);
        Goods(kSword, 2, 20);
        Goods(kFree, 11, 0);
        Goods(kWorn, 2, 9);
        Run(16);
        // Next reads from the front of the list, so a message left from the set-up would be
        // mistaken for the page's first.
        ForgetSent();
    }
    u32 Detail() { return Of(BuyPage(), kVnBuyDetail); }
    u32 BuyEntry() { return Of(Detail(), kVnBuyRowQuantity); }
    u32 SellDetail() { return Of(SellPage(), kVnSellDetail); }
    u32 SellEntry() { return Of(SellDetail(), kVnSellRowQuantity); }
    // The change notification follows the text, so whoever handles it finds the new text in place.
    // The assertion leaves only this helper when the entry is missing; the calling test runs on.
    void TypeInto(u32 entry, const std::u16string& text) {
        ASSERT_NE(entry, 0u);
        const u32 edit = FrameGetChild(entry, kVnQuantityEdit);
        Do([&] {
            CtlEditSetText(edit, text.c_str());
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    void PressRow(u32 row) {
        ASSERT_NE(row, 0u);
        const FrMouseMsg m{0, 0, 5, 5, 1, 1, 0};
        Deliver(row, FrMsgMouseDown, uintptr_t(&m));
    }
    // Two lookups: the pane's list holds one list per group under VnGroupListKey, and that list
    // holds its rows under their item ids. A result of 0 means there is no such row.
    u32 PaneRow(u32 group, u32 item) {
        const u32 content = CtlViewGetContent(FrameGetChild(Pane(), kVnInvList));
        return CtlFrameListGetItem(CtlFrameListGetItem(content, VnGroupListKey(group)), item);
    }
    // The next sent message, with its item lists as words and bytes.
    loopsrv::Msg Next(u32 code) {
        Sent();
        // The comma records the failure and still returns an empty message, which callers catch by
        // asserting the field count before they index the fields.
        if (sent.empty()) return ADD_FAILURE() << "nothing sent; expected " << code, loopsrv::Msg{};
        loopsrv::Msg m = sent.front();
        sent.erase(sent.begin());
        EXPECT_EQ(m.code, code) << loopsrv::MsgText(m);
        return m;
    }
};

TEST_F(VnMerchantTest, TheBuyPageListsKnownGoodsAndBuysTheChosenQuantity) {
    LogCapture log;
    OpenMerchant({kStack, kSword, kUnknown, kFree});
    const u32 list = BuyList();
    ASSERT_NE(list, 0u);
    for (u32 item : {kStack, kSword, kFree}) EXPECT_NE(CtlFrameListGetItem(list, item), 0u) << item;
    EXPECT_EQ(CtlFrameListGetItem(list, kUnknown), 0u) << "an unknown id is not listed";
    // One line is logged for kUnknown; the three listed goods add none.
    EXPECT_EQ(log.Count("VnBuy"), 1u);
    // The first good is chosen: factor 1.0 and value 7 make 14 a unit.
    EXPECT_TRUE(FrameIsVisible(Detail()));
    EXPECT_EQ(ItemOf(Detail()), kStack);
    EXPECT_TRUE(RowGoldIs(CtlFrameListGetItem(list, kStack), 14));
    EXPECT_TRUE(FrameIsVisible(BuyEntry()));
    TypeInto(BuyEntry(), u"999");
    // 71 * 14 is 994, and one more would cost 1008.
    EXPECT_EQ(Quantity(Detail(), kVnBuyRowQuantity), 71u) << "as many as 1000 gold buys";
    TypeInto(BuyEntry(), u"3");
    EXPECT_TRUE(RowGoldIs(Detail(), 42));
    EXPECT_TRUE(FrameIsEnabled(Of(BuyPage(), kVnBuyBtnBuy)));
    Click(Of(BuyPage(), kVnBuyBtnBuy));
    const loopsrv::Msg m = Next(84);
    // Kind, gold given, the given ids and their quantities (each a count
    // and its elements), the gold expected, the expected ids and quantities.
    ASSERT_EQ(m.fields.size(), 11u) << loopsrv::MsgText(m);
    EXPECT_EQ(m.fields[0].num, 1u);
    EXPECT_EQ(m.fields[1].num, 42u) << "the gold given";
    EXPECT_EQ(m.fields[2].num, 0u) << "no items given";
    EXPECT_EQ(m.fields[6].num, 0u);
    EXPECT_EQ(Words(m.fields[8]), std::vector<u32>{kStack});
    EXPECT_EQ(m.fields[10].bytes, std::vector<u8>{3});
    // A non-stacking good: at most 10.
    PressRow(CtlFrameListGetItem(list, kSword));
    EXPECT_EQ(ItemOf(Detail()), kSword);
    TypeInto(BuyEntry(), u"25");
    // The sword's unit price is 20 * 2 = 40, so 1000 gold would pay for all 25; it is the cap for
    // goods that don't stack that cuts the number.
    EXPECT_EQ(Quantity(Detail(), kVnBuyRowQuantity), 10u);
}

TEST_F(VnMerchantTest, WithoutGoldTheRowIsUnaffordableAndBuyStaysOff) {
    SetGold(0);
    OpenMerchant({kStack}, 1.0f, false);
    ASSERT_EQ(ItemOf(Detail()), kStack);
    // 0 / 14 is 0, but the maximum never falls below 1, so the row still shows one unit and the
    // gold check alone keeps the button off.
    EXPECT_EQ(Quantity(Detail(), kVnBuyRowQuantity), 1u);
    EXPECT_FALSE(FrameIsVisible(BuyEntry())) << "a maximum of 1 hides the entry";
    EXPECT_FALSE(FrameIsEnabled(Of(BuyPage(), kVnBuyBtnBuy)));
    // The gold arrives: the row can be paid.
    SetGold(100);
    Run(16);
    EXPECT_TRUE(FrameIsEnabled(Of(BuyPage(), kVnBuyBtnBuy)));
    // 100 / 14 allows 7, so there is a quantity to choose again, without the row being selected
    // anew.
    EXPECT_TRUE(FrameIsVisible(BuyEntry()));
}

TEST_F(VnMerchantTest, AnUnmeetablePriceIsShownAndNeverSent) {
    // 3000000 doubled is 6000000, which saturates, so the row shows the limit in place of the true
    // product.
    Goods(204, 11, 3000000, kStackable);
    OpenMerchant({204}, 1.0f, false);
    ASSERT_EQ(ItemOf(Detail()), 204u);
    EXPECT_TRUE(RowGoldIs(Detail(), kVnPriceLimit));
    EXPECT_FALSE(FrameIsEnabled(Of(BuyPage(), kVnBuyBtnBuy)));
}

TEST_F(VnMerchantTest, ButtonsWithoutASelectionSendNothing) {
    OpenMerchant({});
    ASSERT_NE(BuyPage(), 0u);
    EXPECT_FALSE(FrameIsEnabled(Of(BuyPage(), kVnBuyBtnBuy)));
    // Clicked in spite of that: no transaction.
    Do([&] {
        // The notification goes to the page directly, past the disabled button, so the page's own
        // handler has to notice that nothing is selected.
        FrameNotifyParent(Of(BuyPage(), kVnBuyBtnBuy), CTL_BTN_NOTIFY_ACTIVATED, 0, 0);
        FrameNotifyParent(Of(SellPage(), kVnSellBtnSell), CTL_BTN_NOTIFY_ACTIVATED, 0, 0);
    });
    EXPECT_FALSE(WasSent(84));
    EXPECT_FALSE(WasSent(81));
}

TEST_F(VnMerchantTest, TheSellPageSellsStacksAndAsksBeforeAWornItem) {
    Put(kStack, 0, 0);
    Put(kFree, 0, 1);
    Equip(kWorn, 0);
    Run(16);
    OpenMerchant({});
    ASSERT_NE(SellPage(), 0u);
    // The first bag's stack is chosen, all of it.
    ASSERT_EQ(ItemOf(SellDetail()), kStack);
    EXPECT_EQ(Quantity(SellDetail(), kVnSellRowQuantity), 5u);
    EXPECT_TRUE(RowGoldIs(SellDetail(), 35));
    ASSERT_TRUE(FrameIsEnabled(Of(SellPage(), kVnSellBtnSell)));
    Click(Of(SellPage(), kVnSellBtnSell));
    // A whole stack goes out as message 81, which names the item and the gold but carries no
    // quantity: 5 * 7 is 35.
    loopsrv::Msg m = Next(81);
    ASSERT_EQ(m.fields.size(), 7u) << loopsrv::MsgText(m);
    EXPECT_EQ(m.fields[0].num, 11u);
    EXPECT_EQ(Words(m.fields[3]), std::vector<u32>{kStack});
    EXPECT_EQ(m.fields[4].num, 35u) << "the gold expected";
    TypeInto(SellEntry(), u"2");
    EXPECT_TRUE(RowGoldIs(SellDetail(), 14));
    Click(Of(SellPage(), kVnSellBtnSell));
    // Part of a stack needs message 84, whose layout has room for quantities: 2 of the 5, for 2 *
    // 7 = 14 gold.
    m = Next(84);
    ASSERT_EQ(m.fields.size(), 11u) << loopsrv::MsgText(m);
    EXPECT_EQ(m.fields[5].bytes, std::vector<u8>{2});
    EXPECT_EQ(m.fields[6].num, 14u);
    // An item worth nothing can't be sold.
    PressRow(PaneRow(0, kFree));
    EXPECT_EQ(ItemOf(SellDetail()), kFree);
    EXPECT_FALSE(FrameIsEnabled(Of(SellPage(), kVnSellBtnSell)));
    // The worn item asks first; the second answer sends nothing.
    Do([&] { CtlBtnClick(FrameGetChild(FrameGetChild(Pane(), kVnInvSelector), kVnGroupEquipped)); });
    PressRow(PaneRow(kVnGroupEquipped, kWorn));
    ASSERT_EQ(ItemOf(SellDetail()), kWorn);
    Click(Of(SellPage(), kVnSellBtnSell));
    u32 box = Of(SellPage(), kVnSellConfirm);
    ASSERT_NE(box, 0u);
    // Next has already removed the first sale's 81 from the list, so one found here could only
    // come from this click.
    EXPECT_FALSE(WasSent(81));
    Do([&] { FrameNotifyParent(box, DLG_MSG_NOTIFY_BUTTON4, 0, 0); });
    EXPECT_FALSE(WasSent(81));
    EXPECT_FALSE(WasSent(84));
    Click(Of(SellPage(), kVnSellBtnSell));
    // The first answer ended that question, so the box is looked up again after the new click.
    box = Of(SellPage(), kVnSellConfirm);
    ASSERT_NE(box, 0u);
    Do([&] { FrameNotifyParent(box, DLG_MSG_NOTIFY_BUTTON6, 0, 0); });
    m = Next(81);
    ASSERT_EQ(m.fields.size(), 7u) << loopsrv::MsgText(m);
    EXPECT_EQ(Words(m.fields[3]), std::vector<u32>{kWorn});
    EXPECT_EQ(m.fields[4].num, 9u);
    // Another selection closes an open question.
    Click(Of(SellPage(), kVnSellBtnSell));
    ASSERT_NE(Of(SellPage(), kVnSellConfirm), 0u);
    // The question concerns the item selected when it was asked; left open, its answer could be
    // applied to a different one.
    PressRow(PaneRow(0, kStack));
    EXPECT_EQ(Of(SellPage(), kVnSellConfirm), 0u);
}

TEST_F(VnMerchantTest, TheSoldItemLeavesThePaneAndTheSellSoundPlays) {
    Put(kStack, 0, 0);
    Put(kSword, 0, 1);
    Run(16);
    OpenMerchant({});
    Click(Of(SellPage(), kVnSellBtnSell));
    ASSERT_TRUE(WasSent(81));
    // The item is destroyed before the result arrives, so by the time the sale is reported done
    // the pane has a row to drop and a new selection to find.
    Destroy(kStack);
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindSell});
    Run(16);
    EXPECT_EQ(PaneRow(0, kStack), 0u);
    EXPECT_EQ(ItemOf(SellDetail()), kSword) << "the next row";
    EXPECT_EQ(Sounded(kVnSellSound), 1u);
}

}  // namespace
}  // namespace kvtest
