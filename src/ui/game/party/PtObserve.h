#pragma once
// The observer's body of the party window: a row of team buttons in the
// teams' colours and emblems with a menu button, and the chosen team's
// roster in a view below.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Panel children.
enum : u32 {
    kPtObserveSwitch = 0,
    kPtObserveView = 1,
};
// The switch's children: team t is child t + 1, the menu button child 0.
constexpr u32 kPtObserveMenuButton = 0;

// Panel messages: the view's preferred height (lparam float* out); a
// GmViewPartyEntry naming the team to show (wparam).
enum : u32 {
    PT_OBSERVE_MSG_VIEW_HEIGHT = 64,
    PT_OBSERVE_MSG_ENTRY = 65,
};
// Switch messages: the selected team (lparam u32* out); select the team of
// a GmViewPartyEntry (wparam).
enum : u32 {
    PT_OBSERVE_SWITCH_MSG_SELECTED = 64,
    PT_OBSERVE_SWITCH_MSG_ENTRY = 65,
};
// Button messages: the layers of its material (lparam u32* out, 0 without
// one); the team it shows (wparam).
enum : u32 {
    PT_OBSERVE_BUTTON_MSG_LAYERS = 74,
    PT_OBSERVE_BUTTON_MSG_TEAM = 75,
};

// Style of the switch's buttons.
constexpr u32 kPtObserveTeamStyle = 0x214000;
constexpr u32 kPtObserveMenuStyle = 0x400000;

u32 PtObserveProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtObserveSwitchProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtObserveButtonProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
