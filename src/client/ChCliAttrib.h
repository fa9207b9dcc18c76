#pragma once
// The attributes of the agents whose attributes the server reports: the rank
// of each of the 51 attributes, the ones the windows show, and the free
// points. The player's raises and lowerings show at once and go to the server
// as numbered pending changes that it confirms in order. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

constexpr u32 kAttribCount = 51;
constexpr u32 kAttribMaxRank = 12;

struct ChCliAttribute {
    s32 id;
    s32 base;    // the rank the player sets
    s32 rank;    // with the server's bonuses
    s32 refund;  // points that lowering the base rank gives back
    s32 cost;    // points that raising it takes; -1 when it cannot rise
};

struct ChCliAttribChanged {
    u32 agent;
    const ChCliAttribute* entry;
};

// Server operations. Each but AttribChangeDone and AttribCreate needs the
// agent's record.
void AttribChangeDone(u32 agent, u32 changeId);
void AttribCreate(u32 agent, u32 points, u32 secondValue);
void AttribSetPoints(u32 agent, u32 points);
void AttribSetSecondValue(u32 agent, u32 value);
void AttribSetAll(u32 agent, u32 n, const u32* ids, const u32* bases, const u32* ranks);
void AttribSet(u32 agent, u32 attribute, u32 base, u32 rank);
void AttribRefreshList(u32 agent);

// What the message handlers check first.
u32 AttribHas(u32 agent);
// 1 when the agent's first pending change carries the id.
u32 AttribIsNextChange(u32 agent, u32 changeId);

// Getters and commands (the agent must have a record).
const ChCliAttribute* ChCliGetAttributeList(u32 agent, u32* cursor);
const ChCliAttribute* ChCliGetAttribute(u32 agent, u32 attribute);
u32 ChCliGetAttribPoints(u32 agent);
u32 ChCliGetAttribSecondValue(u32 agent);
void ChCliLowerAttribute(u32 agent, u32 attribute);
void ChCliRaiseAttribute(u32 agent, u32 attribute);
void ChCliSetAttributes(u32 agent, u32 count, const u32* attributes, const u32* ranks);
