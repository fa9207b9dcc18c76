#pragma once
// The pets the server reports: agents that follow an owner agent's orders,
// kept in ascending agent order. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

struct ChCliPetRecord {
    u32 agent;
    u32 owner;
    const char16_t* name;  // null when it has none; valid until the record changes
    u32 value1;
    u32 value2;
    u32 aiMode;
    u32 target;
};

void PetAdd(u32 pet, u32 owner, const char16_t* name, u32 value1, u32 value2, u32 aiMode);
void PetRemove(u32 pet);
void PetRename(u32 pet, const char16_t* name);
void PetSetAiMode(u32 agent, u32 aiMode);
void PetSetTarget(u32 agent, u32 target);
// An agent left the map: a pet goes as by PetRemove, quietly otherwise.
void PetForget(u32 agent);

// -> 1 and a copy of the record, or 0 when the agent is no pet.
u32 ChCliGetPet(u32 pet, ChCliPetRecord* out);
// The pet agents in ascending order from cursor 0; 0 past the last.
u32 ChCliNextPetAgent(u32* cursor);
// The owner agent of a pet, 0 for an agent that is no pet.
u32 ChCliGetPetOwner(u32 agent);
