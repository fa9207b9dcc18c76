#pragma once
// The party window's outer frame (the world view's child 88, and child 133
// per observed team) and the redirect popup (child 89). The frame picks its
// body by the situation, tints itself in the team colour, keeps its title
// and grows and shrinks with the party.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Bodies.
enum : u32 {
    kPtFrameRoster = 0,   // a view of the own roster: a team instance
    kPtFramePanel = 1,    // the party panel: every other map
    kPtFrameObserve = 2,  // the observe panel: observing
};
// Control messages the world view sends (GM_PARTY_MSG_… in GmView.h):
// the body query (lparam u32* out), the chosen mission (to the panel), the
// observed team's entry (to the observe panel), the waiting flag (to the
// panel). 68 answers the last tint (lparam u32* out, 0 when none).
enum : u32 {
    PT_FRAME_MSG_BODY = 64,
    PT_FRAME_MSG_MISSION = 65,
    PT_FRAME_MSG_ENTRY = 66,
    PT_FRAME_MSG_WAITING = 67,
    PT_FRAME_MSG_TINT = 68,
};
// The redirect popup's children.
enum : u32 {
    kPtRedirectButton = 0,
    kPtRedirectText = 1,
};
// The frame's least width once it has one.
constexpr float kPtFrameMinWidth = 200.0f;

u32 PtFrameProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtRedirectProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Measures a party window again: the body's fixed part plus 100 units for
// its scrolled part.
void PtFrameResize(u32 frame);
