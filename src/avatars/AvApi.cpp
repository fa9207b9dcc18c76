// The agent views are not built yet: every notice is dropped, except the
// controlled agent's, which the frames hear as the views will tell them.
#include "avatars/AvApi.h"

#include "client/ChCliViews.h"
#include "frames/FrMsg.h"

void AvPlayInterfaceSound(u32) {}

void AvCreateCharView(u32, u32) {}

void AvCreatePlayerCharView(u32, u32, u32) {}

void AvRemoveCharView(u32) {}

void AvRemovePlayer(u32) {}

void AvSetRelation(u32, u32) {}

void AvSetFocusAgent(u32 agentId) {
    const u32 payload[1] = {agentId};
    FrameBroadcast(UI_MSG_FOCUS_AGENT_CHANGED, uintptr_t(payload), 0);
}

void AvSetPlayerProfession(u32, u32, u32) {}

void AvAgentLeft(u32) {}

void AvRefreshAgent(u32) {}

void AvRefreshAllAgents() {}

const ChCliViews* AvGetClientViews() {
    static const ChCliViews views = {AvPlayInterfaceSound, AvCreateCharView, AvCreatePlayerCharView,
                                     AvRemoveCharView,     AvRemovePlayer,   AvSetRelation,
                                     AvSetFocusAgent,      AvSetPlayerProfession, AvAgentLeft,
                                     AvRefreshAgent,       AvRefreshAllAgents};
    return &views;
}
