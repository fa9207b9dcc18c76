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
