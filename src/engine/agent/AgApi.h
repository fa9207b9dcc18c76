#pragma once
// The agent store: every agent of the current map in two views. The server
// view (0) holds each agent as the game server describes it and moves only
// when the server's time message arrives; the client view (1) runs on the
// frame clock, scaled to stay just behind it, and holds the agents as the
// player sees them, with the player's own moves predicted. Positions, facings
// and velocities are read from the client view; identity and kind from the
// server view. Game thread only.

#include "base/rtl/Types.h"
#include "engine/agent/AgNotify.h"
#include "engine/map/MapPath.h"

struct AgTimer;
struct MsgConn;

// Agent ids above this are refused: the pair-state tables grow with the
// square of the largest id.
constexpr u32 kAgMaxAgentId = 8191;
constexpr u32 kAgKindCount = 8;
constexpr float kAgKindSpacing = 56.0f;

// A kind's creation callback, called once per agent (for the server view):
// the agent's listener and info record, and up to two contact radii (strictly
// decreasing, 0 ends the list) with non-zero tags. A null callback refuses
// the agent.
using AgCreateProc = void (*)(u32 agentId, u32 kindData, u32 zero, AgNotifyProc* outCallback, void** outInfo,
                              float outRadii[3], u32 outTags[3]);

struct AgKindEntry {
    AgCreateProc create;  // null: not registered
    u32 zero;
    float spacing;
};

// -> -1. Scales the elapsed ms, lets the track steer the client copies, then
// advances the client view.
s32 AgApiAdvanceClientTime(s32 elapsedMs);
// Removes every agent of both views; with flush, delivers what is pending first
// and the removals after, so that the agents are gone on return.
void AgApiRemoveAll(u32 flush);
AgKindEntry* AgApiRegisterKind(u32 kind, AgCreateProc create);
void AgApiSuppressSyncLog();
void AgApiSetConnection(MsgConn* conn);
// The map rectangle {min x, min y, max x, max y}; agents may stand up to 1024
// units outside it.
void AgApiSetMapBounds(const float rect[4]);
// 1 when a predicted move may go to the point: a position inside the bounds.
u32 AgApiIsInBounds(const MapPos* p);

// Client view, at the client view's time.
void AgGetAgentFacing(float out[2], u32 agentId);
void AgGetAgentPosition(MapPos* out, u32 agentId);
void AgGetAgentPosition2D(float out[2], u32 agentId);
u32 AgGetAgentState(u32 agentId);
void AgGetAgentVelocity(float out[2], u32 agentId);
// Server view; any id. -> 1 and the kind and info record, or 0 (outs 0).
u32 AgGetAgentInfo(u32 agentId, u32* outKind, void** outInfo);
// 1 when the client view has the agent and it is not removed; any id.
u32 AgIsAgentKnown(u32 agentId);
// The agent's group word (message 49, as AgGetAgentState), which callers
// compare with four-character codes (0: none or unknown); any id.
u32 AgGetGroupCode(u32 agentId);

// The player's own moves, predicted in the client view.
void AgApiStopMove(u32 agentId, u32 value);
void AgApiStopTurn(u32 agentId, u32 value);
void AgApiSetFacing(u32 agentId, const float vector[2], u32 mode);
void AgApiMoveTo(u32 agentId, const MapPos* destination, float speedFactor, u32 moveType, u32 value);
void AgApiTurnTo(u32 agentId, u32 value, float heading, float turnSpeed);
u32 AgApiUnpredict(u32 agentId);
void AgApiResyncPredicted();

// The timer queue of a view (0 server, 1 client).
AgTimer* AgApiGetTimer(u32 view);
