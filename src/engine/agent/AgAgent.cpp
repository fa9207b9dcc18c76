/*
 * Moves, turns and collides agents by predicted events instead of fixed steps. An agent stores a
 * position and heading sampled at one moment plus its velocity and turn speed, and later values
 * are computed from that sample. A change of motion takes a new sample, then refreshes cells,
 * obstacles, other agents and contacts, and sets the agent's one timer to the soonest pending
 * event. OnTimer handles what is due and predicts again. An event time of 0 means none, and clock
 * values are compared by signed difference so that they may wrap.
 */
#include "engine/agent/AgAgent.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/agent/AgNotify.h"
#include "engine/agent/AgStore.h"
#include "engine/agent/AgTrack.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
// In milliseconds: a cell or collision prediction reaches at most one minute ahead, and the check
// is then made again.
constexpr u32 kMaxPrediction = 60000;

// Positions the server chose can reach corners that a well-behaved server
// never shows; each takes its safe branch and is logged once.
void NoteOnce(bool& done, const char* what) {
    if (done) return;
    done = true;
    LogPrintA(2, "Agents: %s", what);
}
bool s_notedDetourSide, s_notedContact, s_notedPending, s_notedPendingMove, s_notedStale;

AgWorld& W(const AgAgent* a) {
    return AgStore()->views[a->view];
}

u32 Now(const AgAgent* a) {
    return W(a).timer.clock;
}

float Spacing(const AgAgent* a) {
    // A kind number past the table uses entry 0, and an entry without a create function gives the
    // default spacing.
    const AgKindEntry& k = AgStore()->kinds[a->kind <= kAgKindCount ? a->kind : 0];
    return k.create ? k.spacing : kAgKindSpacing;
}

bool Moving(const AgAgent* a) {
    return a->arrival != 0;
}

bool Placed(const AgAgent* a) {
    return (a->flags & kAgFlagPlaced) != 0;
}

bool IsDue(u32 event, u32 now) {
    // The signed difference survives a wrap of the clock: event 0xFFFFFFF0 at now 0x10 is 32 ms
    // old and due. Event 0 is never due.
    return event && s32(now - event) >= 0;
}

u32 NonZero(u32 t) {
    // A time that lands on 0 after a wrap would read as no event, so it becomes 1, a millisecond
    // later.
    return t ? t : 1;
}

void PostClient(AgAgent* a, s32 code, u32* value) {
    // The value is cleared before posting, so it is reported once at most. It is cleared in the
    // other views too, where nothing is posted.
    const u32 v = *value;
    *value = 0;
    if (a->view == 1) AgNotifyPost(code, a, nullptr, v);
}

float Dist2(const MapPos& a, const MapPos& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

float Wrap(float h) {
    // The remainder keeps the sign of h and can lie anywhere within a full turn either way, hence
    // a correction on both sides.
    h = std::fmod(h, kTwoPi);
    if (h > kPi) h -= kTwoPi;
    if (h < -kPi) h += kTwoPi;
    return h;
}

float ShortTurn(float from, float to) {
    // One correction is enough only if both headings lie within half a turn of zero. From 3 to -3
    // the difference is -6, which becomes about 0.28, the short way round.
    float d = to - from;
    if (d > kPi) d -= kTwoPi;
    else if (d < -kPi) d += kTwoPi;
    return d;
}

float BaseHeading(const AgAgent* a) {
    // An infinite heading means that the facing vector was set directly and the angle must be
    // taken from it.
    return std::isinf(a->heading) ? std::atan2(a->facing[1], a->facing[0]) : a->heading;
}

void SetOnPath(AgAgent* a) {
    // When the point is not on the path, lastOnPath keeps the last one that was.
    if (!AgIsNone(a->pos) && MapPointOnPath(&a->pos)) a->lastOnPath = a->pos;
}

void SetHeading(AgAgent* a, float h) {
    a->heading = h;
    a->facing[0] = std::cos(h);
    a->facing[1] = std::sin(h);
}

// Brings the position and heading to the view's time.
void Resample(AgAgent* a) {
    // Position and heading are both computed from the old sample time, so that field must change
    // last. The heading is read no later than the end of the turn, or a late call would carry it
    // past its target.
    const u32 t = Now(a);
    if (!AgIsNone(a->pos)) a->pos = AgAgentPositionAt(a, t);
    if (a->turnEnd) SetHeading(a, AgAgentHeadingAt(a, s32(t - a->turnEnd) > 0 ? a->turnEnd : t));
    a->sampleTime = t;
}

void StopTurnFields(AgAgent* a) {
    a->turnEnd = 0;
    a->turnSpeed = 0;
    a->targetHeading = 0;
}

void RectOf(AgRange r, float out[4]) {
    out[0] = r.x0 * kAgCellSize;
    out[1] = r.y0 * kAgCellSize;
    out[2] = r.x1 * kAgCellSize;
    out[3] = r.y1 * kAgCellSize;
}

// ms until contact (double: the result is rounded up to whole ms), or +inf.
double ContactMs(const float d[2], const float w[2], float contact) {
    // Solves |d + w * t|² = contact for the earlier root, where d is the offset, w the relative
    // velocity per second and contact a squared distance. With d = (100, 0), w = (-50, 0) and
    // contact 400, ww is 2500, dw is -5000, gap is 9600 and disc is 1000000, so t is (5000 - 1000)
    // * 1000 / 2500 = 1600 ms. By then 80 units are covered and 20 remain.
    const double ww = double(w[0]) * w[0] + double(w[1]) * w[1];
    const double dw = double(d[0]) * w[0] + double(d[1]) * w[1];
    const double gap = double(d[0]) * d[0] + double(d[1]) * d[1] - contact;
    if (gap < 0) {
        NoteOnce(s_notedContact, "contact time asked inside the contact distance");
        return 0;
    }
    if (ww == 0) return HUGE_VAL;
    const double disc = dw * dw - ww * gap;
    // No root means that the two pass each other by, and a single root that they merely graze. The
    // negated test also catches a value that is not a number.
    if (!(disc > 0)) return HUGE_VAL;
    const double t = (-dw - std::sqrt(disc)) * 1000.0 / ww;
    // A negative time means that the contact lies in the past and they are moving apart.
    return t >= 0 ? t : HUGE_VAL;
}

u32 PredictionMs(double ms) {
    // Written as a negation so that infinity and values that are not numbers also end at the cap.
    if (!(ms < kMaxPrediction)) return kMaxPrediction;
    // Rounding up keeps the check from coming before the contact, and the minimum of 1 keeps it
    // from being due in the same millisecond: 0 gives 1 and 1.2 gives 2.
    const u32 v = u32(std::ceil(ms));
    return v < 1 ? 1 : v > kMaxPrediction ? kMaxPrediction : v;
}

// Starts a straight segment towards p.
void StartSegment(AgAgent* a, const MapPos& p, bool detour, bool faceTravel) {
    KV_ASSERT(!AgIsNone(p) && !AgIsNone(a->pos));
    KV_ASSERT(AgMapIsInside(&W(a).map, p.x, p.y));
    // The sample must be taken while the old velocity still holds, or the way covered so far would
    // be reckoned at the new one.
    Resample(a);
    const u32 t = a->sampleTime;
    SetOnPath(a);
    // Travel sets the facing, so a running turn ends here unless the agent may turn freely while
    // it moves.
    if (!(a->flags & kAgFlagFreeTurn)) StopTurnFields(a);
    if (detour) {
        a->flags |= kAgFlagOnDetour;
    } else {
        // A direct segment gives the agent its full number of detours again.
        a->flags &= ~kAgFlagOnDetour;
        a->detours = 0;
    }
    a->segEnd = p;
    // Within one unit the agent jumps to the end, yet its arrival still comes a millisecond later,
    // so that OnTimer handles it like any other.
    if (Dist2(p, a->pos) <= 1) {
        a->pos = p;
        a->arrival = NonZero(t + 1);
        a->vel[0] = a->vel[1] = 0;
    } else {
        const float dx = p.x - a->pos.x, dy = p.y - a->pos.y;
        const float dist = std::sqrt(dx * dx + dy * dy);
        const float e = a->speed * a->speedFactor;
        // A distance of 500 at 250 units per second takes 2000 ms. Rounding down makes the arrival
        // a little early, and AgAgentPositionAt then gives the exact end point.
        const float ms = std::floor(dist * 1000.0f / e);
        // At speed 0 the agent stays on its way for good.
        a->arrival = NonZero(t + (ms < float(kAgNoEvent) ? u32(ms) : kAgNoEvent));
        const float u[2] = {dx / dist, dy / dist};
        a->vel[0] = u[0] * e;
        a->vel[1] = u[1] * e;
        if (faceTravel) AgAgentSetFacing(a, u, a->moveType);
    }
    AgTrackAgentChanged(a);
}

}  // namespace

