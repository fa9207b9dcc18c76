#pragma once
// The animation monitor: a developer's window listing, one row per agent,
// the sequence and animation the agent plays. Shown while it has rows.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The record of UI_MSG_MOTION_MONITOR: coded texts, any of them may be null.
struct GmAnimRecord {
    u32 agent;
    const u16* name;
    const u16* sequence;
    const u16* animation;
};

// Monitor children.
enum : u32 {
    kGmAnimHeaderAgent = 0,  // to 3
    kGmAnimBar = 4,
    kGmAnimList = 5,
};
// Row children.
enum : u32 {
    kGmAnimRowAgent = 0,
    kGmAnimRowName = 1,
    kGmAnimRowSequence = 2,
    kGmAnimRowAnimation = 3,
};

u32 GmAnimMonitorProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Creation parameter: const GmAnimRecord*.
u32 GmAnimRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The list of rows (the content of child 5), or 0.
u32 GmAnimMonitorList(u32 monitor);
