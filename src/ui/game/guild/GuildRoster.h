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
// Control messages of the member list (the page's child 0): add a member
// and retitle, add one without retitling, retitle every category (the end of
// a bulk fill), remove one, update one (moving it when its rank changed),
// remove everything, whether the player may invite (0/1), select the first
// member of the first visible category (lparam u32* its key), refresh every
// row's last-seen text. Members come as const GuildRosterEntry*.
enum : u32 {
    GUILD_MEMBERS_MSG_ADD = 64,
    GUILD_MEMBERS_MSG_ADD_BULK = 65,
    GUILD_MEMBERS_MSG_RETITLE = 66,
    GUILD_MEMBERS_MSG_REMOVE = 67,
    GUILD_MEMBERS_MSG_UPDATE = 68,
    GUILD_MEMBERS_MSG_CLEAR = 69,
    GUILD_MEMBERS_MSG_MAY_INVITE = 70,
    GUILD_MEMBERS_MSG_SELECT_FIRST = 71,
    GUILD_MEMBERS_MSG_CLOCK = 72,
};
// Control messages of a category: reset the selection; -> 1 when empty; add
// a row and retitle, or without retitling; retitle; remove a row (key,
// lparam u32* found); update a row (member, lparam u32* found); select the
// first row (lparam u32* key); refresh the rows at a clock.
enum : u32 {
    GUILD_CATEGORY_MSG_RESET = 64,
    GUILD_CATEGORY_MSG_EMPTY = 66,
    GUILD_CATEGORY_MSG_ADD = 67,
    GUILD_CATEGORY_MSG_ADD_BULK = 68,
    GUILD_CATEGORY_MSG_RETITLE = 69,
    GUILD_CATEGORY_MSG_REMOVE = 70,
    GUILD_CATEGORY_MSG_UPDATE = 71,
    GUILD_CATEGORY_MSG_FIRST = 72,
    GUILD_CATEGORY_MSG_CLOCK = 73,
};
// Control messages of a row: -> the online state last shown; show a member
// (const GuildRosterEntry*); refresh the status at a clock.
enum : u32 {
    GUILD_MEMBER_MSG_ONLINE = 66,
    GUILD_MEMBER_MSG_SHOW = 67,
    GUILD_MEMBER_MSG_REFRESH = 68,
};

u32 GuildRosterProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Pushed onto the page's view, whose content holds the categories.
u32 GuildMemberListProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
// Pushed onto a member menu's button: the arrow drawn from the member menu's
// sheet, enabled or disabled.
u32 GuildMemberMenuLookProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam);
constexpr u32 kGuildMemberMenuFile = 16030;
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
