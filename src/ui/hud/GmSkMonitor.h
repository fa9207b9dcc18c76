#pragma once
// The skill monitor: for the agent under the mouse pointer, the skills it
// just used or is warming up, each a skill progress bar that fades in, runs
// and fades away. It keeps one window per agent seen using a skill; all but
// the hovered agent's are transparent. Heads-up child 101 "SkillMonitor".
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

constexpr u32 kGmSkMonitorAgentBase = 0x1000000;  // + agent: the agent's window
constexpr u32 kGmSkMonitorUsedFirst = 0x1000000, kGmSkMonitorUsedLast = 0x1FFFFFE;
constexpr u32 kGmSkMonitorWarmupFirst = 0x2000000, kGmSkMonitorWarmupLast = 0x2FFFFFE;

u32 GmSkMonitorProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GmSkMonitorAgentProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Tests: an agent window's next bar ids {warm-up, used}, and setting the
// used one (a seam for the wrap of its range).
void GmSkMonitorAgentIds(u32 window, u32* warmup, u32* used);
void GmSkMonitorAgentSetUsedIdForTest(u32 window, u32 used);
