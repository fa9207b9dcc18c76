#pragma once
// One agent in one view: identity, flags, the sampled position and heading,
// and the current straight move and turn. Between events the position and
// heading follow from the last sample; the agent is a timer item of its view,
// due at its next event (end of segment or turn, new map cells, a predicted
// obstacle or agent contact). Game thread only.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"
#include "engine/agent/AgMap.h"
#include "engine/agent/AgTimer.h"
#include "engine/map/MapPath.h"

// Server flag bits.
constexpr u32 kAgFlagSolid = 0x1;
constexpr u32 kAgFlagUnfiled = 0x2;       // kept out of the spatial map
constexpr u32 kAgFlagFreeTurn = 0x4;      // turns independently of its movement
constexpr u32 kAgFlagNoStopNearGoal = 0x8;
// Client flag bits (16 to 21).
constexpr u32 kAgFlagRemoved = 0x10000;
constexpr u32 kAgFlagPlaced = 0x20000;
constexpr u32 kAgFlagOnDetour = 0x40000;
constexpr u32 kAgFlagMovePending = 0x80000;
constexpr u32 kAgClientFlags = 0x3F0000;

constexpr u32 kAgMaxDetours = 6;
constexpr u32 kAgNoEvent = 0x1fffffff;

inline constexpr MapPos kAgNone = {__builtin_inff(), __builtin_inff(), 0, 0};
inline bool AgIsNone(const MapPos& p) {
    return p.x == __builtin_inff() && p.y == __builtin_inff();
}

// The fields of creation, as the server sends them (times already in the
// view's clock).
struct AgCreateArgs {
    u32 agent, kindData, kind, flags;
    MapPos position;
    float facing[2];
    u32 moveType;
    float speed, speedFactor, radius;
    u32 group;
    float groupRadius;
    u32 arriveTime, turnEndTime, sampleTime, detours;
    float velocity[2];
    MapPos goal;
    u32 target;
    MapPos segmentEnd;
};

class AgAgent : public AgTimerItem {
public:
    AgAgent() = default;
    ~AgAgent() override;
    void OnTimer() override;

    u32 id = 0;
    u32 kindData = 0;
    u32 kind = 0;
    u32 flags = 0;
    u32 view = 0;
    u32 nextCell = 0;
    u32 nextObstacle = 0;
    u32 nextCollision = 0;
    u32 arrival = 0;  // 0: standing
    u32 turnEnd = 0;  // 0: not turning
    u32 moveValue = 0;
    u32 turnValue = 0;
    u32 sampleTime = 0;
    float speed = 0;
    float speedFactor = 1;
    u32 detours = 0;
    MapPos lastOnPath = kAgNone;
    MapPos pos = kAgNone;
    MapPos segEnd = kAgNone;
    u32 target = 0;
    MapPos goal = kAgNone;
    float vel[2] = {0, 0};
    float heading = __builtin_inff();  // +inf: from the facing
    float facing[2] = {1, 0};
    u32 moveType = 0;
    float turnSpeed = 0;
    float targetHeading = 0;
    float radius = 0;
    u32 tags[2] = {};
    float radii[2] = {};
    u32 radiusCount = 0;
    u32 group = 0;
    float groupRadius = 0;
    u32 state = 0;  // the word the server last set (message 49)
    AgRange range[2] = {};
    TBitArray contacts;
    TBitArray scratch[2];
};

// Builds an agent of a view and enters it into the view (the kind's callback
// has run already for view 0: its listener is registered by the caller).
AgAgent* AgAgentCreate(u32 view, const AgCreateArgs& args, const float radii[3], const u32 tags[3]);
void AgAgentRemove(AgAgent* a);
MapPos AgAgentPositionAt(const AgAgent* a, u32 time);
MapPos AgAgentExtrapolate(const AgAgent* a, u32 time);
float AgAgentHeadingAt(const AgAgent* a, u32 time);
void AgAgentFacingAt(const AgAgent* a, u32 time, float out[2]);
void AgAgentMoveTo(AgAgent* a, const MapPos& goal, u32 target, s32 plane);
void AgAgentPlace(AgAgent* a, const MapPos& p);
void AgAgentStop(AgAgent* a);
void AgAgentSetSpeed(AgAgent* a, float speed);
void AgAgentSetSpeedFactor(AgAgent* a, float factor, u32 moveType);
void AgAgentSetFlags(AgAgent* a, u32 serverFlags);
void AgAgentSetFacing(AgAgent* a, const float v[2], u32 mode);
void AgAgentTurnTo(AgAgent* a, float heading, float turnSpeed);
void AgAgentStopTurn(AgAgent* a);
void AgAgentSetGroup(AgAgent* a, u32 group);
void AgAgentCopyMotion(AgAgent* a, const AgAgent* from, u32 withTurn);
u32 AgAgentChecksum(const AgAgent* a);
void AgAgentReschedule(AgAgent* a, u32 now);
u32 AgAgentClock(const AgAgent* a);

// Collisions.
float AgAgentContactDistance(const AgAgent* a, const AgAgent* b);  // squared
// Seconds until contact for relative position d and velocity w, or +inf.
float AgAgentTimeToContact(const float d[2], const float w[2], float contact);
u32 AgAgentUpdateCells(AgAgent* a, u32 now, const MapPos& p);
u32 AgAgentCheckObstacles(AgAgent* a, u32 now, const MapPos& p);
u32 AgAgentCheckAgents(AgAgent* a, u32 now, const MapPos& p, u32 force, u32 all);
void AgAgentUpdateContacts(AgAgent* a, u32 now, const MapPos& p, u32 force, u32 all);
u32 AgAgentCanReach(AgAgent* a, const MapPos& p, const MapPos& q);
// -> 1 and the point when a detour around hit (within reach) exists.
u32 AgAgentDetourPoint(AgAgent* a, const MapPos& p, const MapPos& hit, float reach, MapPos* out);
