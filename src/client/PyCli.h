#pragma once
// The party client, as far as the mission and character clients call it.

#include "base/rtl/Types.h"

void PyCliReset();
// A minion joins or leaves a team of the instance.
void PyCliAddMinion(s32 team, u32 minionAgentId, u32 value);
void PyCliRemoveMinion(s32 team, u32 minionAgentId);
// -> 1 and the own party's group; 0 while there is no party to compare with.
u32 PyCliGetOwnGroup(u32* group);
// 1 when the agent is a member of the player's party.
u32 PyCliIsPartyAgent(u32 agentId);
