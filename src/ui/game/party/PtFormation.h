#pragma once
// The party window's body wherever a party is formed: the party panel with
// the map's main button (enter, ready, start or stop a battle), the party
// search, member action and leave buttons, the mode box, the join panel,
// and the invite panel with the own party's roster, the invite button and
// a name box.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Party panel children.
enum : u32 {
    kPtPanelMain = 0,
    kPtPanelAction = 1,
    kPtPanelLeave = 2,
    kPtPanelSearch = 4,
    kPtPanelJoinLabel = 6,
    kPtPanelMode = 7,
    kPtPanelInvite = 8,
    kPtPanelJoin = 9,
    kPtPanelConfirmResult = 10,
    kPtPanelConfirmEnter = 11,
};
// Party panel control messages.
enum : u32 {
    PT_PANEL_MSG_BODY = 64,     // lparam u32* out: 3 no party forming, 4 join panel shown, else 2
    PT_PANEL_MSG_INVITE_HEIGHT = 65,  // lparam float* out
    PT_PANEL_MSG_ENTER = 66,    // wparam const u32* {map, value}
    PT_PANEL_MSG_WAITING = 67,  // wparam the waiting flag
    PT_PANEL_MSG_FLAGS = 68,    // lparam u32* out: the request flags (bit 0 waiting, bit 1 sent)
};
// Invite panel children.
enum : u32 {
    kPtInviteView = 0,
    kPtInviteButton = 1,
    kPtInviteName = 2,
};
// The longest name an invitation takes.
constexpr u32 kPtInviteNameUnits = 19;

u32 PtPartyPanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 PtInvitePanelProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The main button's text id in the party's and the map's state.
u32 PtMainButtonText();