u32 AgAgentClock(const AgAgent* a) {
    return Now(a);
}

AgAgent* AgAgentCreate(u32 view, const AgCreateArgs& c, const float radii[3], const u32 tags[3]) {
    KV_ASSERT(c.radius >= c.groupRadius);
    AgWorld& w = AgStore()->views[view];
    AgAgent* a = new AgAgent;
    a->orderKey = c.agent;
    a->id = c.agent;
    a->kindData = c.kindData;
    a->kind = c.kind;
    // Flags the client keeps for itself are not taken from the arguments; they are set below as
    // the state calls for them.
    a->flags = c.flags & ~kAgClientFlags;
    a->view = view;
    a->speed = c.speed;
    a->speedFactor = c.speedFactor;
    a->radius = c.radius;
    a->group = c.group;
    a->groupRadius = c.groupRadius;
    a->moveType = c.moveType;
    a->facing[0] = c.facing[0];
    a->facing[1] = c.facing[1];
    a->sampleTime = c.sampleTime;

    // The id is the index in the view's table, so the table grows to hold it, and the slot must be
    // free.
    if (c.agent >= w.agents.Count()) w.agents.SetCountZeroed(c.agent + 1);
    KV_ASSERT(w.agents[c.agent] == nullptr);
    w.agents[c.agent] = a;
    AgTrackAddEntry(c.agent);

    if (view == 0) {
        // The list ends at the first zero, and a second radius must be smaller than the first.
        // AgAgentUpdateCells relies on this when it takes radii[0] as the widest reach.
        for (u32 i = 0; i < 2 && radii[i] != 0; ++i) {
            KV_ASSERT(tags[i] != 0);
            KV_ASSERT(i == 0 ? radii[0] < 1000000.0f : radii[1] < radii[0]);
            a->radii[i] = radii[i];
            a->tags[i] = tags[i];
            a->radiusCount = i + 1;
        }
        KV_ASSERT(a->radiusCount < 2 || radii[2] == 0);
    }
    // Pair states are kept by id, so whatever an earlier agent with this id left must go before
    // the checks read them.
    AgStoreClearPairRow(view, c.agent);
    if (view == 0) AgNotifyPost(kAgNotifyCreated, a, nullptr, 0);

    if (!AgIsNone(c.position)) {
        a->flags |= kAgFlagPlaced;
        a->pos = c.position;
        a->lastOnPath = a->pos;
        if (c.arriveTime) {
            a->arrival = c.arriveTime;
            a->detours = c.detours;
            a->vel[0] = c.velocity[0];
            a->vel[1] = c.velocity[1];
            a->segEnd = c.segmentEnd;
            a->goal = c.goal;
            a->target = c.target;
            // A segment that ends anywhere but at the goal is a detour, and OnTimer must go on to
            // the goal after it.
            if (a->segEnd.x != a->goal.x || a->segEnd.y != a->goal.y || a->segEnd.plane != a->goal.plane)
                a->flags |= kAgFlagOnDetour;
        }
        if (c.turnEndTime) a->turnEnd = c.turnEndTime;
    }
    const u32 now = w.timer.clock;
    if (Placed(a)) {
        const MapPos p = AgAgentPositionAt(a, now);
        // Cells come first, since the contact search reads the ranges they set. The two checks are
        // marked due at once, and the reschedule below has the timer run them.
        AgAgentUpdateCells(a, now, p);
        a->nextObstacle = now;
        a->nextCollision = now;
        AgAgentUpdateContacts(a, now, p, 0, 0);
    }
    AgAgentReschedule(a, now);
    return a;
}

