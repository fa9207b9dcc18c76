// The customizer's page: which items it lists, when Customize can be
// pressed, the confirmation before the item is bound and what it sends.

#include "VnFixture.h"

#include "frames/FrMouse.h"
#include "prefs/PrApi.h"
#include "ui/game/inventory/MarpConfirmRemoval.h"
#include "ui/game/merchant/VnCustomize.h"

namespace kvtest {
namespace {

// Checks which items the customizer's page offers and that binding one takes a confirmation,
// enough gold and a single request. The fixture puts four items in bag 0, two of which must be
// listed, and opens the page with a record carrying the fee. Pressing a row chooses the item, the
// button opens a dialog, and only its yes sends the request. The button then stays disabled, and
// message 318 from the server marks the item as customized.
class VnCustomizeTest : public VnFixture {
protected:
    static constexpr u32 kCustomizable = 0x2000000;
    static constexpr u32 kSword = 300, kBound = 301, kPair = 302, kPlain = 303, kFee = 400;

    void SetUp() override {
        VnFixture::SetUp();
        // Set for all five bags before a page opens, so each test starts from the same
        // preferences.
        Do([] {
            for (u32 bag = 0; bag < 5; ++bag) PrSetFlag(VnBagPrefFlag(bag), 1);
        });
        SetGold(1000);
        Goods(kSword, 2, 10, kCustomizable);
        Goods(kBound, 2, 10, kCustomizable);
        // The same message that reports a finished customization later on, so this item is
        // customized from the start.
        ASSERT_TRUE(Recv(318, {Num(kBound), Text(u"Mine")}));
        // Carries the flag like the sword, but a quantity of 2 keeps it off the list; the plain
        // item lacks the flag.
        Goods(kPair, 2, 10, kCustomizable, 2);
        Goods(kPlain, 2, 10);
        Put(kSword, 0, 0);
        Put(kBound, 0, 1);
        Put(kPair, 0, 2);
        Put(kPlain, 0, 3);
        Run(16);
        ForgetSent();
    }
    // The record brings the fee but no item list: the rows come from what the player holds.
    void Customizer() {
        ChCliTransaction t{};
        t.kind = kVnKindCustomizer;
        t.agent = kMerchant;
        t.isNew = 1;
        t.value = kFee;
        Notify(UI_MSG_TRANSACTION, uintptr_t(&t));
    }
    u32 Page() { return BuyPage(); }
    u32 Button() { return Of(Page(), kVnCustomizeBtnCustomize); }
    // The list is nested: the outer one holds a group per key and the group holds the items, so
    // the lookup takes two steps.
    u32 Row(u32 item) {
        const u32 content = CtlViewGetContent(FrameGetChild(Of(Page(), kVnCustomizeInventory), kVnInvList));
        return CtlFrameListGetItem(CtlFrameListGetItem(content, VnGroupListKey(0)), item);
    }
    void PressRow(u32 row) {
        ASSERT_NE(row, 0u);
        const FrMouseMsg m{0, 0, 5, 5, 1, 1, 0};
        Deliver(row, FrMsgMouseDown, uintptr_t(&m));
    }
    // The dialog must be open already; the run afterwards gives the answer time to take effect.
    void Answer(u32 child) {
        const u32 dialog = Of(Page(), kVnCustomizeConfirm);
        ASSERT_NE(dialog, 0u);
        Click(FrameGetChild(dialog, child));
        Run(16);
    }
};

TEST_F(VnCustomizeTest, ListsCustomizableAndCustomizedItemsAndAsksBeforeBinding) {
    Customizer();
    ASSERT_NE(Page(), 0u);
    struct Case {
        u32 item;
        bool shown;
    } cases[] = {{kSword, true}, {kBound, true}, {kPair, false}, {kPlain, false}};
    // An item without a row counts as not shown, and the visibility is then not asked for.
    for (const Case& c : cases) EXPECT_EQ(Row(c.item) && FrameIsVisible(Row(c.item)), c.shown) << c.item;
    const u32 marked = FrameGetChild(Row(kBound), kVnCustomizeRowCustomized);
    ASSERT_NE(marked, 0u);
    EXPECT_TRUE(FrameIsVisible(marked));
    EXPECT_EQ(Shown(marked), std::u16string(TextChars(TextGet(979))));
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(Row(kSword), kVnCustomizeRowCustomized)));
    PressRow(Row(kBound));
    EXPECT_FALSE(FrameIsEnabled(Button())) << "customized already";
    PressRow(Row(kSword));
    EXPECT_TRUE(GoldIs(FrameGetChild(Of(Page(), kVnCustomizeDetail), kVnCustomizeRowGold), kFee));
    ASSERT_TRUE(FrameIsEnabled(Button()));
    // Gold crossing the fee.
    SetGold(kFee - 1);
    EXPECT_FALSE(FrameIsEnabled(Button()));
    SetGold(kFee);
    ASSERT_TRUE(FrameIsEnabled(Button()));
    // The item's flags ask first: declining sends nothing.
    Click(Button());
    Answer(kMarpConfirmBtnNo);
    EXPECT_TRUE(AllSent(81).empty());
    // Declining keeps the choice, so the same item can be asked about again without pressing its
    // row.
    Click(Button());
    Answer(kMarpConfirmBtnYes);
    const std::vector<loopsrv::Msg> sent = AllSent(81);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].fields[0].num, u32(kVnKindCustomizer));
    EXPECT_EQ(sent[0].fields[1].num, kFee);
    EXPECT_EQ(Words(sent[0].fields[3]), std::vector<u32>{kSword}) << loopsrv::MsgText(sent[0]);
    // Not to be pressed again while the request waits for its result.
    EXPECT_FALSE(FrameIsEnabled(Button()));
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindCustomizer});
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindCustomizer});
    EXPECT_EQ(Sounded(kVnCustomizeSound), 1u) << "a second success without a request does nothing";
    // The server binds it: listed as customized, no longer to be pressed.
    ASSERT_TRUE(Recv(318, {Num(kSword), Text(u"Mine")}));
    Run(16);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(Row(kSword), kVnCustomizeRowCustomized)));
    EXPECT_FALSE(FrameIsEnabled(Button()));
}

}  // namespace
}  // namespace kvtest
