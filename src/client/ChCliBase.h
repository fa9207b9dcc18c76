#pragma once
// The base record of every living agent: the info record its kind's creation
// callback returns, the listener of its notifications and a timer item of the
// server view's clock. For the agent the player controls it also steers:
// walks, moves to points and turns are predicted in the client view, follow
// the waypoints of the map's path data and are told to the game server.

#include "base/rtl/Types.h"
#include "engine/agent/AgNotify.h"
#include "engine/agent/AgTimer.h"
#include "engine/map/MapPath.h"

constexpr u32 kBaseWaypoints = 8;
constexpr u32 kBaseDefaultWeapon = 46;

// Control flags.
constexpr u32 kBaseTurnLocked = 0x1;
constexpr u32 kBaseControlled = 0x2;
constexpr u32 kBaseAutoTurn = 0x4;
constexpr u32 kBaseNpcFlag10 = 0x8;
constexpr u32 kBaseNpcFlag20 = 0x10;
constexpr u32 kBaseNoAutoFacing = 0x20;
constexpr u32 kBasePartyMember = 0x40;

// State flags from the server.
constexpr u32 kBaseStateFrozen = 0x10;   // can neither move nor turn
constexpr u32 kBaseStateStopped = 0x100;

// Timer flags.
constexpr u32 kBaseTimerFacing = 0x1;
constexpr u32 kBaseTimerDirection = 0x2;

class CChCliBase final : public AgTimerItem {
public:
    CChCliBase(u32 agentId, u32 characterId);
    ~CChCliBase() override;
    void OnTimer() override;

    u32 agentId;
    u32 characterId;
    u32 valueWord = 0;  // agent value code 13
    u32 equipment[9] = {};
    u32 weaponType = kBaseDefaultWeapon;
    float lastDirection[2] = {};
    u32 hasDirection = 0;
    u32 lastMode = 0;
    u32 pathMoveType = 0;
    u32 moveCounter = 0;
    float modeMultiplier = 1.0f;
    float desiredFacing[2] = {};
    u32 control = 0;
    MapPos path[kBaseWaypoints];
    u32 pathCount = 0;
    MapPos targetPos{};
    u32 targetTime = 0;
    float turnRate = 0;
    float sentHeading = 0;
    float sentRate = 0;
    u32 state = 0;
    u32 timers = 0;
    u32 facingDue = 0;
    u32 directionDue = 0;
    u32 lastDirectionTime = 0;
    u32 value5 = 0;
    // Told once that the agent stands as no character: asked every frame.
    mutable bool noCharacterLogged = false;
    CChCliBase* next = nullptr;
};

// The kind's creation callback (kind 1).
void BaseCreateAgent(u32 agentId, u32 kindData, u32 zero, AgNotifyProc* outCallback, void** outInfo,
                     float outRadii[3], u32 outTags[3]);
void BaseOnNotify(const AgNotification* n, s32 offset);

// The record of an agent, or null.
CChCliBase* BaseFind(u32 agentId);
// The controlled record, or null.
CChCliBase* BaseGetControlled();
// The controlled record when it may act (not frozen), or null.
CChCliBase* BaseGetActing();

// Commands of the controlled record. -> 1 when the agent moves.
u32 BaseWalk(CChCliBase* rec, const float direction[2], float multiplier, s32 forward, s32 side, u32 send);
u32 BaseMoveToPoint(CChCliBase* rec, const MapPos* point);
void BaseStop(CChCliBase* rec);
void BaseTurn(CChCliBase* rec, float rate);
void BaseSetDesiredFacing(CChCliBase* rec, const float vector[2]);
void BaseSetAutoTurn(CChCliBase* rec, u32 flag);
void BaseSetStateFlags(CChCliBase* rec, u32 flags);
void BaseSetEquipment(CChCliBase* rec, u32 slot, u32 value);
void BaseOnAgentValue(CChCliBase* rec, u32 code, u32 index, u32 value);
u32 BaseIsRecentlyTargeted(const CChCliBase* rec);
// The facing mode of a walk from its signs (1..8).
u32 BaseFacingMode(s32 forward, s32 side);
float BaseModeMultiplier(u32 mode);
