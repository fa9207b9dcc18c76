/*
 * Moves and turns the agents that stand for players and non-player characters, with one linked
 * record for each. BaseCreateAgent makes the record and hands the engine BaseOnNotify, through
 * which creation, arrival, stops and removal reach it; removal deletes it. BaseWalk and
 * BaseMoveToPoint search a path, order the first waypoint and keep the rest, which arrivals then
 * use up one by one. Turning towards the desired facing and following the direction of movement
 * are delayed jobs that share one timer. The context holds the list head and the controlled
 * record, which the player's commands act on.
 */
#include "client/ChCliBase.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "client/ChCliContext.h"
#include "client/ChCliPools.h"
#include "client/ChCliValues.h"
#include "client/CharData.h"
#include "client/CharMsg.h"
#include "client/ChCliViews.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliApi.h"
#include "client/PyCli.h"
#include "engine/agent/AgApi.h"
#include "text/TextApi.h"

#include <cmath>

using namespace IChCli;

using namespace IChCliViews;

namespace {

constexpr u32 kFacingDelayMs = 250;
constexpr u32 kDirectionDelayMs = 100;
constexpr u32 kDirectionSpanMs = 2000;
constexpr u32 kTargetMemoryMs = 2500;
// A third of a circle per second, so a full circle takes three seconds.
constexpr float kFullTurn = 2.0943952f;  // radians per second at rate 1
constexpr float kPi = 3.14159265f;
constexpr u32 kProbePoints = 9;
constexpr float kApproachRadius = 10000.0f;

u32 Now() {
    return AgTimerGetServerTime();
}

// The top four bits give the kind and the low 28 the index: 0x30000007 is player 7.
bool IsPlayer(u32 character) {
    return (character & 0xF0000000u) == kChCliPlayerBase;
}

bool IsNpc(u32 character) {
    return (character & 0xF0000000u) == kChCliNpcBase;
}

// Both jobs share the record's single timer item, so call this after any change to the timer bits
// or due times.
void Schedule(CChCliBase* r) {
    const u32 times[2] = {r->facingDue, r->directionDue};
    CharDataScheduleEarliest(r, r->timers, 2, times);
}

// Each call moves the due time back, so a burst of requests ends in one turn, 250 ms after the
// last.
void StartFacing(CChCliBase* r) {
    r->timers |= kBaseTimerFacing;
    r->facingDue = Now() + kFacingDelayMs;
    Schedule(r);
}

void StartDirection(CChCliBase* r) {
    r->timers |= kBaseTimerDirection;
    r->directionDue = Now() + kDirectionDelayMs;
    Schedule(r);
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// clamp(unit(to - from) . d + 0.01, 0.33, 1)
float Alignment(const MapPos& from, const MapPos& to, const float d[2]) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Straight ahead gives 1, 60 degrees off gives 0.51 and a right angle the floor of 0.33. The
    // direction is not normalised, so one scaled to half length slows the agent too. Two equal
    // points count as a right angle.
    const float dot = len > 1e-6f ? (dx * d[0] + dy * d[1]) / len : 0.0f;
    return Clamp(dot + 0.01f, 0.33f, 1.0f);
}

// The waypoints of a probe or search, without the leading ones at the
// position and without any the store would not move to.
u32 Waypoints(const MapPos& p, const MapPos* points, u32 count, MapPos out[kBaseWaypoints + 1]) {
    u32 first = 0;
    // A waypoint on another plane is kept even at no distance, since reaching it changes the
    // plane.
    while (first < count && points[first].plane == p.plane && MapPathDistance(&p, &points[first], 1.0f, 0) <= 1.0f)
        ++first;
    u32 n = 0;
    for (u32 i = first; i < count && n < kBaseWaypoints + 1; ++i) {
        // The route is cut at the first point out of bounds rather than skipping it, because the
        // points after it are reached through it.
        if (!AgApiIsInBounds(&points[i])) break;
        out[n++] = points[i];
    }
    return n;
}

void KeepPath(CChCliBase* r, const MapPos* rest, u32 count) {
    r->pathCount = count < kBaseWaypoints ? count : kBaseWaypoints - 1;
    for (u32 i = 0; i < r->pathCount; ++i) r->path[i] = rest[i];
}

void ClearPath(CChCliBase* r) {
    r->pathCount = 0;
}

// Needs at least one kept waypoint; BaseOnNotify checks that before the call.
void NextWaypoint(CChCliBase* r) {
    MapPos p;
    AgGetAgentPosition(&p, r->agentId);
    const MapPos next = r->path[0];
    const float factor = r->hasDirection ? Alignment(p, next, r->lastDirection) * r->modeMultiplier : r->modeMultiplier;
    // Each order gets a new number, so the arrival of an earlier one is not taken for this one.
    ++r->moveCounter;
    AgApiMoveTo(r->agentId, &next, factor, r->pathMoveType, r->moveCounter);
    for (u32 i = 1; i < r->pathCount; ++i) r->path[i - 1] = r->path[i];
    --r->pathCount;
}

bool Moving(const CChCliBase* r) {
    float v[2];
    AgGetAgentVelocity(v, r->agentId);
    return v[0] != 0.0f || v[1] != 0.0f;
}

float Heading(const CChCliBase* r) {
    float f[2];
    AgGetAgentFacing(f, r->agentId);
    return std::atan2(f[1], f[0]);
}

// Remembers what was sent so that BaseTurn can leave out repeats.
void SendTurn(CChCliBase* r, float heading, float rate) {
    r->sentHeading = heading;
    r->sentRate = rate;
    CharMsgSend71(heading, rate);
}

void AutoFacing(CChCliBase* r) {
    if (!(r->control & kBaseControlled) || (r->control & kBaseTurnLocked) || (r->state & kBaseStateFrozen)) return;
    if (r->control & kBaseNoAutoFacing) return;
    if (r->desiredFacing[0] == 0.0f && r->desiredFacing[1] == 0.0f) return;
    if (!(r->control & kBaseAutoTurn)) return;
    // While the agent moves or the player turns it, the turn is put off and tried again 250 ms
    // later.
    if (Moving(r) || r->turnRate != 0.0f) {
        StartFacing(r);
        return;
    }
    const float desired = std::atan2(r->desiredFacing[1], r->desiredFacing[0]);
    // The difference is wrapped to half a circle either way, so the size below is that of the
    // shorter turn: from 170 to -170 degrees is 20, not 340.
    float diff = desired - Heading(r);
    while (diff > kPi) diff -= 2 * kPi;
    while (diff < -kPi) diff += 2 * kPi;
    // The factor is 1 / kFullTurn, so b is the turn's length in seconds at full rate. Turns under
    // about 6 degrees are left out and those from 60 degrees run at full rate. Smaller ones take
    // half a second: 30 degrees gives b = 0.25 and rate 0.5, which is 60 degrees per second.
    const float b = std::fabs(diff) * 0.47746482f;
    if (2 * b < 0.1f) return;
    const float s = b >= 0.5f ? 1.0f : 2 * b;
    AgApiTurnTo(r->agentId, 0, desired, s * kFullTurn);
    SendTurn(r, desired, s);
}

void FollowDirection(CChCliBase* r) {
    // Mode 1 is also what a point move sets, so the desired facing follows the bends of the path.
    // At zero velocity the last facing is kept.
    if ((r->control & kBaseControlled) && !(r->state & (kBaseStateFrozen | kBaseStateStopped)) && r->lastMode == 1) {
        float v[2];
        AgGetAgentVelocity(v, r->agentId);
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        if (len > 0) {
            r->desiredFacing[0] = v[0] / len;
            r->desiredFacing[1] = v[1] / len;
        }
    }
    // Repeats every 100 ms until 2000 ms after the last point move, even while frozen, so it picks
    // up again if the state clears in time.
    if (Now() - r->lastDirectionTime < kDirectionSpanMs) StartDirection(r);
}

// How the agent stands to the player: 1 same side, 2 to 6 the others.
u32 Relation(const CChCliBase* r) {
    return ChCliAgentRelationOf(r->agentId, r->characterId);
}

void Unlink(CChCliBase* r) {
    Context* c = Ctx();
    // Walking the links rather than the records treats the head and the middle of the list alike.
    for (CChCliBase** p = &c->records; *p; p = &(*p)->next)
        if (*p == r) {
            *p = r->next;
            break;
        }
    // The record is deleted next, so the context must not keep pointing at it.
    if (c->controlled == r) c->controlled = nullptr;
}

void OnCreated(CChCliBase* r) {
    Context* c = Ctx();
    // Starting from the present facing means the first facing job finds nothing to turn.
    AgGetAgentFacing(r->desiredFacing, r->agentId);
    const u32 character = r->characterId;
    const u32 index = character & 0x0FFFFFFF;
    if (IsPlayer(character) && index == MsCliGetPlayerId()) {
        c->controlled = r;
        r->control |= kBaseControlled;
        // The controlled agent belongs to the own side; the server's word
        // that it does not is logged, not trusted as a programming error.
        u32 group = 0;
        if (PyCliGetOwnGroup(&group) && AgGetGroupCode(r->agentId) != group)
            LogPrintA(2, "ChCliBase: controlled agent %u is of group 0x%08x, the own side of 0x%08x", r->agentId,
                      AgGetGroupCode(r->agentId), group);
    }
    if (IsNpc(character)) {
        AvCreateCharView(r->agentId, character);
        if (const u32* data = ChCliGetNpcData(index)) {
            const u32 flags = data[4];
            // Moves three data flags to their control bits: 0x1000 becomes 0x20, 0x20 becomes 0x10
            // and 0x10 becomes 0x08. Flags 0x1020 thus set 0x30.
            r->control |= (((flags >> 6) & 0x40) | (flags & 0x30)) >> 1;
        }
        if (MsCliGetInstanceType() == kMsCliInstanceTeams && PyCliIsPartyAgent(r->agentId)) r->control |= kBasePartyMember;
    } else {
        AvCreatePlayerCharView(r->agentId, character, index);
    }
}

void OnEvent(CChCliBase* r, u32 value) {
    Context* c = Ctx();
    if (value & 2) {
        c->lastSent = NoPosition();
        if (IsPlayer(r->characterId))
            if (const ChCliPlayerData* p = ChCliGetPlayerRecord(r->characterId & 0x0FFFFFFF))
                TextSetCharacterForm(CharDataUnpackField(kCharFieldForm, p->words[3]));
        CliBroadcast(UI_MSG_AGENT_INIT_REPORTING, 0, 0);
    }
    if (value & 1) {
        c->ownPlayerId = r->characterId & 0x0FFFFFFF;
        // The former record loses the bit before the new one gets it, or both would pass the
        // checks for the controlled character.
        if (c->controlled && c->controlled != r) c->controlled->control &= ~kBaseControlled;
        c->controlled = r;
        r->control |= kBaseControlled;
        const u32 payload[1] = {c->ownPlayerId};
        CliBroadcast(UI_MSG_CONTROLLED_PLAYER, uintptr_t(payload), 0);
    }
    if (value & 3) AvSetFocusAgent(r->agentId);
}

void OnRemoved(CChCliBase* r) {
    Context* c = Ctx();
    if (IsNpc(r->characterId)) {
        // An agent entry outlives its record for party agents and, outside team instances, for
        // those with kBaseNpcFlag10. Otherwise it is reset in place, because the agent id is the
        // index into the vector.
        if ((!(r->control & kBaseNpcFlag10) || MsCliGetInstanceType() == kMsCliInstanceTeams) &&
            !PyCliIsPartyAgent(r->agentId) && r->agentId < c->agents.size())
            c->agents[r->agentId] = AgentEntry{};
    } else if ((r->characterId & 0x0FFFFFFF) != MsCliGetPlayerId()) {
        AvRemovePlayer(r->agentId);
    }
    AvRemoveCharView(r->agentId);
    Unlink(r);
    // Neither the caller nor a later step may touch the record after this.
    delete r;
}

}  // namespace

