// Where the keyboard focus lands in dialogs, and how Tab and Shift+Tab move it.

#include <gtest/gtest.h>

#include "UiScene.h"
#include "engine/controls/CtlDef.h"
#include "frames/FrApi.h"
#include "host/win/HostWin.h"

namespace kvtest {
namespace {

// The least focusable control.
u32 ControlProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    // The class query is answered here, by naming CtlDefControlProc as the base, and goes no
    // further. Other messages pass to FrameDefProc.
    if (info->code == FrMsgClassQuery) {
        *reinterpret_cast<FrClassQuery*>(w)->outBase = CtlDefControlProc;
        return 0;
    }
    return FrameDefProc(info, w, l);
}

// Names no control base of its own, so Tab walks through the panel made with it to D and E without
// stopping on the panel.
u32 PlainProc(const FrMsgInfo* info, uintptr_t w, uintptr_t l) {
    return FrameDefProc(info, w, l);
}

class FocusTest : public UiScene {
protected:
    // A dialog with A (focusable), B (disabled), C (hidden), a panel standing
    // by itself holding D and E, and F.
    void Build(s32 x = 40) {
        dialog = Dialog(x, 40, 300, 300);
        // The walk the tests expect, A, D, E, F, is also the order of creation here, so moving one
        // of these lines may change it.
        a = Child(dialog, ControlProc, CTL_STYLE_TAB_STOP, 10, 10, 80, 30);
        b = Child(dialog, ControlProc, CTL_STYLE_TAB_STOP | FR_STYLE_DISABLED, 10, 50, 80, 30);
        c = Child(dialog, ControlProc, CTL_STYLE_TAB_STOP | FR_STYLE_HIDDEN, 10, 90, 80, 30);
        panel = Child(dialog, PlainProc, FR_STYLE_TOPLEVEL, 100, 10, 190, 200);
        d = Child(panel, ControlProc, CTL_STYLE_TAB_STOP, 10, 10, 80, 30);
        e = Child(panel, ControlProc, CTL_STYLE_TAB_STOP, 10, 50, 80, 30);
        f = Child(dialog, ControlProc, CTL_STYLE_TAB_STOP, 10, 250, 80, 30);
    }
    void Tab(bool shift = false) {
        if (shift)
            Key(host::KeyTab, {host::KeyShift});
        else
            Key(host::KeyTab);
    }
    u32 dialog = 0, a = 0, b = 0, c = 0, panel = 0, d = 0, e = 0, f = 0;
};

TEST_F(FocusTest, TabWalksTheDialogsControlsInOrderAndWrapsInsideIt) {
    Build();
    const u32 other = Dialog(420, 40, 200, 200);
    // A focusable control outside the dialog, on which the walk would land if Tab left the dialog.
    const u32 stranger = Child(other, ControlProc, CTL_STYLE_TAB_STOP, 10, 10, 80, 30);
    ASSERT_TRUE(FrameIsValid(stranger));
    Click(a);
    ASSERT_EQ(FrameGetFocus(), a);
    // B is disabled and C hidden, so both are passed over. F wraps to A, and the fifth Tab shows
    // that the walk goes on from there.
    const u32 forward[] = {d, e, f, a, d};
    for (u32 expected : forward) {
        Tab();
        EXPECT_EQ(FrameGetFocus(), expected);
    }
    // Starts on D, where the forward walk ended, and wraps the other way, from A to F.
    const u32 backward[] = {a, f, e, d, a};
    for (u32 expected : backward) {
        Tab(true);
        EXPECT_EQ(FrameGetFocus(), expected);
    }
}

TEST_F(FocusTest, TabWithCtrlOrAltDoesNothing) {
    Build();
    Click(a);
    Key(host::KeyTab, {host::KeyControl});
    EXPECT_EQ(FrameGetFocus(), a);
    Key(host::KeyTab, {host::KeyMenu});
    EXPECT_EQ(FrameGetFocus(), a);
}

TEST_F(FocusTest, ALeftPressTakesTheFocusAndARightPressLeavesIt) {
    Build();
    FrameSetMouseFlags(f, FR_MOUSE_RIGHT, 0);  // so that the right press reaches it
    Click(a);
    // The right press comes first, while A has the focus. The left press on the same control then
    // shows that F can take it.
    Click(f, 2);
    EXPECT_EQ(FrameGetFocus(), a);
    Click(f, 0);
    EXPECT_EQ(FrameGetFocus(), f);
}

TEST_F(FocusTest, ClickingADialogWithoutControlsLeavesTheFocusOutside) {
    Build();
    const u32 empty = Dialog(420, 40, 200, 200);
    Click(a);
    Click(empty);
    EXPECT_EQ(FrameGetFocus(), a);
}

TEST_F(FocusTest, ActivatingOrFocusingADialogFocusesItsFirstControl) {
    Build();
    const u32 empty = Dialog(420, 40, 200, 200);
    Click(empty);
    FrameSetFocus(dialog);
    EXPECT_EQ(FrameGetFocus(), a) << "a container hands the focus on";
    // Unlike a click on an empty dialog, which leaves the focus where it was, this takes it from A
    // and gives it to no frame.
    FrameSetFocus(empty);
    EXPECT_EQ(FrameGetFocus(), 0u) << "a container never keeps it";
}

TEST_F(FocusTest, APanelStandingByItselfKeepsItsOwnEnabling) {
    Build();
    FrameEnable(panel, 0);
    // Turning the dialog off and on reaches A and even B, which was built disabled, but stops at
    // the panel. D is then off only through its parent, so Tab goes from A to B to F.
    FrameEnable(dialog, 0);
    EXPECT_FALSE(FrameIsEnabled(a));
    FrameEnable(dialog, 1);
    EXPECT_TRUE(FrameIsEnabled(a));
    EXPECT_FALSE(FrameIsEnabled(panel));
    EXPECT_FALSE(FrameIsEffectivelyEnabled(d));
    Frame();
    FrameSetFocus(a);
    Tab();
    EXPECT_EQ(FrameGetFocus(), b) << "enabled again with its dialog";
    Tab();
    EXPECT_EQ(FrameGetFocus(), f) << "D and E lie in a disabled panel";
}

}  // namespace
}  // namespace kvtest