void AgAgentRemove(AgAgent* a) {
    if (a->flags & kAgFlagRemoved) return;
    const u32 now = Now(a);
    // Placing the agent where it now stands ends its move while it still counts as placed. Once
    // the flag below is cleared, AgAgentUpdateCells treats it as unfiled and takes it out of the
    // cells.
    if (Placed(a) && !AgIsNone(a->pos)) AgAgentPlace(a, AgAgentPositionAt(a, now));
    a->flags &= ~kAgFlagPlaced;
    a->arrival = a->nextCell = a->nextObstacle = a->nextCollision = 0;
    StopTurnFields(a);
    a->vel[0] = a->vel[1] = 0;
    AgAgentUpdateCells(a, now, a->pos);
    // Needed after the placing above, which may have scheduled the timer again.
    AgTimerCancel(a);
    AgStoreClearPairRow(a->view, a->id);
    if (a->view == 0) AgNotifyPost(kAgNotifyRemoved, a, nullptr, 0);
    a->flags |= kAgFlagRemoved;
}

AgAgent::~AgAgent() {
    AgContext* c = AgStore();
    // While the whole store is torn down, agents need not be removed first, and the tables are
    // left alone.
    if (c->tearingDown) return;
    KV_ASSERT((flags & kAgFlagRemoved) && !(flags & kAgFlagPlaced));
    AgNotifyClear(id);
    AgWorld& w = c->views[view];
    KV_ASSERT(id < w.agents.Count() && w.agents[id] == this);
    w.agents[id] = nullptr;
    AgTrackRemoveEntry(id);
}

MapPos AgAgentPositionAt(const AgAgent* a, u32 time) {
    // From the arrival on the answer is the segment's end, which also keeps the extrapolation
    // below from being asked for a later time.
    if (Moving(a) && s32(time - a->arrival) >= 0) return a->segEnd;
    return AgAgentExtrapolate(a, time);
}

MapPos AgAgentExtrapolate(const AgAgent* a, u32 time) {
    KV_ASSERT(!AgIsNone(a->pos));
    KV_ASSERT(!Moving(a) || s32(time - a->arrival) <= 0);
    if (a->vel[0] == 0 && a->vel[1] == 0) return a->pos;
    // The signed difference allows a time before the sample. At 40 units per second, 250 ms add 10
    // units.
    const float dt = float(s32(time - a->sampleTime)) * 0.001f;
    MapPos p = a->pos;
    p.x += a->vel[0] * dt;
    p.y += a->vel[1] * dt;
    // The result is held inside the store's rectangle, so near an edge it can lag behind what the
    // velocity alone would give.
    const float* r = AgStore()->rect;
    p.x = p.x < r[0] ? r[0] : p.x > r[2] ? r[2] : p.x;
    p.y = p.y < r[1] ? r[1] : p.y > r[3] ? r[3] : p.y;
    return p;
}

float AgAgentHeadingAt(const AgAgent* a, u32 time) {
    const float h = BaseHeading(a);
    if (!a->turnEnd) return h;
    // The turn goes the short way round. An infinite target keeps its sign through ShortTurn, so
    // it turns without end in that direction. Nothing here stops at the target, so callers limit
    // the time to the end of the turn.
    const float d = ShortTurn(h, a->targetHeading);
    const float turned = float(s32(time - a->sampleTime)) * 0.001f * a->turnSpeed;
    return Wrap(h + (d >= 0 ? turned : -turned));
}

void AgAgentFacingAt(const AgAgent* a, u32 time, float out[2]) {
    if (a->turnEnd) {
        const float h = AgAgentHeadingAt(a, s32(time - a->turnEnd) > 0 ? a->turnEnd : time);
        out[0] = std::cos(h);
        out[1] = std::sin(h);
        return;
    }
    out[0] = a->facing[0];
    out[1] = a->facing[1];
}

void AgAgentReschedule(AgAgent* a, u32 now) {
    s32 best = 0;
    bool any = false;
    auto consider = [&](u32 event, bool cap) {
        if (!event) return;
        // Events are compared by their distance from now, not by raw time, so a clock wrap does
        // not upset the order. With now 1000, an arrival at 1500 and a cell event at 1200, the
        // distances are 500 and 200 and the timer is set to 1200.
        s32 d = s32(event - now);
        if (cap && d > s32(kAgNoEvent)) d = s32(kAgNoEvent);
        if (!any || d < best) best = d;
        any = true;
    };
    consider(a->arrival, true);
    consider(a->turnEnd, false);
    consider(a->nextCell, false);
    consider(a->nextObstacle, false);
    consider(a->nextCollision, false);
    if (!any) {
        AgTimerCancel(a);
        return;
    }
    // An overdue event fires now, not in the past.
    if (best < 0) best = 0;
    AgTimerScheduleOn(&W(a).timer, a, now + u32(best));
}

