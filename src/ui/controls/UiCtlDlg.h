#pragma once
// The product's dialog look, pushed on every dialog and game window with its
// dialog flags: body and title textures, an optional fill colour, the close
// button, sizing corners and title-bar hits, margins, the close key, and the
// placement-changed broadcast. Also the product's message box and view,
// which subclass the engine's and answer their look queries.

#include "frames/FrTypes.h"
#include "ui/UiMsg.h"

// Dialog flags (the handler flags UiCtlDlgProc is pushed with).
enum : u32 {
    UI_DLG_CLOSE_BUTTON = 0x1,
    UI_DLG_NO_CLOSE_KEY = 0x2,
    UI_DLG_NO_PLACEMENT_NOTICE = 0x4,
    UI_DLG_SIZE_CORNER3 = 0x8,
    UI_DLG_SIZE_CORNER4 = 0x10,
    UI_DLG_NARROW = 0x20,
    UI_DLG_TITLE_BAR = 0x40,
    UI_DLG_TINT = 0x80,
};

// The flag preference that keeps the close key from closing dialogs.
constexpr u32 UI_PREF_NO_CLOSE_KEY = 69;
// Message of the dialog and tooltip looks: wparam points at the new fill colour.
constexpr u32 UI_CTL_MSG_SET_FILL = 0x7FFFFFFF;

// Shared by the dialog and tooltip looks: a solid quad of the fill colour,
// the close button's cell in a paint, and the fill colour's and close
// button's messages, the colour kept in *fill (true when the message is
// answered).
void UiCtlAddFill(u32 frame, FrRectF rect, u32 color, u32 layer);
u32 UiCtlCloseCell(const FrPaintInfo* paint);
bool UiCtlFillMessage(const FrMsgInfo* info, uintptr_t wparam, uintptr_t* fill);

// Binds the close key (key action 9) to the frame while both flags are set
// and the preference allows it; otherwise removes the binding.
void UiCtlDlgApplyCloseKey(u32 frame, u32 closable, u32 keyCloses);
u32 UiCtlDlgProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
void UiCtlDlgDrawTitle(u32 frame, u32 flags, FrRectF rect);
u32 UiCtlMsgBoxProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlViewProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
