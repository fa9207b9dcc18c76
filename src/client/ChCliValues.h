#pragma once
// The smaller stores of the character client: the fifteen point balances with
// their deferred report, four character values, the visibility flags, the own
// group, a server bit set, a value pair and the players' tiers; and the
// getters through which the user interface and the agent views read agents
// and their relation to the player. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "engine/map/MapPath.h"

#include <cstdint>
#include <vector>

constexpr u32 kPointKinds = 15;
constexpr u32 kPointKindLast = 14;
// Bits the server bit set grows to (a 16-bit bit number).
constexpr u32 kServerBitLimit = 0x10000;

struct ChCliServerBit {
    u32 zero;
    u32 one;
    const u32* values;  // {4, value 1, 0, value 2}
};

// Server operations.
void ChCliSetPointBalances(const u32 balances[kPointKinds]);
// kind <= 14.
void ChCliAddPointBalance(u32 kind, s32 amount);
// Run through the agent views' deferred call.
int ChCliPointBalanceFlush();
void ChCliSetValue236(u32 value);
void ChCliSetValue237(u32 value);
void ChCliSetValue238(u32 value);
void ChCliSetValue239(u32 value);
void ChCliSetVisibilityFlags(u32 bits, u32 mask);
void ChCliSetValue244(u32 group);
void ChCliSetBits252(u32 count, const u32* words);
// bit < kServerBitLimit.
void ChCliSetBit253(u32 bit, u32 value1, u32 value2);
void ChCliSetPair254(u32 value1, u32 value2);
// player <= the player limit.
void ChCliPlayerSetValue(u32 player, u32 tier);
void ChCliValuesReset();

// Getters.
s32 ChCliGetPointBalance(u32 kind);
// The faction the player's points lean to: 4 when the balances of counters 1
// and 3 are equal, 1 when counter 3's is the greater, else 0.
u32 ChCliGetAllegiance();
// The experience at the start of the level that holds xp, and at the start of
// the next one (-1 when there is none: the top level).
void ChCliLevelFromXp(u32 xp, u32* levelStart, s64* nextStart);
u32 ChCliGetValue236();
u32 ChCliGetValue237();
u32 ChCliGetValue238();
u32 ChCliGetValue239();
u32 ChCliGetVisibilityFlag(u32 bit);  // bit 0..7
u32 ChCliGetVisibilityFlags();
u32 ChCliGetOwnGroup();
const std::vector<u32>& ChCliGetServerBits();
u32 ChCliGetPairFirst();
u32 ChCliGetPairSecond();
// The values that messages 113 and 125 keep.
u32 ChCliGetValue113();
u32 ChCliGetValue125();
// The value at the cursor of the sorted set of files asked for, the cursor
// moved past it; 0 past the end.
u32 ChCliNextSortedValue(u32* cursor);
// The value of the first agent pair whose key is the agent; null when none.
const u32* ChCliFindAgentPair(u32 agent);
// The keyed record at the cursor as {record, key}, the cursor moved past it,
// result 1; past the end both out words are 0 and the result is 0.
u32 ChCliNextPairEntry(u32* cursor, uintptr_t out[2]);
// 4 when the reported balances of kinds 1 and 3 are equal, else 1 when kind
// 3's is at least kind 1's (unsigned), else 0.
u32 ChCliCompareBalances();
u32 ChCliGetPlayerTier(u32 player);
const char16_t* ChCliGetOwnText();
u32 ChCliIsAgentSeen(u32 agent);
u32 ChCliIsControlledTurnLocked();
void ChCliGetControlledDirection(float out[2]);
u32 ChCliIsControlledTargetRecent();

// The record of a character: a non-player character's eight data words, or
// a player's data words; null when the table holds none. Ids outside both
// ranges assert; the agent forms want a known living agent (asserted).
const u32* ChCliGetCharRecordById(u32 characterId);
// The agent form gives the record of the character the agent stands as (the
// one agent value 13 names, else its own); null, logged, when that names no
// character. The primary form always takes the agent's own character.
const u32* ChCliGetCharRecord(u32 agent);
const u32* ChCliGetCharRecordByPrimaryId(u32 agent);
// The bundle a known living agent carries: its main-hand item while that item
// is a bundle; else 0.
u32 ChCliGetAgentModeValue(u32 agent);
// The item a living agent shows in view slot 0..8 (asserted); 0 for an agent
// that is not a known living one.
u32 ChCliGetAgentInfoWord(u32 agent, u32 viewSlot);
// The model value at the cursor of a non-player agent's value list (message
// 88), the cursor moved past it; 0 at the end and for other agents.
u32 ChCliNextAgentModelValue(u32 agent, u32* cursor, u32* out);
// The last map position the server reported (x and y +inf: none).
void ChCliGetLastMapPosition(MapPos* out);
// The non-player record named by the agent's minion-list entry; the agent
// must be listed with a non-player character id (asserted).
const u32* ChCliGetSeenAgentNpc(u32 agent);
// The model of a known living agent: a player's data word 2; for a non-player
// character the agent entry's value when its top byte is set, else the
// record's third word.
u32 ChCliGetAgentModel(u32 agent);
// A creature class (a non-player CharacterId): its model file (the record's
// third word, as for the agent model) and texture file (fourth word); 0 with
// both zero when the class is unknown or names no model.
u32 ChCliGetCharacterRecord(u32 characterId, u32* modelFile, u32* textureFile);
// The look word of a known living agent's class ({hue, saturation, value,
// scale percent} in bytes 0 to 3, the record's second word); 0 for a player.
u32 ChCliGetAgentLook(u32 agent);
// The agent entry's value when set, else word 7 of the character record.
u32 ChCliGetAgentEntryValue(u32 agent);

// How the agent stands to the player: 1 same side; 2 to 6 by group and the
// non-player character's flags. A known living agent (asserted).
u32 ChCliGetAgentRelation(u32 agent);
// The same for a living agent's record, without the checks.
u32 ChCliAgentRelationOf(u32 agent, u32 characterId);
