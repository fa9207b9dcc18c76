#pragma once
// What the guild windows remember while the player stays in the game: the
// page last chosen and which categories are collapsed. Game thread only.

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct GuildContext {
    u32 page;               // 0..3
    u32 allianceCollapsed;  // bit 1 << category
    u32 memberCollapsed;    // bit 1 << rank
};

// The in-game context makes the record on entry, zeroes it on another
// account and frees it on leaving.
void GuildContextCreate();
void GuildContextDestroy();
void GuildContextReset();
u32 GuildContextExists();
GuildContext* GuildContextGet();  // the record must exist

// Whether the player stands in the own guild's hall.
bool GuildInOwnHall();

// Whether the region allows travel: the current map's, or while observing
// the map the player came from, is not region 1.
bool GuildRegionAllowsTravel();

// Shows a guild's tabard in a tabard frame: its design, or the plain
// tabard when it has none. Answers whether it has one.
bool GuildTabardShow(u32 tabard, u32 guild);

// The guild window (registry row 14): its content, child 0, is the
// navigation for a player with a guild, else the invitations page.
constexpr u32 kGuildWindowContent = 0;
enum : u32 {
    kGuildNavGuild = 0,
    kGuildNavStatus = 1,
    kGuildNavTravel = 2,
    kGuildNavPages = 3,
};
// Pages of the navigation.
enum : u32 {
    GUILD_PAGE_ROSTER = 0,
    GUILD_PAGE_STATUS = 1,
    GUILD_PAGE_INVITES = 2,
    GUILD_PAGE_ALLIANCE = 3,
};
u32 GuildWindowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GuildNavProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// The navigation's status line (coded markup).
const u16* GuildNavStatusLine();
