/*
 * Checks what a window does with presses on its caption, corner and close button, and how its
 * title and key text are decoded. The fixture's hook answers the window's hit tests with part and
 * collects the codes it receives, so a test sets part, presses through PressAt, moves or releases,
 * and calls Step before it looks at the window or at Count. The codes add up over a whole test, so
 * counts cover all its passes.
 */
#include "frames/FrTestUtil.h"

namespace kvtest {
namespace {

// A window whose hit test answers the part set for it.
class NonclientTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Show();
        Frames().react = [this](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
            // The answer does not depend on the point, so a test chooses what lies under the
            // pointer by setting part, whatever coordinates it uses.
            if (info->frameId == window && info->code == FrMsgHitTest)
                *reinterpret_cast<FrHitTestMsg*>(w)->result = part;
            if (info->frameId == window) codes.push_back(info->code);
            if (info->frameId == window && info->code == FrMsgCloseQuery && refuseClose)
                *reinterpret_cast<u32*>(l) = 1;
            return 0;
        };
        // The hook is already in place, but window is still 0 while the frame is being created, so
        // codes holds nothing from its creation.
        window = Placed(0, 200, 200, 300, 200, FR_STYLE_TOPLEVEL);
    }
    u32 Count(u32 code) const {
        u32 n = 0;
        for (u32 c : codes) n += c == code;
        return n;
    }
    // Presses the left button at (x, y) over the given part.
    void PressAt(u32 p, float x, float y) {
        // Set before the move, so that the hover and the press both find this part.
        part = p;
        MoveTo(x, y);
        Press(0, x, y, 1);
        Step();
    }

    u32 window = 0;
    u32 part = FR_HIT_CLIENT;
    bool refuseClose = false;
    std::vector<u32> codes;
};

TEST_F(NonclientTest, ACaptionDragStartsPastFourUnitsWithTheFullOffset) {
    const FrRectF before = Outer(window);
    PressAt(FR_HIT_CAPTION, 300, 380);
    MoveTo(303, 380, 1);
    Step();
    EXPECT_EQ(Count(FrMsgDragStart), 0u);
    EXPECT_RECT(Outer(window), before.x0, before.y0, before.x1, before.y1);
    // This is 5 right and 3 down from the press at (300, 380). The window moves by the whole (5,
    // -3) counted from the press, not by what exceeds the threshold.
    MoveTo(305, 377, 1);
    Step();
    EXPECT_EQ(Count(FrMsgDragStart), 1u);
    EXPECT_TRUE(FrFrameFromId(window)->flags & FR_FLAG_NC_MOVE);
    EXPECT_RECT(Outer(window), before.x0 + 5, before.y0 - 3, before.x1 + 5, before.y1 - 3);
    Release(0, 305, 377, 0);
    Step();
    EXPECT_EQ(Count(FrMsgDragEnd), 1u);
    EXPECT_FALSE(FrFrameFromId(window)->flags & FR_FLAG_NC_MOVE);
}

