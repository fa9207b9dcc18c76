#pragma once
// The lasting effects of skills, as the server reports them: for every agent
// the effects it maintains on others (its source list) and those that lie on
// it (its target list), each kept by the server's effect id. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

struct ChCliSourceEffect {
    u32 skill;
    u32 value;
    u32 buffId;
    u32 target;
};
struct ChCliTargetEffect {
    u32 skill;
    u32 value;
    u32 buffId;
    u32 source;      // 0 for a timed effect
    float duration;  // seconds, 0 for none
    u32 start;       // TimeGetMs when added or extended
};

// The payload of the two "added" notifications: the entry lives in the store.
struct ChCliBuffAdded {
    u32 agent;
    const void* entry;
};

void BuffSourceAdd(u32 target, u32 source, u32 skill, u32 value, u32 buffId);
void BuffSourceRemove(u32 agent, u32 buffId);
void BuffTargetAdd(u32 target, u32 source, u32 skill, u32 value, u32 buffId);
void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, float duration);
void BuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, float duration);
void BuffTargetRemove(u32 agent, u32 buffId);

// Walk an agent's lists from cursor 0 until null; the pointers last until the
// store next changes.
const ChCliSourceEffect* ChCliNextSourceEffect(u32 agent, u32* cursor);
const ChCliTargetEffect* ChCliNextTargetEffect(u32 agent, u32* cursor);
