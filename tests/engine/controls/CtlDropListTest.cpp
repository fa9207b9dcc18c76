// The drop list: sorting, keys, typing ahead, choosing by dragging into the
// popup, where the popup opens, and entries that cannot be chosen.

#include <gtest/gtest.h>

#include "UiScene.h"
#include "engine/controls/CtlDropList.h"
#include "engine/controls/CtlTextSelectable.h"
#include "frames/FrApi.h"

namespace kvtest {
namespace {

using Codes_ = std::vector<u32>;

// A yes-or-no answer, not a three-way one: 1 when the first text sorts after the second, 0 when it
// sorts before or equals it.
u32 TextAfter(const char16_t* a, u32, const char16_t* b, u32) {
    return StrCmpNatural(a, b) > 0;
}

class DropListTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(50, 50, 600, 400);
    }
    // The notes are cleared last, so Codes() in a test holds only what the test itself caused, not
    // what filling the list raised.
    u32 Drop(u32 style, std::vector<const char16_t*> items, s32 y = 20) {
        const u32 d = Child(dialog, CtlDropListProc, style, 20, y, 200, 24);
        for (const char16_t* s : items) CtlDropListAddItem(d, s, 0);
        Frame();
        notes.clear();
        return d;
    }
    static std::u16string Item(u32 d, s32 i) {
        char16_t buf[32];
        CtlDropListCopyItemText(d, i, 32, buf);
        return buf;
    }
    u32 dialog = 0;
};

TEST_F(DropListTest, ACompareProcedureSortsTheEntriesOnceDecoded) {
    const u32 d = Child(dialog, CtlDropListProc, 0, 20, 20, 200, 24);
    for (const char16_t* s : {u"b", u"a", u"c"}) CtlDropListAddItem(d, s, 0);
    // Index 1 is "a" while the entries stand as b, a, c. After sorting it is "b": the index is
    // kept, not the entry.
    FrameSendMessage(d, CTL_DROP_MSG_SET_SELECTION, 1, 0);
    FrameSendMessage(d, CTL_DROP_MSG_SET_COMPARE, reinterpret_cast<uintptr_t>(TextAfter), 0);
    Frame();
    EXPECT_EQ(Item(d, 0), u"a");
    EXPECT_EQ(Item(d, 1), u"b");
    EXPECT_EQ(Item(d, 2), u"c");
    EXPECT_EQ(CtlDropListGetSelection(d), 1) << "the selection index stays";
}

TEST_F(DropListTest, DownOpensAClosedBoxThenChoosesTheFirstEntry) {
    const u32 d = Drop(CTL_DROP_TYPE_AHEAD, {u"a", u"b"});
    FrameSetFocus(d);
    Key(0x28);
    EXPECT_TRUE(CtlDropListIsOpen(d));
    // The codes used in these tests are 8 for opening, 6 for a new selection and 7 for closing.
    // The first Down gives only the 8, as it chooses nothing.
    EXPECT_EQ(Codes(d), (Codes_{8}));
    Key(0x28);
    EXPECT_EQ(Codes(d), (Codes_{8, 6}));
    EXPECT_EQ(CtlDropListGetSelection(d), 0);
    Key(0x1B);  // Escape closes
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(Codes(d), (Codes_{8, 6, 7}));
}

TEST_F(DropListTest, TypingChoosesByTheStartOfAnEntryUntilAPause) {
    const u32 d = Drop(CTL_DROP_TYPE_AHEAD, {u"ab", u"ba", u"Bc"});
    CtlDropListOpen(d);
    Key('B');
    EXPECT_EQ(CtlDropListGetSelection(d), 1);
    // The letters add up to "bc", which only the entry at 2 starts with. After the pause A counts
    // alone and finds "ab"; as "bca" it would match nothing.
    Key('C');
    EXPECT_EQ(CtlDropListGetSelection(d), 2) << "both letters, any case";
    Frames(70);  // more than a second on the fixed clock
    Key('A');
    EXPECT_EQ(CtlDropListGetSelection(d), 0) << "a pause starts over";
}

TEST_F(DropListTest, PressDragAndReleaseOnARowChoosesIt) {
    const u32 d = Drop(0, {u"one", u"two", u"three"});
    Press(d);
    // The press alone opens the popup, which is the first child of the box.
    const u32 popup = FrameGetChild(d, 0);
    ASSERT_NE(popup, 0u);
    EXPECT_EQ(Codes(d), (Codes_{8}));
    Frame();
    s32 x, y;
    // With three rows, 5/6 of the way down is the middle of the last one, which spans 4/6 to 6/6.
    Pixel(popup, 0.5f, 5.0f / 6, &x, &y);
    MovePixel(x, y);
    ReleasePixel(x, y);
    EXPECT_EQ(CtlDropListGetSelection(d), 2);
    EXPECT_FALSE(CtlDropListIsOpen(d));
    EXPECT_EQ(Codes(d), (Codes_{8, 6, 7}));
}

TEST_F(DropListTest, AnEntryThatCannotBeChosenIsShownButNotChosen) {
    const u32 d = Drop(0, {u"one"});
    CtlDropListAddDisabledItem(d, u"two", 0);
    Frame();
    EXPECT_EQ(CtlDropListGetCount(d), 2u);
    Press(d);
    Frame();
    s32 x, y;
    // With two rows, 0.75 is the middle of the second, the disabled entry. The result -1 means no
    // selection, so "one" is not taken in its place.
    Pixel(FrameGetChild(d, 0), 0.5f, 0.75f, &x, &y);
    MovePixel(x, y);
    ReleasePixel(x, y);
    EXPECT_EQ(CtlDropListGetSelection(d), -1);
}

TEST_F(DropListTest, APopupThatWouldLeaveTheScreenOpensAbove) {
    // Placed so low that four rows do not fit beneath it.
    const u32 low = Child(0, CtlDropListProc, FR_STYLE_TOPLEVEL, 300, 570, 200, 24);
    for (const char16_t* s : {u"a", u"b", u"c", u"d"}) CtlDropListAddItem(low, s, 0);
    Frame();
    CtlDropListOpen(low);
    Frame();
    FrPointF box{}, popup{};
    // Both origins are mapped to the same space to be comparable. Its y grows upwards, so the
    // greater y is the higher frame.
    FrameMapPoint(&box, low, {0, 0}, 0);
    FrameMapPoint(&popup, FrameGetChild(low, 0), {0, 0}, 0);
    EXPECT_GT(popup.y, box.y);
}

}  // namespace
}  // namespace kvtest
