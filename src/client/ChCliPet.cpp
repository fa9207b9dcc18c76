/*
 * Keeps one record per pet in a vector sorted by agent id, which lookups and insertions both rely
 * on. Each change is stored first and then broadcast, so handlers see the new state. Messages for
 * pets that are not in the list change nothing.
 */
#include "client/ChCliPet.h"

#include "base/rtl/Log.h"
#include "client/ChCliSkillState.h"
#include "client/ChCliStoreState.h"
#include "client/CliNotify.h"

using namespace IChCliStores;

namespace {

u32 KeyOf(const Pet& p) {
    return p.agent;
}

Pet* Find(u32 agent) {
    return IChCliSkill::FindSorted(St().pets, agent, KeyOf);
}

// Null and empty both count as no name, which ChCliGetPet hands out as a null pointer.
void SetName(Pet* p, const char16_t* name) {
    p->hasName = name && *name;
    p->name = p->hasName ? std::u16string(name) : std::u16string();
}

void Remove(Pet* p) {
    std::vector<Pet>& pets = St().pets;
    // Read before the erase, which moves the following records down over the place p points to.
    const u32 agent = p->agent;
    pets.erase(pets.begin() + (p - pets.data()));
    CliBroadcast(UI_MSG_PET_REMOVED, agent, 0);
}

}  // namespace

// A second add for the same agent keeps the first record and announces nothing.
void PetAdd(u32 pet, u32 owner, const char16_t* name, u32 value1, u32 value2, u32 aiMode) {
    if (Find(pet)) {
        LogPrintA(2, "PetAdd (agent %d, aiMode %d): Pet already added", int(pet), int(aiMode));
        return;
    }
    std::vector<Pet>& pets = St().pets;
    Pet p;
    p.agent = pet;
    p.owner = owner;
    SetName(&p, name);
    p.value1 = value1;
    p.value2 = value2;
    p.aiMode = aiMode;
    pets.insert(pets.begin() + IChCliSkill::LowerSorted(pets, pet, KeyOf), std::move(p));
    Tell(UI_MSG_PET_ADDED, {pet, aiMode});
}

void PetRemove(u32 pet) {
    if (Pet* p = Find(pet)) Remove(p);
    else LogPrintA(2, "PetRemove (agent %d): Pet not added", int(pet));
}

void PetRename(u32 pet, const char16_t* name) {
    Pet* p = Find(pet);
    if (!p) {
        LogPrintA(2, "PetRename (agent %d): Pet data not reported", int(pet));
        return;
    }
    SetName(p, name);
    CliBroadcast(UI_MSG_PET_NAME_CHANGED, pet, 0);
}

void PetSetAiMode(u32 agent, u32 aiMode) {
    if (Pet* p = Find(agent)) {
        p->aiMode = aiMode;
        Tell(UI_MSG_PET_AI_MODE, {agent, aiMode});
    }
}

void PetSetTarget(u32 agent, u32 target) {
    if (Pet* p = Find(agent)) {
        p->target = target;
        Tell(UI_MSG_PET_TARGET, {agent, target});
    }
}

void PetForget(u32 agent) {
    if (Pet* p = Find(agent)) Remove(p);
}

u32 ChCliGetPet(u32 pet, ChCliPetRecord* out) {
    const Pet* p = Find(pet);
    if (!p) return 0;
    *out = {p->agent, p->owner, p->hasName ? p->name.c_str() : nullptr, p->value1, p->value2, p->aiMode, p->target};
    return 1;
}

// The cursor is an index, not an agent id: removing an already visited pet during a walk shifts
// the rest down, and the next one is skipped.
u32 ChCliNextPetAgent(u32* cursor) {
    const std::vector<Pet>& pets = St().pets;
    if (*cursor >= pets.size()) return 0;
    return pets[(*cursor)++].agent;
}

u32 ChCliGetPetOwner(u32 agent) {
    const Pet* p = Find(agent);
    return p ? p->owner : 0;
}
