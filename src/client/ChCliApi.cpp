/*
 * Holds the client's picture of players, characters and agents in one context and moves the own
 * agent. Setters write into tables indexed by id, and some broadcast the change afterwards. Most
 * getters point straight into those tables, so what they return lasts only until the entry changes
 * or its table grows. The movement functions take the acting agent's record, move it locally and
 * then, where needed, send the matching message. ChCliReset empties the tables but keeps the
 * context itself.
 */
#include "client/ChCliApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "base/rtl/Time.h"
#include "client/ChCliBase.h"
#include "client/ChCliContext.h"
#include "client/ChCliEvent.h"
#include "client/ChCliQuest.h"
#include "client/ChCliHero.h"
#include "client/ChCliStoreState.h"
#include "client/ChCliSkill.h"
#include "client/ChCliSkillState.h"
#include "client/CharData.h"
#include "client/CharMsg.h"
#include "client/ChCliViews.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/MsCliGame.h"
#include "client/MsnTeam.h"
#include "client/PyCli.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgMsg.h"
#include "engine/map/MapEnv.h"
#include "text/TextApi.h"
#include "text/TextEncode.h"

#include <algorithm>
#include <cmath>

using namespace IChCli;

using namespace IChCliViews;

namespace IChCli {

// Creates the context on first use. The slot is filled only after ChCliContextCreate returns, so
// nothing called from there may use Ctx(), or it would create another one.
Context* Ctx() {
    auto* c = static_cast<Context*>(PropGet(kPropSlotCharacter));
    if (!c) {
        c = static_cast<Context*>(ChCliContextCreate());
        PropSet(kPropSlotCharacter, c);
        // Made before the channels registered: the table must still free it.
        PropRegisterDestroy(kPropSlotCharacter, ChCliContextDestroy);
    }
    return c;
}

// Infinity is not near any real position, so the first comparison in ChCliSendPosition fails and
// the position gets sent.
MapPos NoPosition() {
    return {INFINITY, INFINITY, 0, 0};
}

// The pointer is into a vector, so it must not be kept across a call that may grow the table.
Player* FindPlayer(u32 playerId) {
    Context* c = Ctx();
    return playerId < c->players.size() ? &c->players[playerId] : nullptr;
}

Player& GrowPlayer(u32 playerId) {
    // Limits how far an id can stretch the table. Growing also fills the gap: id 5 in an empty
    // table makes 6 entries, so an entry that exists has not necessarily been set.
    KV_ASSERTM(playerId <= kChCliMaxPlayerId, "ChCliApi: player id");
    Context* c = Ctx();
    if (playerId >= c->players.size()) c->players.resize(playerId + 1);
    return c->players[playerId];
}

Npc* FindNpc(u32 index) {
    Context* c = Ctx();
    return index < c->npcs.size() ? &c->npcs[index] : nullptr;
}

// Grows like GrowPlayer; the reference is good only until the next growth.
AgentEntry& GrowAgent(u32 agentId) {
    KV_ASSERTM(agentId <= kAgMaxAgentId, "ChCliApi: agent id");
    Context* c = Ctx();
    if (agentId >= c->agents.size()) c->agents.resize(agentId + 1);
    return c->agents[agentId];
}

}  // namespace IChCli

