/*
 * Holds one lazily made store with two agent views and offers the calls that read, advance and
 * change it. Most getters and all the move calls go through Client(), which asserts that the
 * client view has the agent, while AgStoreFind returns null for an unknown id.
 * AgApiAdvanceClientTime turns frame time into client view time, sends clock notices, lets the
 * track correct and only then advances the timer. Move calls store their value word before the
 * agent function runs; moving, turning and setting the facing also call AgTrackPredict before they
 * change the agent.
 */
#include "engine/agent/AgApi.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Prop.h"
#include "engine/agent/AgAgent.h"
#include "engine/agent/AgStore.h"
#include "engine/agent/AgTrack.h"
#include "net/msg/MsgConn.h"

#include <cmath>

namespace {

constexpr u32 kSilenceSlow = 1250;
constexpr u32 kSilenceStop = 3250;
constexpr s32 kAheadFast = 250;
constexpr s32 kBehindSlow = -50;
constexpr float kBoundsMargin = 1024.0f;
constexpr float kPi = 3.14159265358979f;

AgAgent* Client(u32 id) {
    AgAgent* a = AgStoreFind(1, id);
    KV_ASSERT(a != nullptr);
    return a;
}

void SendClock(u32 code) {
    if (MsgConn* conn = AgStore()->track.conn) {
        const u32 record = code;
        MsgConnSend(conn, 4, &record);
    }
}

// Clamps before the cast because an s8 holds only -128 to 127; floor rather than truncation keeps
// negative coordinates in the right cell, so -0.5 cells gives -1.
s8 CellFloor(float v) {
    const float c = std::floor(v / kAgCellSize);
    return c < -128 ? -128 : c > 127 ? 127 : s8(c);
}

}  // namespace

AgContext* AgStore() {
    auto* c = static_cast<AgContext*>(PropGet(kPropSlotAgent));
    if (!c) {
        c = static_cast<AgContext*>(AgStoreCreate());
        PropSet(kPropSlotAgent, c);
        // Made before the client registered its slots: the table must still free it.
        PropRegisterDestroy(kPropSlotAgent, AgStoreDestroy);
    }
    return c;
}

void* AgStoreCreate() {
    return new AgContext;
}

void AgStoreDestroy(void* context) {
    auto* c = static_cast<AgContext*>(context);
    if (!c) return;
    // Set before the first delete, so code reached from an agent's destructor can tell that the
    // whole store is going. Each slot is nulled as well, so a later destructor reading the array
    // finds no freed agent.
    c->tearingDown = true;
    for (AgWorld& w : c->views)
        for (AgAgent*& a : w.agents) {
            delete a;
            a = nullptr;
        }
    delete c;
}

AgAgent* AgStoreFind(u32 view, u32 id) {
    AgWorld& w = AgStore()->views[view];
    return id < w.agents.Count() ? w.agents[id] : nullptr;
}

// Each pair takes two bits, sixteen pairs to a word: b = 35 is in word 2, shifted down by 6. Rows
// and words that were never grown read as 0.
u32 AgStorePairState(u32 view, u32 a, u32 b) {
    const auto& rows = AgStore()->views[view].pairs;
    if (a >= rows.size()) return 0;
    const TBitArray& row = rows[a];
    const u32 word = b / 16;
    return word < row.Count() ? (row[word] >> (2 * (b % 16))) & 3 : 0;
}

// Clears only the row owned by id; the bits other rows hold about id stay.
void AgStoreClearPairRow(u32 view, u32 id) {
    auto& rows = AgStore()->views[view].pairs;
    if (id < rows.size()) rows[id].Destroy();
}

void AgStoreDeleteAgent(u32 id) {
    AgAgent* s = AgStoreFind(0, id);
    AgAgent* c = AgStoreFind(1, id);
    KV_ASSERT(s && c);
    delete s;
    delete c;
}

AgTimer* AgApiGetTimer(u32 view) {
    KV_ASSERT(view <= 1);
    return &AgStore()->views[view].timer;
}