CChCliBase::CChCliBase(u32 agent, u32 character) : AgTimerItem(agent), agentId(agent), characterId(character) {}

CChCliBase::~CChCliBase() = default;

void CChCliBase::OnTimer() {
    const u32 now = Now();
    const u32 due = timers;
    // Cleared before the jobs run, because a job may ask for itself again and that new bit must
    // survive.
    timers = 0;
    // The signed difference holds when the clock wraps: with now 0xFFFFFFFB and due 5 it is -10,
    // so the job is not yet due.
    if ((due & kBaseTimerFacing) && s32(now - facingDue) < 0) timers |= kBaseTimerFacing;
    if ((due & kBaseTimerDirection) && s32(now - directionDue) < 0) timers |= kBaseTimerDirection;
    if ((due & kBaseTimerFacing) && !(timers & kBaseTimerFacing)) AutoFacing(this);
    if ((due & kBaseTimerDirection) && !(timers & kBaseTimerDirection)) FollowDirection(this);
    Schedule(this);
}

void BaseCreateAgent(u32 agentId, u32 kindData, u32, AgNotifyProc* outCallback, void** outInfo, float outRadii[3],
                     u32 outTags[3]) {
    const u32 index = kindData & 0x0FFFFFFF;
    const bool ok = (IsNpc(kindData) && index <= kChCliMaxNpcIndex) || (IsPlayer(kindData) && index <= kChCliMaxPlayerId);
    // A null callback refuses the agent: the store drops the message with its line.
    if (!ok) return;
    auto* r = new CChCliBase(agentId, kindData);
    // Takes over the flags the pool already holds; otherwise a frozen agent would count as free
    // until its flags were next set.
    r->state = ChCliPoolGetStateFlags(agentId);
    Context* c = Ctx();
    r->next = c->records;
    c->records = r;
    *outCallback = BaseOnNotify;
    *outInfo = r;
    outRadii[0] = 0;
    outTags[0] = 0;
}

