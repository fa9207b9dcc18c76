// The guild services page: which services are listed and marked owned, the
// buy button's rule against gold and ownership, and what a purchase sends.

#include "VnFixture.h"

#include "ui/game/merchant/VnGuildAddService.h"

namespace kvtest {
namespace {

// Opens the guild services page from a transaction record with two bit masks, then reads the list
// entries and the buy button back from the frames. A service's number is its bit in the masks, its
// item in the list and the number sent on a purchase. Gold, selection, ownership and a pending
// purchase together decide the button.
class VnGuildAddServiceTest : public VnFixture {
protected:
    void OpenPage(u32 offered, u32 owned) {
        ChCliTransaction t{};
        t.kind = kVnKindGuildServices;
        t.agent = kMerchant;
        t.isNew = 1;
        // With 0x0006 offered and 0x0004 owned, services 1 and 2 are listed and 2 is marked as
        // owned.
        t.values[0] = offered;
        t.values[1] = owned;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
        ASSERT_NE(Page(0), 0u);
        // Drops what opening the page sent, so a later count covers the click alone.
        ForgetSent();
    }
    u32 Kid(u32 id) { return Of(Page(0), id); }
    u32 List() { return CtlViewGetContent(Kid(kVnSvcList)); }
    u32 Entry(u32 s) { return CtlFrameListGetItem(List(), s); }
    bool Shows(u32 entry, u32 child) { return FrameGetChild(entry, child) && FrameIsVisible(FrameGetChild(entry, child)); }
    void Select(u32 s) {
        Do([&] { CtlFrameListGroupSet(List(), s); });
    }
    bool CanBuy() { return FrameIsEnabled(Kid(kVnSvcBtnBuy)) != 0; }
};

TEST_F(VnGuildAddServiceTest, OfferedServicesAreListedWithPriceOrOwnedMark) {
    // Bits 0, 15 and 31 are set besides those of services 1 and 2, to show that stray bits add no
    // entries.
    OpenPage(0x0006 | 0x1 | 0x8000 | 0x80000000, 0x0004);
    ASSERT_NE(Entry(1), 0u);
    ASSERT_NE(Entry(2), 0u);
    EXPECT_EQ(Entry(0), 0u) << "bit 0 names no service";
    EXPECT_EQ(Entry(15), 0u);
    EXPECT_FALSE(Shows(Entry(1), kVnSvcEntryOwned));
    EXPECT_TRUE(GoldIs(FrameGetChild(Entry(1), kVnSvcEntryPrice), VnServicePrice(1)));
    EXPECT_TRUE(Shows(Entry(2), kVnSvcEntryOwned));
    EXPECT_FALSE(Shows(Entry(2), kVnSvcEntryPrice));
    EXPECT_FALSE(CanBuy()) << "nothing selected";
}

TEST_F(VnGuildAddServiceTest, TheBuyButtonFollowsOwnershipAndGold) {
    const u32 price = VnServicePrice(1);
    // Otherwise 300 gold would be enough and the refusal below would prove nothing.
    ASSERT_GT(price, 300u);
    SetGold(300);
    OpenPage(0x0006, 0x0004);
    Select(2);
    EXPECT_FALSE(CanBuy()) << "owned";
    Select(1);
    EXPECT_FALSE(CanBuy()) << "300 gold";
    SetGold(price);
    EXPECT_TRUE(CanBuy()) << "a gold change re-evaluates at once";
}

TEST_F(VnGuildAddServiceTest, BuyingSendsPriceAndServiceAndADoneMarksItOwned) {
    const u32 price = VnServicePrice(1);
    SetGold(price);
    OpenPage(0x0006, 0x0004);
    Select(1);
    Click(Kid(kVnSvcBtnBuy));
    const std::vector<loopsrv::Msg> sent = AllSent(59);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].num, price);
    EXPECT_EQ(sent[0].fields[1].num, 1u);
    // Gold and selection have not changed, so only the pending purchase can hold the button back.
    EXPECT_FALSE(CanBuy()) << "pending";
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindGuildServices, 2});
    EXPECT_NE(Kid(kVnSvcError), 0u);
    EXPECT_TRUE(CanBuy());
    // The refusal ended the first purchase; the done needs a new one to complete.
    Click(Kid(kVnSvcBtnBuy));
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindGuildServices});
    EXPECT_TRUE(Shows(Entry(1), kVnSvcEntryOwned));
    EXPECT_FALSE(CanBuy()) << "now owned";
}

}  // namespace
}  // namespace kvtest
