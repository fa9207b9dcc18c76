// The colour picker: the swatch grid's layout, the blank first swatch, the
// hover growth, clicks and re-tinting, and lists it cannot lay out.

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/Array.h"
#include "engine/controls/CtlBtn.h"
#include "frames/FrApi.h"
#include "frames/FrContent.h"
#include "frames/FrFrame.h"
#include "ui/game/controls/GmCtlColorPick.h"
#include "ui/options/OptTestKit.h"

namespace kvtest {
namespace {

// Builds colour pickers in a small dialog and checks their swatches through frame geometry, model
// counts per layer and messages. Picker creates the control and runs two frames, so that its
// children are laid out before a test looks at them. Swatches are the picker's children, numbered
// from 0 in list order, and a selection is such an index and not a colour value. Models tells a
// swatch's colour (layer 0) from its frame (layer 1).
class ColorPickTest : public OptScene {
protected:
    u32 Picker(const u32* values, u32 count, u32 rows, u32 selected, u32 blank, s32 w, s32 h) {
        dialog = Dialog(0, 0, 300, 200);
        GmCtlColorPickCreate c{values, 1, blank, count, rows, selected};
        const u32 p = Child(dialog, GmCtlColorPickProc, 0, 10, 10, w, h, uintptr_t(&c));
        Frames(2);
        return p;
    }
    static size_t Models(u32 frame, u32 layer) {
        TArray<HHandle> models;
        FrContentCollectLayer(FrApiFrame(frame), layer, &models);
        return models.Count();
    }
    u32 dialog = 0;
};

const u32 kFive[5] = {1, 2, 3, 4, 5};

TEST_F(ColorPickTest, SwatchesFillRowsOfSquareCellsFromTheTop) {
    // 100 x 30 window pixels: 20 x 20 pixel swatches (min(100 / 5, 30)).
    const u32 p = Picker(kFive, 5, 1, 2, 0, 100, 30);
    FrSizeF area{};
    FrameGetGeometry(p, nullptr, &area, nullptr, nullptr);
    // The width must be the tighter limit for this formula to hold: 100 / 5 = 20 is less than the
    // height of 30.
    const float c = area.w / 5;
    ASSERT_LT(c, area.h);
    for (u32 i = 0; i < 5; ++i) {
        FrPointF at{};
        FrSizeF size{};
        FrameGetGeometry(FrameGetChild(p, i), &at, &size, nullptr, nullptr);
        EXPECT_NEAR(size.w, c, 0.01) << i;
        EXPECT_NEAR(size.h, c, 0.01) << i;
        EXPECT_NEAR(at.x, c * float(i), 0.01) << i;
        // y grows upwards, so the top row starts one cell below the upper edge: 30 - 20 = 10 in
        // window pixels.
        EXPECT_NEAR(at.y, area.h - c, 0.01) << "along the upper edge";
    }
    u32 selected = 0;
    FrameSendMessage(p, GM_COLORPICK_MSG_GET_SELECTED, uintptr_t(&selected), 0);
    EXPECT_EQ(selected, 2u);
    // Index 2 holds the value 3, so this would fail if the selection were matched by value.
    EXPECT_TRUE(CtlBtnIsChecked(FrameGetChild(p, 2)));
}

// Eight dyes in two rows of a wide, low control (the item colours of
// character creation): the cells shrink so that both rows stay inside it.
TEST_F(ColorPickTest, EveryRowStaysInsideTheControl) {
    const u32 kEight[8] = {9, 2, 3, 4, 5, 6, 7, 8};
    const u32 p = Picker(kEight, 8, 2, 0, 0, 300, 64);
    FrSizeF area{};
    FrameGetGeometry(p, nullptr, &area, nullptr, nullptr);
    // Here the height is the limit: 64 / 2 = 32, and four columns take 128 of the 300 available.
    const float c = area.h / 2;
    ASSERT_LT(c * 4, area.w) << "the height limits the cells";
    for (u32 i = 0; i < 8; ++i) {
        FrPointF at{};
        FrSizeF size{};
        FrameGetGeometry(FrameGetChild(p, i), &at, &size, nullptr, nullptr);
        EXPECT_NEAR(size.h, c, 0.01) << i;
        EXPECT_NEAR(at.x, c * float(i % 4), 0.01) << i;
        // Swatch 5 is in column 1 of the second row: x is 32 and y is 64 - 32 * 2 = 0, just on the
        // lower edge.
        EXPECT_NEAR(at.y, area.h - c * float(i / 4 + 1), 0.01) << i;
        EXPECT_GE(at.y, -0.01f) << "swatch " << i << " below the control";
    }
}

TEST_F(ColorPickTest, TheBlankFirstSwatchShowsOnlyItsFrame) {
    const u32 p = Picker(kFive, 5, 2, 9, 1, 90, 60);
    const u32 first = FrameGetChild(p, 0), second = FrameGetChild(p, 1);
    EXPECT_EQ(Models(first, 1), 1u);
    EXPECT_EQ(Models(first, 0), 0u);
    EXPECT_EQ(Models(second, 1), 1u);
    EXPECT_EQ(Models(second, 0), 1u);
    // Selected 9 of 5: nothing is checked.
    for (u32 i = 0; i < 5; ++i) EXPECT_FALSE(CtlBtnIsChecked(FrameGetChild(p, i))) << i;
}

TEST_F(ColorPickTest, AHoveredSwatchGrowsSmoothlyWithoutOvershoot) {
    const u32 p = Picker(kFive, 5, 1, 9, 0, 100, 30);
    const u32 swatch = FrameGetChild(p, 3);
    float current = 0, target = 0;
    ASSERT_TRUE(GmCtlColorSwatchGetScale(swatch, &current, &target));
    // A swatch at rest is drawn at 0.85 of its full size, which leaves room to grow to 1 under the
    // pointer.
    EXPECT_FLOAT_EQ(current, 0.85f);
    MoveTo(swatch);
    float last = current;
    for (u32 i = 0; i < 60; ++i) {
        Frame();
        GmCtlColorSwatchGetScale(swatch, &current, &target);
        // Comparing with the previous frame catches any step back, which a check of the final
        // value alone would miss; the small margin allows for float rounding.
        EXPECT_GE(current, last - 1e-6f);
        EXPECT_LE(current, 1.0f + 1e-6f) << "no overshoot";
        last = current;
    }
    EXPECT_FLOAT_EQ(target, 1.0f);
    EXPECT_NEAR(current, 1.0f, 0.01f);
}

TEST_F(ColorPickTest, AClickTellsTheIndexAndRetintingMovesTheCheck) {
    const u32 p = Picker(kFive, 5, 1, 0, 0, 100, 30);
    // Clears notes recorded while the picker was made, so only the click can satisfy the search
    // below.
    notes.clear();
    Click(FrameGetChild(p, 4));
    Frames(2);
    bool told = false;
    // The note must come from the picker itself, not the swatch, with code 6 and the index 4; the
    // value there is 5.
    for (const Note& n : notes) told |= n.frame == p && n.code == 6 && n.wparam == 4;
    EXPECT_TRUE(told);
    u32 selected = 0;
    FrameSendMessage(p, GM_COLORPICK_MSG_GET_SELECTED, uintptr_t(&selected), 0);
    EXPECT_EQ(selected, 4u);
    const u32 other[5] = {9, 8, 7, 6, 5};
    // The tint carries both the new colours and the new selection, so the check moves from 4 to 1
    // without a click.
    const GmCtlColorPickTint tint{other, 1};
    FrameSendMessage(p, GM_COLORPICK_MSG_RETINT, uintptr_t(&tint), 0);
    Frames(2);
    EXPECT_TRUE(CtlBtnIsChecked(FrameGetChild(p, 1)));
    EXPECT_FALSE(CtlBtnIsChecked(FrameGetChild(p, 4)));
    // Exactly one colour model per swatch shows that the new tint replaced the old model and was
    // not added to it.
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(Models(FrameGetChild(p, i), 0), 1u) << i;
}

TEST_F(ColorPickTest, ListsWithNoColoursOrNoRowsLayOutNothing) {
    const u32 none = Picker(nullptr, 0, 1, 0, 0, 100, 30);
    EXPECT_EQ(FrameGetChild(none, 0), 0u);
    const u32 rowless = Picker(kFive, 5, 0, 0, 0, 100, 30);
    EXPECT_EQ(FrameGetChild(rowless, 0), 0u);
    // Starts at 0, which is also the index asked for at creation, so ~0 can only come from the
    // picker's answer that nothing is selected.
    u32 selected = 0;
    FrameSendMessage(rowless, GM_COLORPICK_MSG_GET_SELECTED, uintptr_t(&selected), 0);
    EXPECT_EQ(selected, ~0u);
}

}  // namespace
}  // namespace kvtest
