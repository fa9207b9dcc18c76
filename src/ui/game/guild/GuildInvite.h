#pragma once
// Guild invitations: the page of invitations the player received, the
// invitation lists and rows that answer them, and the field with which
// officers invite a guild, a guest or a member. Every answer goes through
// the guild request queue. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Invitation kinds, as the guild client numbers them.
enum : u32 {
    GUILD_INVITE_ALLIANCE = 0,
    GUILD_INVITE_GUEST = 1,
    GUILD_INVITE_MEMBER = 2,
};
// Children of the invitations page.
enum : u32 {
    kGuildInvitePageCreateTitle = 0,
    kGuildInvitePageCreate = 1,
    kGuildInvitePageMembers = 2,
    kGuildInvitePageGuests = 3,
};
// Children of a list.
enum : u32 {
    kGuildInviteListHeader = 0,
    kGuildInviteListRows = 1,
    kGuildInviteListAccept = 2,
    kGuildInviteListDecline = 3,
};
// Control message of a list: -> its pending request (0 none).
constexpr u32 GUILD_INVITE_LIST_MSG_PENDING = 64;
// Children of a row.
enum : u32 {
    kGuildInviteRowGuild = 0,
    kGuildInviteRowInviter = 1,
    kGuildInviteRowTime = 2,
    kGuildInviteRowSelect = 3,
};
// Children of the invite field.
enum : u32 {
    kGuildInviteEditButton = 0,
    kGuildInviteEditName = 1,
    kGuildInviteEditGold = 2,
    kGuildInviteEditError = 3,
    kGuildInviteEditConfirm = 4,
};

// The page; the frame parameter of a list is its kind, of a row the
// GuildInvitation*, of a field its kind.
u32 GuildInviteIncomingProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GuildInvitationListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GuildInvitationProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GuildInviteEditProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// A guest invitation's remaining {hours, minutes} from the minutes elapsed
// at arrival and the milliseconds since; and its text (coded).
u32 GuildInviteRemainingMinutes(u32 elapsedAtArrival, u32 msSinceArrival);
const u16* GuildInviteRemainingText(u32 remaining);
u32 GuildInvitationListPending(u32 list);