// Time runs at f/32 of real speed. Between the two silence limits f falls linearly: silence 2250
// gives 32 - 1000 * 32 / 2000 = 16, half speed, and at 3250 the clock stands still. Below the
// limits, clockDiff nudges the speed by 1/32 either way.
s32 AgApiAdvanceClientTime(s32 elapsed) {
    KV_ASSERT(elapsed >= 0);
    AgContext* c = AgStore();
    c->silence += u32(elapsed);
    u32 f;
    if (c->silence >= kSilenceStop) f = 0;
    else if (c->silence >= kSilenceSlow) f = 32 - ((c->silence - kSilenceSlow) * 32) / 2000;
    else if (c->clockDiff > kAheadFast) f = 33;
    else if (c->clockDiff < kBehindSlow) f = 31;
    else f = 32;
    // The remainder carries the lost fraction to the next frame: 10 ms at f = 31 is 310, so 9 ms
    // pass and 22 is kept. Without it short frames would steadily lose time.
    const u64 total = u64(u32(elapsed)) * f + c->track.remainder;
    const u32 scaled = u32(total / 32);
    c->track.remainder = u32(total % 32);
    // Sends only when silence crosses the limit, 12 on going above and 13 on coming back, so
    // prevSilence must be updated after both tests.
    if (c->silence >= kSilenceSlow && c->track.prevSilence < kSilenceSlow) SendClock(12);
    else if (c->silence < kSilenceSlow && c->track.prevSilence >= kSilenceSlow) SendClock(13);
    c->track.prevSilence = c->silence;
    AgTrackCorrect();
    AgTimerAdvance(&c->views[1].timer, s32(scaled > 0x7fffffffu ? 0x7fffffffu : scaled));
    return -1;
}

void AgApiRemoveAll(u32 flush) {
    // Without a store there is nothing to remove; making one here (at quit,
    // after the thread's properties are gone) would outlive everything.
    auto* c = static_cast<AgContext*>(PropGet(kPropSlotAgent));
    if (!c) return;
    if (flush) AgApiAdvanceClientTime(0);
    // A counter rather than a flag, so nested calls stay balanced. The flushes pass 0 ms, which
    // leaves the client clock where it is because the remainder is always below 32.
    ++c->removing;
    for (AgWorld& w : c->views)
        for (u32 id = w.agents.Count(); id-- > 0;)
            if (AgAgent* a = w.agents[id]; a && !(a->flags & kAgFlagRemoved)) AgAgentRemove(a);
    if (flush) AgApiAdvanceClientTime(0);
    KV_ASSERT(c->removing != 0);
    --c->removing;
}

// Registering a kind again overwrites its entry. The returned pointer leads into the store and is
// valid only as long as the store is.
AgKindEntry* AgApiRegisterKind(u32 kind, AgCreateProc create) {
    KV_ASSERT(kind >= 1 && kind <= kAgKindCount);
    AgKindEntry& e = AgStore()->kinds[kind];
    e = {create, 0, kAgKindSpacing};
    return &e;
}

void AgApiSuppressSyncLog() {
    AgStore()->suppressSyncLog = 1;
}

void AgApiSetConnection(MsgConn* conn) {
    AgStore()->track.conn = conn;
}

// The edges count as inside, and the rectangle already includes the margin. Before any bounds are
// set the answer is 0.
u32 AgApiIsInBounds(const MapPos* p) {
    const AgContext* c = AgStore();
    if (!c->hasRect || AgIsNone(*p) || !std::isfinite(p->x) || !std::isfinite(p->y)) return 0;
    return p->x >= c->rect[0] && p->x <= c->rect[2] && p->y >= c->rect[1] && p->y <= c->rect[3] ? 1 : 0;
}

void AgApiSetMapBounds(const float r[4]) {
    AgContext* c = AgStore();
    c->rect[0] = r[0] - kBoundsMargin;
    c->rect[1] = r[1] - kBoundsMargin;
    c->rect[2] = r[2] + kBoundsMargin;
    c->rect[3] = r[3] + kBoundsMargin;
    c->hasRect = true;
    AgRange cells;
    cells.x0 = CellFloor(c->rect[0]);
    cells.y0 = CellFloor(c->rect[1]);
    // The upper bound is one past the cell holding the edge, except at 127, where adding one would
    // no longer fit an s8.
    cells.x1 = s8(CellFloor(c->rect[2]) < 127 ? CellFloor(c->rect[2]) + 1 : 127);
    cells.y1 = s8(CellFloor(c->rect[3]) < 127 ? CellFloor(c->rect[3]) + 1 : 127);
    for (AgWorld& w : c->views) {
        AgMapReset(&w.map, AgRangePack(cells));
        // Agents already filed are filed again in the new cells.
        for (AgAgent* a : w.agents) {
            if (!a) continue;
            // The saved ranges describe the old grid, so they are reset even for agents that are
            // not filed again below.
            a->range[0] = a->range[1] = AgRange{};
            if (!AgIsNone(a->pos) && (a->flags & kAgFlagPlaced))
                AgAgentUpdateCells(a, w.timer.clock, AgAgentPositionAt(a, w.timer.clock));
        }
    }
}

