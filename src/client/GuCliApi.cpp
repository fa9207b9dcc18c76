/*
 * Applies the guild channel's messages to one Context and tells the windows about changes through
 * broadcasts. Guilds are owned by a table of slots, and a second map leads from the key to the
 * same objects, so both have to change together. A guild's record must arrive before messages that
 * refer to it by index; otherwise those are logged and dropped. Getters read the context directly,
 * while most commands first check the player's member type and then either send a request or
 * broadcast a refusal under the same request id.
 */
#include "client/GuCliApi.h"

#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Str.h"
#include "client/CliNotify.h"
#include "client/CommCli.h"
#include "client/GuCliContext.h"
#include "client/MsCliApi.h"
#include "net/gc/GcAuthCmd.h"
#include "text/TextApi.h"

#include <algorithm>
#include <cstring>

using namespace IGuCli;

namespace {

// Without a character name the copy is empty, and GuCliGetOwnName then returns null.
void CopyOwnName(Context* c) {
    const char16_t* name = MsCliGetCharacterName();
    StrCopyW(c->ownName, name ? name : u"", kGuCliNameUnits);
}

void Copy(char16_t* out, const std::u16string& s, u32 units) {
    StrCopyW(out, s.c_str(), units);
}

// Must run while g still has its old key. The entry is erased only if it points to g, since
// another slot may have taken over the same key.
void KeyUnlink(Context* c, Guild* g) {
    auto it = c->byKey.find(g->key);
    if (it != c->byKey.end() && it->second == g) c->byKey.erase(it);
}

// byKey holds bare pointers into guilds, so emptying only one of them would leave dangling
// entries.
void TableEmpty(Context* c) {
    c->guilds.clear();
    c->byKey.clear();
}

// The refusal of a command whose member type is too low.
bool TypeAtLeast(u32 type, u32 request) {
    // Types compare as ordered numbers: a type 3 player asking for something that needs 4 gets
    // code 25 back, and the caller must not send.
    if (Ctx()->memberType >= type) return true;
    RequestResult(request, kGuCliCodeTypeTooLow);
    return false;
}

// Clears what belongs to membership but leaves the guild table, invitations and connection value
// to the callers, which differ on them. The index and type are zeroed before AllianceDrop
// broadcasts, so its listeners already see no own guild.
void OwnGuildDropCommon(Context* c) {
    c->ownKey = Key{};
    c->ownIndex = 0;
    c->announcement[0] = 0;
    c->author[0] = 0;
    c->memberType = 0;
    c->hallMap = kGuCliNoMap;
    AllianceDrop(c);
    EventClear(c);
    RosterClear(c);
}

}  // namespace

