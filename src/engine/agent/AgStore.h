#pragma once
// The agent store's state, shared by the agent modules (not for callers
// outside the agents).

#include "base/rtl/Array.h"
#include "engine/agent/AgApi.h"
#include "engine/agent/AgMap.h"
#include "engine/agent/AgNotify.h"
#include "engine/agent/AgTimer.h"
#include "engine/agent/AgTrack.h"

#include <vector>

class AgAgent;

struct AgWorld {
    TArray<AgAgent*> agents{64};
    // Two bits per ordered pair of agents, one row per agent id.
    std::vector<TBitArray> pairs;
    AgMap map;
    AgTimer timer;
};

struct AgContext {
    TBitArray scratchA;
    s32 removing = 0;
    AgKindEntry kinds[kAgKindCount + 1] = {};  // by kind; entry 0 unused
    TBitArray scratchB;
    AgNotify notify;
    AgWorld views[2];
    float rect[4] = {};
    bool hasRect = false;
    s32 clockDiff = 0;
    u32 silence = 0;
    u32 suppressSyncLog = 0;
    AgTrack track;
    bool tearingDown = false;  // the agents left are freed with the store
    std::vector<u32> placeRefused;  // agents whose creation the channel refused for their position
};

// The calling thread's store (made when first needed).
AgContext* AgStore();
void* AgStoreCreate();
void AgStoreDestroy(void* context);
// The agent of a view, or null.
AgAgent* AgStoreFind(u32 view, u32 agentId);
// After its removal is delivered: both copies are freed.
void AgStoreDeleteAgent(u32 agentId);
u32 AgStorePairState(u32 view, u32 a, u32 b);
void AgStoreClearPairRow(u32 view, u32 agentId);