TEST_F(NonclientTest, TheLowerRightCornerStopsAtTenOrTheMinimum) {
    struct Case {
        FrPairS16 minimum;
        float width, height;
    } cases[] = {{{0, 0}, 10, 10}, {{40, 25}, 40, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        FrameSetSize(window, {300, 200});
        FrameSetLayoutPair(window, c.minimum);
        Step();
        const FrRectF r = Outer(window);
        PressAt(6, r.x1 - 1, r.y0 + 1);
        // In the first pass the corner is pressed at (499, 201) and goes 699 to the left, which
        // would make the width 300 - 699 = -399; it stops at 10 instead.
        MoveTo(r.x0 - 400, r.y1 + 400, 1);  // far up and left
        Step();
        EXPECT_NEAR(Outer(window).x1 - Outer(window).x0, c.width, 1e-3);
        EXPECT_NEAR(Outer(window).y1 - Outer(window).y0, c.height, 1e-3);
        EXPECT_NEAR(Outer(window).x0, r.x0, 1e-3) << "the left edge stays";
        EXPECT_NEAR(Outer(window).y1, r.y1, 1e-3) << "the upper edge stays";
        Release(0, r.x0 - 400, r.y1 + 400, 0);
        Step();
    }
    EXPECT_EQ(Count(FrMsgResizeStart), 2u);
    EXPECT_EQ(Count(FrMsgResizeEnd), 2u);
}

TEST_F(NonclientTest, TheCloseButtonClosesOnlyWhenReleasedOverIt) {
    PressAt(FR_HIT_CLOSE, 480, 390);
    // Stands for the pointer leaving the button: the press was on the close part, the release is
    // on the caption.
    part = FR_HIT_CAPTION;
    MoveTo(400, 390, 1);
    Release(0, 400, 390, 0);
    Step();
    EXPECT_TRUE(FrameIsValid(window));
    refuseClose = true;
    PressAt(FR_HIT_CLOSE, 480, 390);
    Release(0, 480, 390, 0);
    Step();
    EXPECT_TRUE(FrameIsValid(window)) << "the frame refused";
    refuseClose = false;
    PressAt(FR_HIT_CLOSE, 480, 390);
    Release(0, 480, 390, 0);
    Step();
    EXPECT_FALSE(FrameIsValid(window));
}

TEST_F(NonclientTest, APressedPartIsReportedInTheStateMessage) {
    std::vector<FrNonclientStateMsg> states;
    // The fixture's hook is kept and called by the new one, as it answers the hit tests with part.
    auto inner = Frames().react;
    Frames().react = [&](u32 n, const FrMsgInfo* info, uintptr_t w, uintptr_t l) -> u32 {
        if (info->code == FrMsgNonclientState)
            states.push_back(*reinterpret_cast<FrNonclientStateMsg*>(w));
        return inner(n, info, w, l);
    };
    PressAt(FR_HIT_CLOSE, 480, 390);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().pressed, u32(FR_HIT_CLOSE));
    EXPECT_EQ(states.back().hovered, u32(FR_HIT_CLOSE));
    u32 pressed = 0, hovered = 0;
    FrNonclientGetState(FrFrameFromId(window), &pressed, &hovered);
    EXPECT_EQ(pressed, u32(FR_HIT_CLOSE));
    // A right-button press over the caption does nothing here.
    Release(0, 480, 390, 0);
    part = FR_HIT_CAPTION;
    // Lets the window take the right button, so that pressed staying 0 does not come from the
    // button being turned away.
    FrameSetMouseFlags(window, FR_MOUSE_RIGHT, 0);
    MoveTo(300, 390);
    Mouse(EVT_MOUSE_DOWN, 2, 300, 390, 4);
    Step();
    FrNonclientGetState(FrFrameFromId(window), &pressed, &hovered);
    EXPECT_EQ(pressed, 0u);
    EXPECT_EQ(hovered, u32(FR_HIT_CAPTION));
}

TEST_F(NonclientTest, ATitleReadsEmptyUntilItsDecodingCompletes) {
    static const u16 kFirst[] = {0x101, 0};
    static const u16 kSecond[] = {0x102, 0};
    FrameSetTitle(window, kFirst);
    EXPECT_EQ(std::u16string(FrameGetTitle(window)), u"");
    // CompleteDecode(0) below finishes the first pending decoding, so there must be one.
    ASSERT_EQ(Gr().decodes.size(), 1u);
    CompleteDecode(0, u"Inventory");
    EXPECT_EQ(std::u16string(FrameGetTitle(window)), u"Inventory");
    EXPECT_EQ(std::u16string(FrameGetKeyText(window)), u"");
    // Set again while the first decoding is pending: only the second lands.
    FrameSetTitle(window, kFirst);
    FrameSetTitle(window, kSecond);
    ASSERT_EQ(Gr().decodes.size(), 1u) << "the replaced decoding was cancelled";
    EXPECT_EQ(Gr().decodes[0].coded[0], 0x102);
    CompleteDecode(0, u"Bags");
    EXPECT_EQ(std::u16string(FrameGetTitle(window)), u"Bags");
    // The key text keeps a decoding of its own.
    FrameSetKeyText(window, kFirst);
    FrameSetTitle(window, kSecond);
    // One for the key text and one for the title: setting the one leaves the other's decoding
    // pending.
    EXPECT_EQ(Gr().decodes.size(), 2u);
    FrameDestroy(window);
    EXPECT_TRUE(Gr().decodes.empty()) << "a destroyed frame's decodings are cancelled";
}

}  // namespace
}  // namespace kvtest