namespace IGuCli {

// Creates the context on first use and registers its destroy function with the slot, so callers
// need no setup call.
Context* Ctx() {
    auto* c = static_cast<Context*>(PropGet(kPropSlotGuild));
    if (!c) {
        c = static_cast<Context*>(GuCliContextCreate());
        PropSet(kPropSlotGuild, c);
        PropRegisterDestroy(kPropSlotGuild, GuCliContextDestroy);
    }
    return c;
}

Key KeyOf(const u8* bytes) {
    Key k;
    std::memcpy(k.data(), bytes, 16);
    return k;
}

// Gives null for an index past the table and for a slot that was never filled.
Guild* FindGuild(Context* c, u32 index) {
    if (index == 0) index = c->ownIndex;
    return index < c->guilds.size() ? c->guilds[index].get() : nullptr;
}

Guild* FindGuildByKey(Context* c, const Key& key) {
    auto it = c->byKey.find(key);
    return it == c->byKey.end() ? nullptr : it->second;
}

// Takes at most four words, and unused ones are zero. The array lives only until this returns, so
// listeners must copy what they keep.
void NoteWords(u32 code, std::initializer_list<u32> words) {
    u32 w[4] = {};
    std::copy(words.begin(), words.end(), w);
    CliBroadcast(code, uintptr_t(w), 0);
}

// Creates or updates one guild slot from a short (292) or long (293) record. Guild objects are
// allocated separately, so pointers to them survive growth of the table.
void GuildRecord(const GuildRecordFields& f, bool isLong) {
    Context* c = Ctx();
    const u32 id = isLong ? 293 : 292;
    // Limits how far a message can grow the table; 4095 is the highest index accepted.
    if (f.index >= kGuCliMaxGuildIndex) {
        LogPrintA(2, "Guild message %u dropped: guild index %u is past %u", id, f.index, kGuCliMaxGuildIndex);
        return;
    }
    // Index 5 in an empty table makes six slots, with 0 to 4 left null.
    if (f.index >= c->guilds.size()) c->guilds.resize(f.index + 1);
    std::unique_ptr<Guild>& slot = c->guilds[f.index];
    if (!slot) slot = std::make_unique<Guild>();
    Guild* g = slot.get();
    // A new key means the slot now holds another guild, so values the short record doesn't carry
    // go back to their defaults. With the same key they are kept.
    if (!isLong && g->key != f.key) {
        g->sixthValue = 7;
        g->flags = 0;
        g->firstValue = 0;
        g->secondValue = 0;
    }
    // Has to come before the key is overwritten, or the old key would go on leading to this guild.
    KeyUnlink(c, g);
    g->key = f.key;
    g->status = f.status;
    g->index = f.index;
    g->thirdValue = f.thirdValue;
    g->fourthValue = f.fourthValue;
    std::copy(f.tabard, f.tabard + kGuCliTabardWords, g->tabard);
    Copy(g->name, f.name, kGuCliGuildNameUnits);
    Copy(g->tag, f.tag, kGuCliTagUnits);
    if (isLong) {
        // This assignment also drops the alliance flag; AllianceBind below restores it if the
        // guild is listed.
        g->flags = kGuildLong;
        g->sixthValue = f.sixthValue;
        g->fifthValue = f.fifthValue;
        g->secondValue = f.secondValue;
        g->firstValue = f.firstValue;
    } else {
        g->fifthValue = 0;
    }
    // Message bits 1 and 2 become stored flags 0x4 and 0x8, so 3 sets both.
    if (f.flags & 1) g->flags |= kGuildFlag4;
    if (f.flags & 2) g->flags |= kGuildFlag8;
    c->byKey[g->key] = g;
    if (f.flags & 2) c->flaggedIndex = f.index;
    AllianceBind(c, g);
    NoteWords(isLong ? UI_MSG_GUILD_RECORD_LONG : UI_MSG_GUILD_RECORD, {f.index});
}

// Refuses an index without a record, because the broadcast reads the guild's name, tag and tabard.
void OwnGuildSet(u32 index, const u8* key, u32 memberType) {
    Context* c = Ctx();
    const Guild* g = index < c->guilds.size() ? c->guilds[index].get() : nullptr;
    if (!g) {
        LogPrintA(2, "Guild message 284 dropped: no guild record %u", index);
        return;
    }
    c->ownIndex = index;
    c->ownKey = KeyOf(key);
    c->memberType = memberType;
    InviteRemoveKind(c, 2, false);
    CopyOwnName(c);
    // Reads ownIndex, so it has to follow the assignment above.
    AllianceOwnGuildSet(c);
    GuCliGuildUpdated note{g->name, g->tag, {}};
    std::copy(g->tabard, g->tabard + kGuCliTabardWords, note.tabard);
    CliBroadcast(UI_MSG_GUILD_UPDATED, uintptr_t(&note), 0);
}

// Unlike OwnGuildDropped, keeps the invitations and the connection value, and reads the character
// name again.
void OwnGuildCleared() {
    Context* c = Ctx();
    OwnGuildDropCommon(c);
    CopyOwnName(c);
    CliBroadcast(UI_MSG_GUILD_CLEARED, 0, 0);
}

void OwnGuildDropped() {
    Context* c = Ctx();
    OwnGuildDropCommon(c);
    c->connectionValue = 0;
    InviteClear(c);
    CliBroadcast(UI_MSG_GUILD_CLEARED, 0, 0);
}

// Only 294 uses b. A changed status (298) is announced for every guild together with its index;
// the other values are announced only for the own guild.
void GuildValue(u32 id, u32 index, u32 a, u32 b) {
    Context* c = Ctx();
    Guild* g = index < c->guilds.size() ? c->guilds[index].get() : nullptr;
    if (!g) {
        LogPrintA(2, "Guild message %u dropped: no guild record %u", id, index);
        return;
    }
    const bool own = index == c->ownIndex && index != 0;
    switch (id) {
        case 290:
            g->fifthValue = a;
            if (own) NoteWords(UI_MSG_GUILD_FIFTH_CHANGED, {a});
            break;
        case 294:
            g->thirdValue = a;
            g->fourthValue = b;
            if (own) NoteWords(UI_MSG_GUILD_THIRD_CHANGED, {a, b});
            break;
        case 297:
            g->firstValue = a;
            if (own) NoteWords(UI_MSG_GUILD_FIRST_CHANGED, {a});
            break;
        case 298:
            g->status = a;
            NoteWords(UI_MSG_GUILD_STATUS_CHANGED, {index, a});
            break;
        default:  // 308
            g->secondValue = a;
            if (own) NoteWords(UI_MSG_GUILD_SECOND_CHANGED, {a});
            break;
    }
}

void MemberTypeSet(u32 type) {
    Ctx()->memberType = type;
    NoteWords(UI_MSG_GUILD_MEMBER_TYPE, {type});
}

void GuildDataReady() {
    Context* c = Ctx();
    if (!c->guildData) {
        u32 unused = 0;
        GcAuthGetConnection(&unused);
    }
    c->guildData = 1;
    CliBroadcast(UI_MSG_GUILD_DATA_READY, 0, 0);
}

// Anything from 877 up is stored as 877, the value that stands for no map.
void HallMapSet(u32 map) {
    if (map >= kGuCliNoMap) {
        LogPrintA(2, "Guild message 306: hall map %u is past the map table, kept as %u", map, kGuCliNoMap);
        map = kGuCliNoMap;
    }
    Ctx()->hallMap = map;
    NoteWords(UI_MSG_GUILD_HALL_MAP, {map});
}

void HallAdd(const GuildHallEntry& e) {
    Context* c = Ctx();
    // kind indexes the two-element hallKinds, so larger values must stop here.
    if (e.kind > 1) {
        LogPrintA(2, "Guild message 286 dropped: hall kind %u", e.kind);
        return;
    }
    // The first entry after a completed list starts a new one. The old list therefore stays
    // readable until its replacement begins to arrive.
    if (c->hallsComplete) {
        c->halls.clear();
        c->hallKinds[0] = c->hallKinds[1] = 0;
        c->hallsComplete = 0;
    }
    if (c->halls.size() >= kGuCliMaxListEntries) {
        LogPrintA(2, "Guild message 286 dropped: %u guild halls already", kGuCliMaxListEntries);
        return;
    }
    c->halls.push_back(e);
    ++c->hallKinds[e.kind];
}

void HallsComplete(u32 second, u32 value) {
    Context* c = Ctx();
    c->hallSecondValue = second;
    c->hallValue = value;
    c->hallsComplete = 1;
    // GuCliFindGuildHall does a binary search and depends on this order, which HallAdd doesn't
    // maintain.
    std::sort(c->halls.begin(), c->halls.end(),
              [](const GuildHallEntry& a, const GuildHallEntry& b) { return a.mapId < b.mapId; });
    CliBroadcast(UI_MSG_GUILD_HALLS_READY, 0, 0);
}

// An empty text clears the announcement: no chat line is shown, and the broadcast carries an empty
// author even if one was sent.
void AnnouncementSet(const char16_t* text, const char16_t* author) {
    Context* c = Ctx();
    StrCopyW(c->announcement, text, kGuCliAnnouncementUnits);
    StrCopyW(c->author, author, kGuCliNameUnits);
    const bool empty = c->announcement[0] == 0;
    if (!empty) CommCliShowText(kCommKindNotice, TextFormat(532, {TextStr(7, c->author), TextStr(8, c->announcement)}));
    const GuCliBulletin note{c->announcement, empty ? u"" : c->author};
    CliBroadcast(UI_MSG_GUILD_BULLETIN, uintptr_t(&note), 0);
}

// The value only rises until a zero resets it: 5 then 3 leaves 5, but 5, 0, 3 leaves 3.
void ConnectionValueSet(u32 value) {
    Context* c = Ctx();
    if (value == 0) c->connectionValue = 0;
    else if (value > c->connectionValue) c->connectionValue = value;
}

void RequestResult(u32 request, u32 code) {
    NoteWords(UI_MSG_GUILD_REQUEST_RESULT, {request, code});
}

}  // namespace IGuCli

