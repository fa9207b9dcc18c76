// The agent a cinematic follows, and the actors (agents of kind 5) that the
// server places for a cinematic's scenes.

#include "client/CiCliScript.h"
#include "engine/agent/AgApi.h"

namespace {

// An actor has no record of its own here: the script reaches it through a
// character token, and its view belongs to the agent views.
void NotifyActor(const AgNotification*, s32) {}

void CreateActor(u32, u32, u32, AgNotifyProc* outCallback, void** outInfo, float outRadii[3], u32 outTags[3]) {
    outRadii[0] = 0;
    outTags[0] = 0;
    *outCallback = NotifyActor;
    *outInfo = nullptr;
}

}  // namespace

void CiCliAgentSet(u32 agent) {
    ICiCli::FollowedAgent() = agent;
}

u32 CiCliAgentGet() {
    return ICiCli::FollowedAgent();
}

void CiCliAgentRegister() {
    AgApiRegisterKind(kCiCliActorKind, CreateActor);
}
