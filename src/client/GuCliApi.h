#pragma once
// The guild client: every guild the client has heard of (by a small index and
// by its 16-byte key), the own guild and the player's member type in it, the
// announcement, the guild halls, and the alliance, invitations, roster and
// event log. The server changes it through the guild channel; the guild
// windows send requests tagged with a request id that comes back in
// UI_MSG_GUILD_REQUEST_RESULT. Game thread only. Guild index 0 means the own
// guild.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

constexpr u32 kGuCliNameUnits = 20;
constexpr u32 kGuCliGuildNameUnits = 32;
constexpr u32 kGuCliTagUnits = 5;
constexpr u32 kGuCliTextUnits = 64;
constexpr u32 kGuCliAnnouncementUnits = 256;
constexpr u32 kGuCliTabardWords = 7;
constexpr u32 kGuCliNoMap = 877;
// Indexes that grow the guild table, and the lists that only grow, stop here.
constexpr u32 kGuCliMaxGuildIndex = 4096;
constexpr u32 kGuCliMaxListEntries = 1024;
// Local refusals.
constexpr u32 kGuCliCodeTypeTooLow = 25;
constexpr u32 kGuCliCodeNoInvitation = 17;

struct GuildHallEntry {
    u32 firstValue;
    u32 kind;  // 0 or 1
    u32 secondValue;
    char16_t name[kGuCliGuildNameUnits];
    char16_t tag[kGuCliTagUnits];
    u32 tabard[kGuCliTabardWords];
    u32 mapId;
};

struct GuildAllianceRecord {
    u32 guildIndex;  // 0 while unbound
    u32 value;
    u32 rank;  // 3: the leading guild
    u8 key[16];
};

struct GuildInvitation {
    char16_t guildName[kGuCliGuildNameUnits];
    char16_t guildTag[kGuCliTagUnits];
    char16_t inviterName[kGuCliGuildNameUnits];
    u32 secondValue;
    u32 timeReceived;
    u32 firstValue;
    u32 slot;
    u32 kind;  // 0-2
    u8 key[16];
};

// Begins with its name: a pointer to the name is a pointer to the entry.
struct GuildRosterEntry {
    char16_t name[kGuCliNameUnits];
    char16_t displayName[kGuCliNameUnits];
    char16_t thirdName[kGuCliNameUnits];
    char16_t text[kGuCliTextUnits];
    u32 firstValue;
    u32 updateTime;
    u32 secondValue;
    u32 kind;  // 0-5
    u32 thirdValue;
    u32 slot;
};

struct GuildEvent {
    u32 value;
    char16_t text[kGuCliTextUnits];
    u32 position;
};

struct GuCliGuildUpdated {
    const char16_t* name;
    const char16_t* tag;
    u32 tabard[kGuCliTabardWords];
};
struct GuCliBulletin {
    const char16_t* text;
    const char16_t* author;
};
struct GuCliMemberChanged {
    const GuildRosterEntry* entry;
    u32 previousUpdateTime;
    u32 previousThirdValue;
};

// Getters.
u32 GuCliGetOwnGuildIndex();
const u8* GuCliGetOwnGuildKey();
u32 GuCliGetOwnMemberType();
// The value the world map compares with a place's standing threshold. No
// server record carries it yet: 0.
u32 GuCliGetStandingValue();
const char16_t* GuCliGetOwnName();  // null when empty
u32 GuCliHasGuildData();
u32 GuCliGetGuildTableSize();
const char16_t* GuCliGetGuildName(u32 guild);
// Guild indexes run below this (the slots of the guild table).
u32 GuCliGetGuildSlotCount();
const char16_t* GuCliGetGuildTag(u32 guild);
u32 GuCliGetGuildValue(u32 guild);
const u32* GuCliGetGuildTabard(u32 guild);
const u32* GuCliGetGuildFirstValue(u32 guild);
u32 GuCliGetGuildSecondValue(u32 guild);
void GuCliGetGuildThirdFourth(u32 guild, u32* third, u32* fourth);
u32 GuCliGetGuildFifthValue(u32 guild);
u32 GuCliGetGuildSixthValue(u32 guild);
u32 GuCliIsGuildInAlliance(u32 guild);
u32 GuCliIsGuildFlag4(u32 guild);
u32 GuCliGetHallMap();
const char16_t* GuCliGetAnnouncement();
const char16_t* GuCliGetAnnouncementAuthor();
u32 GuCliGetConnectionValue();
const GuildHallEntry* GuCliFindGuildHall(u32 mapId);
u32 GuCliGetHallValue();
u32 GuCliGetCounter(u32 kind);

u32 GuCliGetAlliance();
u32 GuCliIsAllianceLeader();
const GuildAllianceRecord* GuCliNextAllianceMember(const GuildAllianceRecord* previous);
u32 GuCliGetAllianceRank(u32 guild);
const u8* GuCliGetAllianceMemberKey(u32 guild);
void GuCliGetAllianceRange(u32* first, u32* second);
const GuildInvitation* GuCliGetInvitation(u32 slot);
const u8* GuCliGetInvitationKey(u32 slot);
const GuildInvitation* GuCliNextInvitation(u32* cursor);
const GuildRosterEntry* GuCliGetRosterEntry(u32 slot);
const GuildRosterEntry* GuCliNextRosterEntry(u32* cursor);
u32 GuCliGetRosterActiveCount();
const GuildEvent* GuCliGetEvent(u32 index);

// Commands: the request id goes first; a local refusal broadcasts
// UI_MSG_GUILD_REQUEST_RESULT with its code and sends nothing.
void GuCliNameRequestA(const char16_t* name, u32 request);
void GuCliNameRequestB(const char16_t* name, u32 request);
void GuCliRankRequestUp(const char16_t* name, u32 request);
void GuCliRankRequestDown(const char16_t* name, u32 request);
void GuCliRankRequestSide(const char16_t* name, u32 request);
void GuCliInviteReplyA(u32 slot, u32 request);
void GuCliInviteReplyB(u32 slot, u32 request);
void GuCliNameRequestC(const char16_t* name, u32 request);
void GuCliValueRequest(u32 value, u32 request);
void GuCliNameRequestD(const char16_t* name, u32 request);
void GuCliPlainRequest(u32 request);
void GuCliAllianceLeave(u32 request);
void GuCliNameRequestE(const char16_t* name, u32 request);
void GuCliSetAnnouncement(const char16_t* text, u32 request);
void GuCliAllianceNameRequestUp(const char16_t* name, u32 request);
void GuCliAllianceNameRequestDown(const char16_t* name, u32 request);

// From the mission client: the map is left; a game connection is made; the
// whole guild state goes (the game screen, a reconnect).
void GuCliReset();
void GuCliDropOwnGuild();
void GuCliClearOwnGuild();
