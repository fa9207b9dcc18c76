/*
 * Keeps a newest-first chain of motion nodes for each agent and uses it in two ways: to pull
 * client copies along the path the server copies took, and to judge whether a server change to a
 * predicted agent fits the client's own path. AgTrackAgentChanged feeds Record, or asks
 * ServerAgrees first; AgTrackCorrect reads the chains through Lookup, then places or steers the
 * client copy. View 0 is the server's and view 1 the client's. Nodes live in shared blocks that
 * get recycled, so making a node can cut other chains. Times are compared by signed difference
 * because the clocks wrap.
 */
#include "engine/agent/AgTrack.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "engine/agent/AgAgent.h"
#include "engine/agent/AgStore.h"

#include <cmath>

namespace {

// Unchanged motion is folded into the newest node for this long; after that Record makes a new
// node all the same.
constexpr u32 kSameNodeMs = 2500;
constexpr u32 kRecycleMs = 5001;
// Longer than kSameNodeMs, so a refresh in AgTrackCorrect gets past Record's same-motion test.
constexpr u32 kRefreshMs = 3333;
constexpr s32 kWindowMs = 250;
constexpr float kAgreeDistance = 100;
constexpr float kSteerDistance = 25;
constexpr float kServerReach = 300;

AgTrack& T() {
    return AgStore()->track;
}

AgTrackEntry* Entry(u32 id) {
    AgTrack& t = T();
    return id < t.entries.Count() ? &t.entries[id] : nullptr;
}

bool SamePoint(const MapPos& a, const MapPos& b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane;
}

float Dist2(const MapPos& a, const MapPos& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return dx * dx + dy * dy;
}

bool InBlock(const AgTrackBlock* b, const AgTrackNode* n) {
    return n >= b->nodes && n < b->nodes + kAgTrackBlockNodes;
}

// Hands out the next slot of the front block, or puts a new or recycled block in front once that
// one is full. Recycling can null next and newest pointers anywhere in the track, so read them
// after this call, not before.
AgTrackNode* NewNode(u32 time) {
    AgTrack& t = T();
    if (!t.blocks.empty() && t.blocks.front()->count < kAgTrackBlockNodes) {
        AgTrackBlock* b = t.blocks.front();
        return &b->nodes[b->count++];
    }
    AgTrackBlock* oldest = t.blocks.empty() ? nullptr : t.blocks.back();
    AgTrackBlock* b;
    // The front block is full here, and older blocks were full when they left the front, so the
    // oldest one's last slot holds a real time. With that time at 10000, the block is reused from
    // 15001 on; at 15000 a new one is still allocated.
    if (!oldest || s32(time - oldest->nodes[kAgTrackBlockNodes - 1].time) < s32(kRecycleMs)) {
        b = static_cast<AgTrackBlock*>(MemAlloc(sizeof(AgTrackBlock), 0, __FILE_NAME__, __LINE__));
    } else {
        // The oldest block's nodes are old enough to lose: every reference
        // to them goes.
        b = oldest;
        t.blocks.pop_back();
        for (AgTrackBlock* other : t.blocks)
            for (u32 i = 0; i < other->count; ++i)
                if (other->nodes[i].next && InBlock(b, other->nodes[i].next)) other->nodes[i].next = nullptr;
        for (AgTrackEntry& e : t.entries)
            if (e.newest && InBlock(b, e.newest)) e.newest = nullptr;
    }
    b->count = 0;
    t.blocks.insert(t.blocks.begin(), b);
    return &b->nodes[b->count++];
}

// Records the agent's motion at its view's time.
void Record(AgAgent* a) {
    // An agent without an entry or a position leaves no trace.
    AgTrackEntry* e = Entry(a->id);
    if (!e || AgIsNone(a->pos)) return;
    const u32 t = AgAgentClock(a);
    const MapPos p = AgAgentPositionAt(a, t);
    const bool moving = a->arrival != 0;
    // A standing agent ends its motion where it is, at the present time.
    const MapPos end = moving ? a->segEnd : p;
    const u32 endTime = moving ? a->arrival : t;
    AgTrackNode* n = e->newest;
    if (n && s32(t - n->time) <= s32(kSameNodeMs) && SamePoint(e->endPos, end) && n->vel[0] == a->vel[0] &&
        n->vel[1] == a->vel[1] && n->speed == a->speed && n->speedFactor == a->speedFactor &&
        n->moveType == a->moveType) {
        // The node stays, but the end time of a standing agent moves on, since Lookup measures
        // from it whether the motion is over.
        if (!moving) e->endTime = endTime;
        return;
    }
    e->endPos = end;
    e->endTime = endTime;
    // The node must be taken before e->newest is read as its successor: NewNode may have recycled
    // the block that pointer led into and nulled it.
    AgTrackNode* node = NewNode(t);
    *node = {t, e->newest, p, {a->vel[0], a->vel[1]}, a->speed, a->speedFactor, a->moveType};
    e->newest = node;
}

// Squared distance from q to the segment a-b. u is the projection held to 0..1: for a (0,0), b
// (10,0) and q (14,3) it is 1.4, cut to 1, so the nearest point is (10,0) and the result 25. A
// segment without length counts as the point a.
float SegmentDist2(const MapPos& q, const MapPos& a, const MapPos& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float u = len2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0;
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    const MapPos c = {a.x + dx * u, a.y + dy * u, a.plane, 0};
    return Dist2(q, c);
}

// Accepts the change if the server copy lies within kAgreeDistance of the recorded path. Failing
// that, the client copy must be within kServerReach by path, and the first approach point towards
// it reachable for the server copy.
bool ServerAgrees(AgAgent* s) {
    if (s->arrival && s->moveType == 9) return true;
    if (AgIsNone(s->pos)) return true;
    AgTrackEntry* e = Entry(s->id);
    const MapPos sp = AgAgentPositionAt(s, AgAgentClock(s));
    for (AgTrackNode* n = e ? e->newest : nullptr; n; n = n->next) {
        // The oldest node has no older neighbour and is tested as a single point.
        const MapPos& older = n->next ? n->next->pos : n->pos;
        if (SegmentDist2(sp, n->pos, older) <= kAgreeDistance * kAgreeDistance) {
            // The path behind the match is dropped, so later checks can match this node or newer
            // ones, not ground already covered.
            n->next = nullptr;
            return true;
        }
    }
    AgAgent* c = AgStoreFind(1, s->id);
    if (!c || AgIsNone(c->pos)) return false;
    const MapPos cp = AgAgentPositionAt(c, AgAgentClock(c));
    if (MapPathDistance(&sp, &cp, kServerReach, 0) > kServerReach) return false;
    MapPos points[4];
    u32 count = 0;
    MapPathApproach(&sp, &cp, kServerReach, 4, &count, points);
    return count > 0 && AgAgentCanReach(s, sp, points[0]);
}

// The node's point at time t on its way to x (reached at tx, when not 0).
MapPos PointOf(const AgTrackNode* n, u32 t, const MapPos& x, u32 tx) {
    if (s32(t - n->time) < 0) t = n->time;
    // At the arrival time the exact end is returned, free of the rounding in the velocity sum
    // below.
    if (tx && t == tx) return x;
    const float dt = float(s32(t - n->time)) * 0.001f;
    return {n->pos.x + n->vel[0] * dt, n->pos.y + n->vel[1] * dt, n->pos.plane, 0};
}

// The track point P for client time c, its target S and the node found.
bool Lookup(AgTrackEntry* e, u32 c, const MapPos& q, const float v[2], MapPos* P, MapPos* S,
            AgTrackNode** found) {
    *found = nullptr;
    *S = kAgNone;
    // The motion ended more than kWindowMs before c. The end point is the answer, without node or
    // target, so the caller may place the copy but does not steer it.
    if (s32(c - e->endTime) > kWindowMs) {
        *P = AgIsNone(e->endPos) && e->newest ? e->newest->pos : e->endPos;
        return !AgIsNone(*P);
    }
    MapPos x = e->endPos;
    u32 tx = e->endTime;
    AgTrackNode* n = e->newest;
    AgTrackNode* last = nullptr;
    // Skips nodes that start too far after c. x and tx keep the start of the last one skipped,
    // which is where and when the next older leg ended. With c at 10000 and nodes at 10400, 10100
    // and 9000, the search begins at 10100.
    while (n && s32(n->time - c) > kWindowMs) {
        x = n->pos;
        tx = n->time;
        last = n;
        n = n->next;
    }
    if (!n) {
        if (!last) return false;
        *P = last->pos;
        *found = last;
        return true;
    }
    float best = kSteerDistance * kSteerDistance;
    for (; n; n = n->next) {
        u32 h;
        // h is c held to this node's leg: not before its start, not after its end.
        if (s32(n->time - c) > 0) h = n->time;
        else h = tx && s32(c - tx) > 0 ? tx : c;
        const bool standing = n->vel[0] == 0 && n->vel[1] == 0;
        // Fallback while no leg has passed near q: the first node, then an older one if its leg
        // still reaches c.
        if (best == kSteerDistance * kSteerDistance && (!*found || s32(h - c) >= 0)) {
            *found = n;
            *P = AgIsNone(x) ? n->pos : PointOf(n, h, x, tx);
            *S = standing ? kAgNone : x;
        }
        if (!standing) {
            if (!AgIsNone(x)) {
                const float dx = x.x - n->pos.x, dy = x.y - n->pos.y;
                const float len2 = dx * dx + dy * dy;
                float u = len2 >= 1 ? ((q.x - n->pos.x) * dx + (q.y - n->pos.y) * dy) / len2 : 0;
                u = u < 0 ? 0 : u > 1 ? 1 : u;
                s32 span = s32(tx - n->time);
                // Turns the nearest point on the leg into a time and holds it within kWindowMs of
                // c. On a leg from 9000 to 10000, u = 0.3 gives 9300; with c at 9800 that becomes
                // 9550. A time pushed off the leg is discarded below.
                u32 at = n->time + u32(s32(std::lround(double(span) * u)));
                if (s32(at - c) > kWindowMs) at = c + kWindowMs;
                if (s32(c - at) > kWindowMs) at = c - kWindowMs;
                if (s32(at - n->time) >= 0 && (!tx || s32(tx - at) >= 0)) {
                    const MapPos b = PointOf(n, at, x, tx);
                    const float d2 = Dist2(q, b);
                    if (d2 <= best) {
                        best = d2;
                        *P = b;
                        *S = x;
                        *found = n;
                    }
                }
            }
        } else if (Dist2(q, n->pos) <= best) {
            best = Dist2(q, n->pos);
            *P = n->pos;
            *S = kAgNone;
            *found = n;
        }
        // A standing copy settles for the first near match. Otherwise the walk ends at a node
        // begun before the window, since the next older leg ended there.
        if ((v[0] == 0 && v[1] == 0 && best < kSteerDistance * kSteerDistance) || s32(c - n->time) > kWindowMs)
            break;
        x = n->pos;
        tx = n->time;
    }
    // Cutting the chain behind the match keeps the next search from going further back.
    if (!*found) return false;
    (*found)->next = nullptr;
    return !AgIsNone(*P);
}

void SteerTo(AgAgent* c, const AgTrackNode* n, const MapPos& s) {
    if (n) {
        c->speedFactor = n->speedFactor;
        c->moveType = n->moveType;
    }
    AgAgentMoveTo(c, s, 0, -1);
}

}  // namespace

