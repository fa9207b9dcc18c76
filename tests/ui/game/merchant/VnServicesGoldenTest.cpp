// The crafter's and the trader's pages as the player sees them, laid out by
// the content's own forms: the crafter with an affordable and an unaffordable
// product (the quantity entry and the material line of the chosen one, red
// costs on the other), and the trader's buy page with a quote shown. The art
// is flat-coloured sheets, so a cell drawn from the wrong place shows. To
// make the goldens again after a deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='VnServicesGolden.*'

#include "VnFixture.h"

#include "client/CharMsg.h"
#include "const/ConstItem.h"
#include "frames/FrForm.h"
#include "frames/FrMouse.h"
#include "ui/game/merchant/VnCraft.h"
#include "ui/game/merchant/VnTrade.h"

namespace kvtest {
namespace {

constexpr u32 kServiceForms = 0x4205;

class VnServicesGolden : public VnFixture {
protected:
    VnServicesGolden() { layOut = true; }
    void SetUp() override {
        VnFixture::SetUp();
        if (HasFatalFailure()) return;
        // Item slot art, the material icons and the gold coins.
        const u32 sheets[][5] = {{108154, 128, 128, 52, 64}, {337391, 32, 32, 32, 32}, {122674, 32, 32, 32, 32},
                                 {257172, 64, 64, 64, 64},   {143027, 128, 128, 16, 16}};
        for (const auto& s : sheets) InvWriteSheet(s[0], s[1], s[2], s[3], s[4]);
        const std::u16string forms = ContentForms("Vn") + ContentForms("GmView-Vendor");
        ASSERT_NE(forms.find(u"[VnCraft]"), std::u16string::npos) << "the content's forms";
        WriteText(kServiceForms, forms);
        Do([] {
            char16_t name[16] = {};
            FileIdToName(kServiceForms, name);
            FrameLoadForms(name);
        });
        SetGold(1000);
    }
    void PressRow(u32 row) {
        ASSERT_NE(row, 0u);
        const FrMouseMsg m{0, 0, 5, 5, 1, 1, 0};
        Deliver(row, FrMsgMouseDown, uintptr_t(&m));
    }
    u32 ListOf(u32 page, u32 child) { return Of(page, child) ? CtlViewGetContent(Of(page, child)) : 0; }
};

class VnCraftGolden : public VnServicesGolden {
protected:
    static constexpr u32 kOre = 300, kBlade = 310, kCrown = 311, kBladeRow = 20, kCrownRow = 21;
    ConstItemMaterial bladeNeeds[1] = {{5, 4, 0, 0}};
    ConstItemMaterial crownNeeds[2] = {{5, 40, 0, 0}, {7, 2, 0, 0}};
    void SetUp() override {
        VnServicesGolden::SetUp();
        if (HasFatalFailure()) return;
        const ConstItemModelRow blade{0, 300, 0, 1, bladeNeeds}, crown{0, 5000, 3, 2, crownNeeds};
        Do([&] {
            ConstItemSetModelRowForTest(kBladeRow, &blade);
            ConstItemSetModelRowForTest(kCrownRow, &crown);
        });
        Item(kOre, 11, kStackable, 14, {Modifier(592, 5)});
        Put(kOre, 0, 0);
        for (const auto& [item, row] : {std::pair{kBlade, kBladeRow}, std::pair{kCrown, kCrownRow}}) {
            ASSERT_TRUE(Recv(355, {Num(item), Num(77), Num(2), Num(0), Num(0), Num(row), Num(1), Num(0), Num(10)}));
            ASSERT_TRUE(Recv(357, {Num(item), Num(0), Num(1), Text(u"Thing"), Num(0)}));
        }
        Run(16);
    }
    void TearDown() override {
        Do([&] {
            for (u32 row : {kBladeRow, kCrownRow}) ConstItemSetModelRowForTest(row, nullptr);
        });
        VnServicesGolden::TearDown();
    }
};

TEST_F(VnCraftGolden, OneProductIsAffordableTheOtherShowsItsShortfallInRed) {
    const u32 products[2] = {kBlade, kCrown};
    ChCliTransaction t{};
    t.kind = kVnKindCrafter;
    t.agent = kMerchant;
    t.isNew = 1;
    t.count = 2;
    t.list = products;
    Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    const u32 page = BuyPage();
    ASSERT_NE(page, 0u);
    PressRow(CtlFrameListGetItem(ListOf(page, kVnCraftList), kBlade));
    Run(64);
    ASSERT_EQ(ItemOf(Of(page, kVnCraftDetail)), u32(kBlade));
    EXPECT_TRUE(FrameIsVisible(Of(Of(page, kVnCraftDetail), kVnCraftRowQuantity))) << "3 blades can be made";
    EXPECT_TRUE(FrameIsEnabled(Of(page, kVnCraftBtnCraft)));
    Golden("vendor-craft", 8, 400);
}

class VnTradeGolden : public VnServicesGolden {};

TEST_F(VnTradeGolden, TheBuyPageShowsAQuote) {
    constexpr u32 kRune = 320, kDye = 321;
    Goods(kRune, 11, 0, kStackable);
    Goods(kDye, 11, 0, kStackable);
    ChCliTransaction t{};
    t.kind = kVnKindTraderBuy;
    t.agent = kMerchant;
    t.isNew = 1;
    t.values[0] = 11;
    t.values[1] = 10;
    Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    const u32 page = BuyPage();
    ASSERT_NE(page, 0u);
    const u32 ids[2] = {kRune, kDye}, prices[2] = {150, 2400};
    const CharMsgOffer2 offer{kVnKindTraderBuy, 2, ids, prices};
    Notify(UI_MSG_OFFER_SHOW_2, uintptr_t(&offer));
    PressRow(CtlFrameListGetItem(ListOf(page, kVnTradeBuyList), kRune));
    Click(Of(page, kVnTradeBuyBtnQuote));
    ExpectSent(83, {kVnKindTraderBuy});
    const u32 quote[2] = {kRune, 160};
    Notify(UI_MSG_SERVER_VALUE_249, uintptr_t(quote));
    Run(64);
    ASSERT_EQ(ItemOf(Of(page, kVnTradeBuyDetail)), u32(kRune));
    EXPECT_TRUE(FrameIsEnabled(Of(page, kVnTradeBuyBtnBuy)));
    Golden("vendor-trade-quote", 8, 400);
}

}  // namespace
}  // namespace kvtest
