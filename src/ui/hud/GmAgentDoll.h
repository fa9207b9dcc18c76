#pragma once
// One agent as a dressed 3-D figure in a window: the own character, a hero,
// a pet or any other agent. It owns a 3-D doll child, keeps it dressed from
// the character and item clients, shows the guild tabard as the emblem,
// hides helmet and cape as the visibility settings say, takes items dropped
// on the figure and passes the figure's clicks to its parent. Windows drive
// it with the control messages below. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Style bits.
enum : u32 {
    GM_AGENTDOLL_FLOOR = 0x400,    // the doll stands on its floor (79 allowed)
    GM_AGENTDOLL_BORDER = 0x800,   // a border child
    GM_AGENTDOLL_TOOLTIP = 0x1000, // the agent's name as the figure's tooltip
};

// Control messages (64 to 77 belong to the doll child).
enum : u32 {
    GmAgentDollSetAgent = 78,            // wparam the agent, 0 none
    GmAgentDollSetFloorColor = 79,       // const GmDollFloorColorMsg*
    GmAgentDollSetFrontHighlight = 80,   // wparam 0/1
    GmAgentDollSetBackHighlight = 81,    // wparam 0/1
    GmAgentDollSetMouseMode = 82,        // const GmDollMouseModeMsg*
    GmAgentDollSetTabard = 83,           // const u32[7] design, or null
    GmAgentDollFrame = 84,               // const GmDollFrameMsg*
};

// Notifications to the parent, with the doll's payload.
enum : u32 {
    GM_AGENTDOLL_NOTIFY_MOUSE_DOWN = 8,
    GM_AGENTDOLL_NOTIFY_HOVER = 9,
};

// Child ids.
enum : u32 {
    kGmAgentDollBorder = 0,
    kGmAgentDollDoll = 1,
    kGmAgentDollOverlay = 2,
};

// Drag answers.
constexpr u32 kGmAgentDollTakesGold = 5;
constexpr u32 kGmAgentDollTakesItem = 6;

u32 GmAgentDollProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The highlights over the figure.
enum : u32 {
    GM_AGENTDOLL_OVERLAY_MSG_FRONT = 64,  // wparam 0/1
    GM_AGENTDOLL_OVERLAY_MSG_BACK = 65,   // wparam 0/1
};
u32 GmAgentDollOverlayProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// The agent a doll frame shows (0: none or no agent doll).
u32 GmAgentDollGetAgent(u32 frame);
// The display flags the doll gets: for the own character from its
// visibility flags, the map's instance type and flags; with a stored tabard
// the emblem always shows and slots 7 and 8 are hidden.
u32 GmAgentDollDisplayFlags(bool own, u32 visibility, u32 instanceType, u32 mapFlags, bool tabard);
