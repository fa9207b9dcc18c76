#pragma once
// The product's push button and check box look over the engine button:
// background textures by state (style 0x8000 only), the glow under the
// mouse, the check images, margins with the pressed offset, the label's
// colours and the indicator metrics. Handler flag 1 is the small style;
// flags 2 and 4 make the button at least 100 or 120 wide.

#include "frames/FrTypes.h"

enum : u32 {
    UI_BTN_SMALL = 0x1,
    UI_BTN_MIN100 = 0x2,
    UI_BTN_MIN120 = 0x4,
};

// Frame style of a button with the product's background.
constexpr u32 UI_BTN_STYLE_BACKGROUND = 0x8000;

u32 UiCtlBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
