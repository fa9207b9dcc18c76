#pragma once
// The options frame "Options" (a root child): a title line and a page
// control with the general, graphics and sound pages, and in the world view
// the key-binding and interface pages. Every page stores a change at once;
// the frame has no save or cancel. Also the sound page and the music
// add-on's status icon.

#include "frames/FrTypes.h"

// Tab (page) ids.
enum : u32 {
    kUiOptionsTabGeneral = 0,
    kUiOptionsTabGraphics = 1,
    kUiOptionsTabSound = 2,
    kUiOptionsTabKeys = 3,
    kUiOptionsTabCustomize = 4,
    kUiOptionsTabCount = 5,
};

u32 UiOptionsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The page frame of a tab, 0 when the tab has none.
u32 UiOptionsGetPage(u32 options, u32 tab);
// Forgets the remembered tab (a new run; tests).
void UiOptionsResetTab();

u32 UiSoundPageProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 MusicLinkStatusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
