// The multi-column list: its page and scroll bar, the header row, selection
// after removals, rows that cannot be chosen, hit tests and column widths.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiScene.h"
#include "engine/controls/CtlList.h"
#include "engine/controls/CtlScroll.h"
#include "frames/FrApi.h"
#include "text/TextApi.h"

namespace kvtest {
namespace {

using Codes_ = std::vector<u32>;

// Widths offered to the cells in the order they were measured. Entries pile up with every layout,
// so a test reads them from the end.
std::vector<float> s_measuredWidths;
// Owner-drawn cells are 20 high and as wide as offered.
u32 RowsOf20(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // Measure requests come to the list's parent as notifications, which is why this is pushed
    // onto the dialog and not onto the list.
    if (info->code == FrMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrNotifyInfo*>(w);
        if (n->code == CTL_LIST_NOTIFY_MEASURE_CELL) {
            const auto* m = reinterpret_cast<const CtlListMeasure*>(n->wparam);
            s_measuredWidths.push_back(m->availableWidth);
            *m->out = {m->availableWidth, 20};
            return 0;
        }
    }
    return FrameDefProc(info, w, l);
}

class ListTest : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        dialog = Dialog(50, 50, 600, 400);
        // In place before any list exists, so even the first layout gets its 20 units a row.
        FramePushHandler(dialog, RowsOf20, 0);
        s_measuredWidths.clear();
    }
    u32 List(u32 style, const CtlListCreate* create = nullptr) {
        const u32 l = Child(dialog, CtlListProc, style | CTL_LIST_OWNER_DRAW, 10, 10, 300, 200,
                            reinterpret_cast<uintptr_t>(create));
        // Child placed the list in window pixels; this sets 300 x 200 in units, so that exactly
        // ten rows of 20 fill the height.
        FrameSetRect(l, {10, 10}, {300, 200});
        return l;
    }
    // Fills two cells, enough for the lists here with one or two columns. Values count from 1 in
    // every call, so two calls repeat them.
    static void Rows(u32 l, u32 n, u32 data = 0) {
        for (u32 i = 0; i < n; ++i) {
            CtlListCellDesc d[2]{};
            d[0].flags = d[1].flags = CTL_LIST_CELL_DATA | CTL_LIST_CELL_VALUE;
            d[0].data = d[1].data = data;
            d[0].value = i + 1;
            CtlListAddRow(l, d);
        }
    }
    // The row and column at a point given from the list's top-left corner.
    static std::pair<s32, s32> At(u32 l, float x, float fromTop) {
        // Hit tests count y from the bottom, so the distance from the top is turned round: 5
        // becomes 195, inside the first row. This holds only for lists 200 units high.
        s32 r, c;
        CtlListHitTest(l, x, 200 - fromTop, &r, &c);
        return {r, c};
    }
    // The notifications of choices, without hover and drawing.
    std::vector<u32> Choices(u32 l) const {
        std::vector<u32> out;
        for (u32 c : Codes(l))
            if (c != CTL_LIST_NOTIFY_ENTER && c != CTL_LIST_NOTIFY_LEAVE && c != CTL_LIST_NOTIFY_DRAW_CELL) out.push_back(c);
        return out;
    }
    u32 dialog = 0;
};

TEST_F(ListTest, APageOfRowsAndABarOnlyWhenTheyDoNotFit) {
    const u32 l = List(0);
    Rows(l, 15);
    Frame();
    const u32 bar = FrameGetChild(l, 0);
    // 200 / 20 = 10 rows to a page, fewer than the 15 added, so the bar is needed.
    EXPECT_EQ(CtlScrollGetPage(bar), 10u);
    EXPECT_TRUE(FrameIsVisible(bar));
    EXPECT_EQ(At(l, 295, 5).first, -1) << "the bar's width is taken from the cells";
    // Row 0 is removed ten times as the others move up. The five left need 100 of the 200 units.
    for (u32 i = 0; i < 10; ++i) CtlListRemoveRow(l, 0);
    Frame();
    EXPECT_FALSE(FrameIsVisible(bar));
    EXPECT_EQ(At(l, 295, 5).first, 0) << "the width comes back";
    // 45 units down lies in the third row, which spans 40 to 60.
    EXPECT_EQ(At(l, 10, 45).first, 2);
}