namespace {

// The record's name points at nameCopy, so the text is freed once, through nameCopy. Clearing own
// makes a second call do nothing.
void FreeOwn(Context* c) {
    if (!c->own) return;
    delete[] c->own->nameCopy;
    delete c->own;
    c->own = nullptr;
}

// A null name gives an empty string. The caller owns the result and frees it with delete[].
char16_t* Copy(const char16_t* name) {
    u32 n = 0;
    while (name && name[n]) ++n;
    auto* out = new char16_t[n + 1];
    for (u32 i = 0; i < n; ++i) out[i] = name[i];
    out[n] = 0;
    return out;
}

// Keeps the name twice: plain, and as coded text with the name as its argument, which is what
// ChCliGetPlayerName gives out.
void SetNames(Player& p, const char16_t* name) {
    p.plainName = name ? name : u"";
    p.hasName = true;
    TextBuffer coded;
    TextEncodeId(&coded, kChCliPlayerNameText, {TextStr(kTextTagStrFirst, p.plainName.c_str())});
    p.displayName.assign(coded.Ptr(), coded.Ptr() + coded.Count());
}

// The minions are kept sorted by agent id. The result may be the end or another agent's entry, so
// callers compare the id; it is also where a new one is inserted.
auto MinionAt(Context* c, u32 agentId) {
    return std::lower_bound(c->minions.begin(), c->minions.end(), agentId,
                            [](const Minion& m, u32 id) { return m.agent < id; });
}

bool IsMinion(Context* c, u32 agentId) {
    auto it = MinionAt(c, agentId);
    return it != c->minions.end() && it->agent == agentId;
}

const u16* Coded(const std::u16string& s) {
    return reinterpret_cast<const u16*>(s.c_str());
}

}  // namespace

void* ChCliContextCreate() {
    auto* c = new Context;
    // No position is known yet; zeros would look like a real place.
    c->lastReported = NoPosition();
    c->lastSent = NoPosition();
    AgApiRegisterKind(1, BaseCreateAgent);
    return c;
}

void ChCliContextDestroy(void* context) {
    auto* c = static_cast<Context*>(context);
    if (!c) return;
    // The records of agents still in the store: the store frees its agents
    // without telling their listeners.
    while (CChCliBase* r = c->records) {
        // The head moves on before the delete, because next cannot be read from a freed record.
        c->records = r->next;
        delete r;
    }
    FreeOwn(c);
    for (HHandle sound : c->sounds) HandleClose(sound);
    ChCliSkillStoresFree(c->skills);
    ChCliStoresFree(c->stores);
    delete c;
}

// Empties the context in place, so pointers to the context itself stay good while pointers into
// its tables do not. The agents' records are not walked here; ChCliContextDestroy does that.
void ChCliReset() {
    Context* c = Ctx();
    ChCliEventReset();
    ChCliQuestReset();
    FreeOwn(c);
    c->minions.clear();
    c->lastReported = NoPosition();
    c->flags = 0;
    c->agentSet.clear();
    CharMsgReset();
    c->ownPlayerId = 0;
    ChCliSkillReset();
    ChCliStoresReset();
    c->ownName.clear();
    c->hasOwnName = false;
    c->lastSent = NoPosition();
    c->agents.clear();
    c->npcs.clear();
    c->players.clear();
}

// A second call replaces the record, so a pointer obtained earlier from ChCliGetOwnCharacterInfo
// is no longer good.
void ChCliOwnCharacterCreate(const char16_t* name, const u32 values[6]) {
    Context* c = Ctx();
    if (c->own) {
        LogPrintA(2, "ChCliApi: own character created again; the record is replaced");
        FreeOwn(c);
    }
    c->own = new ChCliOwnCharacter{};
    c->own->nameCopy = Copy(name);
    c->own->name = c->own->nameCopy;
    for (u32 i = 0; i < 6; ++i) c->own->values[i] = values[i];
    CliBroadcast(UI_MSG_OWN_CHARACTER_CREATED, uintptr_t(c->own), 0);
}

void ChCliOwnCharacterRename(const char16_t* name) {
    Context* c = Ctx();
    if (!c->own) {
        LogPrintA(2, "ChCliApi: own character renamed before it exists; ignored");
        return;
    }
    // The old text is freed before the new one is copied, so name must not point at the record's
    // current name.
    delete[] c->own->nameCopy;
    c->own->nameCopy = Copy(name);
    c->own->name = c->own->nameCopy;
    CliBroadcast(UI_MSG_OWN_CHARACTER_RENAMED, uintptr_t(c->own), 0);
}

void ChCliOwnCharacterSetValues(const u32 values[6]) {
    Context* c = Ctx();
    if (!c->own) {
        LogPrintA(2, "ChCliApi: own character values before it exists; ignored");
        return;
    }
    for (u32 i = 0; i < 6; ++i) c->own->values[i] = values[i];
    CliBroadcast(UI_MSG_OWN_CHARACTER_VALUES, uintptr_t(c->own), 0);
}

