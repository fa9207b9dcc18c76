// Browsing the store: requirement markers, product tiles, notices, the
// detail panel, the start page with its banner and columns, the showcase's
// two panels, the cart view and the navigation bar.

#include "StoreScene.h"
#include "engine/controls/CtlFrameList.h"
#include "engine/controls/CtlView.h"
#include "text/TextApi.h"
#include "ui/store/StoreDetails.h"
#include "ui/store/StoreError.h"
#include "ui/store/StoreStart.h"

namespace kvtest {
namespace {

// What Listener heard, in order of arrival. It is a global because a frame procedure has no access
// to the test object, and SetUp empties it for that reason.
std::vector<std::pair<u32, uintptr_t>> s_heard;

u32 Listener(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // Only these two messages are recorded and ended here. The rest must reach FrameDefProc, which
    // gives the listener its ordinary frame behaviour.
    if (info->code == STORE_MSG_GOTO_KIND || info->code == STORE_MSG_PRODUCT_SHOWN) {
        s_heard.emplace_back(info->code, w);
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// An empty array gives an empty string, so Ptr is not read when there is no text.
std::u16string Source(u32 text) {
    TArray<char16_t> out;
    CtlTextGetSourceText(text, &out);
    return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
}

// The expected side of a comparison with Source: it starts from the text's number, so a test need
// not spell out the wording.
std::u16string Coded(u32 id) {
    return TextChars(TextGet(id));
}

class StoreBrowseTest : public StoreScene {
protected:
    void SetUp() override {
        StoreScene::SetUp();
        s_heard.clear();
    }
    // Builds the store by hand so that a test can choose the offer flags, the second field of the
    // record. The two posts then play the server: a result of 0 first, then the catalogue, after
    // which the store can show its start page.
    void OpenWith(u32 offers) {
        dialog = Dialog(0, 0, 800, 600);
        const StoreOpenRecord record{5, offers, 0};
        store = Child(dialog, StoreFrameProc, 64, 0, 0, 800, 600, uintptr_t(&record), 4);
        Frame();
        Post(kGcStoreEventResult, Result(0));
        Post(kGcStoreEventCatalogue, Catalogue());
    }
};

TEST_F(StoreBrowseTest, AMarkerShowsWhetherItsRequirementIsMet) {
    const u32 d = Dialog(0, 0, 400, 100);
    const u32 marker = Child(d, StoreMarkerProc, 0, 0, 0, 300, 40, 36300);
    Frame();
    // Zero means met and gives cell 1, and a nonzero flag gives cell 3 whatever its value, as 7
    // shows. The order 1, 0, 7 makes the marker change in both directions.
    for (const auto& [flag, cell] : {std::pair<u32, u32>{1, 3}, {0, 1}, {7, 3}}) {
        FrameSendMessage(marker, 64, flag, 0);
        EXPECT_EQ(StoreMarkerCell(marker), cell) << flag;
    }
}

TEST_F(StoreBrowseTest, ClickingATileShowsItsProductOnEveryTileOfIt) {
    const u32 d = Dialog(0, 0, 800, 400);
    const u32 listener = Child(d, Listener, 0, 0, 0, 1, 1);
    FrameRegisterNotify(listener, STORE_MSG_GOTO_KIND);
    FrameRegisterNotify(listener, STORE_MSG_PRODUCT_SHOWN);
    // Tiles a and b share entry 19 but have their own child ids, so a click on one must reach the
    // other through the broadcast. The third tile has entry 0, which is a real product and not the
    // lack of one.
    const u32 a = Child(d, StoreProductTileProc, 0, 0, 0, 150, 250, 19, 1);
    const u32 b = Child(d, StoreProductTileProc, 0, 200, 0, 150, 250, 19, 2);
    const u32 other = Child(d, StoreProductTileProc, 0, 400, 0, 150, 250, 0, 3);
    const u32 compact = Child(d, StoreProductTileProc, kStoreTileCompact, 600, 0, 150, 100, 19, 4);
    Frame();
    // The third tile is selected first, so that the test can see its frame go.
    FrameSendMessage(other, 65, 0, 0);
    ASSERT_NE(StoreChild(other, kStoreTileSelection), 0u);
    FrameNotifyParent(StoreChild(a, kStoreTilePicture), 6, 0, 0);
    Frame();
    ASSERT_EQ(s_heard.size(), 2u);
    // The kind has to come before the product: a showcase opened by the first message is then
    // there to take the second.
    EXPECT_EQ(s_heard[0], (std::pair<u32, uintptr_t>{STORE_MSG_GOTO_KIND, ConstStoreGet(19)->type}));
    EXPECT_EQ(s_heard[1], (std::pair<u32, uintptr_t>{STORE_MSG_PRODUCT_SHOWN, 19}));
    EXPECT_NE(StoreChild(a, kStoreTileSelection), 0u);
    EXPECT_NE(StoreChild(b, kStoreTileSelection), 0u);
    EXPECT_EQ(StoreChild(other, kStoreTileSelection), 0u) << "the other product's tile drops its frame";
    EXPECT_EQ(StoreChild(compact, kStoreTileSelection), 0u) << "a compact tile never shows one";
    u32 entry = 0;
    // Message 64 writes the tile's entry through the pointer. The variable starts at 0, so 19 can
    // only come from the tile.
    FrameSendMessage(b, 64, uintptr_t(&entry), 0);
    EXPECT_EQ(entry, 19u);
}

TEST_F(StoreBrowseTest, NoticesOfKinds13To15ShowOneHighlightedBodyAndNoTitle) {
    const u32 d = Dialog(0, 0, 800, 400);
    // The kind also serves as the child id, which keeps the three notices apart under one parent.
    for (u32 kind : {13u, 14u, 15u}) {
        const u32 notice = Child(d, StoreNoticeProc, 0, 0, 0, 600, 300, kind, kind);
        Frame();
        EXPECT_EQ(StoreChild(notice, kStoreNoticeTitle), 0u) << kind;
        const u32 body = StoreChild(notice, kStoreNoticeBody);
        ASSERT_NE(body, 0u);
        EXPECT_EQ(Source(body), Coded(94706)) << kind;
        EXPECT_EQ(CtlTextGetColor(body), kStoreNoticeHighlight) << kind;
    }
    const u32 titled = Child(d, StoreNoticeProc, 0, 0, 0, 600, 300, 16, 30);
    Frame();
    // Kind 16 is the counter-case just past the range: it does have a title.
    EXPECT_EQ(Source(StoreChild(titled, kStoreNoticeTitle)), Coded(94703));
}

TEST_F(StoreBrowseTest, AnEntryThatNeedsACampaignSaysSoUntilItIsInTheCart) {
    // With the account state cleared, entry 19 needs a campaign. The assertion on StoreCartCanAdd
    // below confirms that before the panel is judged.
    GcSetAccountStateForTest(0, 0, nullptr, 0, 0);
    OpenWith(0);
    const u32 d = Dialog(0, 0, 600, 500);
    const u32 panel = Child(d, StoreDetailsPanelProc, 0, 0, 0, 500, 400);
    Frame();
    // Message 64 tells the panel which entry to show.
    FrameSendMessage(panel, 64, 19, 0);
    Frame();
    ASSERT_EQ(StoreCartCanAdd(Cart(), 19), u32(kStoreAddNeedsCampaign));
    EXPECT_TRUE(Shown(panel, kStoreDetailsReason));
    EXPECT_EQ(Source(StoreChild(panel, kStoreDetailsReason)), Coded(78980));
    EXPECT_FALSE(Shown(panel, kStoreDetailsPrice)) << "the reason takes the price's place";
    EXPECT_FALSE(FrameIsEnabled(StoreChild(panel, kStoreDetailsAdd)));
    EXPECT_FALSE(FrameIsEnabled(StoreChild(panel, kStoreDetailsPhone)));
    EXPECT_FALSE(Shown(panel, kStoreDetailsPhone)) << "the sale switch offers no phone payment";
    // The line is added directly, past the disabled button. Once it is in the cart, the panel has
    // to drop the reason although the account has not changed.
    StoreCartAdd(Cart(), 19);
    Frame();
    EXPECT_FALSE(Shown(panel, kStoreDetailsReason)) << "a line of it is in the cart";
}

TEST_F(StoreBrowseTest, ASkillPackShowsItsButtonAndPicture) {
    OpenWith(0);
    const u32 d = Dialog(0, 0, 600, 500);
    const u32 panel = Child(d, StoreDetailsPanelProc, 0, 0, 0, 500, 400);
    Frame();
    // The changed display kind lasts until ConstStoreRestoreForTest at the end. Only EXPECT checks
    // stand in between, so a failed one does not skip the restore.
    ConstStoreSetDisplayForTest(27, 3);
    FrameSendMessage(panel, 64, 27, 0);
    Frame();
    EXPECT_TRUE(Shown(panel, kStoreDetailsSkillButton));
    EXPECT_FALSE(CtlBtnIsChecked(StoreChild(panel, kStoreDetailsSkillButton)));
    EXPECT_TRUE(Shown(panel, kStoreDetailsPicture));
    EXPECT_FALSE(Shown(panel, kStoreDetailsSkills));
    // Entry 0 is an ordinary product, so this is a switch to another product and not a clearing of
    // the panel.
    FrameSendMessage(panel, 64, 0, 0);
    Frame();
    EXPECT_FALSE(Shown(panel, kStoreDetailsSkillButton)) << "an ordinary product has none";
    ConstStoreRestoreForTest();
}

TEST_F(StoreBrowseTest, TheStartPageWithTheSaleSwitchClosed) {
    OpenWith(256);
    ASSERT_EQ(StoreGetState(store), u32(STORE_STATE_START));
    const u32 start = Page(kStoreStartPage);
    ASSERT_NE(start, 0u);
    const u32 view = StoreChild(start, kStoreStartColumns);
    const u32 columns = CtlViewGetContent(view);
    // Both columns exist but stay empty.
    for (u32 k = 0; k < 2; ++k) EXPECT_EQ(StoreStartColumnTiles(CtlFrameListGetItem(columns, k)), 0u) << k;
    // Offer flag 256 selects banner kind 10. The product behind it depends on the account's access
    // bit too, so the two are asked for separately.
    EXPECT_EQ(StoreBannerKind(Cart()), 10u);
    EXPECT_EQ(StoreBannerProduct(Cart()), 17u) << "256 with the access bit clear";
    // A banner click still shows its product.
    FrameNotifyParent(StoreChild(start, kStoreStartBanner), 6, 10, 0);
    Frames(2);
    // The showcase states must follow one another in the order of the product types, because the
    // state is found by adding the type to the first one.
    EXPECT_EQ(StoreGetState(store), u32(STORE_STATE_SHOWCASE_0 + ConstStoreGet(17)->type));
    const u32 showcase = Page(kStoreShowcase);
    ASSERT_NE(showcase, 0u);
    EXPECT_EQ(StoreShowcaseShown(showcase), 17);
}

TEST_F(StoreBrowseTest, BannersByOfferFlags) {
    struct Case {
        u32 offers, access2, kind, product;
    };
    // Some flags choose the banner and others only its product: 4 alone gives kind 1 without a
    // product, while 4 | 32 keeps kind 1 and adds product 73. For 256, access bit 0x20000 takes
    // product 17 away. kStoreNoEntry marks a banner with no product, since 0 would name a real
    // entry.
    const Case cases[] = {
        {0, 0, 12, kStoreNoEntry},        {4, 0, 1, kStoreNoEntry},    {4 | 32, 0, 1, 73},
        {256, 0x20000, 10, kStoreNoEntry}, {256, 0, 10, 17},            {0x4000, 0, 16, kStoreNoEntry},
        {0x20000, 0, 19, 92},             {1024 | 512, 0, 11, 83},
    };
    // A plain cart without a store frame will do: the answers follow from its offer flags and the
    // account state set in the loop.
    StoreCart cart;
    for (const Case& c : cases) {
        GcSetAccountStateForTest(1, c.access2, nullptr, 0, 0);
        cart.offerFlags = c.offers;
        EXPECT_EQ(StoreBannerKind(&cart), c.kind) << c.offers;
        EXPECT_EQ(StoreBannerProduct(&cart), c.product) << c.offers;
    }
}

TEST_F(StoreBrowseTest, TheShowcaseSwapsPanelsOnlyForANewProduct) {
    OpenWith(0);
    FrameBroadcast(STORE_MSG_GOTO_KIND, 0, 0);
    Frame();
    const u32 showcase = Page(kStoreShowcase);
    ASSERT_NE(showcase, 0u);
    EXPECT_EQ(StoreShowcaseRevealTarget(showcase), 0.0f) << "nothing is offered";
    // Nothing shown is -1 because 0 is a valid entry.
    EXPECT_EQ(StoreShowcaseShown(showcase), -1);
    FrameBroadcast(STORE_MSG_PRODUCT_SHOWN, 7, 0);
    Frame();
    EXPECT_EQ(StoreShowcaseShown(showcase), 7);
    // The visible panel is given as a child id, which is why it can be passed to StoreChild
    // further down.
    const u32 panel = StoreShowcaseVisiblePanel(showcase);
    FrameBroadcast(STORE_MSG_PRODUCT_SHOWN, 7, 0);
    Frame();
    EXPECT_EQ(StoreShowcaseVisiblePanel(showcase), panel) << "the product on show: nothing changes";
    FrameBroadcast(STORE_MSG_PRODUCT_SHOWN, 8, 0);
    Frame();
    // A new product goes into the other panel, which then becomes the visible one. Repeating
    // product 7 above must not cause that swap.
    EXPECT_NE(StoreShowcaseVisiblePanel(showcase), panel);
    const u32 view = StoreChild(showcase, StoreShowcaseVisiblePanel(showcase));
    EXPECT_EQ(StoreDetailsShown(CtlViewGetContent(view)), 8);
}

TEST_F(StoreBrowseTest, TheCartViewFollowsTheCart) {
    OpenWith(0);
    const u32 nav = Page(kStoreNavBar);
    ASSERT_NE(nav, 0u);
    const u32 list = StoreChild(nav, 3);
    ASSERT_NE(list, 0u);
    EXPECT_FALSE(FrameIsEnabled(StoreChild(nav, 1))) << "checkout starts disabled";
    StoreCartAdd(Cart(), 19);
    Frame();
    // The target is checked and not the current position, so the test need not wait for the panel
    // to finish moving.
    EXPECT_EQ(StoreNavBarPanelTarget(nav), 1.0f) << "the panel opens with the first line";
    EXPECT_TRUE(FrameIsEnabled(StoreChild(nav, 1)));
    // The list's child 0 is a view, the view's content is the frame list, and that list's items
    // are the cart lines.
    const u32 items = CtlViewGetContent(StoreChild(list, 0));
    const u32 line = CtlFrameListGetItem(items, 0);
    ASSERT_NE(line, 0u);
    Frames(2);
    EXPECT_EQ(FieldText(line, 1), u"1");

    // Zero keeps the line, paints its name red and disables checkout.
    Enter(line, 1, u"0");
    // A count of 0 and a removed line are different things: the line must stay so that the user
    // can type another number.
    EXPECT_EQ(StoreCartCountOf(Cart(), 19), 0u);
    EXPECT_EQ(Cart()->lines.size(), 1u);
    EXPECT_EQ(CtlTextGetColor(StoreChild(line, 2)), 0xFFFF0000u);
    EXPECT_FALSE(FrameIsEnabled(StoreChild(list, 1)));
    EXPECT_FALSE(FrameIsEnabled(StoreChild(nav, 1)));

    // More than the rules allow: the box ends up showing the limit.
    Enter(line, 1, u"99");
    Frames(2);
    // The limit is read back from the cart, so the test does not depend on its value. The
    // comparison below builds a single digit from it and so holds for limits up to 9.
    const u32 limit = StoreCartCountOf(Cart(), 19);
    EXPECT_LT(limit, 99u);
    EXPECT_EQ(FieldText(line, 1), std::u16string(1, char16_t(u'0' + limit)));
    EXPECT_EQ(CtlTextGetColor(StoreChild(line, 2)), 0xFFF0F0F0u);

    // Clearing removes the line through the per-entry broadcasts.
    StoreCartClear(Cart());
    // Removal is given 30 frames before the list is checked, unlike the count changes above, which
    // settle in one or two.
    Frames(30);
    EXPECT_EQ(CtlFrameListGetItem(items, 0), 0u);
    EXPECT_EQ(StoreNavBarPanelTarget(nav), 0.0f) << "the panel closes when the cart empties";
}

TEST_F(StoreBrowseTest, ACompactListHasNoButtons) {
    OpenWith(0);
    StoreCartAdd(Cart(), 19);
    const u32 d = Dialog(0, 0, 400, 300);
    // Flag 1024 makes the list compact, which leaves out children 1 and 2, its buttons.
    const u32 list = Child(d, StoreCartListProc, 1024, 0, 0, 380, 280);
    Frame();
    // Notes raised while the list was being built are dropped, so only the removal below counts.
    notes.clear();
    EXPECT_EQ(StoreChild(list, 1), 0u);
    EXPECT_EQ(StoreChild(list, 2), 0u);
    // Removing the line changes the cart under the list, the kind of event that could make it
    // notify its parent.
    StoreCartRemove(Cart(), 19);
    Frame();
    for (const Note& n : notes) EXPECT_NE(n.frame, list) << "a compact list raises nothing";
}

}  // namespace
}  // namespace kvtest