AgTrack::~AgTrack() {
    for (AgTrackBlock* b : blocks) MemFree(b);
}

void AgTrackAddEntry(u32 id) {
    AgTrack& t = T();
    if (id >= t.entries.Count()) t.entries.SetCountZeroed(id + 1);
    // A reused id must not pass for the agent predicted last under it.
    if (id == t.lastPredicted) t.lastPredicted = 0;
    ++t.inUse;
}

void AgTrackRemoveEntry(u32 id) {
    AgTrack& t = T();
    if (AgTrackEntry* e = Entry(id)) MemZero(e, sizeof *e);
    KV_ASSERT(t.inUse != 0);
    // Single nodes are not given back; the last entry to leave frees all blocks and the table.
    if (--t.inUse == 0) {
        for (AgTrackBlock* b : t.blocks) MemFree(b);
        t.blocks.clear();
        t.entries.Destroy();
    }
}

void AgTrackPredict(u32 id) {
    AgTrackEntry* e = Entry(id);
    if (!e || e->predicted) return;
    e->predicted = 1;
    // The old nodes came from the server copy; the prediction needs the client copy's path alone.
    e->newest = nullptr;
    T().lastPredicted = id;
}

u32 AgTrackUnpredict(u32 id) {
    AgTrackEntry* e = Entry(id);
    if (e && e->predicted) {
        e->predicted = 0;
        e->newest = nullptr;
    }
    return 0;
}

