/*
 * Sends guild requests to the client and turns their results into chat lines or error boxes. A
 * send numbers the request, queues it with the name to show, and makes the client call for its
 * type. The result comes back with that number, and the queued entry supplies the type and name
 * for the text. The single queue must be created before a send; once it is destroyed, results are
 * ignored.
 */
#include "ui/game/guild/GuildTransaction.h"

#include <string>
#include <vector>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/CommCli.h"
#include "client/GuCliApi.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"
#include "ui/UiError.h"
#include "ui/game/controls/GmItemHelpers.h"

namespace IGuildTransaction {

struct GuildRequest {
    u32 type;
    u32 id;
    std::u16string name;
};

struct Queue {
    // Ids start at 1 because a send returns 0 for a request that is not waiting.
    u32 next = 1;
    std::vector<GuildRequest> requests;
};

Queue* s_queue = nullptr;

struct TypeTexts {
    u32 name, success;
};
// Indexed by request type, so the order must follow the GUILD_REQ_ values, with a blank entry for
// the unused type 0. Type 5, for example, is named by text 592 and succeeds with 1845.
constexpr TypeTexts kTypes[kGuildRequestTypes + 1] = {
    {0, 0},         {595, 1836},   {596, 1837},   {605, 27934}, {593, 1846},   {592, 1845},   {599, 27935},
    {594, 27932},   {607, 27933},  {598, 1840},   {600, 1841},  {602, 1847},   {603, 1848},   {604, 1849},
    {610, 27936},   {624, 27937},  {606, 1851},   {27532, 27938}, {27533, 27939},
};

struct ErrorRow {
    u32 typeA, typeB, result, text;
};
constexpr u32 kAnyResult = 0xFFFFFFFF;
// A row serves one type or a pair that shares its text, and the first match wins, so a kAnyResult
// row must stand after the specific rows of its type. For type 3, result 19 gives 643, while
// result 25 falls through to 641.
constexpr ErrorRow kErrors[] = {
    {1, 1, 25, 619},     {1, 1, 26, 620},     {1, 1, 29, 621},     {2, 2, 25, 622},     {2, 2, 26, 623},
    {3, 3, 10, 1852},    {3, 3, 19, 643},     {3, 3, kAnyResult, 641},
    {4, 7, 3, 34372},    {4, 7, 17, 642},     {5, 8, 17, 1835},
    {6, 6, 3, 1842},     {6, 6, 4, 32230},    {6, 6, 5, 1843},     {6, 6, 6, 32926},    {6, 6, 7, 28236},
    {6, 6, 13, 28234},   {6, 6, 15, 28235},   {6, 6, 22, 31698},   {6, 6, 23, 28237},   {6, 6, 25, 632},
    {9, 10, 12, 629},    {9, 10, 14, 625},    {9, 10, 15, 626},    {9, 10, 16, 628},    {9, 10, 18, 627},
    {9, 10, 21, 630},    {9, 10, 23, 631},    {9, 10, 25, 632},    {9, 10, 26, 633},
    {11, 13, 19, 643},   {11, 13, 25, 634},   {11, 13, 26, 635},   {12, 12, 13, 28239}, {12, 12, 25, 28238},
    {14, 14, 20, 28240}, {15, 15, 19, 643},   {15, 15, 20, 28241}, {16, 16, 25, 637},   {16, 16, 26, 638},
    {16, 16, 29, 639},   {17, 17, 17, 1838},  {17, 17, 25, 1839},  {18, 18, 17, 27928}, {18, 18, 25, 27929},
};
constexpr u32 kUnlistedText = 617, kUnlistedEleven = 71292, kJoinedSound = 134892;

const char16_t* NameArg(uintptr_t a) { return reinterpret_cast<const char16_t*>(a); }

// The type decides how the argument is read: as a name pointer, as a number cut to 32 bits, or not
// at all.
void Call(u32 type, uintptr_t a, u32 id) {
    switch (type) {
        case GUILD_REQ_DEMOTE_OFFICER: GuCliNameRequestA(NameArg(a), id); return;
        case GUILD_REQ_PASS_LEAD: GuCliNameRequestB(NameArg(a), id); return;
        case GUILD_REQ_DISBAND:
        case GUILD_REQ_LEAVE_GUILD: GuCliPlainRequest(id); return;
        case GUILD_REQ_ACCEPT_ALLIANCE:
        case GUILD_REQ_ACCEPT_MEMBERSHIP: GuCliInviteReplyA(u32(a), id); return;
        case GUILD_REQ_INVITE_GUILD: GuCliRankRequestDown(NameArg(a), id); return;
        case GUILD_REQ_DECLINE_ALLIANCE:
        case GUILD_REQ_DECLINE_MEMBERSHIP: GuCliInviteReplyB(u32(a), id); return;
        case GUILD_REQ_INVITE_GUEST: GuCliRankRequestUp(NameArg(a), id); return;
        case GUILD_REQ_INVITE_MEMBER: GuCliRankRequestSide(NameArg(a), id); return;
        case GUILD_REQ_KICK_INVITED: GuCliNameRequestC(NameArg(a), id); return;
        case GUILD_REQ_REMOVE_GUILD: GuCliValueRequest(u32(a), id); return;
        case GUILD_REQ_KICK_MEMBER: GuCliNameRequestD(NameArg(a), id); return;
        case GUILD_REQ_LEAVE_ALLIANCE: GuCliAllianceLeave(id); return;
        case GUILD_REQ_PROMOTE_MEMBER: GuCliNameRequestE(NameArg(a), id); return;
        case GUILD_REQ_CANCEL_GUILD: GuCliAllianceNameRequestDown(NameArg(a), id); return;
        case GUILD_REQ_CANCEL_INVITE: GuCliAllianceNameRequestUp(NameArg(a), id); return;
        default: return;
    }
}

// The types listed take a number or nothing, so 0 is accepted for them; for a name it would be a
// null pointer.
bool TakesName(u32 type) {
    switch (type) {
        case GUILD_REQ_DISBAND:
        case GUILD_REQ_LEAVE_GUILD:
        case GUILD_REQ_LEAVE_ALLIANCE:
        case GUILD_REQ_ACCEPT_ALLIANCE:
        case GUILD_REQ_ACCEPT_MEMBERSHIP:
        case GUILD_REQ_DECLINE_ALLIANCE:
        case GUILD_REQ_DECLINE_MEMBERSHIP:
        case GUILD_REQ_REMOVE_GUILD: return false;
        default: return true;
    }
}

const u16* WithName(u32 id, const std::u16string& name) {
    return name.empty() ? TextGet(id) : TextFormat(id, {TextStr(7, name.c_str())});
}

}  // namespace IGuildTransaction

