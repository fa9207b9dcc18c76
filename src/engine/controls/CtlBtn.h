#pragma once
// The button control: push button, check box and radio button in one
// procedure, chosen by style bits. It shows an optional image from an image
// list (or an indicator a subclass draws) and a label, follows hover and
// press, answers its bound keys and the mnemonic of its label, can blink its
// label, and tells its parent 7 (became checked) or 8 (became unchecked) and
// then 6 on every activation. A subclass gives it a look by answering the
// background request, message 73 (draw the label) and 74 (indicator metrics).

#include "frames/FrApi.h"
#include "frames/FrModel.h"

// Style bits of the button.
enum : u32 {
    CTL_BTN_ESCAPE = 0x800,
    CTL_BTN_ENTER = 0x1000,
    CTL_BTN_CHECK_BOX = 0x2000,
    CTL_BTN_ON_PRESS = 0x4000,
    CTL_BTN_NO_INDICATOR = 0x8000,
    CTL_BTN_RADIO = 0x10000,
    CTL_BTN_GROUP_FIRST = 0x20000,
    CTL_BTN_WIDE3 = 0x40000,
    CTL_BTN_WIDE4_5 = 0x80000,
    CTL_BTN_WIDE6 = 0xC0000,
    CTL_BTN_ENTER_PLAIN = 0x100000,
};

// Notifications of the button.
enum : u32 {
    CTL_BTN_NOTIFY_ACTIVATED = 6,
    CTL_BTN_NOTIFY_CHECKED = 7,
    CTL_BTN_NOTIFY_UNCHECKED = 8,
};

// The hook messages a subclass may answer: 73 draws the label (wparam a
// FrTextDrawMsg whose `extra` bit 0 says the label is hidden), 74 asks for
// the indicator metrics (lparam a CtlBtnIndicator, zeroed by the sender).
constexpr u32 CTL_BTN_MSG_DRAW_LABEL = 73;
constexpr u32 CTL_BTN_MSG_INDICATOR = 74;
struct CtlBtnIndicator {
    float height, width, gap;
};

u32 CtlBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

void CtlBtnClick(u32 frame);
void CtlBtnSetChecked(u32 frame, u32 checked);
u32 CtlBtnIsChecked(u32 frame);
u32 CtlBtnIsPressed(u32 frame);
void CtlBtnSetImageIndex(u32 frame, u32 index);
void CtlBtnSetImageList(u32 frame, HFrameImageList list);
void CtlBtnSetText(u32 frame, const char16_t* text);
// Null stops blinking.
void CtlBtnSetBlink(u32 frame, const float* interval);
void CtlBtnSetLiteral(u32 frame, const char16_t* text);
// The key code of a label's mnemonic (the letter or digit after its first
// "_"), or kFrNoKey.
u32 CtlBtnMnemonicKey(const char16_t* label);