// Stays true for the agent predicted last even after AgTrackUnpredict, which leaves lastPredicted
// alone. The test of id keeps 0 from matching its empty value.
u32 AgTrackIsPredicted(u32 id) {
    AgTrackEntry* e = Entry(id);
    return (e && e->predicted) || (id && id == T().lastPredicted);
}

const AgTrackEntry* AgTrackGetEntry(u32 id) {
    return Entry(id);
}

void AgTrackAgentChanged(AgAgent* a) {
    AgTrackEntry* e = Entry(a->id);
    if (!e) return;
    if (e->predicted && a->view == 0) {
        if (ServerAgrees(a)) return;
        // One refused change drops the predictions of all agents present in both views, not just
        // this one's.
        AgTrackUnpredict(a->id);
        Record(a);
        AgTrackResync();
        return;
    }
    // Client copies of unpredicted agents follow the track, so recording them would feed the
    // correction its own output.
    if (!e->predicted && a->view == 1) return;
    Record(a);
}

void AgTrackResync() {
    AgContext* ctx = AgStore();
    AgWorld& w = ctx->views[1];
    for (u32 id = 1; id < w.agents.Count(); ++id) {
        AgAgent* c = w.agents[id];
        AgAgent* s = AgStoreFind(0, id);
        if (!c || !s || (c->flags & kAgFlagRemoved)) continue;
        AgTrackUnpredict(id);
        AgAgentCopyMotion(c, s, id != ctx->track.lastPredicted);
    }
}

