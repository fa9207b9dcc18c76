#pragma once
// The text button: a piece of coloured text with the hand cursor that works
// like a link. It raises 6 when pressed and released on the text with the
// mouse, or with Enter, keypad Enter or Space (style 0x800: on the press), 7
// when the mouse enters (wparam 1) or leaves (0), and 8 when a decoded text
// arrived (wparam the request tag).

#include "frames/FrTypes.h"

enum : u32 {
    CTL_TEXT_BTN_ON_PRESS = 0x800,
    CTL_TEXT_BTN_TINTED = 0x1000,
};

enum : u32 {
    CTL_TEXT_BTN_NOTIFY_CLICK = 6,
    CTL_TEXT_BTN_NOTIFY_HOVER = 7,
    CTL_TEXT_BTN_NOTIFY_DECODED = 8,
};

// Control messages others send with their own records (wparam const u32* ARGB).
enum : u32 {
    CTL_TEXT_BTN_MSG_SET_COLOR = 69,
    CTL_TEXT_BTN_MSG_SET_HOVER_COLOR = 71,
};

u32 CtlTextBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Copies at most length - 1 units of the shown text and a terminator.
void CtlTextBtnGetText(u32 frame, char16_t* buffer, u32 length);
u32 CtlTextBtnGetTextLength(u32 frame);
void CtlTextBtnSetTextFlags(u32 frame, u32 flags);
void CtlTextBtnSetText(u32 frame, const char16_t* text);
void CtlTextBtnSetLiteral(u32 frame, const char16_t* text, u32 maxLength);