void AgAgent::OnTimer() {
    const u32 t = Due();
    if (flags & kAgFlagMovePending) {
        // A speed change the server never followed with a move.
        NoteOnce(s_notedPendingMove, "a speed change without a move");
        flags &= ~kAgFlagMovePending;
    }
    // Kept in a variable because both branches below overwrite the arrival time, while the later
    // steps still need to know.
    const bool arrived = IsDue(arrival, t);
    if (arrived) {
        if (flags & kAgFlagOnDetour) {
            // The end of a detour is not the end of the move: the agent heads for its goal again,
            // and nothing is posted.
            StartSegment(this, AgIsNone(goal) ? segEnd : goal, false, false);
        } else {
            AgAgentPlace(this, AgIsNone(goal) ? segEnd : goal);
            PostClient(this, kAgNotifyArrived, &moveValue);
        }
    }
    if (IsDue(turnEnd, t)) {
        // A finished turn takes the exact target, which removes the rounding of its duration. An
        // endless one has no target and keeps the heading reached.
        SetHeading(this, std::isinf(targetHeading) ? AgAgentHeadingAt(this, t) : targetHeading);
        StopTurnFields(this);
        PostClient(this, kAgNotifyTurnDone, &turnValue);
    }
    if (Placed(this) && !AgIsNone(pos)) {
        // The order matters: the obstacle trace is bounded by the cell range, and contacts depend
        // on the motion the earlier steps leave behind. A change in one step makes the later ones
        // run even if their own time has not come.
        u32 cell = 0, obstacle = 0, collision = 0;
        if (IsDue(nextCell, t) || arrived) cell = AgAgentUpdateCells(this, t, AgAgentPositionAt(this, t));
        if (IsDue(nextObstacle, t) || arrived || cell)
            obstacle = AgAgentCheckObstacles(this, t, AgAgentPositionAt(this, t));
        if (IsDue(nextCollision, t) || arrived)
            collision = AgAgentCheckAgents(this, t, AgAgentPositionAt(this, t), 1, 0);
        else if (cell || obstacle)
            collision = AgAgentCheckAgents(this, t, AgAgentPositionAt(this, t), obstacle, 0);
        if (arrived)
            AgAgentUpdateContacts(this, t, AgAgentPositionAt(this, t), 1, 0);
        else if (cell || obstacle || collision)
            AgAgentUpdateContacts(this, t, AgAgentPositionAt(this, t), obstacle || collision, 0);
    }
    // Nothing may stay due once fired, or the queue would fire it for ever.
    for (u32* e : {&nextCell, &nextObstacle, &nextCollision})
        if (IsDue(*e, t)) {
            NoteOnce(s_notedStale, "an event left due");
            *e = 0;
        }
    AgAgentReschedule(this, t);
}

void AgAgentMoveTo(AgAgent* a, const MapPos& goal, u32 target, s32 plane) {
    KV_ASSERT(Placed(a));
    // This is the move that a speed factor change waits for.
    a->flags &= ~kAgFlagMovePending;
    // A plane of -1 keeps the present one.
    if (plane != -1) a->pos.plane = u32(plane);
    a->goal = goal;
    a->target = target;
    StartSegment(a, goal, false, true);
    const u32 now = Now(a);
    // The new velocity voids the old predictions, so the four steps run in full. The position is
    // computed afresh for each, since an obstacle or agent already in contact may stop the agent
    // or send it on a detour.
    AgAgentUpdateCells(a, now, AgAgentPositionAt(a, now));
    AgAgentCheckObstacles(a, now, AgAgentPositionAt(a, now));
    AgAgentCheckAgents(a, now, AgAgentPositionAt(a, now), 1, 0);
    AgAgentUpdateContacts(a, now, AgAgentPositionAt(a, now), 1, 0);
    AgAgentReschedule(a, now);
}

void AgAgentPlace(AgAgent* a, const MapPos& p) {
    KV_ASSERT(!AgIsNone(p));
    Resample(a);
    // The copy must come before the goal and segment end are cleared below, because p may refer to
    // either of them, as it does when OnTimer places an arrived agent.
    a->pos = p;
    if (Moving(a)) {
        a->vel[0] = a->vel[1] = 0;
        a->segEnd = kAgNone;
        a->goal = kAgNone;
        a->target = 0;
        a->arrival = a->nextCell = a->nextObstacle = a->nextCollision = 0;
        a->flags &= ~kAgFlagOnDetour;
    }
    a->flags |= kAgFlagPlaced;
    SetOnPath(a);
    AgTrackAgentChanged(a);
    const u32 now = Now(a);
    // An agent at rest still needs this: its cells have changed, and moving agents near the new
    // spot must predict their contact with it.
    AgAgentUpdateCells(a, now, a->pos);
    AgAgentCheckAgents(a, now, a->pos, 1, 0);
    AgAgentUpdateContacts(a, now, a->pos, 1, 0);
    a->nextObstacle = 0;
    AgAgentReschedule(a, now);
}

void AgAgentStop(AgAgent* a) {
    if (!Placed(a)) return;
    // Posted first, with the value of the move that is being given up.
    PostClient(a, kAgNotifyStopped, &a->moveValue);
    const u32 now = Now(a);
    AgAgentPlace(a, AgAgentPositionAt(a, now));
    AgAgentUpdateContacts(a, now, a->pos, 1, 0);
}

void AgAgentSetSpeed(AgAgent* a, float speed) {
    KV_ASSERT(speed >= 0);
    // The way covered so far counts at the old speed. An agent with a goal then starts its move
    // anew, which recomputes velocity and arrival.
    Resample(a);
    a->speed = speed;
    if (Placed(a) && !AgIsNone(a->goal)) AgAgentMoveTo(a, a->goal, a->target, -1);
}

