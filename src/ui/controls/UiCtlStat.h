#pragma once
// Small product controls: the animated selection ring, the stat line, the
// labelled edit, the titled panel, the slider look, the font-3 label, a
// button inside a tooltip frame, an edit that gives up the focus on its own
// notifications and the small "+" button.

#include "base/rtl/Handle.h"
#include "frames/FrTypes.h"

u32 UiCtlAnimSelectionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The ring's texture offset (0 to below 1), out float*.
constexpr u32 UI_SELECTION_MSG_GET_OFFSET = 64;
float UiCtlAnimSelectionGetOffset(u32 frame);

enum : u32 {
    UI_STAT_MSG_SET_LABEL = 64,  // wparam coded text
    UI_STAT_MSG_SET_VALUE = 65,  // wparam coded text
    UI_STAT_MSG_SET_NUMBER = 66,  // wparam a signed number
};
u32 UiCtlStatProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlStatValueProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Creation parameter of the labelled edit.
struct UiLabelledEditParam {
    u32 style;
    const char16_t* label;
};
constexpr u32 UI_LABELLED_EDIT_MSG_LABEL_SIZE = 76;  // out FrSizeF
constexpr u32 UI_LABELLED_EDIT_MSG_LABEL_COLOR = 77;  // wparam const u32*
u32 UiCtlLabelledEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
FrSizeF UiCtlLabelledEditGetLabelSize(u32 frame);

u32 UiCtlTitledPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlSliderProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlTextFont3Proc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlTipButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Handler flags 1, 2 and 4 keep the focus on the edit's notifications 9, 10, 11.
u32 UiCtlEditReleaseFocusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlPlusButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Art of the options pages and small controls, by archive file id; a missing
// file draws as the transparent placeholder.
void UiCtlArtThirds(u32 frame, u32 fileId, FrSizeF size, FrRectF rect, u32 layer, HHandle* out = nullptr);
void UiCtlArtWhole(u32 frame, u32 fileId, FrSizeF size, FrRectF rect, u32 layer, HHandle* out = nullptr);
