#pragma once
// The character client's stores that are not built yet, as far as the context and the living-agent records call them.

#include "base/rtl/Types.h"

// The state flags a new living agent's pool record gives it.
u32 ChCliPoolGetStateFlags(u32 agentId);
// -> 1 and the name text of the agent's hero; 0 when the agent is no hero.
u32 ChCliHeroGetNameText(u32 agentId, u32* textId);