void BaseOnNotify(const AgNotification* n, s32) {
    auto* r = static_cast<CChCliBase*>(n->info);
    if (!r || r->agentId != n->agent) return;
    switch (n->code) {
        case kAgNotifyCreated: OnCreated(r); break;
        case kAgNotifyRemoved: OnRemoved(r); break;
        case kAgNotifyEvent: OnEvent(r, n->value); break;
        case kAgNotifyGroup: AvSetRelation(r->agentId, Relation(r)); break;
        case kAgNotifyStopped:
            ClearPath(r);
            StartFacing(r);
            break;
        case kAgNotifyArrived:
            // Only the arrival of the latest order goes on along the path: if move 7 arrives with
            // waypoints left, the next goes out as move 8. Any other arrival ends the path and
            // starts the facing delay.
            if (n->value == r->moveCounter && r->pathCount) {
                NextWaypoint(r);
            } else {
                ClearPath(r);
                StartFacing(r);
            }
            break;
        default: break;
    }
}

CChCliBase* BaseFind(u32 agentId) {
    for (CChCliBase* r = Ctx()->records; r; r = r->next)
        if (r->agentId == agentId) return r;
    return nullptr;
}

CChCliBase* BaseGetControlled() {
    return Ctx()->controlled;
}

// Null both without a controlled character and while it is frozen. A stopped one is still
// returned, since it may turn; BaseWalk tests for that itself.
CChCliBase* BaseGetActing() {
    CChCliBase* r = Ctx()->controlled;
    return r && !(r->state & kBaseStateFrozen) ? r : nullptr;
}

