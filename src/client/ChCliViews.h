#pragma once
// What the character and mission clients tell the agent views. The views sit
// above the clients: the start-up installs their functions, and until then
// (and for any member left null) nothing is told.

#include "base/rtl/Types.h"

struct ChCliViews {
    void (*PlayInterfaceSound)(u32 index);
    // A living agent was created: a non-player character, or a player's.
    void (*CreateCharView)(u32 agentId, u32 characterId);
    void (*CreatePlayerCharView)(u32 agentId, u32 characterId, u32 playerIndex);
    // A living agent was removed.
    void (*RemoveCharView)(u32 agentId);
    // A player of another group left the views' player list.
    void (*RemovePlayer)(u32 agentId);
    void (*SetRelation)(u32 agentId, u32 relation);
    // The controlled agent changed.
    void (*SetFocusAgent)(u32 agentId);
    // A player's agent and its profession and byte value.
    void (*SetPlayerProfession)(u32 agentId, u32 profession, u32 byteValue);
    // An agent left the map.
    void (*AgentLeft)(u32 agentId);
    // The party of an agent, or every agent's, changed.
    void (*RefreshAgent)(u32 agentId);
    void (*RefreshAllAgents)();
};

// Null: none.
void ChCliSetViews(const ChCliViews* views);
const ChCliViews& ChCliGetViews();

// The calls, by the names of the views' own operations.
namespace IChCliViews {
inline void AvPlayInterfaceSound(u32 index) {
    if (auto f = ChCliGetViews().PlayInterfaceSound) f(index);
}
inline void AvCreateCharView(u32 agentId, u32 characterId) {
    if (auto f = ChCliGetViews().CreateCharView) f(agentId, characterId);
}
inline void AvCreatePlayerCharView(u32 agentId, u32 characterId, u32 playerIndex) {
    if (auto f = ChCliGetViews().CreatePlayerCharView) f(agentId, characterId, playerIndex);
}
inline void AvRemoveCharView(u32 agentId) {
    if (auto f = ChCliGetViews().RemoveCharView) f(agentId);
}
inline void AvRemovePlayer(u32 agentId) {
    if (auto f = ChCliGetViews().RemovePlayer) f(agentId);
}
inline void AvSetRelation(u32 agentId, u32 relation) {
    if (auto f = ChCliGetViews().SetRelation) f(agentId, relation);
}
inline void AvSetFocusAgent(u32 agentId) {
    if (auto f = ChCliGetViews().SetFocusAgent) f(agentId);
}
inline void AvSetPlayerProfession(u32 agentId, u32 profession, u32 byteValue) {
    if (auto f = ChCliGetViews().SetPlayerProfession) f(agentId, profession, byteValue);
}
inline void AvAgentLeft(u32 agentId) {
    if (auto f = ChCliGetViews().AgentLeft) f(agentId);
}
inline void AvRefreshAgent(u32 agentId) {
    if (auto f = ChCliGetViews().RefreshAgent) f(agentId);
}
inline void AvRefreshAllAgents() {
    if (auto f = ChCliGetViews().RefreshAllAgents) f();
}
}  // namespace IChCliViews
