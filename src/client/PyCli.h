#pragma once
// The party client, as far as the mission and character clients call it.

#include "base/rtl/Types.h"

// Empties the whole party model (the map is left).
void PyCliReset();
// A minion joins or leaves a party (on instance type 1, every team of its
// owner); a party that is not known yet is made for the minion.
void PyCliAddMinion(u32 party, u32 minionAgentId);
void PyCliRemoveMinion(u32 party, u32 minionAgentId);
// -> 1 and the own side's group word (message 244); 0 while none arrived.
u32 PyCliGetOwnGroup(u32* group);
// 1 when the agent has an entry in the own party's display index.
u32 PyCliIsPartyAgent(u32 agentId);
