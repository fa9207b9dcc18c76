#pragma once
// Per agent: a morale value, and three regenerating pools with the agent's
// state flags as last sent (bit 4 empties the pools and stops carrying
// maximum changes). Pool times are the server view's clock. Game thread only.

#include "base/rtl/Types.h"
#include "client/CharPool.h"
#include "client/CliUiMsg.h"

constexpr u32 kPoolCount = 3;
constexpr u32 kPoolFlagEmpty = 0x10;

void MoraleSet(u32 agent, u32 value);
u32 MoraleGet(u32 agent);
// Whether the server has told a morale for the agent (MoraleGet answers 0 when not).
bool MoraleKnown(u32 agent);

// The caller has checked the agent id against the agent store's range. A
// fraction outside 0..1 (or not a number) is taken as the nearest end; a
// rate that is not a finite number is refused with a log line.
void PoolsSetLevel(u32 agent, float fraction, float rate);
// Agent value codes 32, 41 and 42 (a maximum of 0 is refused with a log line).
void PoolsOnValue(u32 agent, u32 code, u32 value);
// Agent change codes 16, 33, 34, 43, 44, 52, 55 and 62.
void PoolsOnChange(u32 agent, u32 code, float value);
void PoolsSetFlags(u32 agent, u32 flags);
void PoolsReset();

// The pool of an agent, null when the agent has no record.
const CharPool* ChCliGetPool(u32 agent, u32 pool);
// The pool's value at the server time; 1 without a record.
float ChCliGetPoolValue(u32 agent, u32 pool);
// The state flags a new living agent's pool record gives it.
u32 ChCliPoolGetStateFlags(u32 agent);
