#pragma once
// The account client: account features with their totals and used counts,
// the hero, PvP and skill unlock records the game server reports, and the
// template catalogue. Everything runs on the game thread's context.

#include "base/rtl/Types.h"
#include "client/AcctCli.h"
#include "client/CliUiMsg.h"

#include <vector>

struct AcctCliPvpChanged {
    u32 row;
    const u16* name;  // coded strings, null when there is no description
    const u16* text;
    u32 modelFileId;  // first word of the row's unlock row
};

// The context of slot 10.
void* AcctCliContextCreate();
void AcctCliContextDestroy(void* context);

// Queries.
u32 AcctCliHasFeature(u32 key);       // total - used when positive, else 0
u32 AcctCliGetFeatureValue(u32 key);  // the total, 0 when absent
void AcctCliDescribeUnlock(u32 row, u32 displayFlags, const u16** name, const u16** text);
u32 AcctCliIsUnlockTableReady();
// The bit arrays, as words (bit n of the whole array = number n).
void AcctCliGetPvpUnlockBits(std::vector<u32>* out);
void AcctCliGetSkillUnlockBits(std::vector<u32>* out);
void AcctCliGetHeroUnlockBits(std::vector<u32>* out);
// The values stored for an unlocked PvP row (empty when none).
void AcctCliGetPvpUnlockValues(u32 row, std::vector<u32>* out);

// Server handlers (the account channel).
void AcctCliSetFeature(u32 key, u32 total, u32 used);
void AcctCliUnlockSetHero(u32 number, u32 value, u32 value2, u32 value3, u32 silent);
void AcctCliUnlockClearHero(u32 number);
void AcctCliUnlockReplaceHeroes(u32 count, const u32* words);
void AcctCliUnlockSetPvp(u32 row, u32 count, const u32* values, u32 silent);
void AcctCliUnlockRemovePvp(u32 row);
void AcctCliUnlockAddPending(u32 row, u32 count, const u32* values);
void AcctCliUnlockCommit();
void AcctCliUnlockSetSkill(u32 skill, u32 silent);
void AcctCliUnlockClearSkill(u32 skill);
void AcctCliUnlockReplaceSkills(u32 count, const u32* words);
void AcctCliShowNotice(const char16_t* text);

// The last row a full refresh added (0xFFFFFFFF when none is pending): a
// refresh comes in ascending row order.
u32 AcctCliUnlockLastPending();
// How many words the PvP value pool holds (used and unused).
u32 AcctCliUnlockPoolSize();
