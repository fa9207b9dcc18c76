#pragma once
// One line of text that can be highlighted, selected and activated, with an
// optional number label in front: the entry of the input-method candidate
// window and of completion lists. The entry never selects itself: it asks its
// parent (notification 7), which selects it and deselects the previous one.
// Also the ordering of texts with embedded numbers that sorts such lists.

#include "base/rtl/Array.h"
#include "frames/FrTypes.h"

// Style bits.
enum : u32 {
    CTL_SELTEXT_ON_RELEASE = 0x800,   // activates on release instead of press
    CTL_SELTEXT_SINGLE_LINE = 0x1000,
    CTL_SELTEXT_HOVER_SELECTS = 0x2000,
};

// Control messages.
enum : u32 {
    CTL_SELTEXT_MSG_DESELECT = 64,
    CTL_SELTEXT_MSG_SELECT = 65,
    CTL_SELTEXT_MSG_GET_LABEL = 66,
    CTL_SELTEXT_MSG_IS_SELECTABLE = 67,
    CTL_SELTEXT_MSG_IS_SELECTED = 68,
    CTL_SELTEXT_MSG_GET_TEXT = 69,
    CTL_SELTEXT_MSG_SET_LABEL = 70,
    CTL_SELTEXT_MSG_SET_SELECTABLE = 71,
    CTL_SELTEXT_MSG_SET_TEXT = 72,
    CTL_SELTEXT_MSG_SET_LITERAL = 73,
    CTL_SELTEXT_MSG_DRAW_TEXT = 74,   // FrTextDrawMsg
    CTL_SELTEXT_MSG_DRAW_LABEL = 75,  // FrTextDrawMsg
    CTL_SELTEXT_MSG_DRAW_BACKGROUND = 76,  // FrPaintInfo
};

// Notifications to the parent.
enum : u32 {
    CTL_SELTEXT_NOTIFY_LOST = 6,       // disabled or made unselectable while selected
    CTL_SELTEXT_NOTIFY_WANTS = 7,      // asks to be selected
    CTL_SELTEXT_NOTIFY_ACTIVATED = 8,  // wparam the mouse record
    CTL_SELTEXT_NOTIFY_DECODED = 9,    // wparam the request tag
};

struct CtlTextSelectableLabel {
    s32 number;  // -1: no label
    float width;
};

u32 CtlTextSelectableProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

u32 CtlTextSelectableIsSelectable(u32 frame);
u32 CtlTextSelectableIsSelected(u32 frame);
void CtlTextSelectableGetText(u32 frame, TArray<char16_t>* out);
void CtlTextSelectableSetLabel(u32 frame, s32 number, float width);
// 1 when a's text sorts after b's in natural order.
u32 CtlTextSelectableSortGreater(u32 a, u32 b);

// -1, 0 or 1. Digit runs compare by value (read as an unsigned 32-bit number
// with its base taken from the prefix, saturating); the difference between
// two numbers decides only when both texts reach their next digit run or end
// together. Both must be non-null.
s32 StrCmpNatural(const char16_t* a, const char16_t* b);
// Reads a number as the C library's unsigned conversion with base 0 does:
// "0x" hexadecimal, another leading 0 octal, else decimal; saturates at
// 0xFFFFFFFF. *end is set past the digits read.
u32 StrToU32Auto(const char16_t* s, const char16_t** end);