void AgGetAgentFacing(float out[2], u32 id) {
    AgAgent* a = Client(id);
    AgAgentFacingAt(a, AgAgentClock(a), out);
}

void AgGetAgentPosition(MapPos* out, u32 id) {
    AgAgent* a = Client(id);
    *out = AgIsNone(a->pos) ? a->pos : AgAgentPositionAt(a, AgAgentClock(a));
    // An agent without a position yields the infinite kAgNone coordinates, so callers should test
    // with AgIsNone before doing arithmetic.
    out->reserved = 0;
}

void AgGetAgentPosition2D(float out[2], u32 id) {
    MapPos p;
    AgGetAgentPosition(&p, id);
    out[0] = p.x;
    out[1] = p.y;
}

// Returns the group field, not the field named state. Unlike AgGetGroupCode, it asserts that the
// agent exists.
u32 AgGetAgentState(u32 id) {
    return Client(id)->group;
}

void AgGetAgentVelocity(float out[2], u32 id) {
    AgAgent* a = Client(id);
    out[0] = a->vel[0];
    out[1] = a->vel[1];
}

u32 AgGetAgentInfo(u32 id, u32* outKind, void** outInfo) {
    AgAgent* a = AgStoreFind(0, id);
    if (!a) {
        *outKind = 0;
        *outInfo = nullptr;
        return 0;
    }
    // An agent without a listener still returns 1 with its kind, but a null info record.
    const AgListener* l = AgNotifyGetListener(id);
    *outKind = a->kind;
    *outInfo = l ? l->info : nullptr;
    return 1;
}

u32 AgIsAgentKnown(u32 id) {
    AgAgent* a = AgStoreFind(1, id);
    return a && !(a->flags & kAgFlagRemoved);
}

u32 AgGetGroupCode(u32 id) {
    const AgAgent* a = AgStoreFind(1, id);
    return a ? a->group : 0;
}

void AgApiStopMove(u32 id, u32 value) {
    AgAgent* a = Client(id);
    a->moveValue = value;
    AgAgentStop(a);
}

void AgApiStopTurn(u32 id, u32 value) {
    AgAgent* a = Client(id);
    a->turnValue = value;
    AgAgentStopTurn(a);
}

void AgApiSetFacing(u32 id, const float v[2], u32 mode) {
    AgAgent* a = Client(id);
    KV_ASSERT(mode <= 15);
    AgTrackPredict(id);
    AgAgentSetFacing(a, v, mode);
}

// The destination must pass the same rectangle test as AgApiIsInBounds, so callers can check there
// first. Only the low four bits of moveType are kept, and the speed is touched only if the factor
// or type differs.
void AgApiMoveTo(u32 id, const MapPos* dest, float factor, u32 moveType, u32 value) {
    AgAgent* a = Client(id);
    const float* r = AgStore()->rect;
    KV_ASSERT(!AgIsNone(*dest));
    KV_ASSERT(dest->x >= r[0] && dest->x <= r[2] && dest->y >= r[1] && dest->y <= r[3]);
    KV_ASSERT(factor >= 0.01f && factor <= 1.0f);
    AgTrackPredict(id);
    moveType &= 15;
    if (a->speedFactor != factor || a->moveType != moveType) AgAgentSetSpeedFactor(a, factor, moveType);
    a->moveValue = value;
    AgAgentMoveTo(a, *dest, 0, -1);
}

void AgApiTurnTo(u32 id, u32 value, float heading, float turnSpeed) {
    AgAgent* a = Client(id);
    // An infinite heading is accepted; a finite one must lie within -pi to pi.
    KV_ASSERT(!std::isnan(heading) && (std::isinf(heading) || std::fabs(heading) <= kPi));
    KV_ASSERT(turnSpeed > 0);
    // Clamps to between pi/100 and 20 pi: 0.01 becomes about 0.0314 and 100 becomes about 62.83.
    turnSpeed = turnSpeed < 0.03141593f ? 0.03141593f : turnSpeed > 62.831856f ? 62.831856f : turnSpeed;
    AgTrackPredict(id);
    a->turnValue = value;
    AgAgentTurnTo(a, heading, turnSpeed);
}

u32 AgApiUnpredict(u32 id) {
    return AgTrackUnpredict(id);
}

void AgApiResyncPredicted() {
    AgTrackResync();
}
