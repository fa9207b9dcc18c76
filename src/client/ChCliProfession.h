#pragma once
// The primary and secondary profession of each agent that has one, as the
// server reports them. Profession 11 means none. Game thread only.

#include "base/rtl/Types.h"

constexpr u32 kProfessionNone = 11;

constexpr u32 UI_MSG_PROFESSION_SECONDARY_BITS = 0x1000004d;  // const u32* {agent, bits}
constexpr u32 UI_MSG_PROFESSION_CHANGED = 0x1000004e;         // const u32* {agent, primary, secondary}

// flag: 1 when non-zero. The attribute store is then told of the agent.
void ProfessionSet(u32 agent, u32 primary, u32 secondary, u32 flag);
void ProfessionSetSecondaryBits(u32 agent, u32 bits);
void ProfessionRemove(u32 agent);
u32 ProfessionGetPrimary(u32 agent);
u32 ProfessionGetSecondary(u32 agent);
u32 ProfessionGetSecondaryBits(u32 agent);
u32 ProfessionGetFlag(u32 agent);
u32 ProfessionHas(u32 agent, u32 profession);