const ChCliOwnCharacter* ChCliGetOwnCharacterInfo() {
    return Ctx()->own;
}

void ChCliPlayerSetName(u32 playerId, const char16_t* name) {
    Player& p = GrowPlayer(playerId);
    // Forgets the agent and the data, so a player who is only named has no agent and lacks
    // kChCliPlayerFlagFilled.
    p.agentId = 0;
    p.data = {};
    SetNames(p, name);
}

void ChCliPlayerSet(u32 playerId, u32 agentId, const ChCliPlayerData* data, const char16_t* name) {
    Player& p = GrowPlayer(playerId);
    p.agentId = agentId;
    p.data = *data;
    // Marks the entry as really set, as opposed to one made only by growing the table or by a
    // name.
    p.data.words[4] |= kChCliPlayerFlagFilled;
    SetNames(p, name);
    if (agentId) AvSetPlayerProfession(agentId, p.data.words[5], p.data.words[6]);
    // The own character named after the agent channel refused its place.
    if (agentId && playerId == MsCliGetPlayerId() && AgMsgIsPlaceRefused(agentId)) MsCliOnPlaceRefused(agentId);
}

void ChCliPlayerRemove(u32 playerId) {
    Player* p = FindPlayer(playerId);
    if (!p) return;
    if (p->agentId) ChCliAgentRemove(p->agentId);
    // Looked up again because removing the agent broadcasts, and a listener that grows the table
    // would move its entries.
    p = FindPlayer(playerId);
    // Agent and data fall back to their defaults, but the names are carried over, so the name
    // getters still answer for a player who has left.
    Player fresh;
    fresh.displayName = std::move(p->displayName);
    fresh.plainName = std::move(p->plainName);
    fresh.hasName = p->hasName;
    *p = std::move(fresh);
}

u32 ChCliGetPlayerAgentId(u32 playerId) {
    // Ids have 28 bits here; in a character id the top four bits tell players from other
    // characters, as ChCliGetAgentName shows.
    KV_ASSERTM(playerId <= 0x0FFFFFFF, "ChCliApi: player id");
    const Player* p = FindPlayer(playerId);
    return p ? p->agentId : 0;
}

// An entry that only fills a gap is returned too, with default data; null means the id lies beyond
// the table.
const ChCliPlayerData* ChCliGetPlayerRecord(u32 playerId) {
    KV_ASSERTM(playerId <= 0x0FFFFFFF, "ChCliApi: player id");
    const Player* p = FindPlayer(playerId);
    return p ? &p->data : nullptr;
}

const u16* ChCliGetPlayerName(u32 playerId) {
    KV_ASSERTM(playerId <= 0x0FFFFFFF, "ChCliApi: player id");
    Context* c = Ctx();
    // For the own player, a name set by ChCliSetText177 goes before the one in the table.
    if (playerId == MsCliGetPlayerId() && c->hasOwnName) return Coded(c->ownName);
    const Player* p = FindPlayer(playerId);
    return p && !p->displayName.empty() ? p->displayName.data() : nullptr;
}

const char16_t* ChCliGetPlayerPlainName(u32 playerId) {
    KV_ASSERTM(playerId <= 0x0FFFFFFF, "ChCliApi: player id");
    const Player* p = FindPlayer(playerId);
    // An entry that was never named gives null, one named with an empty text gives an empty
    // string.
    return p && p->hasName ? p->plainName.c_str() : nullptr;
}

const char16_t* ChCliGetPlayerIgnoreName(u32 playerId) {
    return ChCliGetPlayerPlainName(playerId);
}

u32 ChCliIsOwnPlayerFlag11() {
    const Player* p = FindPlayer(MsCliGetPlayerId());
    return p && (p->data.words[4] & kChCliPlayerFlag11) ? 1 : 0;
}

// Gives 0 both when the own player has no entry and when the entry has no agent.
u32 ChCliGetOwnAgentId() {
    const Player* p = FindPlayer(MsCliGetPlayerId());
    return p ? p->agentId : 0;
}