void* GuCliContextCreate() {
    return new Context;
}

// The cast is needed so that the Context destructor runs and frees everything it owns.
void GuCliContextDestroy(void* context) {
    delete static_cast<Context*>(context);
}

u32 GuCliGetOwnGuildIndex() { return Ctx()->ownIndex; }
const u8* GuCliGetOwnGuildKey() { return Ctx()->ownKey.data(); }
u32 GuCliGetOwnMemberType() { return Ctx()->memberType; }

u32 GuCliGetStandingValue() { return 0; }

const char16_t* GuCliGetOwnName() {
    const Context* c = Ctx();
    return c->ownName[0] ? c->ownName : nullptr;
}

u32 GuCliHasGuildData() { return Ctx()->guildData; }
// Returns the index from the latest record that had message flag 2, not a slot count;
// GuCliGetGuildSlotCount gives that.
u32 GuCliGetGuildTableSize() { return Ctx()->flaggedIndex; }
u32 GuCliGetGuildSlotCount() { return u32(Ctx()->guilds.size()); }

const char16_t* GuCliGetGuildName(u32 guild) {
    const Guild* g = FindGuild(Ctx(), guild);
    return g ? g->name : nullptr;
}

const char16_t* GuCliGetGuildTag(u32 guild) {
    const Guild* g = FindGuild(Ctx(), guild);
    return g ? g->tag : nullptr;
}

