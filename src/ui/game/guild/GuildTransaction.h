#pragma once
// The queue of guild requests the guild windows send, and the turning of
// their results into chat lines or error boxes. It lives while the guild
// window lives. Game thread only.

#include "base/rtl/Types.h"

// Request types.
enum : u32 {
    GUILD_REQ_DEMOTE_OFFICER = 1,
    GUILD_REQ_PASS_LEAD = 2,
    GUILD_REQ_DISBAND = 3,
    GUILD_REQ_ACCEPT_ALLIANCE = 4,
    GUILD_REQ_ACCEPT_MEMBERSHIP = 5,
    GUILD_REQ_INVITE_GUILD = 6,
    GUILD_REQ_DECLINE_ALLIANCE = 7,
    GUILD_REQ_DECLINE_MEMBERSHIP = 8,
    GUILD_REQ_INVITE_GUEST = 9,
    GUILD_REQ_INVITE_MEMBER = 10,
    GUILD_REQ_KICK_INVITED = 11,
    GUILD_REQ_REMOVE_GUILD = 12,
    GUILD_REQ_KICK_MEMBER = 13,
    GUILD_REQ_LEAVE_ALLIANCE = 14,
    GUILD_REQ_LEAVE_GUILD = 15,
    GUILD_REQ_PROMOTE_MEMBER = 16,
    GUILD_REQ_CANCEL_GUILD = 17,
    GUILD_REQ_CANCEL_INVITE = 18,
};
constexpr u32 kGuildRequestTypes = 18;
constexpr u32 kGuildRequestNameUnits = 31;

// The guild client's own refusal, and its answer for a gone invitation.
constexpr u32 kGuildResultRefused = 25, kGuildResultNoInvitation = 17;

void GuildTransactionCreate();
void GuildTransactionDestroy();
u32 GuildTransactionExists();
// argument: a name (const char16_t*), an invitation slot or a guild index;
// 0 for types 3, 14 and 15. name: the name the texts show (null: none).
// -> the request id while it waits for its result, else 0.
u32 GuildTransactionSend(u32 type, uintptr_t argument, const char16_t* name);
// {request id, result}: shows the result of a queued request.
void GuildTransactionOnResult(const u32* result);

// The text id of a failed request's error (0: the generic text 617).
u32 GuildTransactionErrorText(u32 type, u32 result);
u32 GuildTransactionTypeName(u32 type);
u32 GuildTransactionSuccessText(u32 type);
