// The item unlock page: the type buttons and their requests, the grouped
// list, the selected item's price and the unlock button's rule, the unlock
// and the server's replacement of the unlocked item, and the layout that
// gives up the features line and then the detail on a short page.

#include "VnFixture.h"

#include "client/AcctCliApi.h"
#include "client/CharMsg.h"
#include "client/ChCliProfession.h"
#include "client/ChCliValues.h"
#include "const/ConstChar.h"
#include "frames/FrMouse.h"
#include "ui/controls/UiCtlMenu.h"
#include "ui/game/merchant/VnUnlockItem.h"

namespace kvtest {
namespace {

class VnUnlockItemTest : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        NoFeatures();
        Points(0);
        Record(kVnKindItemUnlock, 1);
        ASSERT_NE(Page(), 0u);
    }
    void TearDown() override {
        NoFeatures();
        Do([] {
            u32 b[kPointKinds] = {};
            ChCliSetPointBalances(b);
        });
        VnFixture::TearDown();
    }
    void NoFeatures() {
        Do([] {
            for (u32 key : {5u, 36u, 4u, 44u, 2u, 45u, 3u}) AcctCliSetFeature(key, 0, 0);
        });
        Notify(UI_MSG_ACCT_FEATURE);
    }
    void Feature(u32 key) {
        Do([&] { AcctCliSetFeature(key, 1, 0); });
        Notify(UI_MSG_ACCT_FEATURE);
    }
    void Points(u32 value, u32 counter = kVnPointsCounter) {
        Do([&] {
            u32 b[kPointKinds] = {};
            for (u32 k = 0; k < kPointKinds; ++k) b[k] = u32(ChCliGetPointBalance(k));
            b[counter] = value;
            ChCliSetPointBalances(b);
        });
    }
    // An unlockable item: info kind 8, its unlock type, its price and its
    // profession byte.
    void Unlockable(u32 item, u32 unlockType, u32 price, u32 profession = 0) {
        Item(item, 8, 0, 1, {Modifier(603, unlockType), (614u << 20) | price});
        ASSERT_TRUE(Recv(351, {Num(item), Num(profession)}));
    }
    void List(std::vector<u32> ids) {
        const CharMsgOffer o{kVnKindItemUnlock, u32(ids.size()), ids.data()};
        Notify(UI_MSG_OFFER_SHOW, uintptr_t(&o));
    }

    u32 Page() { return BuyPage(); }
    u32 Button() { return Of(Page(), kVnUnlockItemBtnUnlock); }
    u32 PriceLine() { return Of(Page(), kVnUnlockItemPrice); }
    u32 Detail() { return Of(Page(), kVnUnlockItemDetail); }
    u32 Groups() { return CtlViewGetContent(Of(Page(), kVnUnlockItemList)); }
    u32 Group(u32 key) { return CtlFrameListGetItem(Groups(), key); }
    u32 Rows(u32 key) { return Group(key) ? FrameGetChild(Group(key), kVnUnlockItemGroupList) : 0; }
    u32 Row(u32 key, u32 item) { return Rows(key) ? CtlFrameListGetItem(Rows(key), item) : 0; }
    std::vector<u32> Keys(u32 list) {
        std::vector<u32> keys;
        u32 f = 0, k = 0;
        for (CtlFrameListGetNextItem(list, CTL_FLIST_FIRST, 0, &f, &k); f; CtlFrameListGetNextItem(list, CTL_FLIST_AFTER, k, &f, &k))
            keys.push_back(k);
        return keys;
    }
    void Press(u32 row, u32 doubleClick = 0) {
        ASSERT_NE(row, 0u);
        const FrMouseMsg m{0, doubleClick, 5, 5, 1, 1, 0};
        Deliver(row, FrMsgMouseDown, uintptr_t(&m));
    }
    void Type(u32 child) { Do([&] { CtlBtnClick(Of(Page(), child)); }); }
    void Size(float w, float h) {
        const FrSizeMsg s{w, h, {0, 0, w, h}};
        Deliver(Page(), FrMsgSize, uintptr_t(&s));
    }
};