using namespace IGuildTransaction;

u32 GuildTransactionTypeName(u32 type) { return type && type <= kGuildRequestTypes ? kTypes[type].name : 0; }

u32 GuildTransactionSuccessText(u32 type) { return type && type <= kGuildRequestTypes ? kTypes[type].success : 0; }

u32 GuildTransactionErrorText(u32 type, u32 result) {
    for (const ErrorRow& r : kErrors)
        if ((type == r.typeA || type == r.typeB) && (r.result == result || r.result == kAnyResult))
            return r.text;
    // Reached only when no row matched: type 5 with result 11 gives 71292, but type 3 with result
    // 11 has already matched its kAnyResult row and gives 641.
    return result == 11 ? kUnlistedEleven : 0;
}

void GuildTransactionCreate() {
    KV_ASSERTM(!s_queue, "GuildTransaction: a second request queue");
    s_queue = new Queue;
}

void GuildTransactionDestroy() {
    delete s_queue;
    s_queue = nullptr;
}

u32 GuildTransactionExists() { return s_queue != nullptr; }

u32 GuildTransactionSend(u32 type, uintptr_t argument, const char16_t* name) {
    KV_ASSERTM(type >= 1 && type <= kGuildRequestTypes, "GuildTransaction: a request type outside 1 to 18");
    KV_ASSERTM(s_queue, "GuildTransaction: no request queue");
    KV_ASSERTM(argument == 0 || (type != GUILD_REQ_DISBAND && type != GUILD_REQ_LEAVE_ALLIANCE && type != GUILD_REQ_LEAVE_GUILD),
               "GuildTransaction: an argument for a request that takes none");
    KV_ASSERTM(argument != 0 || !TakesName(type), "GuildTransaction: a request without its name");
    const u32 id = s_queue->next++;
    std::u16string copy = name ? std::u16string(name) : std::u16string();
    // Only the name kept for the texts is cut, so a 40 unit name shows its first 31; the argument
    // goes to the client whole.
    if (copy.size() > kGuildRequestNameUnits) copy.resize(kGuildRequestNameUnits);
    // Queued before the call, so that a result delivered during the call finds its request.
    s_queue->requests.push_back({type, id, copy});
    Call(type, argument, id);
    // By now the result may have erased the entry, or the queue may be gone, so both are checked
    // again before the id is returned as waiting.
    if (!s_queue) return 0;
    for (const GuildRequest& r : s_queue->requests)
        if (r.id == id) return id;
    return 0;
}

void GuildTransactionOnResult(const u32* result) {
    if (!s_queue || !result) return;
    auto& requests = s_queue->requests;
    auto it = requests.begin();
    while (it != requests.end() && it->id != result[0]) ++it;
    if (it == requests.end()) return;
    // Copied because the erase below destroys the entry, while the texts still need its type and
    // name.
    const GuildRequest r = *it;
    requests.erase(it);
    if (result[1] == 0) {
        CommCliShowText(10, WithName(kTypes[r.type].success, r.name));
        if (r.type == GUILD_REQ_ACCEPT_MEMBERSHIP) GmItemPlaySound(kJoinedSound);
        return;
    }
    const u32 text = GuildTransactionErrorText(r.type, result[1]);
    // Without a listed text, the generic one takes the type's name, the stored name and the raw
    // result. Type 1 with result 30, for instance, shows text 617 filled with text 595, the name
    // and 30.
    const u16* coded = text ? WithName(text, r.name)
                            : TextFormat(kUnlistedText, {TextCoded(10, TextGet(kTypes[r.type].name)),
                                                         TextStr(8, r.name.c_str()), TextNum(1, result[1])});
    UiErrorFrameCreate(0, 0, coded, 0, 0);
}
