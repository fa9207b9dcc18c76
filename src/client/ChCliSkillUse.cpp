/*
 * Carries the player's and commanded agents' skill requests to the server, and turns skill offers
 * from the server into broadcasts for the UI. A slot use must pass a chain of early returns before
 * it is recorded as pending and sent as one request. Offers work in two stages: the append
 * functions fill two lists in the thread's stores, then a show function broadcasts both and
 * empties them. The target rules reach other modules only through s_hooks, and preference writes
 * go through s_prefs, so both can be swapped as whole tables.
 */
#include "client/ChCliSkillUse.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliApi.h"
#include "client/ChCliBase.h"
#include "client/ChCliPet.h"
#include "client/ChCliValues.h"
#include "client/ChCliSkill.h"
#include "client/ChCliSkillMsg.h"
#include "client/ChCliSkillState.h"
#include "client/CharData.h"
#include "client/CliNotify.h"
#include "client/MsCliApi.h"
#include "client/PyCliParty.h"
#include "const/ConstSkill.h"
#include "engine/agent/AgApi.h"

using namespace IChCliSkill;

namespace {

constexpr u32 kKindLiving = 1;
constexpr u32 kStateDown = 0x10;
constexpr u32 kDeckPref = 34;
constexpr u32 kDeckSizePref = 35;

// An agent without a base or a character record reads as 0, so target rules that need a bit set
// fail for it, while rules that need a bit clear let it pass.
u32 CharRecordFlags(u32 agent) {
    const CChCliBase* b = BaseFind(agent);
    const u32* record = b ? ChCliGetCharRecordById(b->characterId) : nullptr;
    return record ? record[4] : 0;
}
u32 InOwnPartyByAgent(u32 agent) {
    return PyCliIsPartyAgent(agent);
}
u32 InOwnPartyByPlayer(u32 player) {
    return PyCliFindPartyEntryByPlayer(0, player) != nullptr;
}
u32 PrefNotAvailable(u32 index, u32) {
    LogPrintA(2, "ChCliSkillUse: preference %u cannot be written: not available", index);
    return 0;
}

// The initialisers are positional and all five hooks share one signature, so two of them swapped
// would still compile. Keep the order of the struct's fields.
constexpr ChCliSkillUseHooks kDefaults{ChCliGetPetOwner, CharRecordFlags, ChCliGetAgentRelation, InOwnPartyByAgent,
                                       InOwnPartyByPlayer};
ChCliSkillUseHooks s_hooks = kDefaults;
constexpr ChCliSkillUseServices kNoPrefs{PrefNotAvailable, PrefNotAvailable};
ChCliSkillUseServices s_prefs = kNoPrefs;

// Any value other than 2 selects list A, the same rule SkillOfferHasRoom applies because it also
// comes through here.
std::vector<u32>& List(u32 which) {
    return which == 2 ? S().listB : S().listA;
}

// Going over the limit is a caller's error here, not a dropped message: ask SkillOfferHasRoom
// first. A list of 1000 values takes 24 more, but 25 trips the assertion.
void Append(std::vector<u32>& list, u32 count, const u32* values) {
    KV_ASSERTM(list.size() + count <= kSkillOfferListLimit, "ChCliSkillUse: offer list");
    list.insert(list.end(), values, values + count);
}

// The map ids on which every chapter's skills may be used.
bool AnyChapterMap(u32 map) {
    return (map >= 721 && map <= 725) || map == 796 || (map >= 823 && map <= 836);
}

// The top four bits mark the kind of id and the low 28 hold the number, which is why subtracting
// kChCliPlayerBase from a matching id leaves the plain player number.
bool IsPlayer(u32 characterId) {
    return (characterId & 0xF0000000) == kChCliPlayerBase;
}

bool IsLiving(u32 agent) {
    u32 kind = 0;
    void* info = nullptr;
    return AgGetAgentInfo(agent, &kind, &info) && kind == kKindLiving;
}

// Commands to commanded agents need the agent's bar, a slot and a game.
bool CommandAllowed(u32 agent, u32 slot, u32* skill, u32* copy) {
    // The bar is tested before the slot is asserted, so an agent without a bar is refused quietly
    // whatever the slot. Both outputs are filled only on the path that returns true.
    if (!SkillbarHas(agent)) return false;
    KV_ASSERTM(slot < kSkillbarSlots, "ChCliApi: slot");
    if (MsCliGetInstanceType() != kMsCliInstanceTeams) return false;
    ChCliGetSkillbarSlot(agent, slot, skill, copy);
    return true;
}

}  // namespace

