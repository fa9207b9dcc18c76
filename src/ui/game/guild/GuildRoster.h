#pragma once
// The guild window's roster page: the members grouped by rank with their
// online state or when they were last seen, the invite fields of officers,
// and each member's menu of actions. Game thread only.

#include <vector>

#include "base/rtl/Types.h"
#include "frames/FrTypes.h"

struct GuildRosterEntry;

// Member ranks.
enum : u32 {
    GUILD_RANK_INVITED = 1,
    GUILD_RANK_GUEST = 2,
    GUILD_RANK_MEMBER = 3,
    GUILD_RANK_OFFICER = 4,
    GUILD_RANK_LEADER = 5,
};
// Children of the page, of a category and of a row.
enum : u32 {
    kGuildRosterMembers = 0,
    kGuildRosterTabard = 1,
};
enum : u32 {
    kGuildCategoryHeader = 0,
    kGuildCategoryInvite = 1,
    kGuildCategoryRows = 2,
    kGuildCategoryInfo = 3,
};
enum : u32 {
    kGuildMemberMenu = 0,
    kGuildMemberName = 1,
    kGuildMemberStatus = 2,
    kGuildMemberConfirm = 3,
};
// Control messages of a category: -> its rows online; count the rows again
// and retitle. Of a row: show a member (const GuildRosterEntry*); refresh
// the status.
constexpr u32 GUILD_CATEGORY_MSG_ONLINE = 66;
constexpr u32 GUILD_CATEGORY_MSG_RECOUNT = 69;
constexpr u32 GUILD_MEMBER_MSG_SHOW = 67;
constexpr u32 GUILD_MEMBER_MSG_REFRESH = 68;

u32 GuildRosterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GuildMemberCategoryProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
u32 GuildMemberRowProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);

// Layout and measure of a category (header 0, invite field 1, rows 2, info
// text 3), shared with the alliance page.
void GuildCategoryLayout(u32 frame);
FrSizeF GuildCategoryMeasure(u32 frame, FrSizeF available);
// The order value of a rank's category (5, 4, 3, 1, 2, then the rest).
u32 GuildCategoryOrder(u32 rank);
// Seconds since the member was last seen at the millisecond clock now (0:
// no value), saturating.
u32 GuildMemberSecondsSinceSeen(const GuildRosterEntry& member, u32 now);
// Whether member a stands after member b.
u32 GuildMemberCompare(const GuildRosterEntry& a, const GuildRosterEntry& b, u32 now);
// The entries of a member's menu.
struct GuildMenuEntry {
    u32 section, value, text;
    bool named;    // the text takes the member's name (or the own guild's)
    bool enabled;
};
std::vector<GuildMenuEntry> GuildMemberMenu(const GuildRosterEntry& member);
// The confirmation text of an action (0: sent at once).
u32 GuildMemberConfirmText(u32 type);
