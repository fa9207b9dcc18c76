#pragma once
// The guild faction page: a guild member hands 5000 points of the NPC's
// faction to the standing of the guild's alliance, after typing the
// character's own name to confirm. Six status texts explain the player's
// situation. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Children of the page.
enum : u32 {
    kVnFactionStatus = 0,
    kVnFactionCost = 1,
    kVnFactionBtnDonate = 2,
    kVnFactionBtnExit = 3,
    kVnFactionConfirm = 4,
    kVnFactionError = 5,
};
// Children of the confirmation pane.
enum : u32 { kVnConfirmHeading = 0, kVnConfirmRequest = 1, kVnConfirmEdit = 2 };
// Confirmation pane messages and notifications.
enum : u32 {
    VN_CONFIRM_MSG_MATCH = 64,  // wparam u32* out
    VN_CONFIRM_MSG_NAME = 65,   // wparam const char16_t* the player's name
};
enum : u32 { VN_CONFIRM_NOTIFY_MATCH = 6, VN_CONFIRM_NOTIFY_ENTER = 7, VN_CONFIRM_NOTIFY_ASK_NAME = 8 };

constexpr u32 kVnFactionDonation = 5000;
constexpr u32 kVnFactionNameLength = 20;

// A row of the faction table (faction 0 or 1; any other value reads row 1).
struct VnFactionRow {
    u32 counter, second, other, cost, above, otherAllegiance, below, otherAlliance, between, noGuild, heading, request;
};
const VnFactionRow& VnFactionRowGet(u32 faction);
// The status text of the player's situation.
u32 VnFactionStatusText(u32 faction, u32 allegiance, bool guild, u32 allianceFaction, s32 points);

u32 VnGuildAdjustFactionProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 VnGuildAdjustFactionConfirmProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
