/*
 * Keeps one profession record per agent in a vector sorted by agent id. Only ProfessionSet creates
 * a record; the secondary bits need one to exist already. Getters answer with "none" or 0 for an
 * agent without a record.
 */
#include "client/ChCliProfession.h"

#include "base/rtl/Log.h"
#include "client/ChCliSkillState.h"

using namespace IChCliSkill;

namespace {

u32 AgentOf(const Profession& p) {
    return p.agent;
}

Profession* Find(u32 agent) {
    return FindSorted(S().professions, agent, AgentOf);
}

}  // namespace

void ProfessionSet(u32 agent, u32 primary, u32 secondary, u32 flag) {
    Profession* p = Find(agent);
    if (!p) {
        std::vector<Profession>& v = S().professions;
        // Inserting at the lower bound keeps the order that Find searches by. An existing record
        // is reused instead, so its secondary bits survive a change of profession.
        p = &*v.insert(v.begin() + LowerSorted(v, agent, AgentOf), Profession{agent, 0, 0, 0, 0});
    }
    p->primary = primary;
    p->secondary = secondary;
    p->flag = flag ? 1 : 0;
    Notify(UI_MSG_PROFESSION_CHANGED, {agent, primary, secondary});
}

void ProfessionSetSecondaryBits(u32 agent, u32 bits) {
    Profession* p = Find(agent);
    if (!p) {
        LogPrintA(2, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array", s32(agent),
                  s32(bits));
        return;
    }
    p->secondaryBits = bits;
    Notify(UI_MSG_PROFESSION_SECONDARY_BITS, {agent, bits});
}

void ProfessionRemove(u32 agent) {
    std::vector<Profession>& v = S().professions;
    if (Profession* p = Find(agent)) v.erase(v.begin() + (p - v.data()));
}

u32 ProfessionGetPrimary(u32 agent) {
    const Profession* p = Find(agent);
    return p ? p->primary : kProfessionNone;
}

u32 ProfessionGetSecondary(u32 agent) {
    const Profession* p = Find(agent);
    return p ? p->secondary : kProfessionNone;
}

u32 ProfessionGetSecondaryBits(u32 agent) {
    const Profession* p = Find(agent);
    return p ? p->secondaryBits : 0;
}

u32 ProfessionGetFlag(u32 agent) {
    const Profession* p = Find(agent);
    return p ? p->flag : 0;
}

// Asking for kProfessionNone gives 1 for a recorded agent that has 11 in either place, but 0 for
// an agent without a record.
u32 ProfessionHas(u32 agent, u32 profession) {
    const Profession* p = Find(agent);
    return p && (p->primary == profession || p->secondary == profession) ? 1 : 0;
}