void ChCliNpcSet(u32 index, const u32 data[8], const char16_t* name) {
    KV_ASSERTM(index <= kChCliMaxNpcIndex, "ChCliApi: character index");
    Context* c = Ctx();
    // This and ChCliNpcSetList may come in either order: whichever is first makes the entry, and
    // neither touches the other's fields.
    if (index >= c->npcs.size()) c->npcs.resize(index + 1);
    Npc& n = c->npcs[index];
    for (u32 i = 0; i < 8; ++i) n.data[i] = data[i];
    n.name = name ? name : u"";
    n.hasName = true;
}

void ChCliNpcSetList(u32 index, u32 count, const u32* values) {
    KV_ASSERTM(index <= kChCliMaxNpcIndex, "ChCliApi: character index");
    Context* c = Ctx();
    if (index >= c->npcs.size()) c->npcs.resize(index + 1);
    c->npcs[index].values.assign(values, values + count);
}

const u32* ChCliGetNpcData(u32 index) {
    const Npc* n = FindNpc(index);
    return n ? n->data : nullptr;
}

const char16_t* ChCliGetNpcName(u32 index) {
    const Npc* n = FindNpc(index);
    return n && n->hasName ? n->name.c_str() : nullptr;
}

void ChCliAgentSetValue(u32 agentId, u32 value) {
    GrowAgent(agentId).value = value;
}

void ChCliAgentSetName(u32 agentId, const char16_t* name) {
    AgentEntry& e = GrowAgent(agentId);
    const std::u16string now = name ? name : u"";
    // The first name counts as a change even when it is empty. Only minions are announced, and the
    // payload points at the stored name.
    const bool changed = !e.hasName || e.name != now;
    e.name = now;
    e.hasName = true;
    if (changed && IsMinion(Ctx(), agentId)) {
        const MsCliAgentName payload{agentId, e.name.c_str()};
        CliBroadcast(UI_MSG_AGENT_NAME_CHANGED, uintptr_t(&payload), 0);
    }
}

// Takes the agent out of the minions and their teams, then clears its entry and drops it from the
// set. Agents that are none of these pass through harmlessly, so ChCliPlayerRemove can call it for
// any player.
void ChCliAgentRemove(u32 agentId) {
    Context* c = Ctx();
    auto it = MinionAt(c, agentId);
    if (it != c->minions.end() && it->agent == agentId) {
        if (MsCliGetInstanceType() == kMsCliInstanceTeams)
            for (u32 skip = 0;; ++skip) {
                // An owner may be found in several teams: skip runs 0, 1, 2 and so on until no
                // further match is left. This needs it->owner, so the minion is erased only
                // afterwards.
                const s32 team = MsCliFindTeam(it->owner, skip);
                if (team < 0) break;
                PyCliRemoveMinion(u32(team), agentId);
            }
        c->minions.erase(it);
    }
    AvAgentLeft(agentId);
    // The entry is cleared rather than erased, since the index is the agent id and erasing would
    // shift the later ones.
    if (agentId < c->agents.size()) c->agents[agentId] = AgentEntry{};
    // erase gives the number removed, so leaving the set is announced only for an agent that was
    // in it.
    if (c->agentSet.erase(agentId)) {
        const u32 payload[1] = {agentId};
        CliBroadcast(UI_MSG_AGENT_LEFT_SET, uintptr_t(payload), 0);
    }
}

u32 ChCliNextAvailableHenchman(u32* cursor) {
    const auto& set = Ctx()->agentSet;
    // Gives the next id above the cursor and 0 after the last: for a set of 3 and 7, a cursor
    // starting at 0 gives 3, 7, 0 and then starts over. As the cursor holds an id and not an
    // iterator, the set may change between calls.
    const auto it = set.upper_bound(*cursor);
    *cursor = it == set.end() ? 0 : *it;
    return *cursor;
}

