#pragma once
// The character client: the own character, the players, one entry per agent
// and the non-player characters of the current game, and the player's
// movement commands. Its state lives in the game thread's context slot 11 and
// is filled by the game channel's messages. Game thread only.

#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

// Player ids and non-player indexes the client keeps a record for.
constexpr u32 kChCliMaxPlayerId = 4095;
constexpr u32 kChCliMaxNpcIndex = 4095;
constexpr u32 kChCliNpcBase = 0x20000000;
constexpr u32 kChCliPlayerBase = 0x30000000;
constexpr u32 kChCliNameUnits = 32;
// The text shown for an agent the store does not know.
constexpr u32 kChCliUnknownAgentText = 3;
constexpr u32 kChCliPlayerNameText = 2729;

struct ChCliOwnCharacter {
    const char16_t* name;  // equals nameCopy
    u32 values[6];
    u32 zero;
    char16_t* nameCopy;
};

// Player record data words.
struct ChCliPlayerData {
    u32 words[8];  // {0, 0, 0, appearance, flags, profession, byte, 0}
};
constexpr u32 kChCliPlayerFlagFilled = 0x8;
constexpr u32 kChCliPlayerFlag11 = 0x800;

// Context slot.
void* ChCliContextCreate();
void ChCliContextDestroy(void* context);
void ChCliReset();

// Own character (messages 50 to 52).
void ChCliOwnCharacterCreate(const char16_t* name, const u32 values[6]);
void ChCliOwnCharacterRename(const char16_t* name);
void ChCliOwnCharacterSetValues(const u32 values[6]);
const ChCliOwnCharacter* ChCliGetOwnCharacterInfo();

// Players (messages 89 to 91).
void ChCliPlayerSetName(u32 playerId, const char16_t* name);
void ChCliPlayerSet(u32 playerId, u32 agentId, const ChCliPlayerData* data, const char16_t* name);
void ChCliPlayerRemove(u32 playerId);
u32 ChCliGetPlayerAgentId(u32 playerId);
const ChCliPlayerData* ChCliGetPlayerRecord(u32 playerId);
// Coded strings.
const u16* ChCliGetPlayerName(u32 playerId);
const char16_t* ChCliGetPlayerPlainName(u32 playerId);
const char16_t* ChCliGetPlayerIgnoreName(u32 playerId);
u32 ChCliIsOwnPlayerFlag11();
u32 ChCliGetOwnAgentId();

// Non-player characters (messages 87, 88).
void ChCliNpcSet(u32 index, const u32 data[8], const char16_t* name);
void ChCliNpcSetList(u32 index, u32 count, const u32* values);
// The record's data words, or null.
const u32* ChCliGetNpcData(u32 index);
const char16_t* ChCliGetNpcName(u32 index);

// Agent entries (messages 156, 157, 63, 172).
void ChCliAgentSetValue(u32 agentId, u32 value);
void ChCliAgentSetName(u32 agentId, const char16_t* name);
void ChCliAgentRemove(u32 agentId);
void ChCliMinionAdd(u32 agentId, u32 ownerAgentId, u32 value);
u32 ChCliGetAgentAppearance(u32 agentId);
u32 ChCliGetAgentEquipSlot(u32 agentId, u32 slot);
u32 ChCliGetAgentEquipSlotData(u32 agentId, u32 slot);
// A coded string in the text buffer ring, or the entry's own name.
const u16* ChCliGetAgentName(u32 agentId);
// The henchmen available here in ascending order: the one after *cursor
// (start with 0), which the cursor becomes; 0 after the last.
u32 ChCliNextAvailableHenchman(u32* cursor);

// Further game-channel operations taken now.
void ChCliSetContextFlags(u32 flags);
u32 ChCliGetContextFlags();
void ChCliSetLastPosition(const MapPos* position);
void ChCliClearLists();
void ChCliSetText177(const char16_t* text);

// The player's movement commands.
// -> false when no character could act on it (none controlled yet, or frozen).
bool ChCliWalkDirection(const float direction[2], float speed, s32 forward, s32 side, u32 send);
void ChCliWalkToPoint(const MapPos* point);
void ChCliTurn(float rate);
void ChCliSetDesiredFacing(const float vector[2]);
void ChCliSetAutoTurn(u32 flag);
void ChCliSendPosition();
// The controlled character's facing ((0, 0) without one), whether it turned
// less than 2500 ms ago, and bit 0 of its movement flags (set while it moves
// on its own along a path).
void ChCliGetOwnFacing(float out[2]);
u32 ChCliTurnedRecently();
u32 ChCliGetOwnMoveFlag();

// The next skill above *cursor (up to 3409) whose row is listed in the store
// (its availability byte 1) with the campaign and profession: 1 with *cursor
// and *skill set to it, 0 when there is none.
u32 ChCliNextListedSkill(u32 campaign, u32 profession, u32* cursor, u32* skill);
