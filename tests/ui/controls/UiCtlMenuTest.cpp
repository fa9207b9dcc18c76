// The drop menu, the divider and the group header.

#include "ui/options/OptTestKit.h"

#include <vector>

#include "engine/controls/CtlBtn.h"
#include "engine/controls/CtlFrameList.h"
#include "frames/FrRect.h"
#include "text/TextApi.h"
#include "ui/controls/UiCtlMenu.h"

namespace kvtest {
namespace {

// Drives the drop menu, the divider and the group header on the scene's dialog with simulated
// clicks and messages. What a control did is read from its child frames, from its answers to
// messages, and from the notes it sent to its parent side, which Codes filters by frame. Since
// notes pile up across a test, they are cleared before a step that must send none.
class MenuTest : public OptScene {};

TEST_F(MenuTest, AClickWhileOpenClosesWithoutReopening) {
    static const UiDropMenuParam param{UiCtlDropMenuButtonProc, 0};
    const u32 menu = Child(dialog, UiCtlDropMenuProc, 0, 20, 20, 24, 24, reinterpret_cast<uintptr_t>(&param));
    const u32 button = FrameGetChild(menu, 0);
    Frames(2);
    Click(button);
    Frames(2);
    // Child 0 is the button and child 1 the list, which exists only while open, so an id of 0 here
    // means closed.
    ASSERT_NE(FrameGetChild(menu, 1), 0u) << "the first click opens the list";
    EXPECT_EQ(Codes(menu), (std::vector<u32>{UI_DROP_MENU_NOTIFY_OPENED}));
    static const UiDropMenuEntry entry{42, nullptr, nullptr, 0, nullptr};
    FrameSendMessage(menu, UI_DROP_MENU_MSG_ADD, reinterpret_cast<uintptr_t>(&entry), 0);
    FrameSendMessage(menu, UI_DROP_MENU_MSG_SEPARATOR, 0, 0);
    u32 item = 0, key = 0;
    // The separator was added after the entry, so the last item is the separator.
    CtlFrameListGetNextItem(FrameGetChild(menu, 1), CTL_FLIST_LAST, 0, &item, &key);
    EXPECT_TRUE(FrameHasHandler(item, UiCtlDividerProc)) << "a separator without a procedure is a divider";
    // Drops the OPENED note of the first click; otherwise the emptiness check below would fail on
    // it.
    notes.clear();
    // The list lies over the button's top-left corner: a press beside it.
    Press(button, 0, 0.95f, 0.95f);
    Release(button, 0, 0.95f, 0.95f);
    Frames(3);
    EXPECT_EQ(FrameGetChild(menu, 1), 0u);
    EXPECT_TRUE(Codes(menu).empty()) << "not opened again";
    Click(button);
    Frames(2);
    EXPECT_NE(FrameGetChild(menu, 1), 0u) << "a later click opens it again";
}

TEST_F(MenuTest, AVerticalDividerTakesItsMarginsLeftAndRight) {
    const float u = FrameGetPixelUnit();
    struct Case {
        u32 style;
        FrRectF margins;
        FrSizeF measured;
    };
    // The measured size includes the margins.
    for (const Case& c : {Case{0, {0, 3 * u, 0, 4 * u}, {100, 8 * u}}, Case{UI_DIVIDER_VERTICAL, {3 * u, 0, 3 * u, 0}, {7 * u, 50}},
                          Case{UI_DIVIDER_WIDE, {0, 0, 0, 0}, {100, 12 * u}}}) {
        const u32 d = Child(dialog, UiCtlDividerProc, c.style, 20, 20, 100, 50);
        const FrRectF m = FrameGetMargins(d);
        EXPECT_FLOAT_EQ(m.x0, c.margins.x0) << c.style;
        EXPECT_FLOAT_EQ(m.y0, c.margins.y0) << c.style;
        EXPECT_FLOAT_EQ(m.x1, c.margins.x1) << c.style;
        EXPECT_FLOAT_EQ(m.y1, c.margins.y1) << c.style;
        // Offered 100 by 50, the long side takes the offer and the other is margins plus line: 3u
        // + 4u + 1u = 8u for style 0, 3u + 3u + 1u = 7u for the vertical one.
        const FrSizeF s = FrameMeasure(d, {100, 50});
        EXPECT_NEAR(s.w, c.measured.w, 1e-4f) << c.style;
        EXPECT_NEAR(s.h, c.measured.h, 1e-4f) << c.style;
        FrameDestroy(d);
    }
}

TEST_F(MenuTest, TheGroupHeaderReportsItsOpenState) {
    const u32 header = Child(dialog, UiCtlGroupHeaderProc, 0, 20, 20, 200, 24, reinterpret_cast<uintptr_t>(TextGet(5)));
    // Neither 0 nor 1, so reading 0 proves that the header wrote its answer.
    u32 open = 7;
    FrameSendMessage(header, UI_GROUP_MSG_IS_OPEN, 0, reinterpret_cast<uintptr_t>(&open));
    EXPECT_EQ(open, 0u);
    CtlBtnClick(FrameGetChild(header, 0));
    FrameSendMessage(header, UI_GROUP_MSG_IS_OPEN, 0, reinterpret_cast<uintptr_t>(&open));
    EXPECT_EQ(open, 1u);
    std::vector<Note> mine;
    for (const Note& n : notes)
        if (n.frame == header && n.code == 6) mine.push_back(n);
    ASSERT_EQ(mine.size(), 1u) << "7 is the name's decoded text";
    EXPECT_EQ(mine[0].code, 6u);
    // The note carries the new state, 1 for open, matching the IS_OPEN answer.
    EXPECT_EQ(mine[0].wparam, 1u);
}

}  // namespace
}  // namespace kvtest
