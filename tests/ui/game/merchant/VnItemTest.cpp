// The vendor item row (icon states, updates of its own item only) and the
// quantity entry (the check, typing, the spinner's wrap-arounds).

#include "VnFixture.h"

#include "client/ItCliInv.h"
#include "engine/controls/CtlEdit.h"
#include "engine/controls/CtlScroll.h"
#include "engine/controls/CtlTextMl.h"
#include "ui/game/controls/GmCtlItemImage.h"

namespace kvtest {
namespace {

// Checks how a quantity is limited and read from text, then runs the same rules through the live
// quantity entry, and last follows the icon of an item row. The frames are created under a
// recorder parent, which keeps the notifications they send upwards. Typing and spinning are
// imitated by sending the entry its child controls' notices, and the value is then read back from
// the entry.
TEST(VnQuantityCheckTest, TheMaximumWinsThenTheStepThenWholeSteps) {
    // The request is capped at the maximum, raised to at least one step and cut down to whole
    // steps: 17 in steps of 5 gives 15, and 3 gives 5. A maximum of 0 gives 0 even though the step
    // is 1.
    struct Case {
        u32 requested, step, maximum, value;
    } cases[] = {
        {25, 1, 10, 10}, {5, 1, 0, 0}, {0, 1, 0, 0},   {17, 5, 250, 15},
        {0, 5, 250, 5},  {3, 5, 250, 5}, {250, 5, 250, 250}, {0xFFFFFFFF, 1, 250, 250},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnQuantityCheck(c.requested, c.step, c.maximum), c.value) << c.requested << " " << c.step << " " << c.maximum;
}

TEST(VnQuantityParseTest, LeadingDigitsSaturate) {
    // Reading stops at the first character that isn't a digit, so 12x4 gives 12. 4294967296 is one
    // more than a u32 holds and stays at the largest value instead of wrapping to 0.
    struct Case {
        const char16_t* text;
        u32 value;
    } cases[] = {
        {u"25", 25}, {u"", 0}, {u"abc", 0}, {u"12x4", 12}, {u"4294967295", 0xFFFFFFFF},
        {u"4294967296", 0xFFFFFFFF}, {u"99999999999999999999", 0xFFFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(VnQuantityParse(c.text), c.value);
}

class VnItemTest : public VnFixture {
protected:
    u32 Entry(const VnQuantityRecord& r) {
        // Each entry gets a fresh recorder, while Row shares one between its rows.
        parent = Recorder();
        u32 f = 0;
        Do([&] { f = FrameCreate(parent, 0, 1, VnQuantityProc, uintptr_t(&r), nullptr); });
        return f;
    }
    std::u16string EditText(u32 entry) {
        char16_t b[32] = {};
        Do([&] { CtlEditGetText(FrameGetChild(entry, kVnQuantityEdit), 32, b); });
        return b;
    }
    void Typed(u32 entry, const std::u16string& text) {
        const u32 edit = FrameGetChild(entry, kVnQuantityEdit);
        Do([&] {
            CtlEditSetText(edit, text.c_str());
            // The notice follows the text, since the entry reads the edit when it is told of a
            // change.
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    void Spin(u32 entry, u32 code) {
        Do([&] { FrameNotifyParent(FrameGetChild(entry, kVnQuantitySpinner), code, 0, 0); });
    }
    std::vector<u32> Told() {
        std::vector<u32> out;
        // Each notice carries the entry's new value, so this lists the values in the order told.
        for (const InvHeard& h : Heard(VN_QUANTITY_NOTIFY_CHANGED)) out.push_back(u32(h.w));
        return out;
    }
    u32 Row(u32 item, u32 style = 0) {
        if (!parent) parent = Recorder();
        const VnItemCreate create{item};
        u32 f = 0;
        // The running number gives each row under the shared parent its own child id.
        Do([&] { f = FrameCreate(parent, style, 10 + rows++, VnItemProc, uintptr_t(&create), nullptr); });
        return f;
    }
    u32 IconFlags(u32 row) {
        GmCtlItemImageView v{};
        Do([&] { EXPECT_TRUE(GmCtlItemImageGetView(FrameGetChild(row, kVnItemIcon), &v)); });
        return v.flags;
    }
    u32 parent = 0, rows = 0;
};

TEST_F(VnItemTest, ATypedValueIsCheckedAtOnceAndShownOnRedisplay) {
    const u32 entry = Entry({1, 10, 1});
    ASSERT_NE(entry, 0u);
    EXPECT_EQ(EditText(entry), u"1");
    Typed(entry, u"25");
    EXPECT_EQ(VnQuantityGet(entry), 10u);
    // The parent hears the checked value and not the typed 25.
    EXPECT_EQ(Told(), std::vector<u32>{10});
    EXPECT_EQ(EditText(entry), u"25") << "not shown until the edit asks";
    // Leaving the edit makes the entry write its value back. Rewriting the text at each key would
    // disturb someone still typing.
    Do([&] { FrameNotifyParent(FrameGetChild(entry, kVnQuantityEdit), CTL_EDIT_NOTIFY_BLUR, 0, 0); });
    EXPECT_EQ(EditText(entry), u"10");
}

TEST_F(VnItemTest, TypedAndSpunValuesStayBetweenTheStepAndTheMaximum) {
    // Stepping back raises the value and stepping forward lowers it: 9 goes back to 10. In the
    // last case adding 2 would wrap a u32, so the maximum is taken and cut to whole steps of 2,
    // which gives 0xFFFFFFFE.
    struct Case {
        VnQuantityRecord start;
        const char16_t* typed;  // or spun
        u32 spin;
        u32 stepAfter;  // a new step set before (0: none)
        u32 value;
    } cases[] = {
        {{5, 250, 5}, u"17", 0, 0, 15},
        {{5, 250, 10}, u"", 0, 0, 5},                       // no digits: the step
        {{5, 250, 10}, u"12345678901234567890", 0, 0, 250}, // more digits than a u32
        {{1, 0, 1}, u"7", 0, 0, 0},                         // maximum 0 wins
        {{1, 10, 9}, nullptr, CTL_SCROLL_NOTIFY_STEP_BACK, 0, 10},
        {{1, 10, 1}, nullptr, CTL_SCROLL_NOTIFY_STEP_FWD, 0, 1},
        // Below zero gives the step, past the largest value the maximum.
        {{1, 10, 3}, nullptr, CTL_SCROLL_NOTIFY_STEP_FWD, 5, 5},
        {{1, 0xFFFFFFFF, 0xFFFFFFFF}, nullptr, CTL_SCROLL_NOTIFY_STEP_BACK, 2, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        const u32 entry = Entry(c.start);
        ASSERT_NE(entry, 0u);
        // The step changes after creation, so the value the entry started with need not be a
        // multiple of it.
        if (c.stepAfter) Do([&] { FrameSendMessage(entry, VN_QUANTITY_MSG_STEP, c.stepAfter, 0); });
        if (c.typed) Typed(entry, c.typed);
        else Spin(entry, c.spin);
        EXPECT_EQ(VnQuantityGet(entry), c.value) << (c.typed ? "typed" : "spun") << " from " << c.start.value;
        Do([&] { FrameDestroy(parent); });
        // The destroyed frame's id must not stay, as Row would build under it.
        parent = 0;
    }
}

TEST_F(VnItemTest, TheIconShowsWhetherTheItemIsWornMarkedOrFlagged) {
    Goods(200, 11, 5);
    Goods(201, 2, 5);
    Goods(202, 2, 5, 0x10);  // nonzero item flags
    Goods(203, 2, 5);
    Equip(201, 0);
    Equip(202, 1);
    Put(203, 0, 0);
    // Item 203 lies in a bag and isn't worn; being in a weapon set is enough to mark it.
    Do([&] { ItCliInvSetWeaponSet(kOwn, 2, 203, 0); });
    struct Case {
        u32 item, flags;
    } cases[] = {{0, 2}, {200, 2}, {201, 0x42}, {202, 0xC2}, {203, 0x42}, {999, 2}};
    // 0x40 is added for a worn item or one in a weapon set, and 0x80 for the worn one with item
    // flags: 2 + 0x40 + 0x80 = 0xC2. No item and an unknown item both show the plain 2.
    for (const Case& c : cases) EXPECT_EQ(IconFlags(Row(c.item)), c.flags) << c.item;
}

TEST_F(VnItemTest, OnlyItsOwnItemsUpdateRedrawTheRow) {
    Goods(200, 2, 5);
    Goods(201, 2, 5);
    Put(200, 0, 0);
    const u32 row = Row(200, VN_ITEM_DETAIL);
    ASSERT_EQ(ItemOf(row), 200u);
    EXPECT_EQ(IconFlags(row), 2u);
    // A weapon set takes the item without an update: another item's update
    // leaves the row as it was, its own shows the mark.
    Do([&] { ItCliInvSetWeaponSet(kOwn, 2, 200, 0); });
    const u32 other = 201, own = 200;
    Notify(UI_MSG_ITEM_UPDATED, uintptr_t(&other));
    EXPECT_EQ(IconFlags(row), 2u);
    Notify(UI_MSG_ITEM_UPDATED, uintptr_t(&own));
    EXPECT_EQ(IconFlags(row), 0x42u);
    // A row that forgot its item has nothing to update.
    Do([&] { FrameSendMessage(row, VN_ITEM_MSG_FORGET, 0, 0); });
    EXPECT_EQ(ItemOf(row), 0u);
    // Emptying the weapon set would bring the flags back to 2 if the row still redrew, so the
    // unchanged 0x42 shows that it ignores the update.
    Do([&] { ItCliInvSetWeaponSet(kOwn, 2, 0, 0); });
    Notify(UI_MSG_ITEM_UPDATED, uintptr_t(&own));
    EXPECT_EQ(IconFlags(row), 0x42u);
}

}  // namespace
}  // namespace kvtest