void ChCliMinionAdd(u32 agentId, u32 ownerAgentId, u32 value) {
    Context* c = Ctx();
    auto it = MinionAt(c, agentId);
    // Adding a minion again changes nothing, not even its owner or value, and does not add it to
    // the teams twice.
    if (it != c->minions.end() && it->agent == agentId) return;
    c->minions.insert(it, Minion{agentId, ownerAgentId, value});
    if (MsCliGetInstanceType() == kMsCliInstanceTeams)
        for (u32 skip = 0;; ++skip) {
            const s32 team = MsCliFindTeam(ownerAgentId, skip);
            if (team < 0) break;
            PyCliAddMinion(u32(team), agentId);
        }
}

u32 ChCliGetAgentAppearance(u32 agentId) {
    Context* c = Ctx();
    return agentId < c->agents.size() ? c->agents[agentId].appearance : 0;
}

u32 ChCliGetAgentEquipSlot(u32 agentId, u32 slot) {
    // The slot is checked even for an agent without an entry, for which the answer is 0.
    KV_ASSERTM(slot <= 4, "ChCliApi: slot");
    Context* c = Ctx();
    return agentId < c->agents.size() ? c->agents[agentId].slots[slot] : 0;
}

u32 ChCliGetAgentEquipSlotData(u32 agentId, u32 slot) {
    KV_ASSERTM(slot <= 4, "ChCliApi: slot");
    Context* c = Ctx();
    return agentId < c->agents.size() ? c->agents[agentId].slotData[slot] : 0;
}

// Tries the sources in order: the own name, a name set for the agent, a hero's name, and last the
// character behind the agent. An agent unknown to the store gets a fixed text, while a known
// character without a name gives null.
const u16* ChCliGetAgentName(u32 agentId) {
    Context* c = Ctx();
    if (c->hasOwnName && agentId && agentId == ChCliGetOwnAgentId()) return Coded(c->ownName);
    if (agentId < c->agents.size() && c->agents[agentId].hasName) return Coded(c->agents[agentId].name);
    u32 heroText;
    if (ChCliHeroGetNameText(agentId, &heroText)) return TextGet(heroText);
    u32 kind = 0;
    void* info = nullptr;
    if (!AgGetAgentInfo(agentId, &kind, &info)) return TextGet(kChCliUnknownAgentText);
    KV_ASSERTM(kind == 1 && info, "ChCliApi: not a living agent");
    const u32 character = static_cast<const CChCliBase*>(info)->characterId;
    // The top four bits give the kind of character and the lower 28 its index, in the npcs or the
    // players.
    if ((character & 0xF0000000u) == kChCliNpcBase) {
        const Npc* n = FindNpc(character & 0x0FFFFFFF);
        return n && n->hasName ? Coded(n->name) : nullptr;
    }
    KV_ASSERTM((character & 0xF0000000u) == kChCliPlayerBase, "ChCliApi: character id");
    return ChCliGetPlayerName(character & 0x0FFFFFFF);
}

void ChCliSetContextFlags(u32 flags) {
    Ctx()->flags = flags;
}

u32 ChCliGetContextFlags() {
    return Ctx()->flags;
}

void ChCliSetLastPosition(const MapPos* position) {
    // Kept apart from lastSent, so it has no effect on whether ChCliSendPosition sends.
    Ctx()->lastReported = *position;
    CliBroadcast(UI_MSG_LAST_POSITION, uintptr_t(position), 0);
}

void ChCliClearLists() {
    ChCliQuestLogClear();
    // Forgetting the last position sent makes the next ChCliSendPosition send one even if the
    // agent has not moved.
    Ctx()->lastSent = NoPosition();
    CliBroadcast(UI_MSG_AGENT_INIT_REPORTING, 0, 0);
}

// Overrides the own name in ChCliGetPlayerName and ChCliGetAgentName until the next reset. A null
// text still counts as set and gives an empty name.
void ChCliSetText177(const char16_t* text) {
    Context* c = Ctx();
    c->ownName = text ? text : u"";
    c->hasOwnName = true;
}

