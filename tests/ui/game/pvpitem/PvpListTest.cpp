// The PvP item and upgrade lists: the page kinds and the fit tables, the row
// test, entry 0, the locked and the unmet entries, the selection fallback.

#include "PvpFixture.h"

namespace kvtest {
namespace {

// Checks what the lists offer, from the plain rules up to the open window. The mapping and fit
// functions run first on tables of numbers, then the row test on a hand-made configuration, then
// whole lists filled by the fixture. In the window tests the order matters: unlocks, opening and
// saved equipment come first, and an item is chosen before its upgrade lists are read, because the
// page configures those lists from the item. Keys gives a list's entries in order, and key 0
// stands for the entry that is no catalogue row.
TEST(PvpKindTest, KindsMapToSlotsAndTypesAndArmourSlotsBackToTypes) {
    struct Case {
        u32 kind, slot, accepted, refused;
    };
    const Case cases[] = {{0, 0, 35, 2}, {1, 0, 28, 5},  {2, 1, 39, 16}, {3, 4, 16, 7},
                          {4, 2, 7, 16}, {5, 6, 13, 4}, {6, 3, 19, 13}, {7, 5, 4, 19}, {8, 9, 0, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(PvpKindToSlot(c.kind), c.slot) << c.kind;
        // Kind 8 has no page and maps to slot 9, so there is no type it could accept; its 0 only
        // fills the column. The refusal below is still checked for it.
        if (c.kind < 8) {
            EXPECT_TRUE(PvpKindAcceptsType(c.kind, c.accepted)) << c.kind;
        }
        EXPECT_FALSE(PvpKindAcceptsType(c.kind, c.refused)) << c.kind;
    }
    // Kinds 0 and 1 both map to slot 0, so that slot cannot name one type and gives 46. An armour
    // slot leads back to a single type: kind 3 goes to slot 4, and slot 4 to type 16.
    const u32 slotTypes[][2] = {{2, 7}, {3, 19}, {4, 16}, {5, 4}, {6, 13}, {0, 46}, {1, 46}, {8, 46}, {9, 46}};
    for (const auto& st : slotTypes) EXPECT_EQ(PvpSlotToItemType(st[0]), st[1]) << st[0];
    EXPECT_EQ(PvpKindOfType(28), 1u);
    EXPECT_EQ(PvpKindOfType(16), 3u) << "an armour type opens the helm page";
}

TEST(PvpKindTest, UpgradesFitTheirItemTypeClass) {
    struct Case {
        u32 item, upgrade, fits;
    };
    // The answer depends on the pair, not on the upgrade alone: 40 fits both 5 and 12, while 37
    // fits 5 and 26 but not 12.
    const Case cases[] = {
        {5, 37, 1},  {5, 40, 1},  {5, 5, 1},  {5, 39, 0},   // weapons
        {16, 0, 1},  {16, 16, 1}, {16, 7, 0},             // armour: type 0 fits any piece
        {12, 39, 1}, {12, 40, 1}, {12, 37, 0},            // off-hand
        {22, 41, 1}, {26, 37, 1}, {26, 38, 0},            // staves and wands
        {46, 17, 1},                                      // no type: anything
        {9, 9, 1},   {9, 37, 0},                          // others: equal only
    };
    for (const Case& c : cases) EXPECT_EQ(PvpUpgradeFitsType(c.item, c.upgrade), c.fits) << c.item << " " << c.upgrade;
}

class PvpListTest : public PvpFixture {};

TEST_F(PvpListTest, TheRowTestTakesOnlyRowsOfTheCampaignCategoryProfessionAndSlot) {
    Unlocks({kUp1, kUp1B, kUp2, kUp3, kNever, kHelmUp});
    const PvpListConfig weapon{kOwn, 0, 5, kProfession, 0};
    struct Case {
        const char* what;
        u32 listKind, filter, row, visible;
        PvpListConfig config;
    };
    // The filter ~0u shares a bit with any category, so those rows pass or fail on campaign,
    // profession, slot or type. The 0x2 case keeps the accepted row kAny and changes the filter
    // alone, and the upgrade cases use 0x10000 so that kUp2 fails by its category.
    const Case cases[] = {
        {"an empty row", kPvpListItems, ~0u, 9, 0, weapon},
        {"any profession", kPvpListItems, ~0u, kAny, 1, weapon},
        {"the own profession", kPvpListItems, ~0u, kOwnProf, 1, weapon},
        {"another profession", kPvpListItems, ~0u, kOtherProf, 0, weapon},
        {"a chapter outside the mask", kPvpListItems, ~0u, kLockedChapter, 0, weapon},
        {"no shared category bit", kPvpListItems, 0x2, kAny, 0, weapon},
        {"a slot the page does not fill", kPvpListItems, ~0u, kHelm, 0, weapon},
        {"a type the kind does not take", kPvpListItems, ~0u, kAny, 0, {kOwn, 1, 46, kProfession, 0}},
        {"an upgrade that fits", kPvpListUpgrades, 0x10000, kUp1, 1, weapon},
        {"an upgrade of the item's own type", kPvpListUpgrades, 0x10000, kUp1B, 1, weapon},
        {"an upgrade of another category", kPvpListUpgrades, 0x10000, kUp2, 0, weapon},
        {"flag bit 0", kPvpListUpgrades, 0x10000, kNever, 0, weapon},
        {"an upgrade type that does not fit", kPvpListUpgrades, 0x10000, kHelmUp, 0, weapon},
    };
    for (const Case& c : cases) {
        // Starts at 9, which is neither answer, so a test that never ran cannot pass for a 0.
        u32 visible = 9;
        Do([&] { visible = PvpItemListRowVisible(c.config, c.filter, c.listKind, c.row); });
        EXPECT_EQ(visible, c.visible) << c.what;
    }
}

TEST_F(PvpListTest, UpgradeListsWithoutAFittingUnlockHaveNoEntriesAndHide) {
    // kHelmUp is left out on purpose: a locked upgrade that fits is enough to keep its list filled
    // and shown.
    Unlocks({kUp1, kUp1B, kUp2, kUp3});
    Open();
    Saved(kOwn, {});
    ShowPage(3);
    Run(16);
    // The helm page configured for type 16: the second and third categories
    // have no helm upgrade at all.
    Send(Page(3), PVP_PAGE_MSG_REFRESH);
    Click(List(3, kPvpPageItems), kHelm);
    EXPECT_EQ(Keys(List(3, kPvpPageUpgrades1)), (std::vector<u32>{0, kHelmUp})) << "listed, though locked";
    for (u32 child : {kPvpPageUpgrades2, kPvpPageUpgrades3}) {
        EXPECT_TRUE(Keys(List(3, child)).empty()) << child << ": not even the no-upgrade entry";
        EXPECT_FALSE(Visible(List(3, child))) << child;
    }
    // The weapon page's lists with a weapon: each has its upgrades and entry 0.
    Click(List(0, kPvpPageItems), kAny);
    EXPECT_EQ(Keys(List(0, kPvpPageUpgrades1)), (std::vector<u32>{0, kUp1B, kUp1, kUp1Locked}))
        << "unlocked by sort value, then the locked one";
    EXPECT_EQ(Keys(List(0, kPvpPageUpgrades2)), (std::vector<u32>{0, kUp2}));
    EXPECT_EQ(Keys(List(0, kPvpPageUpgrades3)), (std::vector<u32>{0, kUp3}));
    EXPECT_TRUE(Visible(List(0, kPvpPageUpgrades2)));
}

TEST_F(PvpListTest, ALockedUnlockIsGreyedAndCannotBeSelected) {
    Unlocks({kUp1});
    Open();
    Saved(kOwn, {});
    const u32 list = List(0, kPvpPageUpgrades1);
    // The upgrade list has entries to look at once an item is chosen on the page.
    Click(List(0, kPvpPageItems), kAny);
    ASSERT_NE(Entry(list, kUp1Locked), 0u);
    EXPECT_FALSE(Enabled(Entry(list, kUp1Locked)));
    EXPECT_EQ(Colour(FrameGetChild(Entry(list, kUp1Locked), kPvpEntryName)), kPvpNameOffColour);
    EXPECT_EQ(Colour(FrameGetChild(Entry(list, kUp1Locked), kPvpEntryText)), kPvpTextOffColour);
    // An unlocked upgrade is selected first, so that a refused click can be told from one that
    // clears the list or falls back to entry 0.
    Click(list, kUp1);
    Click(list, kUp1Locked);
    EXPECT_EQ(Selected(list), s32(kUp1)) << "the locked entry refused; the old selection stays";
    // Selecting it by key falls back to nothing better: the selection holds.
    Send(list, PVP_LIST_MSG_SELECT, kUp1Locked);
    EXPECT_EQ(Selected(list), s32(kUp1));
}

TEST_F(PvpListTest, AnItemWhoseRequirementIsUnmetComesLastGreyedAndMovesUpWhenMet) {
    Unlocks({kUp1});
    Open();
    Saved(kOwn, {});
    const u32 list = List(0, kPvpPageItems);
    // Keys counts hidden entries too: entry 0 is reported although the slot is empty and the entry
    // is not shown.
    EXPECT_EQ(Keys(list), (std::vector<u32>{0, kAny, kOwnProf, kNeedsAttribute}));
    EXPECT_EQ(Colour(FrameGetChild(Entry(list, kNeedsAttribute), kPvpEntryText)), kPvpTextUnmetColour);
    EXPECT_EQ(Colour(FrameGetChild(Entry(list, kAny), kPvpEntryText)), kPvpTextColour);
    Do([&] {
        AttribCreate(kOwn, 0, 0);
        AttribSet(kOwn, kAttribute, 12, 12);
    });
    // Sent after the attribute is set, so a list that tests the requirement again on this notice
    // finds the value 12.
    Notify(UI_MSG_ATTRIBUTE_CHANGED);
    Run(16);
    EXPECT_EQ(Colour(FrameGetChild(Entry(list, kNeedsAttribute), kPvpEntryText)), kPvpTextColour);
    // The keys read the same as before, since kNeedsAttribute follows kOwnProf in row order as
    // well; the text colour above is what tells met from unmet.
    EXPECT_EQ(Keys(list), (std::vector<u32>{0, kAny, kOwnProf, kNeedsAttribute})) << "met: back in row order";
}

TEST_F(PvpListTest, SelectingAKeyNotListedSelectsTheFirstVisibleEntryAndReportsIt) {
    Unlocks({kUp1});
    Open();
    Saved(kOwn, {});
    const u32 list = List(0, kPvpPageItems);
    // Entry 0 is hidden: the slot holds no kept PvP item.
    EXPECT_FALSE(Visible(Entry(list, 0)));
    // kOtherProf has no entry in this list, unlike a locked upgrade, which is listed but refused.
    // Entry 0 is hidden and passed over, so the choice falls on kAny.
    Send(list, PVP_LIST_MSG_SELECT, kOtherProf);
    EXPECT_EQ(Selected(list), s32(kAny));
    EXPECT_EQ(Choice(0).itemRow, kAny) << "the page heard the fallback and configured its upgrades";
    // Entries here show that the fallback went the whole way, from the list to the page and on to
    // the upgrade lists, as a click would.
    EXPECT_FALSE(Keys(List(0, kPvpPageUpgrades1)).empty());
}

TEST_F(PvpListTest, EntryZeroFollowsAKeptPvpItemInTheSlot) {
    Unlocks({kUp1});
    // Both items exist before the window opens, so what changes entry 0 below is the slot's
    // content. 500 has the keep and PvP flags, 501 neither.
    Item(500, 5, kPvpItemFlagKeep | kPvpItemFlagPvp);
    Item(501, 5, 0);
    Open();
    Saved(kOwn, {});
    const u32 list = List(0, kPvpPageItems);
    EXPECT_FALSE(Visible(Entry(list, 0)));
    Equip(500, 0);
    Run(16);
    EXPECT_TRUE(Visible(Entry(list, 0)));
    Send(list, PVP_LIST_MSG_SELECT, 0);
    EXPECT_EQ(Selected(list), 0);
    u32 shown = 0;
    // Entry 0 has no row of its own to picture, so its image must show the item now in the slot.
    Do([&] { FrameSendMessage(FrameGetChild(Entry(list, 0), kPvpEntryImage), GM_ITEMIMAGE_MSG_GET_ITEM, uintptr_t(&shown), 0); });
    EXPECT_EQ(shown, 500u);
    // A normal item takes the slot: entry 0 hides and the selection moves on.
    Destroy(500);
    Equip(501, 0);
    Run(16);
    EXPECT_FALSE(Visible(Entry(list, 0)));
    // Entry 0 was selected when it hid. The selection may not stay on a hidden entry and goes to
    // the first visible one.
    EXPECT_EQ(Selected(list), s32(kAny));
}

TEST_F(PvpListTest, TitlesNameTheListAndTheCategory) {
    Unlocks({kUp1});
    Open();
    Saved(kOwn, {});
    // The upgrade list's title is read with an item chosen, when the page has configured that
    // list.
    Click(List(0, kPvpPageItems), kAny);
    auto source = [&](u32 list) {
        TArray<char16_t> t;
        Do([&] { CtlTextGetSourceText(FrameGetChild(list, kPvpListTitle), &t); });
        // The array may count its closing zeros as characters; they are cut off so that the string
        // ends with its last real one.
        std::u16string s(t.Ptr(), t.Count());
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    };
    // The title is a coded text, so the check looks for the text number inside it. The temporary
    // string lives until the whole expression ends, which keeps the pointer from c_str valid
    // during the call.
    EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(source(List(0, kPvpPageItems)).c_str()), 394));
    EXPECT_TRUE(CodedHoldsText(reinterpret_cast<const u16*>(source(List(0, kPvpPageUpgrades1)).c_str()), 54505));
}

}  // namespace
}  // namespace kvtest
