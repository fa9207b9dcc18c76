#pragma once
// Agent events and visible equipment: the server's generic agent messages are
// kept where the character client keeps them, handed to the stores that
// watch agents and turned into the agent views' reactions. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "engine/map/MapPath.h"

// What the agent views are told. Each reaction is named as the views name it
// ("AvAgentEvent22a", "AvAgentValue16", "AvAgentPlaceLiving", "AvSetSlotItem",
// ...) and takes the agent and its argument words; a float argument travels
// as its bits. The views sit above the client: the start-up installs them,
// and until then (or for a null member) nothing is told.
struct ChCliEventViews {
    void (*React)(const char* reaction, u32 agentId, const u32* args, u32 count);
    // Starts loading a model file ahead of use; 1 once its data are present.
    u32 (*ModelPreload)(const char16_t* fileName);
};
void ChCliSetEventViews(const ChCliEventViews* views);
// Tells the agent views one reaction (nothing until they are installed).
void ChCliEventReact(const char* reaction, u32 agentId, const u32* args, u32 count);

// The stores of later modules that watch agent events. Until they are built
// each sees nothing and knows no item; tests set their own.
struct ChCliEventStores {
    void (*PoolsOnValue)(u32 kind, u32 agentId, u32 sub, u32 value);
    void (*PoolsOnChange)(u32 kind, u32 agentId, u32 sub, u32 value);
    void (*HeroOnValue)(u32 agentId, u32 value);
    // -> 1 and the item's type and model file when the item is known.
    u32 (*ItCliGetItemInfo)(u32 itemId, u32* type, u32* model);
};
void ChCliSetEventStoresForTest(const ChCliEventStores* stores);

constexpr u32 kChCliEventKindLast = 66;
constexpr u32 kChCliEquipSlots = 9;
constexpr u32 kChCliEntrySlots = 5;
constexpr u32 kChCliItemTypeBundle = 6;
constexpr u32 kChCliNoAura = 44;

// Messages 161/162 and 164/165. The caller has checked the agent id against
// the agent store's range; a sub-index above 4 for kinds 14 and 15 is
// refused (logged) before anything changes.
void ChCliAgentEvent(u32 kind, u32 agentId, u32 sub, u32 value);
void ChCliAgentValueEvent(u32 kind, u32 agentId, u32 sub, u32 value);
// Turns a living agent towards another (base record of `agentId`).
void ChCliFaceAgent(u32 agentId, u32 otherAgentId);
// Messages 110 (count 2) and 111 (count 9), and 112.
void ChCliSetVisibleItems(u32 agentId, u32 count, const u32* items);
void ChCliSetAgentSlotItem(u32 agentId, u32 slot, u32 itemId);
// Messages 166 and 169.
void ChCliAgentPlace(u32 agentId, const MapPos* position, u32 value1, u32 value2, u32 value3);
void ChCliAgentPair169(u32 agentId, u32 value1, u32 value2);
// Message 170.
void ChCliPlaySoundAt(const MapPos* position, u32 soundFileId);

u32 ChCliGetPendingEventValue(u32 index);  // index 0..4
u32 ChCliGetPendingHitValue();
// The agent of the last event of kind 64.
u32 ChCliGetValue1700();
u32 ChCliGetSoundCount();

// Part of ChCliReset: forgets the pending values and fades out the sounds.
void ChCliEventReset();