namespace {

void AfterFailure(CChCliBase* r) {
    // Stopping comes first, so the position checked is where the agent stays. A resync is asked
    // for only if that place is off the path.
    BaseStop(r);
    MapPos p;
    AgGetAgentPosition(&p, r->agentId);
    if (!MapIsOnPath(&p)) AgApiResyncPredicted();
}

}  // namespace

bool ChCliWalkDirection(const float direction[2], float speed, s32 forward, s32 side, u32 send) {
    CChCliBase* r = BaseGetActing();
    if (!r) return false;
    const float d[2] = {direction[0] * speed, direction[1] * speed};
    // A failed walk is handled but not reported: the message is still sent if asked for, and false
    // means only that there is no acting agent.
    if (!BaseWalk(r, d, 1.0f, forward, side, send)) AfterFailure(r);
    if (!send) return true;
    MapPos p;
    // Read after the walk call, so the message carries the position the agent has now, together
    // with the direction already scaled by speed.
    AgGetAgentPosition(&p, r->agentId);
    CharMsgSend68(&p, d, BaseFacingMode(forward, side));
    return true;
}

void ChCliWalkToPoint(const MapPos* point) {
    float rect[4];
    if (!MapGetRect(rect)) return;
    // rect holds the lowest x and y, then the highest, edges included. Written as a negated
    // "inside" test, it also turns away a NaN coordinate, for which every comparison is false.
    if (!(point->x >= rect[0] && point->x <= rect[2] && point->y >= rect[1] && point->y <= rect[3])) return;
    CChCliBase* r = BaseGetActing();
    if (!r) return;
    if (!BaseMoveToPoint(r, point)) AfterFailure(r);
    // Sent even when the local move failed; the point has passed the map check by then.
    CharMsgSend69(point);
}

void ChCliTurn(float rate) {
    KV_ASSERTM(rate >= -1.0f && rate <= 1.0f, "ChCliApi: turn rate");
    CChCliBase* r = BaseGetActing();
    if (!r) return;
    BaseTurn(r, rate);
    // A rate of 0 ends a turn and leaves the time alone. The low bit keeps the stored time from
    // being 0, which ChCliTurnedRecently takes as no turn yet.
    if (rate != 0) Ctx()->turnedMs = TimeGetMs() | 1;
}

void ChCliGetOwnFacing(float out[2]) {
    // Without a controlled agent the caller gets a zero vector, not an untouched one.
    out[0] = out[1] = 0;
    if (const CChCliBase* r = BaseGetControlled()) AgGetAgentFacing(out, r->agentId);
}

u32 ChCliTurnedRecently() {
    const u32 at = Ctx()->turnedMs;
    return at && BaseGetControlled() && TimeGetMs() - at < 2500 ? 1 : 0;
}

u32 ChCliGetOwnMoveFlag() {
    const CChCliBase* r = BaseGetControlled();
    // The agent counts as moving while its path still has points.
    return r && r->pathCount ? 1 : 0;
}

void ChCliSetDesiredFacing(const float vector[2]) {
    if (CChCliBase* r = BaseGetActing()) BaseSetDesiredFacing(r, vector);
}

void ChCliSetAutoTurn(u32 flag) {
    if (CChCliBase* r = BaseGetControlled()) BaseSetAutoTurn(r, flag);
}

// Sends the acting agent's position once it differs enough from the last one sent, and does
// nothing when there is no acting agent.
void ChCliSendPosition() {
    CChCliBase* r = BaseGetActing();
    if (!r) return;
    Context* c = Ctx();
    MapPos p;
    AgGetAgentPosition(&p, r->agentId);
    const MapPos& last = c->lastSent;
    // Measured against the last position sent, so small steps add up: three steps of 0.4 along x
    // make 1.2 and are sent, two make 0.8 and are not. A change of plane is sent at any distance.
    const bool nearX = std::fabs(p.x - last.x) < 1.0f;
    const bool nearY = std::fabs(p.y - last.y) < 1.0f;
    if (nearX && nearY && p.plane == last.plane) return;
    // last refers to this same field, so it may be overwritten only after the comparisons.
    c->lastSent = p;
    AgApiStopMove(r->agentId, 0);
    CharMsgSend78(&p);
}