void ChCliSkillUseSetHooksForTest(const ChCliSkillUseHooks* hooks) {
    s_hooks = hooks ? *hooks : kDefaults;
}

void ChCliSkillUseSetServices(const ChCliSkillUseServices* services) {
    s_prefs = services ? *services : kNoPrefs;
}

void SkillPlaceOffer(u32 agent, u32 skill) {
    Notify(UI_MSG_SKILL_PLACE_OFFER, {agent, skill, SkillStoreCopies(skill) ? 1u : 0u});
}

void SkillOfferAppendA(u32 count, const u32* values) {
    Append(S().listA, count, values);
}

void SkillOfferAppendB(u32 count, const u32* values) {
    Append(S().listB, count, values);
}

void SkillOfferAppend(u32 which, u32 count, const u32* values) {
    Append(List(which), count, values);
}

// Uses the same bound as Append, so after a 1 an append of that count to that list cannot trip the
// assertion, provided nothing was added in between.
u32 SkillOfferHasRoom(u32 which, u32 count) {
    return List(which).size() + count <= kSkillOfferListLimit ? 1 : 0;
}

void ChCliOfferShowBoth() {
    Stores& s = S();
    // The offer points straight into the two vectors instead of copying them, so the lists may be
    // cleared only after the broadcast, and a listener must not keep the pointers.
    const ChCliSkillOffer offer{0, u32(s.listA.size()), s.listA.data(), u32(s.listB.size()), s.listB.data()};
    CliBroadcast(UI_MSG_SKILL_CAPTURE_OFFER, uintptr_t(&offer), 0);
    S().listA.clear();
    S().listB.clear();
}

void ChCliNotify215() {
    CliBroadcast(UI_MSG_SKILL_CAPTURE_END, 0, 0);
}

void ChCliOfferShow227(u32 value) {
    Stores& s = S();
    const ChCliSkillOffer offer{value, u32(s.listA.size()), s.listA.data(), u32(s.listB.size()), s.listB.data()};
    CliBroadcast(UI_MSG_SKILL_UNLOCK_OFFER, uintptr_t(&offer), 0);
    S().listA.clear();
    S().listB.clear();
}

// Preferences are written before the broadcasts, so a listener that reads them back sees the new
// deck. Write results are ignored: with the default services the seven writes each log a line and
// both notifications still go out.
void ChCliSetPreferences225(u32 agent, u32 deck) {
    s_prefs.PrefSetNumber(kDeckPref, deck);
    s_prefs.PrefSetNumber(kDeckSizePref, 20);
    for (u32 flag = 73; flag <= 77; ++flag) s_prefs.PrefSetFlag(flag, 1);
    CliBroadcast(UI_MSG_SEALED_DECK, deck, 0);
    Notify(UI_MSG_SKILLBAR_CHANGED, {agent});
}

// Start with the cursor at 0 and pass it back unchanged: each call resumes one past the last
// match. On 0 the cursor keeps its old value, so a further call repeats the same failed search.
u32 ChCliNextStoreSkill(u32 chapter, u32 profession, u32* cursor) {
    // The second condition ends the loop if the cursor is the largest u32: adding 1 wraps to 0,
    // which is not greater than the cursor.
    for (u32 s = *cursor + 1; s <= kSkillMaxId && s > *cursor; ++s) {
        const ConstSkillRow* row = ConstSkillGet(s);
        if (row->availability == 1 && row->chapter == chapter && row->profession == profession) {
            *cursor = s;
            return 1;
        }
    }
    return 0;
}

u32 ChCliGetSkillPrice(u32 index) {
    return CharDataSkillPrice(index);
}

