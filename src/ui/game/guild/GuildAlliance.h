#pragma once
// The guild window's alliance page: the alliance's guilds by standing, the
// alliance invitations the guild received, and the buttons that travel to a
// guild's hall, leave it, remove or cancel a guild, or leave the alliance.
// Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

// Standings, also the category keys.
enum : u32 {
    GUILD_STANDING_INVITED = 1,
    GUILD_STANDING_MEMBER = 2,
    GUILD_STANDING_LEADING = 3,
};
// Children of the page.
enum : u32 {
    kGuildAllianceList = 0,
    kGuildAllianceTabard = 1,
    kGuildAllianceInvites = 2,
    kGuildAllianceRemove = 3,
    kGuildAllianceLeave = 4,
    kGuildAllianceLeaveHall = 5,
    kGuildAllianceCancel = 6,
    kGuildAllianceTravel = 7,
    kGuildAllianceConfirm = 8,
};
// Children of a row.
enum : u32 {
    kGuildAllyRowSelect = 0,
    kGuildAllyRowTabard = 1,
    kGuildAllyRowFaction = 2,
    kGuildAllyRowTitle = 3,
    kGuildAllyRowJoined = 4,
};
// Control messages of the page: select a guild (its index); -> the
// selected guild; -> the pending request.
constexpr u32 GUILD_ALLIANCE_MSG_SELECT = 64;
constexpr u32 GUILD_ALLIANCE_MSG_SELECTED = 65;
constexpr u32 GUILD_ALLIANCE_MSG_PENDING = 66;

u32 GuildAllianceProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GuildAllianceCategoryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GuildAllianceRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The info text of the invited guilds' category (0 none) and whether the
// invite field shows.
u32 GuildAllianceInviteInfo(u32* field);
