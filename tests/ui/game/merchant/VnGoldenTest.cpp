// The merchant's window as the player sees it, laid out by the content's own
// forms: the buy tab with three goods, the chosen one in the detail row with
// its quantity entry; the sell tab with the inventory pane's groups and the
// bag selector, one bag switched off. The art is flat-coloured sheets, so a
// cell drawn from the wrong place shows. To make the goldens again after a
// deliberate change:
//   KV_UPDATE_GOLDENS=1 build/tests/kv_ui_tests --gtest_filter='VnGolden.*'

#include "VnFixture.h"

#include "frames/FrForm.h"
#include "prefs/PrApi.h"

namespace kvtest {
namespace {

constexpr u32 kVendorForms = 0x4204;

class VnGolden : public VnFixture {
protected:
    VnGolden() { layOut = true; }
    void SetUp() override {
        VnFixture::SetUp();
        if (HasFatalFailure()) return;
        // Item slot backgrounds and borders, the bag selector's art and hover.
        const u32 sheets[][5] = {{108154, 128, 128, 52, 64}, {337391, 32, 32, 32, 32}, {122674, 32, 32, 32, 32},
                                 {257172, 64, 64, 64, 64},   {116978, 256, 128, 32, 32}, {134700, 32, 32, 32, 32}};
        for (const auto& s : sheets) InvWriteSheet(s[0], s[1], s[2], s[3], s[4]);
        const std::u16string forms = ContentForms("Vn") + ContentForms("GmView-Vendor");
        ASSERT_NE(forms.find(u"[VnBuy]"), std::u16string::npos) << "the content's forms";
        WriteText(kVendorForms, forms);
        Do([] {
            char16_t name[16] = {};
            FileIdToName(kVendorForms, name);
            FrameLoadForms(name);
            for (u32 bag = 0; bag < 5; ++bag) PrSetFlag(VnBagPrefFlag(bag), 1);
        });
        SetGold(2500);
        Goods(kStack, 11, 7, kStackable, 5);
        Goods(kSword, 2, 40);
        Goods(kFree, 11, 0);
        Goods(kWorn, 7, 12);
        Put(kStack, 0, 0);
        Put(kSword, 1, 0);
        Put(kFree, 2, 0);
        Equip(kWorn, 4);
        Run(16);
    }
    void TearDown() override {
        Do([] {
            for (u32 bag = 0; bag < 5; ++bag) PrSetFlag(VnBagPrefFlag(bag), 1);
        });
        VnFixture::TearDown();
    }
    enum : u32 { kStack = 200, kSword = 201, kFree = 202, kWorn = 203 };
};

TEST_F(VnGolden, TheBuyTabShowsTheGoodsAndTheChosenOne) {
    OpenMerchant({kStack, kSword, kFree});
    ASSERT_NE(BuyPage(), 0u);
    Run(64);
    ASSERT_EQ(ItemOf(Of(BuyPage(), kVnBuyDetail)), u32(kStack));
    EXPECT_TRUE(FrameIsVisible(Of(Of(BuyPage(), kVnBuyDetail), kVnBuyRowQuantity)));
    Golden("vendor-buy", 8, 400);
}

TEST_F(VnGolden, TheSellTabShowsTheGroupsAndTheBagSelector) {
    OpenMerchant({kStack});
    ASSERT_NE(SellPage(), 0u);
    Do([&] {
        CtlBtnClick(FrameGetChild(Pages(), ~1u));
        CtlBtnClick(FrameGetChild(FrameGetChild(Pane(), kVnInvSelector), kVnGroupEquipped));
        CtlBtnClick(FrameGetChild(FrameGetChild(Pane(), kVnInvSelector), 1));
    });
    Run(64);
    EXPECT_TRUE(FrameIsVisible(SellPage()));
    bool art = false;
    for (const GameUiDrawItem& d : DrawList(Pane())) art |= d.file == 116978;
    EXPECT_TRUE(art) << "the bag selector's art";
    Golden("vendor-sell", 8, 400);
}

}  // namespace
}  // namespace kvtest