u32 BaseFacingMode(s32 forward, s32 side) {
    // Rows are back, none and forward; columns are negative, zero and positive side. Forward with
    // side -1 gives mode 2, straight back gives 4, and no input gives 1 like plain forward.
    static constexpr u32 kModes[3][3] = {{5, 4, 6}, {7, 1, 8}, {2, 1, 3}};
    const u32 f = forward < 0 ? 0 : forward == 0 ? 1 : 2;
    const u32 s = side < 0 ? 0 : side == 0 ? 1 : 2;
    return kModes[f][s];
}

float BaseModeMultiplier(u32 mode) {
    // Modes 1 to 3 go forward at full speed, 4 to 6 back at 0.66, and 7 and 8 sideways at 0.75.
    return mode <= 3 ? 1.0f : mode <= 6 ? 0.66f : 0.75f;
}

u32 BaseWalk(CChCliBase* r, const float direction[2], float multiplier, s32 forward, s32 side, u32) {
    const u32 mode = BaseFacingMode(forward, side);
    const float d[2] = {direction[0] * multiplier, direction[1] * multiplier};
    if ((r->state & (kBaseStateStopped | kBaseStateFrozen)) || (r->control & kBaseTurnLocked)) {
        AgApiUnpredict(r->agentId);
        return 0;
    }
    MapPos p;
    AgGetAgentPosition(&p, r->agentId);
    MapPos probe[kProbePoints];
    u32 count = 0;
    MapPathProbe(&p, d, 0, kProbePoints, &count, probe);
    MapPos way[kBaseWaypoints + 1];
    const u32 n = Waypoints(p, probe, count, way);
    // With nowhere to go the record is left as it was, with no new move number and the old path
    // kept.
    if (!n) return 0;
    const float dx = d[0] - r->lastDirection[0], dy = d[1] - r->lastDirection[1];
    // For a unit direction the limit is a change of about one degree (0.0003 is 0.0173 squared),
    // so small jitter does not set the facing again. The move below is ordered regardless.
    if (!r->hasDirection || dx * dx + dy * dy >= 0.0003f || mode != r->lastMode) {
        r->lastDirection[0] = d[0];
        r->lastDirection[1] = d[1];
        r->hasDirection = 1;
        r->lastMode = mode;
        AgApiSetFacing(r->agentId, d, mode);
    }
    r->modeMultiplier = BaseModeMultiplier(mode);
    const float factor = Alignment(p, way[0], d) * r->modeMultiplier;
    ++r->moveCounter;
    AgApiMoveTo(r->agentId, &way[0], factor, 0, r->moveCounter);
    r->pathMoveType = 0;
    KeepPath(r, way + 1, n - 1);
    Ctx()->lastSent = NoPosition();
    return 1;
}

