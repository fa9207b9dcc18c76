#pragma once
// The observer's heads-up controls: "ObserveAuto" with the follow-the-action
// and hide-the-interface toggles, and "ObservedPartiesHud" with the strip of
// the rosters of the teams in view, which keeps a roster already on screen
// in its place. Game thread only.

#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 { kObAutoFollow = 0, kObAutoHideUi = 1 };
constexpr u32 kObFlagFollow = 24, kObFlagHideUi = 25;
constexpr u32 kObCamFollowRequest = 7;
// The strip (child 0 of the parties HUD) and its rosters (child team + base).
constexpr u32 kObPartiesStrip = 0;
constexpr u32 kObRosterBase = 0x1000000;
constexpr float kObRosterColumn = 220, kObRosterWidth = 280, kObRosterGap = 4;

u32 ObserveAutoProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ObservedPartiesHudProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 ObservedTeamsProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The strip's teams in order (tests).
std::vector<u32> ObservedTeams(u32 strip);
