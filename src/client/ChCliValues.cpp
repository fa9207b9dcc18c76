/*
 * Keeps the point balances and several small server-written values, and answers questions about
 * agents and characters from these and the context's tables. Each balance is held twice: additions
 * change the current copy at once, while the getters read the reported copy, which a deferred
 * flush brings level with a broadcast for each kind that differs. Agent queries first resolve the
 * agent to its living character, then use the character id, whose top four bits tell players from
 * non-player characters and whose low 28 bits index the matching table.
 */
#include "client/ChCliValues.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliBase.h"
#include "client/ChCliContext.h"
#include "client/ChCliEvent.h"
#include "client/ChCliSkill.h"
#include "client/ChCliStoreState.h"
#include "client/CharData.h"
#include "client/CliNotify.h"
#include "client/CommCli.h"
#include "const/ConstChar.h"
#include "engine/agent/AgApi.h"
#include "text/TextApi.h"

#include <algorithm>
#include <iterator>
#include <set>

using namespace IChCliStores;

namespace {

constexpr u32 kGroupAnimal = 0x616E696D;
constexpr u32 kChatKindNotice = 10;
constexpr u32 kBalanceLineText = 84410;
constexpr u32 kKindLiving = 1;

// The message code is the first code plus the index, so the four codes must stay consecutive and
// in the order of the array. The message carries no value; receivers fetch it through the getters.
void SetValue(u32 index, u32 value) {
    St().values[index] = value;
    CliBroadcast(UI_MSG_CHAR_VALUE_1 + index, 0, 0);
}

bool IsNpc(u32 characterId) {
    return (characterId & 0xF0000000u) == kChCliNpcBase;
}

const CChCliBase* Living(u32 agent) {
    u32 kind = 0;
    void* info = nullptr;
    // The info pointer is untyped, so the kind must be checked before the cast: only a living
    // agent's info is read as a CChCliBase.
    if (!AgGetAgentInfo(agent, &kind, &info) || kind != kKindLiving) return nullptr;
    return static_cast<const CChCliBase*>(info);
}

}  // namespace

void ChCliSetPointBalances(const u32 balances[kPointKinds]) {
    Stores& s = St();
    for (u32 k = 0; k < kPointKinds; ++k) {
        const s32 old = s.reported[k];
        // Both copies take the new balance, so an addition still waiting for its flush is
        // overwritten, and the flush then finds no difference for that kind.
        s.current[k] = s.reported[k] = s32(balances[k]);
        // A balance that rises from 0 is a change like any other.
        if (old != s32(balances[k])) CliBroadcast(UI_MSG_CHAR_STAT_CHANGED, k, 0);
    }
}

void ChCliAddPointBalance(u32 kind, s32 amount) {
    KV_ASSERTM(kind <= kPointKindLast, "ChCliApi: point kind");
    Stores& s = St();
    // The sum is formed in unsigned arithmetic so that an overflow wraps instead of being
    // undefined.
    s.current[kind] = s32(u32(s.current[kind]) + u32(amount));
    // Only gains are shown, and only while there is a controlled character; a negative amount
    // changes the balance without a view call.
    if (const CChCliBase* own = BaseGetControlled(); own && amount >= 0) {
        if (kind == 0) View("AvShowGain", own->agentId, {u32(amount)});
        // Kinds 1, 3, 5 and 11 map to the view's variants 0, 1, 3 and 2. The rest get ~0, which
        // means no second view call.
        const u32 variant = kind == 1 ? 0 : kind == 3 ? 1 : kind == 5 ? 3 : kind == 11 ? 2 : ~0u;
        if (variant != ~0u) View("AvShowGainKind", own->agentId, {variant, u32(amount)});
    }
    // One queued flush serves all additions made before it runs: +5 and then +3 to one kind lead
    // to a single change message for the total of 8.
    if (s.reportPending) return;
    s.reportPending = 1;
    ChCliDeferCall(ChCliPointBalanceFlush);
}

int ChCliPointBalanceFlush() {
    Stores& s = St();
    // A reset between the queueing and the call leaves nothing to report.
    if (!s.reportPending) return 0;
    // Cleared before the broadcasts, so that an addition made by a receiver queues another flush;
    // otherwise a change to a kind the loop has already passed would stay unreported.
    s.reportPending = 0;
    for (u32 k = 0; k < kPointKinds; ++k) {
        if (s.current[k] == s.reported[k]) continue;
        // Updated before the broadcast, so a receiver that reads the balance already gets the new
        // one.
        s.reported[k] = s.current[k];
        CliBroadcast(UI_MSG_CHAR_STAT_CHANGED, k, 0);
        if (k == 9) {
            const s32 b = s.reported[k];
            // 16 and above gives 15, 11 to 15 gives 10, and 10 or less gives 5; a balance of 12 is
            // therefore shown with 10.
            const u32 band = b >= 16 ? 15 : b <= 10 ? 5 : 10;
            CommCliShowText(kChatKindNotice, TextFormat(kBalanceLineText, {TextNum(kTextTagNumFirst, u32(b)),
                                                                           TextNum(kTextTagNumFirst + 1, band)}));
        }
    }
    return 0;
}

