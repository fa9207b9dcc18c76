#pragma once
// The damage monitor: a column of rows, one per skill that recently hurt the
// own (or the observed) character. A row pops its skill's icon in, names the
// skill and counts repeated hits, and fades 4.75 s after the last hit unless
// the mouse rests on its icon; a faded row is reused. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// The children of the monitor and of a row.
constexpr u32 kGmDmgMonitorList = 0;
enum : u32 { kGmDmgRowIcon = 0, kGmDmgRowName = 1, kGmDmgRowCount = 2 };

// A row's record: the skill 0 marks a free row; the amount is summed over
// repeated hits but not shown.
struct GmDmgMonitorRecord {
    u32 amount;
    u32 skill;
};

// Control messages of a row.
enum : u32 {
    GM_DMG_ROW_MSG_RESET = 64,    // hit count 1, counter hidden
    GM_DMG_ROW_MSG_ELAPSED = 65,  // wparam float*: seconds since last shown
    GM_DMG_ROW_MSG_RECORD = 66,   // wparam GmDmgMonitorRecord*: out
    GM_DMG_ROW_MSG_COUNT = 67,    // one more hit, shown
    GM_DMG_ROW_MSG_SHOW = 68,     // wparam const GmDmgMonitorRecord*
};

constexpr float kGmDmgFadeAfter = 4.75f;

u32 GmDmgMonitorProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmDmgMonitorRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// A row's height in a monitor.
float GmDmgMonitorRowHeight(u32 monitor);
// A row's hit count (tests).
u32 GmDmgMonitorRowHits(u32 row);
