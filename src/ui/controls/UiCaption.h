#pragma once
// The caption buttons of the full-screen window (exit, restore with style
// 0x400000, minimise with style 0x200000) over the engine button, and the
// art panel: a backdrop with fixed margins.

#include "frames/FrTypes.h"

enum : u32 {
    UI_CAPTION_MINIMISE = 0x200000,
    UI_CAPTION_RESTORE = 0x400000,
};

u32 UiCaptionBtnProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 UiArtPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