void ChCliSetValue236(u32 value) {
    SetValue(0, value);
}
void ChCliSetValue237(u32 value) {
    SetValue(1, value);
}
void ChCliSetValue238(u32 value) {
    SetValue(2, value);
}
void ChCliSetValue239(u32 value) {
    SetValue(3, value);
}

void ChCliSetVisibilityFlags(u32 bits, u32 mask) {
    Stores& s = St();
    // The mask clears, then the bits are set: stored 0110 with mask 0011 and bits 0001 becomes
    // 0101. Bits given outside the mask are set as well.
    s.visibility = bits | (s.visibility & ~mask);
    Tell(UI_MSG_VISIBILITY_FLAGS, {mask, s.visibility});
}

void ChCliSetValue244(u32 group) {
    St().ownGroup = group;
}

void ChCliSetBits252(u32 count, const u32* words) {
    // Replaces the whole set, so bits set one by one before are lost unless the new words hold
    // them. No message is sent.
    St().serverBits.assign(words, words + count);
}

void ChCliSetBit253(u32 bit, u32 value1, u32 value2) {
    KV_ASSERTM(bit < kServerBitLimit, "ChCliApi: server bit");
    std::vector<u32>& bits = St().serverBits;
    // Bit 70 is bit 6 of word 2, so the set needs three words. Added words start at zero and
    // existing bits stay.
    if (bit / 32 >= bits.size()) bits.resize(bit / 32 + 1);
    bits[bit / 32] |= 1u << (bit % 32);
    const u32 values[4] = {4, value1, 0, value2};
    // The payload and the values it points to are locals, valid only for the length of the
    // broadcast.
    const ChCliServerBit payload{0, 1, values};
    CliBroadcast(UI_MSG_SERVER_BIT, uintptr_t(&payload), 0);
}

void ChCliSetPair254(u32 value1, u32 value2) {
    Stores& s = St();
    s.pair[0] = value1;
    s.pair[1] = value2;
    Tell(UI_MSG_VALUE_PAIR, {value1, value2});
}

void ChCliPlayerSetValue(u32 player, u32 tier) {
    IChCli::GrowPlayer(player).value246 = tier;
    Tell(UI_MSG_PLAYER_TIER, {player, tier});
}

void ChCliValuesReset() {
    Stores& s = St();
    std::fill(std::begin(s.current), std::end(s.current), 0);
    std::fill(std::begin(s.reported), std::end(s.reported), 0);
    s.reportPending = 0;
    std::fill(std::begin(s.values), std::end(s.values), 0);
    s.visibility = 0;
    s.ownGroup = 0;
    s.serverBits.clear();
    s.pair[0] = s.pair[1] = 0;
}

s32 ChCliGetPointBalance(u32 kind) {
    KV_ASSERTM(kind <= kPointKindLast, "ChCliApi: point kind");
    // Reads the reported copy, so an addition does not show here until the flush has run.
    return St().reported[kind];
}

u32 ChCliGetAllegiance() {
    const s32 first = ChCliGetPointBalance(1), third = ChCliGetPointBalance(3);
    return first == third ? 4 : third > first ? 1 : 0;
}

u32 ChCliGetValue236() {
    return St().values[0];
}
u32 ChCliGetValue237() {
    return St().values[1];
}
u32 ChCliGetValue238() {
    return St().values[2];
}
u32 ChCliGetValue239() {
    return St().values[3];
}

u32 ChCliGetVisibilityFlag(u32 bit) {
    KV_ASSERTM(bit <= 7, "ChCliApi: visibility bit");
    return (St().visibility >> bit) & 1;
}

u32 ChCliGetVisibilityFlags() {
    return St().visibility;
}

u32 ChCliGetOwnGroup() {
    return St().ownGroup;
}

const std::vector<u32>& ChCliGetServerBits() {
    return St().serverBits;
}

u32 ChCliGetPairFirst() {
    return St().pair[0];
}
u32 ChCliGetPairSecond() {
    return St().pair[1];
}

u32 ChCliGetValue113() {
    return IChCli::Ctx()->value113;
}

u32 ChCliGetValue125() {
    return IChCli::Ctx()->value125;
}

u32 ChCliNextSortedValue(u32* cursor) {
    const std::set<u32>& set = IChCli::Ctx()->fileRequests;
    if (*cursor >= set.size()) return 0;
    // A set has no access by position, so each call walks from its start. The cursor is a
    // position, not a value: a smaller number inserted between calls shifts the rest and makes one
    // value come up twice.
    return *std::next(set.begin(), (*cursor)++);
}