u32 GuCliGetGuildValue(u32 guild) {
    const Guild* g = FindGuild(Ctx(), guild);
    return g ? g->status : 0;
}

// Null also for a known guild whose status is below 20.
const u32* GuCliGetGuildTabard(u32 guild) {
    const Guild* g = FindGuild(Ctx(), guild);
    return g && g->status >= 20 ? g->tabard : nullptr;
}

const u32* GuCliGetGuildFirstValue(u32 guild) {
    const Guild* g = FindGuild(Ctx(), guild);
    return g ? &g->firstValue : nullptr;
}

u32 GuCliGetGuildSecondValue(u32 guild) {
    const Guild* g = FindGuild(Ctx(), guild);
    return g ? g->secondValue : 0;
}

// Both outputs are always written, with 4 and 0 for an unknown guild.
void GuCliGetGuildThirdFourth(u32 guild, u32* third, u32* fourth) {
    const Guild* g = FindGuild(Ctx(), guild);
    *third = g ? g->thirdValue : 4;
    *fourth = g ? g->fourthValue : 0;
}

u32 GuCliGetGuildFifthValue(u32 guild) {
    const Guild* g = FindGuild(Ctx(), guild);
    return g ? g->fifthValue : 0;
}

u32 GuCliGetGuildSixthValue(u32 guild) {
    const Guild* g = FindGuild(Ctx(), guild);
    return g ? g->sixthValue : 7;
}

u32 GuCliIsGuildInAlliance(u32 guild) {
    const Guild* g = FindGuild(Ctx(), guild);
    return g ? g->flags & kGuildInAlliance : 0;
}

// Shifts the 0x4 bit down, so the result is 0 or 1.
u32 GuCliIsGuildFlag4(u32 guild) {
    const Guild* g = FindGuild(Ctx(), guild);
    return g ? (g->flags & kGuildFlag4) >> 2 : 0;
}

// A stored hall map counts only from status 40; at 39 the result is still 877.
u32 GuCliGetHallMap() {
    Context* c = Ctx();
    const Guild* g = FindGuild(c, 0);
    return g && g->status >= 40 ? c->hallMap : kGuCliNoMap;
}

const char16_t* GuCliGetAnnouncement() { return Ctx()->announcement; }

// With no announcement this returns the empty announcement buffer, so the result is never null and
// no stale author shows.
const char16_t* GuCliGetAnnouncementAuthor() {
    const Context* c = Ctx();
    return c->announcement[0] ? c->author : c->announcement;
}

u32 GuCliGetConnectionValue() { return Ctx()->connectionValue; }

// The pointer leads into the halls vector and is good only until the list next changes.
const GuildHallEntry* GuCliFindGuildHall(u32 mapId) {
    const auto& h = Ctx()->halls;
    auto it = std::lower_bound(h.begin(), h.end(), mapId, [](const GuildHallEntry& e, u32 m) { return e.mapId < m; });
    return it != h.end() && it->mapId == mapId ? &*it : nullptr;
}

u32 GuCliGetHallValue() { return Ctx()->hallValue; }

u32 GuCliGetCounter(u32 kind) {
    return kind < 3 ? Ctx()->inviteKinds[kind] : 0;
}

void GuCliNameRequestA(const char16_t* name, u32 request) {
    if (TypeAtLeast(5, request)) SendName(186, request, name, kGuCliNameUnits);
}

