#pragma once
// The base look of every tooltip window (a fill colour in its data word,
// handler flag 1 for a close button) and the tooltip's text look over the
// engine text control.

#include "frames/FrTypes.h"

constexpr u32 UI_TIP_CLOSE_BUTTON = 0x1;

u32 UiCtlTipProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiCtlTipTextProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
