#pragma once
// The character client's skills: the skills the player's character knows
// with their copies, and the skillbars of the agents whose skills the server
// reports (charges, recharges, slot flags, the active slot and the uses asked
// for and not yet answered). Game thread only; the state lives in the
// character client's context.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

constexpr u32 kSkillbarSlots = 8;
constexpr u32 kSkillbarNoSlot = 8;
constexpr u32 kSkillMaxId = 3409;
constexpr u32 kSkillRechargeReady = 0;
constexpr u32 kSkillRechargeDisabled = 0xFFFFFFFF;
constexpr u32 kSkillRechargeUnknownLeft = 0x7FFFFFFF;

// What the skills need of the model code and the agent views, until those are
// joined: a preload of a model file name (the answer is ignored) and a call
// that the agent view runs at once or after its queued actions.
struct ChCliSkillServices {
    u32 (*ModelPreload)(const char16_t* name);
    void (*DeferCall)(int (*callback)());
};
// Null: the stand-ins again (preloads are recorded and answer 0; deferred
// calls run at once).
void ChCliSkillSetServices(const ChCliSkillServices* services);
// The agent views' deferred call, for the character client's other stores.
void ChCliDeferCall(int (*callback)());
// The names the stand-in preload was handed, oldest first (at most 64 kept).
u32 ChCliSkillPreloadCount();
const char16_t* ChCliSkillPreloadName(u32 index);

// Context life: the skill stores are emptied with the character client.
void ChCliSkillReset();

// Server operations.
void SkillbarSetSlotFlag(u32 agent, u32 slot, u32 value);
void SkillbarSetSlotFlags(u32 agent, u32 flags);
void SkillbarSetActive(u32 agent, u32 skill, u32 copy);
void SkillbarClearActive(u32 agent);
void SkillbarAddCharge(u32 agent, u32 amount);
void SkillbarClearCharges(u32 agent);
void SkillbarSetCharge(u32 agent, u32 skill, u32 copy, u32 charge);
void SkillbarConsumeCharge(u32 agent, u32 skill, u32 copy);
void SkillStoreSetSecondBits(u32 count, const u32* values);
void SkillStoreReplace(u32 newSkill, u32 oldSkill, u32 copy);
void SkillbarSetSlot(u32 agent, u32 slot, u32 skill, u32 copy);
void SkillbarSetFromServer(u32 agent, u32 count, const u32* skills, const u32* copies, u32 create);
void SkillStoreSetBits(u32 count, const u32* values);
void SkillStoreAddCopies(u32 skill, u32 count);
void SkillStoreSetCount(u32 skill, u32 count);
void SkillStoreRemove(u32 skill);
void SkillbarPendingAdd(u32 agent, u32 skill, u32 copy);
void SkillbarPendingRemove(u32 agent, u32 skill, u32 copy);
void SkillbarPendingAddOther(u32 agent, u32 skill, u32 copy);
void SkillbarStartRecharge(u32 agent, u32 skill, u32 copy, u32 seconds);
void SkillbarEndRecharge(u32 agent, u32 skill, u32 copy);
void SkillbarDisable(u32 agent, u32 skill, u32 copy);
void SkillbarStartRechargeTimed(u32 agent, u32 skill, u32 copy, u32 total, float remaining);
// The agent leaves the character client: attributes, effects, professions
// and its skillbar.
void ChCliAgentForget(u32 agent);

// What the message handlers check before they call the operations above.
u32 SkillbarHas(u32 agent);
u32 SkillStorePairCount(u32 skill);  // 0 without a pair
u32 SkillStoreCopies(u32 skill);  // 0 when the skill is not known

// Getters.
u32 ChCliGetSkillState(u32 skill);
u32 ChCliNextKnownSkill(u32* cursor, u32* outSkill, u32* outCount);
void ChCliGetSkillbarSlot(u32 agent, u32 slot, u32* outSkill, u32* outCopy);
u32 ChCliGetSkillbarCharge(u32 agent, u32 slot);
u32 ChCliGetSkillbarSlotFlag(u32 agent, u32 slot);
u32 ChCliIsSkillbarSlotPending(u32 agent, u32 slot);
u32 ChCliIsSkillbarSlotActive(u32 agent, u32 slot);
u32 ChCliGetSkillbarRecharge(u32 agent, u32 slot);

// Commands.
void ChCliSendSkillbarSlot(u32 agent, u32 slot);
void ChCliSetSkillbarSlot(u32 agent, u32 slot, u32 skill, u32 copy);
void ChCliSetSkillbar(u32 agent, u32 count, const u32* skills);
void ChCliSwapSkillbarSlots(u32 agent, u32 a, u32 b);