TEST_F(ListTest, TheHeaderStaysWhileTheOtherRowsScrollAndCannotBeRemoved) {
    CtlListCellDesc header{};
    const CtlListCreate create{1, nullptr, &header};
    const u32 l = List(CTL_LIST_HEADER, &create);
    // The header already is row 0, so these become rows 1 to 15.
    Rows(l, 15);
    Frame();
    FrameSendMessage(l, CTL_LIST_MSG_SCROLL_TO, 3, 0);
    Frame();
    EXPECT_EQ(At(l, 10, 5).first, 0) << "the header on top";
    // Scrolled by three, the place under the header shows row 4 = 1 + 3. The header takes no part
    // in the scrolling.
    EXPECT_EQ(At(l, 10, 25).first, 4) << "then the rows after the top row";
    EXPECT_DEATH(CtlListRemoveRow(l, 0), "header");
    // A press on the header chooses nothing.
    CtlListSelect(l, 5);
    notes.clear();
    // Positions are fractions of the frame counted from its top: 0.02 of 200 is 4 units, within
    // the header's 20.
    Press(l, 0, 0.1f, 0.02f);
    EXPECT_TRUE(Choices(l).empty());
}

TEST_F(ListTest, RemovingTheSelectedLastRowSelectsTheOneBefore) {
    const u32 l = List(0);
    Rows(l, 3);
    Frame();
    CtlListSelect(l, 2);
    // Emptied after the choice, so both codes below come from the removal.
    notes.clear();
    CtlListRemoveRow(l, 2);
    EXPECT_EQ(CtlListGetSelection(l), 1);
    EXPECT_EQ(Choices(l), (Codes_{7, 17})) << "the removed row had a value";
}

TEST_F(ListTest, APressChoosesOnlyRowsThatCanBeChosen) {
    const u32 l = List(0);
    // Row 0 cannot be chosen and row 1, added next, can. Presses at 0.05 and 0.15 of the height
    // fall 10 and 30 units down, one on each.
    Rows(l, 1, CTL_LIST_DATA_NOT_CHOOSABLE);
    Rows(l, 1);
    Frame();
    notes.clear();
    Press(l, 0, 0.1f, 0.05f);
    EXPECT_TRUE(Choices(l).empty());
    EXPECT_EQ(CtlListGetSelection(l), -1);
    // The first press has to end before the second, or the mouse button would still be down.
    Release(l, 0, 0.1f, 0.05f);
    Press(l, 0, 0.1f, 0.15f);
    EXPECT_EQ(Choices(l), (Codes_{17, 8}));
    EXPECT_EQ(CtlListGetSelection(l), 1);
}

TEST_F(ListTest, ColumnsShareTheWidthByFractionAndABoundaryBelongsToTheRight) {
    const float quarter = 0.25f;
    // Two columns but one fraction: the last column takes what is left, here three quarters.
    const CtlListCreate create{2, &quarter, nullptr};
    // 300 window pixels wide: the boundary lies on the pixel grid.
    const u32 l = Child(dialog, CtlListProc, CTL_LIST_OWNER_DRAW, 10, 10, 300, 200,
                        reinterpret_cast<uintptr_t>(&create));
    Rows(l, 2);
    Frame();
    const float w = 300 * UiPixel();
    ASSERT_GE(s_measuredWidths.size(), 2u);
    // Earlier layouts may have measured too, so the last two entries are compared: the left and
    // the right cell of the row measured last.
    EXPECT_FLOAT_EQ(s_measuredWidths[s_measuredWidths.size() - 2], w / 4);
    EXPECT_FLOAT_EQ(s_measuredWidths.back(), w * 3 / 4);
    s32 r, c;
    // A hundredth of a unit left of the boundary is still column 0, while the boundary itself
    // already belongs to column 1.
    CtlListHitTest(l, w / 4 - 0.01f, 200 * UiPixel() - 5, &r, &c);
    EXPECT_EQ(c, 0);
    CtlListHitTest(l, w / 4, 200 * UiPixel() - 5, &r, &c);
    EXPECT_EQ(c, 1);
}

