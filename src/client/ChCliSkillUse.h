#pragma once
// The player's own skill use (a chain of guards before one request), the
// skill commands to commanded agents, the skill target rules, the skill
// offers (capture, place, unlock), the learn-skill vendor's iterator and
// prices, and the sealed deck. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

// Values the offer lists take before a message that would add more is dropped.
constexpr u32 kSkillOfferListLimit = 1024;

// Capture: {count B, agents, count A, skills}, value 0. Unlock: {value,
// count A, skills, count B, agents}: both carry the two lists.
struct ChCliSkillOffer {
    u32 value;
    u32 countA;
    const u32* skills;
    u32 countB;
    const u32* agents;
};

// What the target rules read of other modules; by default the pet store, the
// character records, the agent relation and the party client.
struct ChCliSkillUseHooks {
    u32 (*PetOwner)(u32 agent);  // 0: not a pet
    u32 (*CharRecordFlags)(u32 agent);
    u32 (*AgentRelation)(u32 agent);
    u32 (*InOwnPartyByAgent)(u32 agent);
    u32 (*InOwnPartyByPlayer)(u32 player);
};
// Null: the defaults again.
void ChCliSkillUseSetHooksForTest(const ChCliSkillUseHooks* hooks);

// The preference writers of message 225 (the preferences sit above the
// client): the start-up installs them. Without them (null) a write reports
// that it cannot be made. -> 0 when the preference cannot be written.
struct ChCliSkillUseServices {
    u32 (*PrefSetNumber)(u32 index, u32 value);
    u32 (*PrefSetFlag)(u32 index, u32 value);
};
void ChCliSkillUseSetServices(const ChCliSkillUseServices* services);

// Server operations.
void SkillPlaceOffer(u32 agent, u32 skill);
void SkillOfferAppendA(u32 count, const u32* values);
void SkillOfferAppendB(u32 count, const u32* values);
void SkillOfferAppend(u32 which, u32 count, const u32* values);
// Whether the list (2: B, else A) takes count more values.
u32 SkillOfferHasRoom(u32 which, u32 count);
void ChCliOfferShowBoth();
void ChCliNotify215();
void ChCliOfferShow227(u32 value);
void ChCliSetPreferences225(u32 agent, u32 deck);

// Getters.
u32 ChCliNextStoreSkill(u32 chapter, u32 profession, u32* cursor);
u32 ChCliGetSkillPrice(u32 index);
u32 ChCliIsSkillTargetValid(u32 targetType, u32 agent);

// Commands.
void ChCliUseSkillSlot(u32 agent, u32 slot, u32 target, u32 flag);
void ChCliCommandSkill(u32 agent, u32 slot, u32 target);
void ChCliCommandSkillActive(u32 agent, u32 slot);
// -> 1 when sent, 0 when the own character cannot act.
u32 ChCliPlaceOfferedSkill(u32 slot);
void ChCliCaptureSkill(u32 skill);
void ChCliCaptureCancel();
