#pragma once
// The character window "Attributes": the own character's portrait, name and
// professions, the experience bar with two statistics, and the allegiance,
// titles and general pages. The page last chosen is kept for the process
// run. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the window.
enum : u32 {
    kAttribFrameStats = 0,
    kAttribFrameDoll = 1,
    kAttribFramePages = 2,
    kAttribFrameName = 3,
    kAttribFrameProfessions = 4,
};
// Children of the experience section.
enum : u32 {
    kAttribStatsBar = 0,
    kAttribStatsFirst = 1,
    kAttribStatsSecond = 2,
};
// Page ids.
enum : s32 {
    kAttribPageGeneral = 0,
    kAttribPageAllegiance = 1,
    kAttribPageTitles = 2,
};

u32 AttribFrameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 AttribStatsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The professions line of the own agent: coded, or null for none.
const u16* AttribProfessionsText(u32 first, u32 second);

// Tests: the remembered page back to its first value.
void AttribFrameForgetPage();