const u32* ChCliFindAgentPair(u32 agent) {
    for (const auto& p : IChCli::Ctx()->agentPairs)
        if (p.first == agent) return &p.second;
    return nullptr;
}

u32 ChCliNextPairEntry(u32* cursor, uintptr_t out[2]) {
    const auto& records = IChCli::Ctx()->keyedRecords;
    if (*cursor >= records.size()) {
        out[0] = out[1] = 0;
        return 0;
    }
    const auto& r = records[(*cursor)++];
    out[0] = r.second;
    out[1] = r.first;
    return 1;
}

u32 ChCliCompareBalances() {
    const Stores& s = St();
    if (s.reported[1] == s.reported[3]) return 4;
    // Compared as unsigned, unlike in ChCliGetAllegiance: with 5 for kind 1 and -1 for kind 3 this
    // gives 1, while the other gives 0.
    return u32(s.reported[3]) >= u32(s.reported[1]) ? 1 : 0;
}

u32 ChCliGetPlayerTier(u32 player) {
    const IChCli::Player* p = IChCli::FindPlayer(player);
    return p ? p->value246 : 0;
}

const char16_t* ChCliGetOwnText() {
    const IChCli::Context* c = IChCli::Ctx();
    return c->hasOwnName ? c->ownName.c_str() : nullptr;
}

u32 ChCliIsAgentSeen(u32 agent) {
    for (const IChCli::Minion& m : IChCli::Ctx()->minions)
        if (m.agent == agent) return 1;
    return 0;
}

u32 ChCliIsControlledTurnLocked() {
    const CChCliBase* r = BaseGetControlled();
    // The result is the masked bit itself, so test it for nonzero rather than for 1.
    return r ? (r->control & kBaseTurnLocked) : 0;
}

void ChCliGetControlledDirection(float out[2]) {
    const CChCliBase* r = BaseGetControlled();
    out[0] = r ? r->lastDirection[0] : 0;
    out[1] = r ? r->lastDirection[1] : 0;
}

u32 ChCliIsControlledTargetRecent() {
    const CChCliBase* r = BaseGetControlled();
    return r ? BaseIsRecentlyTargeted(r) : 0;
}

const u32* ChCliGetCharRecordById(u32 characterId) {
    const u32 index = characterId & 0x0FFFFFFF;
    if (IsNpc(characterId)) return ChCliGetNpcData(index);
    KV_ASSERTM((characterId & 0xF0000000u) == kChCliPlayerBase, "ChCliApi: character id");
    const IChCli::Player* p = IChCli::FindPlayer(index);
    return p ? p->data.words : nullptr;
}

namespace {

const u32* CharRecordOf(u32 agent, bool primary) {
    const CChCliBase* r = Living(agent);
    KV_ASSERTM(r, "ChCliApi: not a known living agent");
    // The character the agent stands as: the one agent value 13 names, else its own.
    const u32 id = !primary && r->valueWord ? r->valueWord : r->characterId;
    // Tested here because ChCliGetCharRecordById asserts on an id outside both ranges, while an
    // agent may stand as such an id and should then just yield null.
    if (!IsNpc(id) && (id & 0xF0000000u) != kChCliPlayerBase) {
        // The flag sits on the character, so repeated queries log the line once for it.
        if (!r->noCharacterLogged) LogPrintA(2, "ChCliApi: agent %u stands as no character (0x%x)", agent, id);
        r->noCharacterLogged = true;
        return nullptr;
    }
    return ChCliGetCharRecordById(id);
}

// The info words of the view slots 0..8 are the record's equipment words in this order.
constexpr u8 kInfoWordOfViewSlot[kChCliEquipSlots] = {0, 1, 2, 4, 6, 3, 5, 7, 8};

}  // namespace

const u32* ChCliGetCharRecord(u32 agent) {
    return CharRecordOf(agent, false);
}

const u32* ChCliGetCharRecordByPrimaryId(u32 agent) {
    return CharRecordOf(agent, true);
}

u32 ChCliGetAgentModeValue(u32 agent) {
    const CChCliBase* r = Living(agent);
    return r && r->weaponType == kChCliItemTypeBundle ? r->equipment[0] : 0;
}

u32 ChCliGetAgentInfoWord(u32 agent, u32 viewSlot) {
    KV_ASSERTM(viewSlot < kChCliEquipSlots, "ChCliApi: no such view slot");
    const CChCliBase* r = Living(agent);
    // The orders differ in the middle: slots 3, 4, 5 and 6 read equipment words 4, 6, 3 and 5, and
    // the other slots read the word of their own number.
    return r ? r->equipment[kInfoWordOfViewSlot[viewSlot]] : 0;
}