void AgAgentSetSpeedFactor(AgAgent* a, float factor, u32 moveType) {
    KV_ASSERT(Placed(a));
    KV_ASSERT(factor >= 0.01f && factor <= 1.0f && moveType <= 15);
    a->speedFactor = factor;
    a->moveType = moveType;
    // The velocity stays as it was until AgAgentMoveTo is called. If the timer fires before that,
    // OnTimer drops the flag and notes it.
    a->flags |= kAgFlagMovePending;
}

void AgAgentSetFlags(AgAgent* a, u32 serverFlags) {
    KV_ASSERT(Placed(a));
    const u32 old = a->flags;
    // The server's word replaces all flags but the client's own, which are carried over.
    a->flags = (serverFlags & ~kAgClientFlags) | (old & kAgClientFlags);
    // Placing the agent anew makes it enter or leave the cells. That would also end a move, so the
    // agent must be at rest.
    if ((old ^ a->flags) & kAgFlagUnfiled) {
        KV_ASSERT(!Moving(a));
        AgAgentPlace(a, AgAgentPositionAt(a, Now(a)));
    }
}

void AgAgentSetFacing(AgAgent* a, const float v[2], u32 mode) {
    // The facing is built from the travel direction and its two side vectors. For travel (1, 0),
    // cw is (0, -1): mode 2 gives (2, -1), scaled to about (0.89, -0.45), and mode 5 gives (-1,
    // -1), diagonally backwards.
    const float cw[2] = {v[1], -v[0]}, ccw[2] = {-v[1], v[0]};
    float f[2];
    bool norm = false;
    switch (mode) {
        case 1: f[0] = v[0], f[1] = v[1]; break;
        case 2: f[0] = 2 * v[0] + cw[0], f[1] = 2 * v[1] + cw[1], norm = true; break;
        case 3: f[0] = 2 * v[0] + ccw[0], f[1] = 2 * v[1] + ccw[1], norm = true; break;
        case 4: f[0] = -v[0], f[1] = -v[1]; break;
        case 5: f[0] = cw[0] - v[0], f[1] = cw[1] - v[1], norm = true; break;
        case 6: f[0] = ccw[0] - v[0], f[1] = ccw[1] - v[1], norm = true; break;
        case 7: f[0] = cw[0], f[1] = cw[1]; break;
        case 8: f[0] = ccw[0], f[1] = ccw[1]; break;
        default: return;
    }
    if (norm) {
        const float len = std::sqrt(f[0] * f[0] + f[1] * f[1]);
        if (!(len > 0)) return;  // no direction to face
        f[0] /= len;
        f[1] /= len;
    }
    a->facing[0] = f[0];
    a->facing[1] = f[1];
    // Marks the angle as out of date, so that BaseHeading derives it from the facing when it is
    // next needed.
    a->heading = __builtin_inff();
}

void AgAgentTurnTo(AgAgent* a, float heading, float turnSpeed) {
    KV_ASSERT(Placed(a));
    KV_ASSERT(turnSpeed > 0);
    // Travel decides the facing of a moving agent, so the request is dropped unless it may turn
    // freely.
    if (Moving(a) && !(a->flags & kAgFlagFreeTurn)) return;
    Resample(a);
    // Replaces an infinite heading with a real angle, which the turn needs as its start.
    SetHeading(a, BaseHeading(a));
    a->targetHeading = heading;
    a->turnSpeed = turnSpeed;
    if (std::isinf(heading)) {
        a->turnEnd = NonZero(a->sampleTime + kAgNoEvent);
    } else {
        const float d = std::fabs(ShortTurn(a->heading, heading));
        // A turn of 1.5 radians at 3 radians per second lasts 500 ms.
        const float ms = std::floor(d * 1000.0f / turnSpeed);
        // A crawl takes as long as a turn without end.
        a->turnEnd = NonZero(a->sampleTime + (ms < float(kAgNoEvent) ? u32(ms) : kAgNoEvent));
    }
    AgAgentReschedule(a, Now(a));
}

void AgAgentStopTurn(AgAgent* a) {
    if (!Placed(a)) return;
    PostClient(a, kAgNotifyTurnStopped, &a->turnValue);
    // The heading must be sampled before the turn fields are cleared; afterwards the agent would
    // snap back to where the turn began.
    Resample(a);
    StopTurnFields(a);
    AgAgentReschedule(a, Now(a));
}

void AgAgentSetGroup(AgAgent* a, u32 group) {
    a->group = group;
    // PostClient clears the value it is given, so it gets a copy and the group is kept.
    u32 v = group;
    PostClient(a, kAgNotifyGroup, &v);
}

void AgAgentCopyMotion(AgAgent* a, const AgAgent* from, u32 withTurn) {
    const u32 now = Now(a);
    if (!Placed(from) || AgIsNone(from->pos)) return;
    // The copy starts at rest at the source's present place, and the move is added only if it can
    // still be continued.
    AgAgentPlace(a, AgAgentPositionAt(from, now));
    // The source may belong to a view with another clock. If that clock is ahead, its motion has
    // not begun here yet, so only the place and heading are taken.
    const bool notBehind = s32(now - Now(from)) >= 0;
    if (notBehind && Moving(from) && s32(from->arrival - now) >= 0 && !AgIsNone(from->goal)) {
        a->speedFactor = from->speedFactor;
        a->moveType = from->moveType;
        AgAgentMoveTo(a, from->goal, from->target, -1);
    }
    if (withTurn) {
        StopTurnFields(a);
        // Past the end of its turn the source holds its last heading, so the time is limited to
        // that end.
        const u32 at = from->turnEnd && s32(now - from->turnEnd) > 0 ? from->turnEnd : now;
        SetHeading(a, AgAgentHeadingAt(from, at));
        if (notBehind && from->turnEnd && s32(from->turnEnd - now) > 0 && from->turnSpeed > 0)
            AgAgentTurnTo(a, from->targetHeading, from->turnSpeed);
    }
    AgAgentReschedule(a, now);
}

