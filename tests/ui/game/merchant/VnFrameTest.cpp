// The vendor window: one page per service record, tabs, closing, the kinds
// that make no page, and the one pending transaction of a page.

#include "VnFixture.h"


#include "net/LogCapture.h"
#include "frames/FrMsg.h"

namespace kvtest {
namespace {

class VnFrameTest : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        Goods(kCheap, 11, 7, kStackable, 1);
        SetGold(1000);
        Run(16);
        ForgetSent();
    }
    // Buys one of the selected good: the page is pending then.
    void BuyOne() {
        ASSERT_NE(ItemOf(Of(BuyPage(), kVnBuyDetail)), 0u) << "a good is selected";
        Click(Of(BuyPage(), kVnBuyBtnBuy));
        ASSERT_TRUE(WasSent(84));
        ForgetSent();
    }
    static constexpr u32 kCheap = 200;
};

// A handler pushed on a page: notes the tab notices it hears.
std::vector<u32>& TabNotices() {
    static std::vector<u32> pages;
    return pages;
}
u32 HearTabs(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    if (info->code == VN_PAGE_MSG_TAB_SHOWN) TabNotices().push_back(info->frameId);
    return FrameDefProc(info, w, l);
}

TEST_F(VnFrameTest, TwoRecordsGiveTwoTabsAndTheFirstShows) {
    graphics.decodes.clear();
    OpenMerchant({kCheap});
    ASSERT_NE(Window(), 0u);
    EXPECT_EQ(VnFrameGetPageCount(Window()), 2u);
    ASSERT_NE(BuyPage(), 0u);
    ASSERT_NE(SellPage(), 0u);
    EXPECT_TRUE(FrameIsVisible(BuyPage()));
    EXPECT_FALSE(FrameIsVisible(SellPage()));
    Run(32);
    for (u32 title : {964u, 1045u}) {
        bool seen = false;
        for (const std::u16string& d : graphics.decodes) seen = seen || CodedHoldsText(reinterpret_cast<const u16*>(d.c_str()), title);
        EXPECT_TRUE(seen) << "tab title " << title;
    }
}

TEST_F(VnFrameTest, PickingATabTellsEveryPageInOrder) {
    Record(kVnKindItemUnlock, 1);
    Record(kVnKindItemUnlock);
    ASSERT_EQ(VnFrameGetPageCount(Window()), 2u);
    const u32 first = Page(0), second = Page(1);
    TabNotices().clear();
    Do([&] {
        FramePushHandler(first, HearTabs, 0);
        FramePushHandler(second, HearTabs, 0);
    });
    Do([&] { CtlBtnClick(FrameGetChild(Pages(), ~1u)); });
    Do([&] { CtlBtnClick(FrameGetChild(Pages(), ~0u)); });
    EXPECT_TRUE(FrameIsVisible(first));
    EXPECT_EQ(TabNotices(), (std::vector<u32>{first, second, first, second})) << "once per tab pick, in order";
}

TEST_F(VnFrameTest, APagesExitClosesTheWholeWindow) {
    OpenMerchant({kCheap});
    ASSERT_NE(Window(), 0u);
    Click(Of(SellPage(), kVnSellBtnExit));
    EXPECT_EQ(Window(), 0u);
}

TEST_F(VnFrameTest, RecordsWithoutAPageLeaveNoWindow) {
    struct Case {
        u32 kind;
        float factor;
    } cases[] = {
        {7, 1.0f}, {17, 1.0f}, {40, 1.0f}, {0xFFFFFFFF, 1.0f},
        {kVnKindBuy, -1.0f}, {kVnKindBuy, __builtin_nanf("")}, {kVnKindBuy, __builtin_inff()},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ChCliTransaction t{};
        t.kind = c.kind;
        t.agent = kMerchant;
        t.isNew = 1;
        t.values[0] = std::bit_cast<u32>(c.factor);
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
        EXPECT_EQ(Window(), 0u) << "kind " << c.kind << " factor " << c.factor;
        EXPECT_EQ(log.Count("VnFrame"), 1u) << "kind " << c.kind;
    }
    // A window that has a page keeps it.
    OpenMerchant({kCheap});
    Record(7);
    EXPECT_EQ(VnFrameGetPageCount(Window()), 2u);
}

TEST_F(VnFrameTest, ANewInteractionReplacesThePreviousWindow) {
    OpenMerchant({kCheap});
    const u32 before = Window();
    ASSERT_NE(before, 0u);
    Record(kVnKindCollector, 1);
    ASSERT_NE(Window(), 0u);
    EXPECT_NE(Window(), before);
    EXPECT_EQ(VnFrameGetPageCount(Window()), 1u);
}

// The server names its characters in coded texts; one that is not opens the
// window under the unknown name instead of stopping the text decoder.
TEST_F(VnFrameTest, AMerchantWhoseNameIsNoCodedTextStillOpensTheWindow) {
    const float inf = __builtin_inff();
    ASSERT_TRUE(Recv(87, {Num(3), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Text(u"Tamsin")}));
    ASSERT_TRUE(Recv(34, {Num(kMerchant), Num(kChCliNpcBase + 3), Num(1), Num(0), Pt(kSpawn[0] + 60, kSpawn[1]), Num(0),
                          Pt(1, 0), Num(0), F32(100), F32(1), F32(10), Num(0), F32(0), Num(0), Num(0), Num(1000), Num(0),
                          Pt(0, 0), Pt(inf, inf), Num(0), Num(0), Pt(inf, inf), Num(0)}));
    Run(16);
    OpenMerchant({kCheap});
    ASSERT_NE(Window(), 0u);
    EXPECT_EQ(VnFrameGetPageCount(Window()), 2u);
}

TEST_F(VnFrameTest, OnlyThePagesOwnPendingResultCounts) {
    OpenMerchant({kCheap});
    const u32 page = BuyPage();
    ASSERT_NE(page, 0u);
    // Not pending, or another kind: nothing.
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindBuy, 3});
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindBuy});
    EXPECT_EQ(Of(page, kVnBuyError), 0u);
    EXPECT_EQ(Sounded(kVnBuySound), 0u);
    BuyOne();
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindSell, 3});
    EXPECT_EQ(Of(page, kVnBuyError), 0u);
    // The refusal shows its text under the page; a second one replaces it.
    graphics.decodes.clear();
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindBuy, 3});
    const u32 first = Of(page, kVnBuyError);
    ASSERT_NE(first, 0u);
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindBuy, 3});
    EXPECT_EQ(Of(page, kVnBuyError), first) << "no longer pending";
    BuyOne();
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindBuy, 14});
    EXPECT_NE(Of(page, kVnBuyError), 0u);
    EXPECT_NE(Of(page, kVnBuyError), first) << "replaced";
    // Success plays the page's sound once.
    BuyOne();
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindBuy});
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindBuy});
    EXPECT_EQ(Sounded(kVnBuySound), 1u);
    EXPECT_EQ(Sounded(kVnSellSound), 0u);
}

}  // namespace
}  // namespace kvtest
