#pragma once
// The primary and secondary profession of each agent that has one, as the
// server reports them. Profession 11 means none. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

constexpr u32 kProfessionNone = 11;

// flag: 1 when non-zero. The attribute store is then told of the agent.
void ProfessionSet(u32 agent, u32 primary, u32 secondary, u32 flag);
void ProfessionSetSecondaryBits(u32 agent, u32 bits);
void ProfessionRemove(u32 agent);
u32 ProfessionGetPrimary(u32 agent);
u32 ProfessionGetSecondary(u32 agent);
u32 ProfessionGetSecondaryBits(u32 agent);
u32 ProfessionGetFlag(u32 agent);
u32 ProfessionHas(u32 agent, u32 profession);