void AgTrackCorrect() {
    AgContext* ctx = AgStore();
    const u32 c = ctx->views[1].timer.clock;
    for (u32 id = 1; id < ctx->track.entries.Count(); ++id) {
        AgTrackEntry* e = &ctx->track.entries[id];
        if (!e->newest) continue;
        if (!e->predicted) {
            AgAgent* a = AgStoreFind(1, id);
            if (a && !(a->flags & kAgFlagRemoved) && (a->flags & kAgFlagPlaced) && !AgIsNone(a->pos)) {
                const MapPos q = AgAgentPositionAt(a, c);
                MapPos P, S;
                AgTrackNode* n;
                if (Lookup(e, c, q, a->vel, &P, &S, &n)) {
                    const bool real = !AgIsNone(S);
                    // Beyond kSteerDistance the copy is put on the track point, then steered on;
                    // nearer, it is merely given a new goal if the track's target differs from its
                    // own.
                    if (MapPathDistance(&P, &q, kSteerDistance, 0) > kSteerDistance) {
                        AgAgentPlace(a, P);
                        if (real && !SamePoint(S, P)) SteerTo(a, n, S);
                    } else if (real && !SamePoint(S, q) && !SamePoint(S, a->goal)) {
                        SteerTo(a, n, S);
                    }
                }
            }
            e = &ctx->track.entries[id];  // the moves may record
        }
        if (e->newest && s32(c - e->newest->time) > s32(kRefreshMs)) {
            AgAgent* from = AgStoreFind(e->predicted ? 1 : 0, id);
            // The server copy's clock runs ahead of c, so this is a new node.
            if (from && !(from->flags & kAgFlagRemoved)) Record(from);
        }
    }
}

void AgTrackRestart() {
    AgContext* ctx = AgStore();
    AgTrack& t = ctx->track;
    for (AgTrackBlock* b : t.blocks) MemFree(b);
    t.blocks.clear();
    for (u32 id = 1; id < t.entries.Count(); ++id) {
        AgTrackEntry& e = t.entries[id];
        // Must precede Record, which would otherwise read a freed node through this pointer.
        e.newest = nullptr;
        AgAgent* from = AgStoreFind(e.predicted ? 1 : 0, id);
        if (from && !(from->flags & kAgFlagRemoved)) Record(from);
    }
}