TEST_F(VnUnlockItemTest, TypeButtonsCarryTheirTypesAndAskForTheirLists) {
    struct Case {
        u32 child, type, cell;
    };
    const Case cases[] = {{9, 0, 0},    {10, 27, 2},  {11, 2, 4},   {12, 15, 6},  {13, 5, 8},   {14, 26, 10},
                          {15, 32, 12}, {16, 35, 14}, {17, 36, 16}, {18, 12, 20}, {19, 22, 22}, {20, 40, 18}};
    for (const Case& c : cases) {
        u32 type = 99;
        Do([&] { FrameSendMessage(Of(Page(), c.child), VN_ITEM_TYPE_MSG_GET, uintptr_t(&type), 0); });
        EXPECT_EQ(type, c.type) << c.child;
        EXPECT_EQ(VnUnlockItemButtonType(c.child), c.type);
        EXPECT_EQ(VnUnlockItemTypeCell(c.type), c.cell) << c.type;
    }
    EXPECT_TRUE(CtlBtnIsChecked(Of(Page(), 9))) << "the type-0 button starts checked";
    EXPECT_FALSE(WasSent(66)) << "opening asks for nothing";
    Unlockable(500, 27, 100);
    List({500});
    Press(Row(0, 500));
    ASSERT_TRUE(FrameIsVisible(Detail()));
    // The checked button again: nothing.
    Type(9);
    EXPECT_FALSE(WasSent(66));
    EXPECT_NE(Row(0, 500), 0u);
    // Another: the list and the detail empty before the server answers.
    Type(10);
    ExpectSent(66, {VnUnlockItemTypeRequest(27)});
    EXPECT_EQ(Group(0), 0u);
    EXPECT_FALSE(FrameIsVisible(Detail()));
    EXPECT_FALSE(FrameIsVisible(PriceLine()));
    Type(20);
    ExpectSent(66, {0x0F000000u | 40});
}

TEST_F(VnUnlockItemTest, WeaponsGroupByProfessionAndOtherTypesShareOnePlainGroup) {
    Unlockable(501, 0, 100, 0);
    Unlockable(502, 0, 100, 3);
    Unlockable(503, 0, 100, 11);
    Unlockable(504, 0, 100, 200);  // past the table: no profession
    struct Case {
        u32 own;
        bool threeOpen;
    };
    for (const Case& c : {Case{3, true}, Case{5, false}}) {
        Do([&] { ProfessionSet(kOwn, c.own, 0, 0); });
        List({501, 502, 503, 504, 0, 502});
        EXPECT_EQ(Keys(Groups()), (std::vector<u32>{0, 3})) << c.own;
        EXPECT_EQ(Keys(Rows(0)), (std::vector<u32>{501, 503, 504})) << "professions 0, 11 and the stray";
        EXPECT_EQ(Keys(Rows(3)), (std::vector<u32>{502})) << "listed once";
        ASSERT_NE(FrameGetChild(Group(0), kVnUnlockItemGroupHeader), 0u);
        ASSERT_NE(FrameGetChild(Group(3), kVnUnlockItemGroupHeader), 0u);
        EXPECT_TRUE(FrameIsVisible(Rows(0))) << "the shared group is always open";
        EXPECT_EQ(FrameIsVisible(Rows(3)), c.threeOpen) << c.own;
    }
    // Any other type: one group without header, in the server's order.
    Unlockable(510, 27, 100, 3);
    Unlockable(511, 27, 100, 5);
    List({511, 510});
    EXPECT_EQ(Keys(Groups()), (std::vector<u32>{0}));
    EXPECT_EQ(FrameGetChild(Group(0), kVnUnlockItemGroupHeader), 0u);
    EXPECT_EQ(Keys(Rows(0)), (std::vector<u32>{511, 510}));
    // Another vendor kind's list is not this page's.
    const u32 other[1] = {501};
    const CharMsgOffer o{kVnKindTrainer, 1, other};
    Notify(UI_MSG_OFFER_SHOW, uintptr_t(&o));
    EXPECT_EQ(Keys(Rows(0)), (std::vector<u32>{511, 510}));
}

