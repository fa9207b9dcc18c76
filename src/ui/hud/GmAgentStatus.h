#pragma once
// The agent status control: one agent's energy and health bars, optionally
// with its name label, status dots, current action and party marker; a
// click selects the agent. The world view's own big bars are two of these.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

enum : u32 {
    GM_STATUS_NO_DOTS = 0x400,
    GM_STATUS_THIN = 0x800,
    GM_STATUS_ACTION = 0x1000,
    GM_STATUS_HIGHLIGHT = 0x2000,
    GM_STATUS_ENERGY = 0x4000,
    GM_STATUS_HEALTH = 0x8000,
    GM_STATUS_FOLLOW_VIEW = 0x10000,
    GM_STATUS_NUMBERS = 0x20000,
    GM_STATUS_AGENT_COLOUR = 0x40000,
    GM_STATUS_FAINT = 0x80000,
    GM_STATUS_CHARACTER = 0x100000,
};

// Flags of the control.
enum : u32 {
    GM_STATUS_DEAD = 1,
    GM_STATUS_ABSENT = 2,
    GM_STATUS_MOUSE_OVER = 4,
    GM_STATUS_VIEW_GONE = 8,
    GM_STATUS_HOVERED = 16,
};

// The children.
enum : u32 { kGmStatusAction = 0, kGmStatusParty = 1, kGmStatusLabel = 2, kGmStatusHealth = 3, kGmStatusEnergy = 4, kGmStatusDots = 5 };

// Control messages.
enum : u32 {
    GM_STATUS_MSG_AGENT = 64,      // wparam agent id
    GM_STATUS_MSG_PRESENT = 65,    // wparam 0 or 1
    GM_STATUS_MSG_PLAYER = 66,     // wparam player id
    GM_STATUS_MSG_HIGHLIGHT = 67,  // wparam 0 or 1
    GM_STATUS_MSG_NAME = 68,       // passed on to the name label as GM_NAME_LABEL_SET_NAME
    GM_STATUS_MSG_PROFESSION = 69, // passed on as GM_NAME_LABEL_SET_PROFESSION
};
// In an outpost: the agent was clicked or hovered (wparam 1).
constexpr u32 GM_STATUS_NOTIFY_OUTPOST_AGENT = 6;
u32 GmAgentStatusProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The control's flags (tests).
u32 GmAgentStatusGetFlags(u32 frame);

// What a bar is set to from a pool record.
struct GmStatusBar {
    s32 fill, limit, pips;
    s32 number;  // -1: no text
};
GmStatusBar GmAgentStatusBarValues(float fraction, u32 maximum, float regeneration, float maximumFraction, u32 flags,
                                   u32 numbers, float divisor, u32 minimumNumber, float cap);
