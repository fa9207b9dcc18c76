#pragma once
// The track: a short history of each agent's motion. For agents that the
// server moves it steers the client copy along the server copy's recorded
// path every frame; for agents that the player steers (predicted) it records
// the client copy's own path and checks each server change against it. It
// also keeps the clock-scaling state and the connection of the clock messages.
// Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

#include <vector>

class AgAgent;
struct MsgConn;

struct AgTrackNode {
    u32 time;
    AgTrackNode* next;  // older
    MapPos pos;
    float vel[2];
    float speed;
    float speedFactor;
    u32 moveType;
};

constexpr u32 kAgTrackBlockNodes = 256;

struct AgTrackBlock {
    u32 count;
    AgTrackNode nodes[kAgTrackBlockNodes];
};

struct AgTrackEntry {
    u32 predicted;
    AgTrackNode* newest;
    MapPos endPos;  // where the current motion ends
    u32 endTime;
};

struct AgTrack {
    AgTrack() = default;
    AgTrack(const AgTrack&) = delete;
    AgTrack& operator=(const AgTrack&) = delete;
    ~AgTrack();

    u32 remainder = 0;                 // of the clock scaling, in 32nds of a ms
    std::vector<AgTrackBlock*> blocks;  // newest first
    u32 lastPredicted = 0;
    u32 inUse = 0;
    u32 prevSilence = 0;
    MsgConn* conn = nullptr;
    TArray<AgTrackEntry> entries{64};
};

void AgTrackAddEntry(u32 agentId);
void AgTrackRemoveEntry(u32 agentId);
void AgTrackPredict(u32 agentId);
u32 AgTrackUnpredict(u32 agentId);
u32 AgTrackIsPredicted(u32 agentId);
// Whenever an agent starts a segment or is placed, in either view.
void AgTrackAgentChanged(AgAgent* agent);
// Drops every prediction; the client copies take the server copies' motion.
void AgTrackResync();
// The per-frame correction at client time c.
void AgTrackCorrect();
// After a clock reset: the history is dropped and each agent starts afresh.
void AgTrackRestart();
const AgTrackEntry* AgTrackGetEntry(u32 agentId);
