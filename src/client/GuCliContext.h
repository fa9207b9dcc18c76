#pragma once
// The guild client context (slot 15), shared by the guild modules only.

#include "base/rtl/Types.h"
#include "client/GuCliApi.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace IGuCli {

using Key = std::array<u8, 16>;

constexpr u32 kGuildInAlliance = 0x1;
constexpr u32 kGuildLong = 0x2;
constexpr u32 kGuildFlag4 = 0x4;
constexpr u32 kGuildFlag8 = 0x8;

struct Guild {
    Key key{};
    u32 index = 0;
    u32 firstValue = 0;
    u32 status = 0;
    char16_t name[kGuCliGuildNameUnits] = {};
    u32 secondValue = 0;
    u32 thirdValue = 0;
    u32 fourthValue = 0;
    u32 fifthValue = 0;
    char16_t tag[kGuCliTagUnits] = {};
    u32 flags = 0;
    u32 tabard[kGuCliTabardWords] = {};
    u32 sixthValue = 0;
};

struct RosterChange {
    u32 flags = 0;  // 1 display name, 2 text, 4 values, 8 kind
    char16_t displayName[kGuCliNameUnits] = {};
    char16_t text[kGuCliTextUnits] = {};
    u32 firstValue = 0;
    u32 kind = 0;
    u32 thirdValue = 0;
};

struct Context {
    // Alliance: the listed records in list order, and the own entry.
    std::unique_ptr<GuildAllianceRecord> ownEntry;
    std::vector<std::unique_ptr<GuildAllianceRecord>> alliance;
    char16_t ownName[kGuCliNameUnits] = {};
    u32 guildData = 0;
    u32 ownIndex = 0;
    Key ownKey{};
    u32 hallMap = 0;
    char16_t announcement[kGuCliAnnouncementUnits] = {};
    char16_t author[kGuCliNameUnits] = {};
    u32 memberType = 0;
    u32 connectionValue = 0;
    // Guild halls.
    std::vector<GuildHallEntry> halls;
    u32 hallKinds[2] = {};
    u32 hallValue = 0;
    u32 hallsComplete = 1;
    u32 hallSecondValue = 0;
    // Event log, in arrival order.
    std::vector<std::unique_ptr<GuildEvent>> events;
    // Guild table.
    u32 flaggedIndex = 0;
    std::vector<std::unique_ptr<Guild>> guilds;  // by index
    std::map<Key, Guild*> byKey;
    // Invitations (slot 0 reserved).
    std::vector<std::unique_ptr<GuildInvitation>> invitations = std::vector<std::unique_ptr<GuildInvitation>>(1);
    u32 inviteKinds[3] = {};
    std::vector<u32> inviteFree;
    // Roster (slot 0 reserved).
    std::vector<std::unique_ptr<GuildRosterEntry>> roster = std::vector<std::unique_ptr<GuildRosterEntry>>(1);
    u32 rosterCount = 0;
    u32 rosterKinds[6] = {};
    std::vector<u32> rosterFree;
    std::map<std::u16string, u32> rosterByName;
    std::unique_ptr<RosterChange> pending;
};

Context* Ctx();
Key KeyOf(const u8* bytes);
Guild* FindGuild(Context* c, u32 index);  // 0: the own guild
Guild* FindGuildByKey(Context* c, const Key& key);
void NoteWords(u32 code, std::initializer_list<u32> words);

// Alliance.
void AllianceOwnGuildSet(Context* c);
void AllianceDrop(Context* c);
void AllianceUnbind(Context* c);
void AllianceBind(Context* c, Guild* g);
void AllianceAdd(u32 index, const u8* key, u32 rank, u32 value);
void AllianceRemove(const u8* key);
// Invitations.
void InviteAdd(const GuildInvitation& inv);
void InviteRemove(const u8* key, u32 kind);
void InviteRemoveKind(Context* c, u32 kind, bool notify);
void InviteClear(Context* c);
// Roster.
void RosterSet(const GuildRosterEntry& e);
void RosterRemove(const char16_t* name);
void RosterChangeDisplayName(const char16_t* name);
void RosterChangeText(const char16_t* text);
void RosterChangeValues(u32 first, u32 third);
void RosterChangeKind(u32 kind);
void RosterChangeApply(const char16_t* name);
void RosterClear(Context* c);
// Event log.
void EventAdd(u32 value, const char16_t* text);
void EventClear(Context* c);

// The guild channel's operations on the guild table and the own guild.
// Record: the message's fields; long: message 293.
struct GuildRecordFields {
    u32 index;
    Key key;
    std::u16string name, tag;
    u32 status, sixthValue;
    u32 tabard[kGuCliTabardWords];
    u32 thirdValue, fourthValue, fifthValue, secondValue, firstValue, flags;
};
void GuildRecord(const GuildRecordFields& f, bool isLong);
void OwnGuildSet(u32 index, const u8* key, u32 memberType);
void OwnGuildCleared();
void OwnGuildDropped();
// Message 290, 294, 297, 298, 308 by id.
void GuildValue(u32 id, u32 index, u32 a, u32 b);
void MemberTypeSet(u32 type);
void GuildDataReady();
void HallMapSet(u32 map);
void HallAdd(const GuildHallEntry& e);
void HallsComplete(u32 second, u32 value);
void AnnouncementSet(const char16_t* text, const char16_t* author);
void ConnectionValueSet(u32 value);
void RequestResult(u32 request, u32 code);

// Sends one guild request: the request id, then the fields (numbers, or a
// key or text where the format has one).
void SendName(u32 id, u32 request, const char16_t* name, u32 units);
void SendRank(u32 request, const char16_t* name, u32 value);
void SendInvite(u32 id, u32 request, const u8* key, u32 kind);
void SendNumbers(u32 id, std::initializer_list<u32> fields);
void SendAllianceName(u32 request, u32 value, const char16_t* name);

}  // namespace IGuCli

void* GuCliContextCreate();
void GuCliContextDestroy(void* context);
