/*
 * Applies the server's agent messages to the two views of the store, view 0 with the server copies
 * and view 1 with the client copies. HandlerFor picks a handler by message id; the handler reads
 * its fields in the order of the format table, checks them, changes the copies and ends in Done,
 * which delivers the notifications this queued. A bad value ends in Drop instead, before any agent
 * is changed. Some messages touch only the server copy, and facing and turning leave a predicted
 * client copy alone.
 */
#include "engine/agent/AgMsg.h"

#include "base/rtl/Log.h"
#include "client/CliMsg.h"
#include "engine/agent/AgAgent.h"
#include "engine/agent/AgMsgTables.h"
#include "engine/agent/AgStore.h"
#include "engine/agent/AgTrack.h"

#include <algorithm>
#include <cmath>

namespace {

// The float nearest to pi lies slightly above pi, so a heading of exactly pi passes the test in
// OnTurn only with this bound.
constexpr float kPiBound = 3.14159274f;  // pi rounded up to a float

// A message whose values the store cannot use is dropped with one line; the
// connection stays open.
int Drop(u32 id, const char* why) {
    LogPrintA(2, "Agent message %u dropped: %s", id, why);
    return 1;
}

// Null until AgMsgSetServices is called, so DropPlace tests it before the call.
AgMsgPlaceRefusedProc s_placeRefused = nullptr;

// A position refused for an agent: dropped as any bad value, and told on.
int DropPlace(u32 id, u32 agent, const char* why, bool creation) {
    // Only a refused creation is remembered, and before the callback runs, so a callback that asks
    // AgMsgIsPlaceRefused already gets true.
    if (creation) AgStore()->placeRefused.push_back(agent);
    Drop(id, why);
    if (s_placeRefused) s_placeRefused(agent);
    return 1;
}

int Done() {
    AgNotifyDeliver();
    return 1;
}

// The server copy of a live agent, or null.
AgAgent* Live(u32 id) {
    // A result promises that both copies exist, which is why callers use ClientOf without a null
    // check. An agent flagged as removed counts as gone although its copies stay in the store
    // until the removal is delivered.
    if (!id || id > kAgMaxAgentId) return nullptr;
    AgAgent* s = AgStoreFind(0, id);
    AgAgent* c = AgStoreFind(1, id);
    if (!s || !c || (s->flags & kAgFlagRemoved)) return nullptr;
    return s;
}

AgAgent* ClientOf(const AgAgent* s) {
    return AgStoreFind(1, s->id);
}

bool Placed(const AgAgent* a) {
    return (a->flags & kAgFlagPlaced) != 0;
}

bool Finite2(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

// A point of a message: finite, and inside the map rectangle once there is one.
const char* CheckPoint(float x, float y) {
    const AgContext* c = AgStore();
    if (!c->hasRect) return "a position before the map rectangle is set";
    // This test has to precede the rectangle: comparisons with a NaN are false, so such a point
    // would pass as inside. Points on the rectangle's edges are accepted.
    if (!Finite2(x, y)) return "a position that is none or not a number";
    if (x < c->rect[0] || x > c->rect[2] || y < c->rect[1] || y > c->rect[3]) return "a position outside the map";
    return nullptr;
}

// A point carries only x and y; callers that need the plane read it as the next field.
MapPos ReadPoint(CliRecord& r) {
    MapPos p;
    p.x = r.F32();
    p.y = r.F32();
    p.plane = 0;
    p.reserved = 0;
    return p;
}

bool Predicted(u32 id) {
    return AgTrackIsPredicted(id) != 0;
}

int OnServerTime(const void* record, void*) {
    CliRecord r(record);
    const u32 delta = r.U32();
    // Such a step would turn negative as s32, and AgTimerAdvance asserts that it is not.
    if (delta >= 0x80000000u) return Drop(32, "a time step of 2^31 ms or more");
    AgContext* c = AgStore();
    AgTimerAdvance(&c->views[0].timer, s32(delta));
    c->silence = 0;
    // Positive when the client view is behind: server 5000 and client 4700 give 300. The cast
    // keeps the sign right when a clock wraps past 2^32.
    c->clockDiff = s32(c->views[0].timer.clock - c->views[1].timer.clock);
    // With the client 15000 ms ahead, the step of 2^31 - 1 makes the difference 2147468649 before
    // either clock moves on. That is above 1000, so the next time message advances the client by
    // it and the clocks meet.
    if (c->clockDiff < -10000) {
        // The client view ran far ahead: it wraps round, and the next time
        // message finds it far behind.
        AgTimerAdvance(&c->views[1].timer, 0x7fffffff);
        c->clockDiff = 0;
    }
    // A client more than a second behind catches up at once, firing its due timer items on the
    // way; a smaller lag stays in clockDiff.
    if (c->clockDiff > 1000) {
        AgTimerAdvance(&c->views[1].timer, c->clockDiff);
        c->clockDiff = 0;
    }
    return Done();
}

// Zero means that no time is set and must stay zero. A set time that would wrap to exactly 0
// becomes 1 so that it still counts as set.
void Shift(u32* t, u32 by) {
    if (*t) *t = *t + by ? *t + by : 1;
}

int OnClockReset(const void* record, void*) {
    CliRecord r(record);
    const u32 time = r.U32();
    AgContext* c = AgStore();
    // What listeners posted last waits in the queue: it goes out first.
    AgNotifyDeliver();
    c->clockDiff = 0;
    c->silence = 0;
    for (AgWorld& w : c->views) {
        // Taken before the clock is overwritten, and per view since the two clocks may differ.
        // Unsigned wrapping also serves a step back: from clock 5000 to 0, an arrival at 5300
        // becomes 300, still 300 ms away.
        const u32 by = time - w.timer.clock;
        AgTimerSetClock(&w.timer, time);
        // The agents' own times move with the clock, so that each event
        // keeps its time until due.
        for (AgAgent* a : w.agents) {
            if (!a) continue;
            for (u32* t : {&a->arrival, &a->turnEnd, &a->nextCell, &a->nextObstacle, &a->nextCollision}) Shift(t, by);
            // Unlike the times above, this one has no unset value here, so a zero is moved too.
            a->sampleTime += by;
        }
    }
    AgTrackRestart();
    return Done();
}

int OnCreate(const void* record, void*) {
    CliRecord r(record);
    AgCreateArgs a{};
    // The reads follow kRecv34 field by field; a change of order in one place needs the same
    // change in the other.
    a.agent = r.U32();
    a.kindData = r.U32();
    a.kind = r.U32();
    a.flags = r.U32();
    a.position = ReadPoint(r);
    a.position.plane = r.U32();
    a.facing[0] = r.F32();
    a.facing[1] = r.F32();
    a.moveType = r.U32();
    a.speed = r.F32();
    a.speedFactor = r.F32();
    a.radius = r.F32();
    a.group = r.U32();
    a.groupRadius = r.F32();
    a.arriveTime = r.U32();
    a.turnEndTime = r.U32();
    a.sampleTime = r.U32();
    a.detours = r.U32();
    a.velocity[0] = r.F32();
    a.velocity[1] = r.F32();
    a.goal = ReadPoint(r);
    a.goal.plane = r.U32();
    a.target = r.U32();
    a.segmentEnd = ReadPoint(r);
    a.segmentEnd.plane = r.U32();

    AgContext* c = AgStore();
    if (!a.agent || a.agent > kAgMaxAgentId) return Drop(34, "an agent id of 0 or above the limit");
    // A removed agent is still found until its removal is delivered, so its id cannot be used
    // again before that.
    if (AgStoreFind(0, a.agent) || AgStoreFind(1, a.agent)) return Drop(34, "an agent that is still there");
    // The range is tested before the kind serves as an index; the array has kAgKindCount + 1
    // entries, so the highest kind fits.
    if (a.kind < 1 || a.kind > kAgKindCount || !c->kinds[a.kind].create) return Drop(34, "an unknown kind");
    if (const char* why = CheckPoint(a.position.x, a.position.y)) return DropPlace(34, a.agent, why, true);
    if (!Finite2(a.facing[0], a.facing[1])) return Drop(34, "a facing that is not a number");
    // Written as a negated comparison so that a NaN is refused together with negative values; the
    // limits below do the same.
    if (!(a.speed >= 0) || std::isinf(a.speed)) return Drop(34, "a bad speed");
    if (!(a.speedFactor >= 0.01f && a.speedFactor <= 1.0f)) return Drop(34, "a speed factor outside 0.01 to 1");
    if (a.moveType > 15) return Drop(34, "a movement type above 15");
    if (!(a.radius >= a.groupRadius) || !std::isfinite(a.radius)) return Drop(34, "a radius below the group radius");
    if (!(a.radius >= 0)) return Drop(34, "a negative radius");
    const u32 serverNow = c->views[0].timer.clock;
    // An arrival time of 0 means that the agent is not moving, and the goal, segment end and
    // velocity go unchecked.
    if (a.arriveTime) {
        if (const char* why = CheckPoint(a.goal.x, a.goal.y)) return DropPlace(34, a.agent, why, true);
        if (const char* why = CheckPoint(a.segmentEnd.x, a.segmentEnd.y)) return DropPlace(34, a.agent, why, true);
        if (!Finite2(a.velocity[0], a.velocity[1])) return Drop(34, "a velocity that is not a number");
        // The signed difference orders times across the wrap: at clock 0xFFFFFFF0 an arrival at
        // 0x10 is 32 ms ahead, not in the past.
        if (s32(a.arriveTime - serverNow) < 0) return Drop(34, "an arrival in the past");
    }
    if (a.turnEndTime && s32(a.turnEndTime - serverNow) < 0) return Drop(34, "a turn end in the past");

    AgNotifyProc callback = nullptr;
    void* info = nullptr;
    float radii[3] = {};
    u32 tags[3] = {};
    // The kind fills in the listener, radii and tags. A callback left null is its way to refuse
    // the data.
    c->kinds[a.kind].create(a.agent, a.kindData, 0, &callback, &info, radii, tags);
    if (!callback) return Drop(34, "kind data that its kind refused");
    // The listener has to stand before the copies are made, since AgNotifyPost asserts that an
    // agent has a callback.
    AgNotifyRegister(a.agent, callback, info);
    std::vector<u32>& refused = c->placeRefused;
    // The id may have been refused several times and stand in the list as often; an accepted
    // creation removes every entry.
    refused.erase(std::remove(refused.begin(), refused.end(), a.agent), refused.end());
    for (u32 view = 0; view < 2; ++view) {
        AgCreateArgs v = a;
        // Moves the server's times onto the view's own clock, so that both copies have the same
        // time left. With server 5000 and client 4700, an arrival at 6000 becomes 5700 in the
        // client view. A sum of 0 becomes 1, as 0 would mean no time.
        const u32 by = c->views[view].timer.clock - serverNow;
        if (v.arriveTime) v.arriveTime = v.arriveTime + by ? v.arriveTime + by : 1;
        if (v.turnEndTime) v.turnEndTime = v.turnEndTime + by ? v.turnEndTime + by : 1;
        AgAgentCreate(view, v, radii, tags);
    }
    return Done();
}

int OnRemove(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    if (!s) return Drop(35, "an unknown agent");
    // Both copies are in hand before either is removed. They are freed only when Done delivers the
    // removal.
    AgAgent* cl = ClientOf(s);
    AgAgentRemove(s);
    AgAgentRemove(cl);
    return Done();
}

int OnEvent(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.U32();
    const u32 value = r.U32();
    // Id 0 addresses no single agent but removes them all. An unknown id passes without a log
    // line, unlike in the other handlers.
    if (!id) {
        AgApiRemoveAll(0);
    } else if (AgAgent* s = Live(id)) {
        // The agent is posted as its own counterpart, so the listener finds its info in both
        // halves of the notification.
        AgNotifyPost(kAgNotifyEvent, s, s, value);
    }
    return Done();
}

int OnCheck(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.U32();
    const u32 checksum = r.U32();
    AgAgent* s = Live(id);
    if (!s) return Drop(37, "an unknown agent");
    // A mismatch is only logged; neither copy is corrected.
    if (AgAgentChecksum(s) != checksum && !AgStore()->suppressSyncLog)
        LogPrintA(2, "Agent %u position out of sync with server", id);
    return Done();
}

int OnKindData(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    if (!s) return Drop(38, "an unknown agent");
    s->kindData = ClientOf(s)->kindData = r.U32();
    return Done();
}

int OnFacing(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    // Braced initialisers are evaluated left to right, so the two reads keep the record's order.
    const float v[2] = {r.F32(), r.F32()};
    const u32 mode = r.U32();
    if (!s) return Drop(39, "an unknown agent");
    if (!Finite2(v[0], v[1])) return Drop(39, "a vector that is not a number");
    AgAgentSetFacing(s, v, mode);
    if (!Predicted(s->id)) AgAgentSetFacing(ClientOf(s), v, mode);
    return Done();
}

int OnFlags(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    const u32 flags = r.U32();
    if (!s) return Drop(40, "an unknown agent");
    AgAgent* cl = ClientOf(s);
    if (!Placed(s) || !Placed(cl)) return Drop(40, "an agent that is not placed");
    // The XOR leaves the bits that change. A change of kAgFlagUnfiled is refused while either copy
    // has an arrival time; other flags may change during a move.
    if (((s->flags ^ flags) & kAgFlagUnfiled) && (s->arrival || cl->arrival))
        return Drop(40, "the map flag changed while moving");
    AgAgentSetFlags(s, flags);
    AgAgentSetFlags(cl, flags);
    return Done();
}

int OnSpeed(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    const float speed = r.F32();
    if (!s) return Drop(41, "an unknown agent");
    if (!(speed >= 0) || std::isinf(speed)) return Drop(41, "a bad speed");
    AgAgentSetSpeed(s, speed);
    AgAgentSetSpeed(ClientOf(s), speed);
    return Done();
}

int OnStop(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    if (!s) return Drop(42, "an unknown agent");
    AgAgentStop(s);
    AgAgentStop(ClientOf(s));
    return Done();
}

// Shared by messages 43 and 44, whose fields agree up to the target that only 44 carries. Every
// field is read before the checks.
int Move(u32 id, CliRecord& r, bool withTarget) {
    AgAgent* s = Live(r.U32());
    MapPos goal = ReadPoint(r);
    goal.plane = r.U32();
    const u32 plane = r.U32();
    const u32 target = withTarget ? r.U32() : 0;
    if (!s) return Drop(id, "an unknown agent");
    if (!Placed(s)) return Drop(id, "an agent that is not placed");
    if (const char* why = CheckPoint(goal.x, goal.y)) return DropPlace(id, s->id, why, false);
    // Only the server copy gets the order here; the client copy is not touched.
    AgAgentMoveTo(s, goal, target, s32(plane));
    return Done();
}

int OnMove(const void* record, void*) {
    CliRecord r(record);
    return Move(43, r, false);
}

int OnFollow(const void* record, void*) {
    CliRecord r(record);
    return Move(44, r, true);
}

int OnSpeedFactor(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    const float factor = r.F32();
    const u32 moveType = r.U32();
    if (!s) return Drop(45, "an unknown agent");
    if (!Placed(s)) return Drop(45, "an agent that is not placed");
    if (!(factor >= 0.01f && factor <= 1.0f)) return Drop(45, "a speed factor outside 0.01 to 1");
    if (moveType > 15) return Drop(45, "a movement type above 15");
    // As with a move, only the server copy changes.
    AgAgentSetSpeedFactor(s, factor, moveType);
    return Done();
}

int OnPlace(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    MapPos p = ReadPoint(r);
    p.plane = r.U32();
    if (!s) return Drop(46, "an unknown agent");
    if (const char* why = CheckPoint(p.x, p.y)) return DropPlace(46, s->id, why, false);
    // Prediction ends before the placement, which then sets both copies to the same point.
    AgTrackUnpredict(s->id);
    AgAgentPlace(s, p);
    AgAgentPlace(ClientOf(s), p);
    return Done();
}

int OnStopTurn(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    if (!s) return Drop(47, "an unknown agent");
    AgAgentStopTurn(s);
    if (!Predicted(s->id)) AgAgentStopTurn(ClientOf(s));
    return Done();
}

int OnTurn(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    const float heading = r.F32();
    const float speed = r.F32();
    if (!s) return Drop(48, "an unknown agent");
    if (!Placed(s)) return Drop(48, "an agent that is not placed");
    // The bound applies to finite headings only: an infinite one passes and reaches AgAgentTurnTo
    // as it is, while a NaN is refused.
    if (std::isnan(heading) || (std::isfinite(heading) && std::fabs(heading) > kPiBound))
        return Drop(48, "a heading outside -pi to pi");
    if (!(speed > 0) || std::isinf(speed)) return Drop(48, "a turn speed of 0 or less");
    AgAgentTurnTo(s, heading, speed);
    AgAgent* cl = ClientOf(s);
    // Live does not promise that the client copy is placed, so that is tested here apart from the
    // server copy.
    if (!Predicted(s->id) && Placed(cl)) AgAgentTurnTo(cl, heading, speed);
    return Done();
}

int OnGroup(const void* record, void*) {
    CliRecord r(record);
    AgAgent* s = Live(r.U32());
    const u32 group = r.U32();
    if (!s) return Drop(49, "an unknown agent");
    AgAgentSetGroup(s, group);
    AgAgentSetGroup(ClientOf(s), group);
    return Done();
}

// The cases must cover the ids in kAgRecvFormats; any other id gives null.
MsgHandlerProc HandlerFor(u32 id) {
    switch (id) {
        case 32: return OnServerTime;
        case 33: return OnClockReset;
        case 34: return OnCreate;
        case 35: return OnRemove;
        case 36: return OnEvent;
        case 37: return OnCheck;
        case 38: return OnKindData;
        case 39: return OnFacing;
        case 40: return OnFlags;
        case 41: return OnSpeed;
        case 42: return OnStop;
        case 43: return OnMove;
        case 44: return OnFollow;
        case 45: return OnSpeedFactor;
        case 46: return OnPlace;
        case 47: return OnStopTurn;
        case 48: return OnTurn;
        case 49: return OnGroup;
        default: return nullptr;
    }
}

}  // namespace

void AgMsgSetServices(AgMsgPlaceRefusedProc proc) {
    s_placeRefused = proc;
}

bool AgMsgIsPlaceRefused(u32 agentId) {
    const std::vector<u32>& refused = AgStore()->placeRefused;
    // Id 0 is never reported as refused, whatever the list holds.
    return agentId && std::find(refused.begin(), refused.end(), agentId) != refused.end();
}

void AgMsgRegister() {
    CliChannelRegister(kAgSendFormats, kAgRecvFormats, HandlerFor);
}
