#pragma once
// An observer follows a focus (an agent, or an observation point of the map)
// and ranks the groups of the game by how present their members are around
// it, every five seconds on the server view's clock; it also keeps the group
// lists of the player table. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"
#include "engine/map/MapPath.h"

constexpr u32 kObserverRankMs = 5000;

void ObserverFocusAgent(u32 agent, u32 follow);
// index < ObserverPointCount() (the caller checks).
void ObserverFocusPoint(u32 index);
void ObserverRank();
void ObserverReset();
// The map's observation points (index 0 stands for none).
void ObserverSetPoints(u32 count, const MapPos* points);
u32 ObserverPointCount();
// player and leader <= the player limit.
void PlayerGroupSetValue(u32 player, u32 value);
void PlayerGroupSetLeader(u32 player, u32 leader);
// The player's group record: the player it names (0: none) and its count.
u32 ChCliGetPlayerGroupLink(u32 player, u32* count);

u32 ChCliGetObserverFocusAgent();
u32 ChCliGetObserverFocusPoint();