// Accepts types 0 to 16, 18 and 19. The checks shared by all the types come first; the switch then
// only combines facts already gathered about the target.
u32 ChCliIsSkillTargetValid(u32 t, u32 a) {
    KV_ASSERTM(a, "ChCliApi: agent 0");
    KV_ASSERTM(t <= 19 && t != 17, "ChCliApi: target type");
    if (!IsLiving(a)) return 0;
    const u32 own = ChCliGetOwnAgentId();
    // Without a living own agent (between maps) nothing is a target.
    if (!own || !IsLiving(own)) return 0;
    const CChCliBase* b = BaseFind(a);
    if (!b) return 0;
    const bool down = (b->state & kStateDown) != 0;
    const bool isOwn = a == own;
    const u32 n = s_hooks.CharRecordFlags(a);
    const u32 relation = s_hooks.AgentRelation(a);
    // Relation 3, and any value outside 1 to 6, counts as not friendly and so satisfies types 5
    // and 16.
    const bool friendly = relation == 1 || relation == 2 || relation == 4 || relation == 5 || relation == 6;
    const bool player = IsPlayer(b->characterId);
    bool yes = false;
    switch (t) {
        case 0: yes = !down && isOwn; break;
        case 1: yes = !down; break;
        case 2: yes = !down && !isOwn; break;
        case 3: yes = friendly && !down; break;
        case 4: yes = friendly && !down && !isOwn; break;
        case 5:
        case 16: yes = !friendly && !down; break;
        case 6:
            yes = down && !isOwn &&
                  (s_hooks.InOwnPartyByAgent(a) ||
                   (player && s_hooks.InOwnPartyByPlayer(b->characterId - kChCliPlayerBase)));
            break;
        // The pet hook gives 0 for an agent that is no pet, and own is not 0 here, so a non-pet
        // can never match.
        case 7: yes = own && s_hooks.PetOwner(a) == own && down; break;
        case 8:
        case 10: yes = false; break;
        case 9: yes = !down && (n & 0x200); break;
        case 11: yes = down && !(b->state & 4) && (n & 8); break;
        case 12: yes = !down && player; break;
        case 13: yes = !down && player && isOwn; break;
        // This rule and types 18 and 19 want a record bit clear, so a target without a character
        // record is not refused by them on that account.
        case 14: yes = friendly && !down && !(n & 0x100); break;
        case 15: yes = friendly && down && !isOwn; break;
        case 18: yes = friendly && !down && !(n & 0x4000); break;
        case 19: yes = !down && !(n & 0x4000); break;
        default: break;
    }
    return yes ? 1 : 0;
}

void ChCliUseSkillSlot(u32 agent, u32 slot, u32 target, u32 flag) {
    KV_ASSERTM(slot < kSkillbarSlots, "ChCliApi: slot");
    if (MsCliGetInstanceType() != kMsCliInstanceTeams) return;
    CChCliBase* controlled = BaseGetControlled();
    if (!controlled || (controlled->state & kStateDown)) return;
    u32 skill = 0, copy = 0;
    ChCliGetSkillbarSlot(agent, slot, &skill, &copy);
    // Rejects an empty slot, an id past the skill table and a slot still recharging. The id must
    // be bounded before ConstSkillGet looks it up.
    if (!skill || skill > kSkillMaxId || ChCliGetSkillbarRecharge(agent, slot)) return;
    const ConstSkillRow* row = ConstSkillGet(skill);
    if (!AnyChapterMap(MsCliGetMapId())) {
        const u32 mask = ChCliIsOwnPlayerFlag11() ? MsCliGetChapterAccessAlt() : MsCliGetChapterAccess();
        // The chapter is bounded first because shifting a 32-bit value by 32 or more is undefined.
        // With mask 5 (binary 101), chapter 2 gives 5 >> 2 = 1 and passes, while chapter 1 gives
        // 2, whose low bit is 0, and is refused.
        if (row->chapter >= 32 || !(mask >> row->chapter & 1)) return;
    }
    if (row->type == 0 || row->type == 17) return;
    // Skills of these types, or with the offer flag, are sent without interrupting the character's
    // movement; all others stop it first.
    const bool keepsMoving = row->type == 3 || row->type == 15 || row->type == 16 || row->type == 20 ||
                             (row->flags & kSkillFlagOffer);
    if (!keepsMoving) BaseStop(controlled);
    // Placed after the last guard, so a refused use leaves no pending entry behind.
    SkillbarPendingAdd(agent, skill, copy);
    if (row->type == 14) CharMsgSend46(skill, copy, target, flag);
    else CharMsgSend77(skill, copy, target, flag);
}

void ChCliCommandSkill(u32 agent, u32 slot, u32 target) {
    u32 skill = 0, copy = 0;
    if (CommandAllowed(agent, slot, &skill, &copy)) CharMsgSend33(agent, skill, copy, target);
}

void ChCliCommandSkillActive(u32 agent, u32 slot) {
    u32 skill = 0, copy = 0;
    if (CommandAllowed(agent, slot, &skill, &copy)) CharMsgSend34(agent, skill, copy);
}

u32 ChCliPlaceOfferedSkill(u32 slot) {
    const CChCliBase* controlled = BaseGetControlled();
    if (!controlled || (controlled->state & kStateDown)) return 0;
    CharMsgSend67(slot);
    return 1;
}

void ChCliCaptureSkill(u32 skill) {
    CharMsgSend97(skill);
}

void ChCliCaptureCancel() {
    CharMsgSend96();
}
