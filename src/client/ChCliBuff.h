#pragma once
// The lasting effects of skills, as the server reports them: for every agent
// the effects it maintains on others (its source list) and those that lie on
// it (its target list), each kept by the server's effect id. Game thread only.

#include "base/rtl/Types.h"

constexpr u32 UI_MSG_BUFF_TARGET_ADDED = 0x10000055;     // const u32* {agent, (pointer) entry}
constexpr u32 UI_MSG_BUFF_TARGET_EXTENDED = 0x10000056;  // const u32* {buff id, value, duration bits}
constexpr u32 UI_MSG_BUFF_TARGET_REMOVED = 0x10000057;   // payload word: the buff id
constexpr u32 UI_MSG_BUFF_SOURCE_ADDED = 0x10000062;     // const u32* {source agent, (pointer) entry}
constexpr u32 UI_MSG_BUFF_SOURCE_REMOVED = 0x10000063;   // const u32* {agent, buff id}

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