u32 ChCliNextAgentModelValue(u32 agent, u32* cursor, u32* out) {
    *out = 0;
    const CChCliBase* r = Living(agent);
    // Players and unknown agents end the iteration at once, with the cursor left as it was.
    if (!r || !IsNpc(r->characterId)) return 0;
    const IChCli::Npc* npc = IChCli::FindNpc(r->characterId & 0x0FFFFFFF);
    if (!npc || *cursor >= npc->values.size()) return 0;
    *out = npc->values[(*cursor)++];
    return 1;
}

void ChCliGetLastMapPosition(MapPos* out) {
    *out = IChCli::Ctx()->lastReported;
}

const u32* ChCliGetSeenAgentNpc(u32 agent) {
    for (const IChCli::Minion& m : IChCli::Ctx()->minions)
        if (m.agent == agent) {
            KV_ASSERTM(IsNpc(m.value), "ChCliApi: not a non-player character");
            return ChCliGetNpcData(m.value & 0x0FFFFFFF);
        }
    KV_ASSERTM(false, "ChCliApi: agent not seen");
    return nullptr;
}

u32 ChCliGetAgentModel(u32 agent) {
    const CChCliBase* r = Living(agent);
    KV_ASSERTM(r, "ChCliApi: not a known living agent");
    const u32* record = ChCliGetCharRecordById(r->characterId);
    if (!IsNpc(r->characterId)) return record ? record[2] : 0;
    const IChCli::Context* c = IChCli::Ctx();
    // The agent table may be shorter than the agent number, hence the bound. An entry of
    // 0x05001234 is returned as the model, while 0x00001234 has an empty top byte and falls
    // through to the record.
    if (agent < c->agents.size() && (c->agents[agent].value >> 24)) return c->agents[agent].value;
    return record ? record[2] : 0;
}

u32 ChCliGetAgentEntryValue(u32 agent) {
    const IChCli::Context* c = IChCli::Ctx();
    // Any nonzero entry counts here, not just one with its top byte set. The fallback uses the
    // character the agent stands as, and asserts if the agent is not a known living one.
    if (agent < c->agents.size() && c->agents[agent].value) return c->agents[agent].value;
    const u32* record = ChCliGetCharRecord(agent);
    return record ? record[7] : 0;
}

u32 ChCliGetCharacterRecord(u32 characterId, u32* modelFile, u32* textureFile) {
    *modelFile = *textureFile = 0;
    if (!IsNpc(characterId)) return 0;
    const u32* data = ChCliGetNpcData(characterId & 0x0FFFFFFF);
    // A record without a model file is treated like a missing one, so both outputs stay zero even
    // if it names a texture.
    if (!data || !data[2]) return 0;
    *modelFile = data[2];
    *textureFile = data[3];
    return 1;
}

u32 ChCliGetAgentLook(u32 agent) {
    const CChCliBase* r = Living(agent);
    if (!r || !IsNpc(r->characterId)) return 0;
    const u32* data = ChCliGetNpcData(r->characterId & 0x0FFFFFFF);
    return data ? data[1] : 0;
}

u32 ChCliAgentRelationOf(u32 agent, u32 characterId) {
    const u32 g = AgGetAgentState(agent);
    // The group decides first: for an agent outside the player's group, the character's own flags
    // are not looked at.
    if (g != St().ownGroup) return g == kGroupAnimal ? 2 : ConstCharIsNonCode(g) ? 6 : 3;
    // Within the own group, players give 1, and so do non-player characters that have no record or
    // have a bit of 0x30 set in word 4. For the others 0x200 is tested before 0x100: a word of
    // 0x300 gives 6, 0x100 gives 5 and 0 gives 4.
    if (IsNpc(characterId))
        if (const u32* data = ChCliGetNpcData(characterId & 0x0FFFFFFF); data && !(data[4] & 0x30))
            return (data[4] & 0x200) ? 6 : (data[4] & 0x100) ? 5 : 4;
    return 1;
}

u32 ChCliGetAgentRelation(u32 agent) {
    const CChCliBase* r = Living(agent);
    KV_ASSERTM(r, "ChCliApi: not a known living agent");
    IChCli::GrowAgent(agent);
    return ChCliAgentRelationOf(agent, r->characterId);
}

// The second output is 64 bits wide so that -1 cannot be mistaken for a 32-bit experience value.
// The bound works out to 286339: below that level the next start is looked up, and from it on the
// output is -1.
void ChCliLevelFromXp(u32 xp, u32* levelStart, s64* nextStart) {
    const u32 level = CharDataLevelOfXp(xp);
    *levelStart = CharDataXpOfLevel(level);
    // The next level's experience may not fit the counter: then xp is at the top.
    constexpr u32 kLastLevel = (0xFFFFFFFFull + 147400) / 15000 - 1;
    *nextStart = level < kLastLevel ? s64(CharDataXpOfLevel(level + 1)) : -1;
}
