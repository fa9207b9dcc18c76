// The agent a cinematic follows: relative tokens are placed around it.

#include "client/CiCliScript.h"

void CiCliAgentSet(u32 agent) {
    ICiCli::FollowedAgent() = agent;
}

u32 CiCliAgentGet() {
    return ICiCli::FollowedAgent();
}