u32 AgAgentChecksum(const AgAgent* a) {
    // The raw bits are combined, so the smallest difference in a float counts. They describe the
    // stored sample, not the present moment, so agents to be compared need the same sample time.
    u32 bits[4];
    MemCopy(&bits[0], &a->pos.x, 4);
    MemCopy(&bits[1], &a->pos.y, 4);
    MemCopy(&bits[2], &a->vel[0], 4);
    MemCopy(&bits[3], &a->vel[1], 4);
    return bits[0] ^ bits[1] ^ a->pos.plane ^ bits[2] ^ bits[3];
}

// ---- collisions ----

float AgAgentContactDistance(const AgAgent* a, const AgAgent* b) {
    // The result is squared, to be compared with squared distances without a root. Different kinds
    // touch at the sum of their radii, and the same kind adds its spacing: radii of 12 and 12 with
    // a spacing of 10 give 34² = 1156. Members of a group may come closer, but not when either is
    // the other's target.
    float d;
    if (a->kind != b->kind) {
        d = a->radius + b->radius;
    } else if (a->group && a->group == b->group && a->target != b->id && b->target != a->id) {
        d = 2 * (a->groupRadius < b->groupRadius ? a->groupRadius : b->groupRadius);
    } else {
        d = Spacing(a) + a->radius + b->radius;
    }
    return d * d;
}

float AgAgentTimeToContact(const float d[2], const float w[2], float contact) {
    return float(ContactMs(d, w, contact) / 1000.0);
}

u32 AgAgentUpdateCells(AgAgent* a, u32 now, const MapPos& p) {
    a->nextCell = 0;
    // Each agent is filed twice: layer 0 holds its footprint and layer 1 its reach.
    // AgAgentCheckAgents looks for footprints within its own reach, and AgAgentUpdateContacts for
    // agents whose reach covers its own footprint.
    const float r0 = a->radius + Spacing(a) / 2;
    const float r1 = a->radiusCount ? a->radii[0] : r0;
    AgRange n0{}, n1{};
    const bool filed = Placed(a) && !(a->flags & kAgFlagUnfiled) && !AgIsNone(p);
    if (filed) {
        AgMapCellRange(&n0, p.x, p.y, r0);
        AgMapCellRange(&n1, p.x, p.y, r1);
    }
    AgMap* map = &W(a).map;
    // For an unfiled agent the new ranges are empty, which takes it out of the cells it was in.
    u32 changed = AgMapMove(map, 0, a->id, &a->range[0], n0);
    changed |= AgMapMove(map, 1, a->id, &a->range[1], n1);
    // An agent kept out of the cells enters none.
    if (!filed) return changed;
    u32 soonest = 0;
    for (u32 axis = 0; axis < 2; ++axis) {
        const float v = a->vel[axis];
        if (v == 0) continue;
        // Where the move takes the footprint, before the map rectangle holds
        // it back (a held agent enters no cell, and must not wake each ms).
        const float at = (axis ? a->pos.y : a->pos.x) + v * float(s32(now - a->sampleTime)) * 0.001f;
        const s8 mapLo = axis ? map->range.y0 : map->range.x0, mapHi = axis ? map->range.y1 : map->range.x1;
        float best = 0;
        bool any = false;
        for (u32 layer = 0; layer < 2; ++layer) {
            const float r = layer ? r1 : r0;
            const AgRange& g = a->range[layer];
            const s8 lo = axis ? g.y0 : g.x0, hi = axis ? g.y1 : g.x1;
            // Past the map's last cell there is nothing to enter: an agent
            // held at the map's edge would wake every millisecond.
            if (v > 0 ? hi >= mapHi : lo <= mapLo) continue;
            // This is the way left before the leading edge crosses the last cell it fills. With
            // the cell's edge at 400, the agent at 350 and a radius of 30, 20 units remain, which
            // at 40 units per second is 500 ms.
            const float d = v > 0 ? hi * kAgCellSize - (at + r) : (at - r) - lo * kAgCellSize;
            if (!any || d < best) best = d;
            any = true;
        }
        if (!any) continue;
        // An edge already crossed gives the shortest wait, 1 ms.
        if (best < 0) best = 0;
        const u32 ms = PredictionMs(double(best) * 1000.0 / std::fabs(v));
        if (!soonest || ms < soonest) soonest = ms;
    }
    if (soonest) a->nextCell = NonZero(now + soonest);
    return changed;
}

u32 AgAgentCheckObstacles(AgAgent* a, u32 now, const MapPos& start) {
    MapPos p = start;
    u32 changed = 0;
    for (;;) {
        // Each pass answers a hit that is happening now and then traces the new motion, until the
        // way ahead is free or the agent rests.
        if (!(a->flags & kAgFlagSolid) || (a->vel[0] == 0 && a->vel[1] == 0)) {
            a->nextObstacle = 0;
            return changed;
        }
        float rect[4];
        RectOf(a->range[0], rect);
        MapPos hit{};
        float obstacle = 0;
        const float t = MapPathTrace(&p, a->vel, a->radius, rect, &hit, &obstacle);
        KV_ASSERT(t >= 0);
        // A hit less than half a millisecond away rounds to 0 and counts as happening now.
        const u32 delay = t > kMapPathNoHit ? kAgNoEvent : u32(std::lround(double(t) * 1000.0));
        if (delay) {
            a->nextObstacle = delay == kAgNoEvent ? 0 : NonZero(now + delay);
            return changed;
        }
        const float reach = obstacle + a->radius;
        // The obstacle covers the goal, so the agent can get no closer and stops here.
        if (!(a->flags & kAgFlagNoStopNearGoal) && Dist2(a->goal, hit) <= reach * reach) {
            PostClient(a, kAgNotifyStopped, &a->moveValue);
            AgAgentPlace(a, p);
            changed = 1;
            continue;
        }
        if (a->detours < kAgMaxDetours) {
            // Counted before the attempt, so that failed detours count too and the loop must end.
            ++a->detours;
            MapPos q;
            if (AgAgentDetourPoint(a, p, hit, reach, &q)) {
                StartSegment(a, q, true, false);
                // The next trace is bounded by the cell range, which must match the new segment.
                AgAgentUpdateCells(a, now, a->pos);
                p = a->pos;
                changed = 1;
                continue;
            }
        }
        a->nextObstacle = 0;
        return changed;
    }
}