u32 BaseMoveToPoint(CChCliBase* r, const MapPos* point) {
    MapPos p;
    AgGetAgentPosition(&p, r->agentId);
    const float dx = point->x - p.x, dy = point->y - p.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Done before the checks for a blocked move, so the wish to face the point remains even when
    // no step can be taken. A point at the agent's own position leaves the facing alone.
    if (len > 0) {
        r->desiredFacing[0] = dx / len;
        r->desiredFacing[1] = dy / len;
    }
    r->lastDirectionTime = Now();
    StartDirection(r);
    if ((r->state & kBaseStateStopped) || (r->control & kBaseTurnLocked)) return 0;
    MapPos found[kProbePoints];
    u32 count = 0;
    MapPathApproach(&p, point, kApproachRadius, kProbePoints, &count, found);
    MapPos way[kBaseWaypoints + 1];
    const u32 n = Waypoints(p, found, count, way);
    if (!n) return 0;
    // A point move keeps no command direction: later waypoints go at the
    // mode's full speed.
    r->hasDirection = 0;
    // Mode 1 is what lets FollowDirection work during this move.
    r->lastMode = 1;
    r->modeMultiplier = 1.0f;
    ++r->moveCounter;
    AgApiMoveTo(r->agentId, &way[0], 1.0f, 1, r->moveCounter);
    r->pathMoveType = 1;
    KeepPath(r, way + 1, n - 1);
    Ctx()->lastSent = NoPosition();
    return 1;
}

// Drops both delayed jobs along with the path. An arrival that still comes in finds no waypoints
// and just starts the facing delay.
void BaseStop(CChCliBase* r) {
    AgApiUnpredict(r->agentId);
    ClearPath(r);
    r->timers = 0;
    AgTimerCancel(r);
    if (r == Ctx()->controlled) CliBroadcast(UI_MSG_CONTROLLED_STOPPED, 0, 0);
}