// Without the owner-drawn cells and the dialog handler of ListTest, so the list has to measure its
// text itself.
class ListTextTest : public UiScene {};

TEST_F(ListTextTest, ACellStillDecodingMeasuresThreeHigh) {
    const u32 dialog = Dialog(50, 50, 600, 400);
    const u32 l = Child(dialog, CtlListProc, 0, 10, 10, 300, 200);
    CtlListCellDesc d{};
    d.flags = CTL_LIST_CELL_TEXT;
    d.text = const_cast<char16_t*>(u"\x8A01\x0101\x0001");
    CtlListAddRow(l, &d);
    // Measured before any frame has run since the row was added, which is when the text is still
    // undecoded.
    EXPECT_FLOAT_EQ(FrameMeasure(l, {300, 200}).h, 3.0f);
    Frame();
    EXPECT_GT(FrameMeasure(l, {300, 200}).h, 3.0f) << "decoded: a line high";
}

// The text system answers a text it holds already within the request: a row
// added with such a text still shows it (its answer came before the row was
// in the list, and the cell stayed blank).
class ListDecodedTextTest : public UiTextScene {
protected:
    // Set in the constructor, which gtest runs before SetUp, so the text is there when the scene
    // starts.
    ListDecodedTextTest() { strings = {{1, u"Space"}}; }
    // Asks the list to copy a cell's text into a local buffer of 32 characters. The buffer starts
    // zeroed, so a cell with no text yet reads as empty.
    std::u16string Cell(u32 l, s32 row) {
        char16_t text[32] = {};
        CtlListCellDesc d{};
        d.flags = CTL_LIST_CELL_TEXT;
        d.row = row;
        d.text = text;
        d.textLength = 32;
        FrameSendMessage(l, CTL_LIST_MSG_GET_CELL, reinterpret_cast<uintptr_t>(&d), 0);
        return text;
    }
};

TEST_F(ListDecodedTextTest, ARowWhoseTextIsAlreadyDecodedShowsIt) {
    const u32 l = Child(Dialog(50, 50, 600, 400), CtlListProc, 0, 10, 10, 300, 200);
    std::vector<u16> coded;
    for (const u16* p = TextGet(1);; ++p) {
        // Stored before the test for zero, so the copy includes the terminator.
        coded.push_back(*p);
        if (!*p) break;
    }
    CtlListCellDesc d{};
    d.flags = CTL_LIST_CELL_TEXT;
    d.text = const_cast<char16_t*>(TextChars(coded.data()));
    CtlListAddRow(l, &d);
    // The first decoding may take several frames. After 20 the loop gives up, and the assertion
    // reports the failure instead of the test hanging.
    for (u32 i = 0; i < 20 && Cell(l, 0).empty(); ++i) Frame();
    ASSERT_EQ(Cell(l, 0), u"Space");
    // Cleared and added again, as a window rebuilds its list: the text is at hand.
    FrameSendMessage(l, CTL_LIST_MSG_CLEAR, 0, 0);
    CtlListAddRow(l, &d);
    CtlListAddRow(l, &d);
    // No frame runs between adding and reading, so the text must be in the cells as soon as the
    // rows are.
    EXPECT_EQ(Cell(l, 0), u"Space");
    EXPECT_EQ(Cell(l, 1), u"Space");
    Frame();
    // Two undecoded rows would be 2 x 3 = 6 high, so anything above that shows that the decoded
    // text was measured.
    EXPECT_GT(FrameMeasure(l, {300, 200}).h, 6.0f) << "both rows a line high";
}

}  // namespace
}  // namespace kvtest