u32 AgAgentDetourPoint(AgAgent* a, const MapPos& p, const MapPos& hit, float reach, MapPos* out) {
    const MapPos& g = a->goal;
    if (AgIsNone(g) || (g.x == p.x && g.y == p.y)) return 0;
    if (Dist2(g, hit) <= reach * reach) return 0;
    // A unit vector at right angles to the line to the goal; s is then how far, and on which side
    // of that line, the obstacle lies. From (0, 0) to goal (100, 0) it is (0, -1), so an obstacle
    // at (50, -5) has s = 5.
    float n0[2] = {g.y - p.y, p.x - g.x};
    const float n0len = std::sqrt(n0[0] * n0[0] + n0[1] * n0[1]);
    n0[0] /= n0len;
    n0[1] /= n0len;
    const float s = (hit.x - p.x) * n0[0] + (hit.y - p.y) * n0[1];
    if (reach + 1 < s) {
        NoteOnce(s_notedDetourSide, "an obstacle too far to the side for a detour");
        return 0;
    }
    const float vlen = std::sqrt(a->vel[0] * a->vel[0] + a->vel[1] * a->vel[1]);
    if (!(vlen > 0)) return 0;
    const float vx = a->vel[0] / vlen, vy = a->vel[1] / vlen;
    // The point lies on the side away from the obstacle. Continuing the example with travel along
    // x and a reach of 20, n is (0, 1) and k is 20 + 10 - 5 = 25, which puts the detour at (50,
    // 20).
    const float n[2] = {s >= 0 ? -vy : vy, s >= 0 ? vx : -vx};
    const float k = reach + 10 - std::fabs(s);
    MapPos q = {hit.x + k * n[0], hit.y + k * n[1], hit.plane, 0};
    // A detour may not leave the map's cells.
    if (!(std::isfinite(q.x) && std::isfinite(q.y)) || !AgMapIsInside(&W(a).map, q.x, q.y)) return 0;
    if (!MapPointOnPath(&q) || !AgAgentCanReach(a, p, q)) return 0;
    const float dir[2] = {q.x - p.x, q.y - p.y};
    MapPos points[4];
    u32 count = 0;
    // The detour is refused if a probed point on the way lies on another plane.
    MapPathProbe(&p, dir, 0, 4, &count, points);
    for (u32 i = 0; i < count && i < 4; ++i)
        if (points[i].plane != p.plane) return 0;
    *out = q;
    return 1;
}

u32 AgAgentCanReach(AgAgent* a, const MapPos& p, const MapPos& q) {
    AgContext* c = AgStore();
    AgWorld& w = W(a);
    // This must not be the agent's own scratch set: AgAgentCheckAgents may still be walking that
    // one when it asks for a detour.
    TBitArray& set = c->scratchA;
    AgMapCollect(&w.map, &set, 0, a->range[0]);
    const float dq[2] = {q.x - p.x, q.y - p.y};
    const float dqLen = std::sqrt(dq[0] * dq[0] + dq[1] * dq[1]);
    const u32 now = Now(a);
    for (s32 id = AgSetNext(&set, 0); id >= 0; id = AgSetNext(&set, u32(id) + 1)) {
        if (u32(id) == a->id) continue;
        if (AgStorePairState(a->view, a->id, u32(id)) != a->radiusCount) continue;
        AgAgent* o = AgStoreFind(a->view, u32(id));
        if (!o || AgIsNone(o->pos)) continue;
        const MapPos op = AgAgentPositionAt(o, now);
        const float d[2] = {op.x - p.x, op.y - p.y};
        const float dd = d[0] * d[0] + d[1] * d[1];
        const float len = std::sqrt(dd) * dqLen;
        // An agent blocks the way only if it is already in contact and lies within 60 degrees of
        // the new direction, whose cosine is 0.5.
        if (len > 0 && (dq[0] * d[0] + dq[1] * d[1]) / len > 0.5f && dd <= AgAgentContactDistance(a, o)) return 0;
    }
    const float e = a->speed * a->speedFactor;
    float v[2] = {0, 0};
    if (dqLen > 0) v[0] = dq[0] / dqLen * e, v[1] = dq[1] / dqLen * e;
    float rect[4];
    RectOf(a->range[0], rect);
    MapPos hit{};
    float obstacle = 0;
    const float t = MapPathTrace(&p, v, a->radius, rect, &hit, &obstacle);
    KV_ASSERT(t >= 0);
    // The same half millisecond as in AgAgentCheckObstacles: a nearer hit would count as immediate
    // there and call for yet another detour.
    return t >= 0.0005f;
}

