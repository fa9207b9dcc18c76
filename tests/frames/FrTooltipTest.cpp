/*
 * Checks when a tooltip opens and closes, where it is placed and who owns its text. The fixture
 * stands in for the tooltip's window procedure: it answers the measure message with a fixed size
 * and notes the text handed over at creation, so the number of noted texts tells how often a
 * tooltip was opened. Tests move the pointer and then step the frames, since hovering takes effect
 * in a step; changes to an open tooltip take effect at once.
 */
#include "frames/FrTestUtil.h"

#include <cstring>

namespace kvtest {
namespace {

// Tooltip windows use procedure 1 and measure 60 x 20.
class TooltipTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Show();
        Frames().react = [this](u32 proc, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
            if (proc == 1 && info->code == FrMsgMeasure)
                *reinterpret_cast<FrMeasureMsg*>(w)->out = {60, 20};
            if (proc == 1 && info->code == FrMsgAttach)  // wparam: the creation parameter
                texts.push_back(reinterpret_cast<const char*>(*reinterpret_cast<uintptr_t*>(w)));
            return 0;
        };
    }
    // Gives 0 while no tooltip is open.
    static u32 Tip() { return FrameGetChild(0, FR_CHILD_TOOLTIP); }
    std::vector<std::string> texts;
};

TEST_F(TooltipTest, TheDefaultPlacementPutsTheTooltipOnTheOwnersUpperRightCorner) {
    const u32 owner = Placed(0, 100, 100, 100, 50);
    EXPECT_RECT(Outer(owner), 100, 100, 200, 150);
    FrameSetTooltip(owner, 0, RecProc(1), "tip", 0);
    EXPECT_TRUE(FrameHasTooltip(owner));
    MoveTo(150, 125);
    Step();
    const u32 tip = Tip();
    ASSERT_NE(tip, 0u);
    // The first step opens the tooltip; one more is run before its rectangle is read.
    Step();
    EXPECT_RECT(Outer(tip), 200, 150, 260, 170);
    EXPECT_TRUE(FrameTestStyle(tip, FR_STYLE_TOPLEVEL));

    // Moving onto the tooltip itself keeps it open.
    const u32 inside = Create(tip);
    FrameSetRect(inside, {0, 0}, {60, 20});
    Step();
    MoveTo(230, 160);
    Step();
    EXPECT_EQ(Tip(), tip);
    // Moving elsewhere closes it.
    MoveTo(600, 600);
    Step();
    EXPECT_EQ(Tip(), 0u);
}

TEST_F(TooltipTest, PlacementTable) {
    struct Case {
        u32 anchor, align;
        float x, y;
    } cases[] = {
        {12, 3, 200, 150},  // upper-right corner, lower-left of the tip
        {3, 12, 40, 80},    // lower-left corner, upper-right of the tip
        {0, 0, 120, 115},   // centres
    };
    const u32 owner = Placed(0, 100, 100, 100, 50);
    FrameSetTooltip(owner, 0, RecProc(1), "tip", 0);
    MoveTo(150, 125);
    Step();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        FrameSetTooltipPlacement(owner, c.anchor, c.align, {0, 0});
        Step();
        ASSERT_NE(Tip(), 0u) << "reopened in place";
        EXPECT_RECT(Outer(Tip()), c.x, c.y, c.x + 60, c.y + 20);
    }
    // This takes away the whole tooltip, not just its placement, and closes the open one without a
    // step.
    FrameClearTooltipPlacement(owner);
    EXPECT_EQ(Tip(), 0u);
    EXPECT_FALSE(FrameHasTooltip(owner));
}

TEST_F(TooltipTest, ASizedTextIsCopiedAndAZeroSizeKeepsTheCallersText) {
    const u32 owner = Placed(0, 100, 100, 100, 50);
    char text[40] = "first";
    FrameSetTooltip(owner, 0, RecProc(1), text, sizeof text);
    // Changed before the tooltip opens, so "first" can only come from a copy made when the tooltip
    // was set.
    std::strcpy(text, "changed");
    MoveTo(150, 125);
    Step();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "first");
    FrameSetTooltip(owner, 0, RecProc(1), text, 0);
    ASSERT_EQ(texts.size(), 2u) << "reopened";
    EXPECT_EQ(texts[1], "changed");
    const FrTooltip* record = FrFrameFromId(owner)->tooltip.tooltip;
    // With size 0 the record holds the caller's pointer itself, so the buffer has to outlive the
    // tooltip.
    EXPECT_EQ(record->text, static_cast<const void*>(text));
    // A larger copy replaces the record and keeps the placement.
    FrameSetTooltipPlacement(owner, 3, 12, {1, 2});
    char big[100] = "big";
    FrameSetTooltip(owner, 0, RecProc(1), big, sizeof big);
    // The record has to be fetched again, as the pointer read before belongs to the replaced one.
    record = FrFrameFromId(owner)->tooltip.tooltip;
    EXPECT_EQ(record->anchor, 3u);
    EXPECT_EQ(record->offset[1], 2.0f);
    EXPECT_EQ(texts.back(), "big");
}

}  // namespace
}  // namespace kvtest