void BaseTurn(CChCliBase* r, float rate) {
    KV_ASSERTM(rate >= -1.0f && rate <= 1.0f, "ChCliBase: turn rate");
    if (!(r->control & kBaseControlled) || (r->control & kBaseTurnLocked) || (r->state & kBaseStateFrozen)) return;
    // A rate other than 0 also holds back AutoFacing, so the two do not turn against each other.
    r->turnRate = rate;
    float target, speed;
    if (rate == 0.0f) {
        AgApiStopTurn(r->agentId, 0);
        // Ending a turn reports the heading actually reached, because the turn itself was sent
        // without an end.
        target = Heading(r);
        speed = 1.0f;
    } else {
        // An infinite target keeps the agent turning until a call with rate 0.
        target = rate > 0 ? INFINITY : -INFINITY;
        speed = std::fabs(rate);
        AgApiTurnTo(r->agentId, 0, target, speed * kFullTurn);
    }
    // Equal infinities compare equal, so holding the turn at rate 0.5 is sent once, not on each
    // call.
    if ((target != r->sentHeading || speed != r->sentRate) && !Moving(r)) SendTurn(r, target, speed);
}

// The turn follows 250 ms later, and only for the controlled character with auto turn on. A zero
// vector means no desired facing.
void BaseSetDesiredFacing(CChCliBase* r, const float vector[2]) {
    r->desiredFacing[0] = vector[0];
    r->desiredFacing[1] = vector[1];
    StartFacing(r);
}

// Sets the bit without starting a turn; it takes effect when the facing job next runs.
void BaseSetAutoTurn(CChCliBase* r, u32 flag) {
    if (flag)
        r->control |= kBaseAutoTurn;
    else
        r->control &= ~kBaseAutoTurn;
}

void BaseSetStateFlags(CChCliBase* r, u32 flags) {
    // The old flags are compared so that only a change acts; setting the same flags again does
    // nothing.
    const u32 was = r->state;
    r->state = flags;
    const bool controlled = (r->control & kBaseControlled) != 0;
    if ((flags & kBaseStateFrozen) && !(was & kBaseStateFrozen)) {
        if (controlled) {
            AgApiStopMove(r->agentId, 0);
            AgApiStopTurn(r->agentId, 0);
        }
        // Left at its old rate, it would make AutoFacing wait for a turn that has already ended.
        r->turnRate = 0;
    } else if (!(flags & kBaseStateFrozen) && (was & kBaseStateFrozen)) {
        // AutoFacing gives up without rescheduling while frozen, so it has to be started again
        // here.
        StartFacing(r);
    }
    if ((flags & kBaseStateStopped) && !(was & kBaseStateStopped) && controlled) AgApiStopMove(r->agentId, 0);
}

void BaseSetEquipment(CChCliBase* r, u32 slot, u32 value) {
    if (slot < 9) r->equipment[slot] = value;
}

void BaseOnAgentValue(CChCliBase* r, u32 code, u32 index, u32 value) {
    switch (code) {
        case 4:
        case 50:
            if (index && AgIsAgentKnown(index)) {
                AgGetAgentPosition(&r->targetPos, index);
                // Zero means never targeted, so a clock reading of 0 is stored as 1.
                r->targetTime = Now() ? Now() : 1;
            }
            break;
        case 60: r->value5 = 0; break;
        case 8:
            if (value) {
                r->control |= kBaseTurnLocked;
                if (r->control & kBaseControlled) AgApiStopTurn(r->agentId, 0);
                r->turnRate = 0;
            } else {
                r->control &= ~kBaseTurnLocked;
                // Unlocking restarts the facing job for the same reason as unfreezing does: it
                // ended while the lock was set.
                StartFacing(r);
            }
            break;
        case 13: r->valueWord = value; break;
        case 5:
        case 51:
        case 61: r->value5 = value; break;
        default: break;
    }
}

u32 BaseIsRecentlyTargeted(const CChCliBase* r) {
    // The unsigned difference stays right when the clock wraps, and the first test keeps a record
    // that was never targeted from matching early on.
    return r->targetTime && Now() - r->targetTime < kTargetMemoryMs ? 1 : 0;
}