u32 AgAgentCheckAgents(AgAgent* a, u32 now, const MapPos& start, u32 force, u32 all) {
    if (!force && a->nextCollision && s32(a->nextCollision - now) <= 0) {
        NoteOnce(s_notedPending, "a collision check due in the past");
        force = 1;
    }
    const double horizon0 = force || !a->nextCollision ? double(kAgNoEvent) : double(a->nextCollision - now);
    AgWorld& w = W(a);
    TBitArray& set = a->scratch[0];
    MapPos p = start;
    u32 changed = 0;
    double horizon;
    u32 delay;
restart:
    horizon = horizon0;
    delay = kAgNoEvent;
    AgMapCollect(&w.map, &set, 0, a->range[1]);
    for (s32 id = AgSetNext(&set, 0); id >= 0; id = AgSetNext(&set, u32(id) + 1)) {
        if (u32(id) == a->id) continue;
        AgAgent* o = AgStoreFind(a->view, u32(id));
        if (!o || !Placed(o) || AgIsNone(o->pos)) continue;
        const MapPos op = AgAgentPositionAt(o, now);
        const float d[2] = {op.x - p.x, op.y - p.y};
        const float wv[2] = {o->vel[0] - a->vel[0], o->vel[1] - a->vel[1]};
        // A product of zero or less means that the two are not drawing apart.
        if (!(d[0] * wv[0] + d[1] * wv[1] <= 0 || all)) continue;
        if (AgStorePairState(a->view, a->id, o->id) != a->radiusCount) continue;
        if (!Moving(a) || !(a->flags & kAgFlagSolid) || !(o->flags & kAgFlagSolid)) continue;
        // Two agents on the same spot have no direction between them, and the division below would
        // fail.
        if (d[0] == 0 && d[1] == 0) continue;
        const float dd = d[0] * d[0] + d[1] * d[1];
        const float vlen = std::sqrt(a->vel[0] * a->vel[0] + a->vel[1] * a->vel[1]);
        // Only agents within 60 degrees of the direction of travel can stand in the way.
        if (!(vlen > 0) || (a->vel[0] * d[0] + a->vel[1] * d[1]) / (vlen * std::sqrt(dd)) <= 0.5f) continue;
        const float contact = AgAgentContactDistance(a, o);
        if (dd <= contact) {
            // Touching the target is what the move was for, so it ends as an arrival and not as a
            // stop.
            if (o->id == a->target) {
                PostClient(a, kAgNotifyArrived, &a->moveValue);
                AgAgentPlace(a, p);
                changed = 1;
                // Placing the agent changed its velocity and cells, so both the set being walked
                // and the times found so far are stale, and the search begins again.
                goto restart;
            }
            // At its goal, or with its detours used up, the agent gives up the move instead of
            // pushing on.
            if ((p.x == a->goal.x && p.y == a->goal.y) || a->detours >= kAgMaxDetours) {
                PostClient(a, kAgNotifyStopped, &a->moveValue);
                AgAgentPlace(a, p);
                changed = 1;
                goto restart;
            }
            ++a->detours;
            MapPos q;
            if (AgAgentDetourPoint(a, p, op, std::sqrt(contact), &q)) {
                StartSegment(a, q, true, false);
                AgAgentCheckObstacles(a, now, a->pos);
                AgAgentUpdateCells(a, now, a->pos);
                // The search begins again from the detour segment, whose start
                // AgAgentCheckObstacles may have altered.
                p = a->pos;
                changed = 1;
                goto restart;
            }
            continue;
        }
        const double ms = ContactMs(d, wv, contact);
        // The soonest contact wins, and the others are predicted again when it comes.
        if (ms < horizon) {
            horizon = ms;
            delay = PredictionMs(ms);
        }
    }
    a->nextCollision = delay == kAgNoEvent ? 0 : NonZero(now + delay);
    return changed;
}

void AgAgentUpdateContacts(AgAgent* a, u32 now, const MapPos& p, u32 force, u32 all) {
    // Agents outside the cells are no obstacle to others, unless a forced call asks for the check.
    if ((a->flags & kAgFlagUnfiled) && !force) return;
    AgWorld& w = W(a);
    TBitArray& set = a->scratch[1];
    AgMapCollect(&w.map, &set, 1, a->range[0]);
    for (s32 id = AgSetNext(&set, 0); id >= 0; id = AgSetNext(&set, u32(id) + 1)) {
        if (u32(id) == a->id) continue;
        // Agents seen by the previous call already have their prediction, so an unforced call
        // looks at newcomers alone.
        if (!force && BitArrayGet(a->contacts, u32(id))) continue;
        AgAgent* o = AgStoreFind(a->view, u32(id));
        if (!o || !Placed(o) || AgIsNone(o->pos) || AgIsNone(p)) continue;
        const MapPos op = AgAgentPositionAt(o, now);
        // The roles are reversed here: o is the one that moves into this agent, so offset and
        // velocity are taken from its side.
        const float d[2] = {p.x - op.x, p.y - op.y};
        const float wv[2] = {a->vel[0] - o->vel[0], a->vel[1] - o->vel[1]};
        if (!(d[0] * wv[0] + d[1] * wv[1] <= 0 || all)) continue;
        if (AgStorePairState(a->view, o->id, a->id) != 0) continue;
        if (!Moving(o) || !(o->flags & kAgFlagSolid) || !(a->flags & kAgFlagSolid)) continue;
        if (d[0] == 0 && d[1] == 0) continue;
        const float contact = AgAgentContactDistance(o, a);
        // A contact that already exists counts as 0 ms, which PredictionMs raises to 1, so o
        // reacts on its own timer and not within this call.
        const double ms = d[0] * d[0] + d[1] * d[1] <= contact ? 0.0 : ContactMs(d, wv, contact);
        const u32 at = NonZero(now + PredictionMs(ms));
        // An event is only ever brought forward, since o may have an earlier contact with someone
        // else.
        if (!o->nextCollision || s32(at - o->nextCollision) < 0) {
            o->nextCollision = at;
            AgAgentReschedule(o, now);
        }
    }
    // The whole set found is kept, including agents skipped above, as the next call's record of
    // who is already known.
    a->contacts = set;
}
