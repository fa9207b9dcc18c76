#pragma once
// The labelled edit box: an edit box (child 0, the product's look) with its
// label (child 1) to the left. The edit box's control messages 64-75 reach
// it through this frame, so the edit box functions work on the labelled box
// as on a plain one; its notifications 6-11 are raised again to the parent.

#include "frames/FrTypes.h"

struct UiCtlLabelEditParam {
    u32 editStyle;
    const u16* label;  // coded
};

enum : u32 {
    UI_LABEL_EDIT_MSG_LABEL_SIZE = 76,  // wparam FrSizeF*: the label's measured size
    UI_LABEL_EDIT_MSG_LABEL_COLOR = 77,  // wparam const u32* 0xAARRGGBB
};
enum : u32 {
    kUiLabelEditBox = 0,
    kUiLabelEditLabel = 1,
};

u32 UiCtlLabelEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The label's colour (tests and callers that restore it).
u32 UiCtlLabelEditGetColor(u32 frame);