TEST_F(VnUnlockItemTest, TheUnlockButtonFollowsThePriceTheBalanceAndTheFreeUnlocks) {
    Unlockable(520, 0, 0);    // unlocked already
    Unlockable(521, 0, 500);  // category 0
    Unlockable(522, 0, 500, 4);
    Unlockable(523, 3, 50);   // an unlock type without a category
    Do([&] { ProfessionSet(kOwn, 4, 0, 0); });
    List({520, 521, 522, 523});
    // An unlocked item: the mark, no price, no button.
    Press(Row(0, 520));
    EXPECT_TRUE(FrameIsVisible(Detail()));
    EXPECT_EQ(ItemOf(Detail()), 520u);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(Detail(), kVnUnlockItemRowTag)));
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(Row(0, 520), kVnUnlockItemRowTag)));
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(Row(0, 521), kVnUnlockItemRowTag)));
    EXPECT_FALSE(FrameIsVisible(PriceLine()));
    EXPECT_FALSE(FrameIsEnabled(Button()));
    Press(Row(0, 523));
    EXPECT_FALSE(FrameIsVisible(PriceLine())) << "no category, no price";
    EXPECT_FALSE(FrameIsEnabled(Button()));
    // 300 points against 500: a free unlock of kind 0, or else of kind 1, pays.
    Points(300);
    Press(Row(0, 521));
    EXPECT_TRUE(FrameIsVisible(PriceLine()));
    struct Case {
        u32 featureKey;  // 0: none
        bool enabled;
    };
    for (const Case& c : {Case{0, false}, Case{5, true}, Case{36, true}}) {
        NoFeatures();
        if (c.featureKey) Feature(c.featureKey);
        Notify(UI_MSG_CHAR_STAT_CHANGED, kVnPointsCounter);
        EXPECT_EQ(FrameIsEnabled(Button()) != 0, c.enabled) << c.featureKey;
    }
    NoFeatures();
    Notify(UI_MSG_CHAR_STAT_CHANGED, kVnPointsCounter);
    ASSERT_FALSE(FrameIsEnabled(Button()));
    // Only counter 11 re-evaluates, and a balance that rises from 0 raises its notice.
    Points(0);
    Notify(UI_MSG_CHAR_STAT_CHANGED, kVnPointsCounter);
    Points(600, 13);
    EXPECT_FALSE(FrameIsEnabled(Button()));
    Points(600);
    EXPECT_TRUE(FrameIsEnabled(Button()));
    // Selecting in the other group takes the selection from the first.
    Press(Row(4, 522));
    u32 key = 0;
    EXPECT_FALSE(CtlFrameListGroupGet(Rows(0), &key)) << "one selected row in the whole list";
    EXPECT_EQ(ItemOf(Detail()), 522u);
}

