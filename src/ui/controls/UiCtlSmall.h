#pragma once
// The product's looks of the engine's scroll bar, edit box, lists, drop
// list, page control and input-method windows: each names the engine control
// as its base, draws with the product's art and answers the control's look
// query with the product's procedures and numbers.

#include "frames/FrTypes.h"

u32 UiCtlScrollProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlEditBoxPaintProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlListFrameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlDropListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlPageFrameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlPageTabProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The input-method indicator's cell for a mode (0 to 5) and value of the
// operating system's input, or -1 to draw nothing.
s32 UiCtlEditImeCell(u32 mode, u32 value);

// A link to one of the product's web pages: the creation parameter is the
// link's index (0 to 25); control message 75 changes it.
constexpr u32 UI_URL_MSG_SET_LINK = 75;
constexpr u32 UI_URL_LINKS = 26;
u32 UiCtlUrlProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A frame at 0.7 alpha that fades to full while the mouse is inside it.
u32 UiCtlFadeOnHoverProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The expand button and arrow over the product button.
u32 UiCtlExpandBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlExpandArrowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The input-method windows in the product's look.
u32 UiCtlImeCandProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlImeReadingProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlImeNextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlImePrevProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlImeRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlImeRowTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlImeCounterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The hide-interface box: a check box over the product button that, while
// checked, hides the interface and the cursor after ten idle seconds; any
// key or click shows them again. Control message 65: 1 arms, 0 disarms.
constexpr u32 UI_HIDE_MSG_ARM = 65;
u32 UiCtlHideUiProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// A hint box: handler flags 2 or 4 pick its frame; flag 1 adds a close image.
enum : u32 {
    UI_HINT_CLOSE = 0x1,
    UI_HINT_VARIANT2 = 0x2,
    UI_HINT_VARIANT4 = 0x4,
};
u32 UiCtlHintProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
