#pragma once
// What the character and mission clients tell the agent views. The views are
// not built yet: each call does nothing, except that a new controlled agent is
// announced to the frames as the views will announce it.

#include "base/rtl/Types.h"

constexpr u32 UI_MSG_FOCUS_AGENT_CHANGED = 0x10000022;  // const u32* {agent id}

void AvPlayInterfaceSound(u32 index);
// A living agent was created: a non-player character, or a player's.
void AvCreateCharView(u32 agentId, u32 characterId);
void AvCreatePlayerCharView(u32 agentId, u32 characterId, u32 playerIndex);
// A living agent was removed.
void AvRemoveCharView(u32 agentId);
// A player of another group left the views' player list.
void AvRemovePlayer(u32 agentId);
void AvSetRelation(u32 agentId, u32 relation);
// The controlled agent changed.
void AvSetFocusAgent(u32 agentId);
// A player's agent and its profession and byte value.
void AvSetPlayerProfession(u32 agentId, u32 profession, u32 byteValue);
// An agent left the map.
void AvAgentLeft(u32 agentId);
// The party of an agent, or of every agent, changed.
void AvRefreshAgent(u32 agentId);
void AvRefreshAllAgents();

struct ChCliViews;
// The functions above as the table the start-up hands the clients.
const ChCliViews* AvGetClientViews();