TEST_F(VnUnlockItemTest, AnUnlockIsSentOnceAndTheReplacementTakesTheRowsPlace) {
    Points(1000);
    Unlockable(530, 27, 100);
    Unlockable(531, 27, 100);
    Unlockable(532, 27, 100);
    Unlockable(540, 27, 0);
    List({530, 531, 532});
    ForgetSent();
    Press(Row(0, 531));
    Press(Row(0, 531), 1);  // a double press presses the button
    std::vector<loopsrv::Msg> sent = AllSent(84);
    ASSERT_EQ(sent.size(), 1u);
    // {kind, gold, nothing given, gold received 0, one received item with 1}.
    ASSERT_EQ(sent[0].fields.size(), 11u) << loopsrv::MsgText(sent[0]);
    EXPECT_EQ(sent[0].fields[0].num, kVnKindItemUnlock);
    EXPECT_EQ(sent[0].fields[1].num, 0u) << "no gold";
    EXPECT_EQ(sent[0].fields[2].num, 0u) << "no given items";
    EXPECT_EQ(Words(sent[0].fields[8]), (std::vector<u32>{531}));
    EXPECT_EQ(sent[0].fields[10].bytes, (std::vector<u8>{1}));
    EXPECT_FALSE(FrameIsEnabled(Button())) << "one request at a time";
    Click(Button());
    EXPECT_EQ(AllSent(84).size(), 1u);
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindItemUnlock});
    Result(UI_MSG_TRANSACTION_DONE, {kVnKindItemUnlock});
    EXPECT_EQ(Sounded(kVnUnlockItemSound), 1u) << "a second done without a request does nothing";
    // The server swaps the unlocked item in: same place, still selected.
    const u32 swap[3] = {kVnKindItemUnlock, 531, 540};
    Notify(UI_MSG_TRANSACTION_VALUE, uintptr_t(swap));
    EXPECT_EQ(Keys(Rows(0)), (std::vector<u32>{530, 540, 532}));
    u32 key = 0;
    EXPECT_TRUE(CtlFrameListGroupGet(Rows(0), &key));
    EXPECT_EQ(key, 540u);
    EXPECT_EQ(ItemOf(Detail()), 540u);
    EXPECT_TRUE(FrameIsVisible(FrameGetChild(Detail(), kVnUnlockItemRowTag)));
    EXPECT_FALSE(FrameIsEnabled(Button())) << "unlocked now";
    // The first row swapped keeps its place before its neighbour.
    const u32 first[3] = {kVnKindItemUnlock, 530, 541};
    Notify(UI_MSG_TRANSACTION_VALUE, uintptr_t(first));
    EXPECT_EQ(Keys(Rows(0)), (std::vector<u32>{541, 540, 532}));
    key = 0;
    CtlFrameListGroupGet(Rows(0), &key);
    EXPECT_EQ(key, 540u) << "another row's swap leaves the selection";
    // Another kind, or none for the new id: no row added.
    const u32 wrongKind[3] = {kVnKindHeroUnlock, 532, 542}, gone[3] = {kVnKindItemUnlock, 532, 0};
    Notify(UI_MSG_TRANSACTION_VALUE, uintptr_t(wrongKind));
    Notify(UI_MSG_TRANSACTION_VALUE, uintptr_t(gone));
    EXPECT_EQ(Keys(Rows(0)), (std::vector<u32>{541, 540}));
}

TEST_F(VnUnlockItemTest, ARefusalShowsItsTextAndFreesTheButton) {
    Points(1000);
    Unlockable(550, 27, 100);
    List({550});
    Press(Row(0, 550));
    ASSERT_TRUE(FrameIsEnabled(Button()));
    Click(Button());
    ExpectSent(84, {kVnKindItemUnlock});
    Result(UI_MSG_TRANSACTION_FAILED, {kVnKindItemUnlock, 9});
    const u32 error = Of(Page(), kVnUnlockItemError);
    ASSERT_NE(error, 0u);
    EXPECT_TRUE(FrameIsEnabled(Button())) << "the selection stays";
    EXPECT_EQ(ItemOf(Detail()), 550u);
    EXPECT_EQ(Sounded(kVnUnlockItemSound), 0u);
}

TEST_F(VnUnlockItemTest, AShortPageGivesUpTheFeaturesLineThenTheDetail) {
    Feature(5);
    Unlockable(560, 0, 100);
    List({560});
    Press(Row(0, 560));
    const u32 features = Of(Page(), kVnUnlockItemFeatures);
    // From tall to short: both shown, then the detail alone, then neither.
    std::vector<int> states;  // 2 both, 1 the detail alone, 0 neither
    for (float h = 800; h >= 40; h -= 4) {
        Size(400, h);
        const bool f = FrameIsVisible(features), d = FrameIsVisible(Detail());
        ASSERT_FALSE(f && !d) << "the features line never outlasts the detail, height " << h;
        const int state = f ? 2 : d ? 1 : 0;
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    EXPECT_EQ(states, (std::vector<int>{2, 1, 0}));
    Size(400, 800);
    EXPECT_TRUE(FrameIsVisible(features));
    EXPECT_TRUE(FrameIsVisible(Detail()));
}

}  // namespace
}  // namespace kvtest