// Needs exactly type 5, whereas GuCliNameRequestA accepts 5 and above.
void GuCliNameRequestB(const char16_t* name, u32 request) {
    if (Ctx()->memberType != 5) {
        RequestResult(request, kGuCliCodeTypeTooLow);
        return;
    }
    SendName(187, request, name, kGuCliNameUnits);
}

// The three rank requests differ in the value sent (1 up, 0 down, 2 side) and in the type needed:
// down takes 5, the others 4.
void GuCliRankRequestUp(const char16_t* name, u32 request) {
    if (TypeAtLeast(4, request)) SendRank(request, name, 1);
}

void GuCliRankRequestDown(const char16_t* name, u32 request) {
    if (TypeAtLeast(5, request)) SendRank(request, name, 0);
}

void GuCliRankRequestSide(const char16_t* name, u32 request) {
    if (TypeAtLeast(4, request)) SendRank(request, name, 2);
}

namespace {

// The slot has meaning only on this client, so the request carries the invitation's key and kind
// instead. An empty slot is answered locally with code 17.
void InviteReply(u32 id, u32 slot, u32 request) {
    const GuildInvitation* inv = GuCliGetInvitation(slot);
    if (!inv) {
        RequestResult(request, kGuCliCodeNoInvitation);
        return;
    }
    SendInvite(id, request, inv->key, inv->kind);
}

}  // namespace

void GuCliInviteReplyA(u32 slot, u32 request) { InviteReply(189, slot, request); }
void GuCliInviteReplyB(u32 slot, u32 request) { InviteReply(191, slot, request); }

void GuCliNameRequestC(const char16_t* name, u32 request) {
    if (TypeAtLeast(4, request)) SendName(192, request, name, kGuCliNameUnits);
}

// Only the low 16 bits are sent, so 65537 goes out as 1.
void GuCliValueRequest(u32 value, u32 request) {
    if (TypeAtLeast(5, request)) SendNumbers(193, {request, value & 0xFFFF});
}

void GuCliNameRequestD(const char16_t* name, u32 request) {
    if (TypeAtLeast(4, request)) SendName(194, request, name, kGuCliNameUnits);
}

void GuCliPlainRequest(u32 request) {
    SendNumbers(195, {request});
}

// When the own guild leads, or no leading guild is listed, this returns without sending and
// without a result broadcast.
void GuCliAllianceLeave(u32 request) {
    const Context* c = Ctx();
    if (c->ownIndex != 0 && GuCliGetAlliance() == c->ownIndex) return;
    SendNumbers(196, {request});
}

void GuCliNameRequestE(const char16_t* name, u32 request) {
    if (TypeAtLeast(4, request)) SendName(197, request, name, kGuCliNameUnits);
}

// Uses the same sender as the name requests, but with the 256-unit announcement limit.
void GuCliSetAnnouncement(const char16_t* text, u32 request) {
    if (TypeAtLeast(4, request)) SendName(198, request, text, kGuCliAnnouncementUnits);
}

void GuCliAllianceNameRequestUp(const char16_t* name, u32 request) {
    if (TypeAtLeast(4, request)) SendAllianceName(request, 2, name);
}

void GuCliAllianceNameRequestDown(const char16_t* name, u32 request) {
    if (TypeAtLeast(4, request)) SendAllianceName(request, 0, name);
}

// Keeps the alliance records by key while the guild table goes. Their indexes are unbound because
// they would otherwise refer to slots that no longer exist.
void GuCliReset() {
    Context* c = Ctx();
    c->ownIndex = 0;
    c->memberType = 0;
    AllianceUnbind(c);
    TableEmpty(c);
}

// Leaves the guild table and alliance as they are; only the own index and member type go.
void GuCliDropOwnGuild() {
    Context* c = Ctx();
    c->ownIndex = 0;
    c->memberType = 0;
}

// The fullest reset: beyond OwnGuildDropped it also empties the name, the guild table and the
// pending roster change. The last broadcast comes after all of this, so its listeners read the
// emptied state.
void GuCliClearOwnGuild() {
    Context* c = Ctx();
    OwnGuildDropCommon(c);
    c->connectionValue = 0;
    InviteClear(c);
    c->ownName[0] = 0;
    c->guildData = 0;
    TableEmpty(c);
    c->pending.reset();
    CliBroadcast(UI_MSG_GUILD_CLEARED, 0, 0);
}
