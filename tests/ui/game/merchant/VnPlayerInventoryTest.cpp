// The player inventory pane over the own inventory fed through the item
// channel: groups per container, the filter, the one selection as rows come
// and go and groups are switched, and the bag selector with its preferences.

#include "VnFixture.h"

#include <set>

#include "frames/FrMouse.h"
#include "prefs/PrApi.h"

namespace kvtest {
namespace {

// Drives the inventory pane alone, without a merchant window, and reads back its rows, headers,
// buttons and selection. The set-up puts one item in each of the first three bags, Open creates a
// pane over them, and the tests then move items, toggle groups or send notifications. Two things
// outlive a pane and are reset around each test: this set of hidden items, which the filter
// callback consults, and the bag preferences, which a new pane reads when it is created.
std::set<u32>& HiddenItems() {
    static std::set<u32> s;
    return s;
}
// A nonzero answer hides the row. The callback is a plain function and Open passes 0 as its
// context, so the set it reads has to be static.
u32 HideListed(u32 item, uintptr_t) { return HiddenItems().count(item) ? 1 : 0; }

// The cases fit four images per art: 4 * art, plus 1 when pressed and 2 when checked. Group 3
// pressed and checked gives 12 + 3 = 15. Disabled overrides both and adds just 1, so group 16,
// whose art starts at 16, gives 17 although pressed and checked. Group 4 shares the art of group
// 0, and an unknown group such as 5 gives all bits set.
TEST(VnBagButtonImageTest, StateAndArtPickTheImage) {
    struct Case {
        u32 group;
        bool enabled, pressed, checked;
        u32 image;
    } cases[] = {
        {0, true, false, false, 0},  {4, true, false, false, 0},   {1, true, false, true, 6},
        {2, false, false, true, 9},  {3, true, true, true, 15},    {3, true, true, false, 13},
        {16, true, false, true, 18}, {16, false, true, true, 17},  {5, true, false, false, ~0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnBagButtonImage(c.group, c.enabled, c.pressed, c.checked), c.image) << c.group;
}

TEST(VnGroupOrderTest, TheOrderRunsFromTheEquippedItemsThroughTheBags) {
    const u32 order[] = {16, 0, 1, 2, 3, 4, 16};
    // Seven entries make six neighbouring pairs; the last, 4 to 16, checks that the order closes
    // into a ring in both directions.
    for (u32 i = 0; i + 1 < 7; ++i) {
        EXPECT_EQ(VnGroupNext(order[i]), order[i + 1]);
        EXPECT_EQ(VnGroupPrev(order[i + 1]), order[i]);
    }
    // The fifth bag's flag doesn't follow on from the other four, so a flag can't be computed as
    // 61 plus the bag.
    const u32 flags[] = {61, 62, 63, 64, 79};
    for (u32 bag = 0; bag < 5; ++bag) EXPECT_EQ(VnBagPrefFlag(bag), flags[bag]);
}

class VnPlayerInventoryTest : public VnFixture {
protected:
    static constexpr u32 kA = 200, kB = 201, kC = 202, kD = 203;
    void SetUp() override {
        VnFixture::SetUp();
        HiddenItems().clear();
        AllBagsOn();
        Goods(kA, 11, 5);
        Goods(kB, 11, 5);
        Goods(kC, 11, 5);
        Put(kA, 0, 0);
        Put(kB, 1, 0);
        Put(kC, 2, 0);
        Run(16);
    }
    // The shared state is put back while the fixture is still up, since AllBagsOn works through
    // the fixture's Do.
    void TearDown() override {
        HiddenItems().clear();
        AllBagsOn();
        VnFixture::TearDown();
    }
    void AllBagsOn() {
        Do([] {
            for (u32 bag = 0; bag < 5; ++bag) PrSetFlag(VnBagPrefFlag(bag), 1);
        });
    }
    // Each call creates another pane, so a test can compare one opened before a change with one
    // opened after it. The default style starts with the equipped group on; 0 starts with it off.
    u32 Open(u32 selectorStyle = VN_BAGSEL_EQUIPPED_ON) {
        parent = Recorder();
        const VnPlayerInventoryParams p{selectorStyle, HideListed, 0, VnItemProc};
        u32 f = 0;
        Do([&] { f = FrameCreate(parent, 0, 3, VnPlayerInventoryProc, uintptr_t(&p), nullptr); });
        return f;
    }
    u32 Content(u32 pane) { return CtlViewGetContent(FrameGetChild(pane, kVnInvList)); }
    u32 GroupList(u32 pane, u32 g) { return CtlFrameListGetItem(Content(pane), VnGroupListKey(g)); }
    u32 Header(u32 pane, u32 g) { return CtlFrameListGetItem(Content(pane), VnGroupHeaderKey(g)); }
    u32 RowOf(u32 pane, u32 g, u32 item) { return CtlFrameListGetItem(GroupList(pane, g), item); }
    VnInvSelection Selection(u32 pane) { return VnPlayerInventorySelection(pane); }
    u32 Button(u32 pane, u32 g) { return FrameGetChild(FrameGetChild(pane, kVnInvSelector), g); }
    void Toggle(u32 pane, u32 g) { Do([&] { CtlBtnClick(Button(pane, g)); }); }
    void Press(u32 row) {
        ASSERT_NE(row, 0u);
        const FrMouseMsg m{0, 0, 5, 5, 1, 1, 0};
        Deliver(row, FrMsgMouseDown, uintptr_t(&m));
    }
    // Looks for a text id inside the header's coded source text, not for displayed words. Text
    // 1041 is what a header holds while its group shows no row.
    bool HeaderHolds(u32 pane, u32 g, u32 text) {
        TArray<char16_t> t;
        Do([&] { CtlTextGetSourceText(Header(pane, g), &t); });
        return CodedHoldsText(reinterpret_cast<const u16*>(t.begin()), text);
    }
    u32 parent = 0;
};

TEST_F(VnPlayerInventoryTest, AFilterThatHidesEverythingShowsEmptyHeadersAndSelectsNothing) {
    HiddenItems() = {kA, kB, kC};
    const u32 pane = Open();
    ASSERT_NE(pane, 0u);
    // Group 16 is empty because nothing is equipped; the other three each have an item that the
    // filter hides.
    for (u32 g : {16u, 0u, 1u, 2u}) EXPECT_TRUE(HeaderHolds(pane, g, 1041)) << g;
    EXPECT_FALSE(FrameIsVisible(RowOf(pane, 0, kA)));
    EXPECT_EQ(Selection(pane).item, 0u);
    // Without the filter the first bag's item is the selection, and its
    // header names the bag.
    HiddenItems().clear();
    // A second pane is opened because clearing the set notifies nobody, so the first has no cause
    // to ask the filter again.
    const u32 other = Open();
    EXPECT_EQ(Selection(other).group, 0);
    EXPECT_EQ(Selection(other).item, kA);
    EXPECT_FALSE(HeaderHolds(other, 0, 1041));
}

TEST_F(VnPlayerInventoryTest, EquippingTheSelectedItemMovesItsRowAndTheSelectionMovesOn) {
    Goods(kD, 11, 5);
    Put(kD, 0, 1);
    const u32 pane = Open();
    ASSERT_EQ(Selection(pane).item, kA);
    MoveToEquip(kA, 0);
    Run(16);
    EXPECT_EQ(RowOf(pane, 0, kA), 0u) << "gone from its bag";
    EXPECT_NE(RowOf(pane, 16, kA), 0u) << "among the equipped items";
    // The selection stays with the place and not with the item: it doesn't follow kA into group
    // 16.
    EXPECT_EQ(Selection(pane).item, kD) << "the next row of the bag";
    EXPECT_EQ(Selection(pane).group, 0);
}

TEST_F(VnPlayerInventoryTest, SwitchingOffTheSelectedGroupSelectsForwardThenBackward) {
    const u32 pane = Open();
    ASSERT_EQ(Selection(pane).item, kA);
    struct Step {
        u32 press;  // a row to select first (0: none)
        u32 pressGroup;
        u32 off;
        u32 item;
        s32 group;
    } steps[] = {
        {0, 0, 0, kB, 1},       // forward
        {kC, 2, 2, kB, 1},      // nothing after: backward
        {0, 0, 1, 0, -1},       // nothing at all
    };
    // The steps build on each other, as groups switched off stay off. In the second step bag 0 is
    // already off and bags 3 and 4 are empty, so the search turns back and finds kB. After the
    // third, the groups still on hold no rows, which leaves item 0 and group -1.
    for (const Step& s : steps) {
        if (s.press) Press(RowOf(pane, s.pressGroup, s.press));
        Toggle(pane, s.off);
        EXPECT_EQ(Selection(pane).item, s.item) << "off " << s.off;
        EXPECT_EQ(Selection(pane).group, s.group) << "off " << s.off;
        EXPECT_FALSE(FrameIsVisible(GroupList(pane, s.off)));
    }
    // Switched on again, its first row is the selection.
    Toggle(pane, 2);
    EXPECT_EQ(Selection(pane).item, kC);
}

TEST_F(VnPlayerInventoryTest, TheBagButtonsKeepTheirChoiceInThePreferences) {
    const u32 pane = Open(0);
    EXPECT_FALSE(CtlBtnIsChecked(Button(pane, 16))) << "the equipped items start off";
    for (u32 bag = 0; bag < 5; ++bag) {
        EXPECT_TRUE(CtlBtnIsChecked(Button(pane, bag))) << bag;
        // Each click has to reach the preference at once, and the second one restores it before
        // the next bag is tried.
        Toggle(pane, bag);
        EXPECT_EQ(PrGetFlag(VnBagPrefFlag(bag)), 0u) << bag;
        Toggle(pane, bag);
        EXPECT_EQ(PrGetFlag(VnBagPrefFlag(bag)), 1u) << bag;
    }
    Toggle(pane, 3);
    const u32 later = Open(0);
    EXPECT_FALSE(CtlBtnIsChecked(Button(later, 3))) << "a new pane reads the choice";
    EXPECT_FALSE(FrameIsVisible(GroupList(later, 3)));
}

TEST_F(VnPlayerInventoryTest, ARemovedBagHidesItsGroupAndKeepsItsPreference) {
    const u32 pane = Open();
    ASSERT_TRUE(Recv(338, {Num(kOwn), Num(kBagId + 1)}));
    Run(16);
    EXPECT_FALSE(FrameIsEnabled(Button(pane, 1)));
    EXPECT_FALSE(CtlBtnIsChecked(Button(pane, 1)));
    EXPECT_FALSE(FrameIsVisible(GroupList(pane, 1)));
    // The button is unchecked because the bag is gone, not because the player chose so; saving
    // that would keep the group off once a bag is back.
    EXPECT_EQ(PrGetFlag(VnBagPrefFlag(1)), 1u);
}

TEST_F(VnPlayerInventoryTest, OtherInventoriesAndUnknownItemsChangeNothing) {
    const u32 pane = Open();
    Goods(203, 11, 5);
    // The first word names the inventory and the second the item. Item 203 is known but the
    // inventory is foreign; further down the inventory is the player's own but the item is
    // unknown.
    const u32 other[4] = {kOwn + 1, 203, 0, 1};
    Notify(UI_MSG_ITEM_ADDED, uintptr_t(other));
    EXPECT_EQ(RowOf(pane, 0, 203), 0u);
    const u32 unknown[4] = {kOwn, 4321, 0, 1};
    Notify(UI_MSG_ITEM_ADDED, uintptr_t(unknown));
    Notify(UI_MSG_ITEM_REMOVED, uintptr_t(unknown));
    EXPECT_EQ(RowOf(pane, 0, 4321), 0u);
    EXPECT_EQ(Selection(pane).item, kA);
}

TEST_F(VnPlayerInventoryTest, AnUpdateThatHidesTheSelectedRowKeepsTheSelection) {
    const u32 pane = Open();
    ASSERT_EQ(Selection(pane).item, kA);
    HiddenItems() = {kA};
    const u32 item = kA;
    Notify(UI_MSG_ITEM_UPDATED, uintptr_t(&item));
    EXPECT_FALSE(FrameIsVisible(RowOf(pane, 0, kA)));
    // Unlike a group being switched off, a row hidden by an update doesn't pass the selection on,
    // even though kA was the only row of its bag.
    EXPECT_EQ(Selection(pane).item, kA);
    EXPECT_TRUE(HeaderHolds(pane, 0, 1041));
}

}  // namespace
}  // namespace kvtest
