#include "client/ChCliApi.h"

void* ChCliContextCreate() { return nullptr; }
void ChCliContextDestroy(void*) {}
void ChCliReset() {}
void ChCliOwnCharacterCreate(const char16_t*, const u32*) {}
void ChCliOwnCharacterRename(const char16_t*) {}
void ChCliOwnCharacterSetValues(const u32*) {}
const ChCliOwnCharacter* ChCliGetOwnCharacterInfo() { return nullptr; }
void ChCliPlayerSetName(u32, const char16_t*) {}
void ChCliPlayerSet(u32, u32, const ChCliPlayerData*, const char16_t*) {}
void ChCliPlayerRemove(u32) {}
u32 ChCliGetPlayerAgentId(u32) { return 0; }
const ChCliPlayerData* ChCliGetPlayerRecord(u32) { return nullptr; }
const char16_t* ChCliGetPlayerName(u32) { return nullptr; }
const char16_t* ChCliGetPlayerPlainName(u32) { return nullptr; }
const char16_t* ChCliGetPlayerIgnoreName(u32) { return nullptr; }
u32 ChCliIsOwnPlayerFlag11() { return 0; }
u32 ChCliGetOwnAgentId() { return 0; }
void ChCliNpcSet(u32, const u32*, const char16_t*) {}
void ChCliNpcSetList(u32, u32, const u32*) {}
const u32* ChCliGetNpcData(u32) { return nullptr; }
const char16_t* ChCliGetNpcName(u32) { return nullptr; }
void ChCliAgentSetValue(u32, u32) {}
void ChCliAgentSetName(u32, const char16_t*) {}
void ChCliAgentRemove(u32) {}
void ChCliMinionAdd(u32, u32, u32) {}
u32 ChCliGetAgentAppearance(u32) { return 0; }
u32 ChCliGetAgentEquipSlot(u32, u32) { return 0; }
u32 ChCliGetAgentEquipSlotData(u32, u32) { return 0; }
const char16_t* ChCliGetAgentName(u32) { return nullptr; }
void ChCliSetContextFlags(u32) {}
u32 ChCliGetContextFlags() { return 0; }
void ChCliSetLastPosition(const MapPos*) {}
void ChCliClearLists() {}
void ChCliSetText177(const char16_t*) {}
void ChCliWalkDirection(const float*, float, s32, s32, u32) {}
void ChCliWalkToPoint(const MapPos*) {}
void ChCliTurn(float) {}
void ChCliSetDesiredFacing(const float*) {}
void ChCliSetAutoTurn(u32) {}
void ChCliSendPosition() {}
