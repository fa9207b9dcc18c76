/*
 * Turns an orbit of yaw, pitch, distance and height offset into a camera's eye, reverse eye and
 * target points. The setters mostly write goals; GmCamStateIntegrate then eases the live values
 * toward them, bends the pitch over the terrain, keeps the points above the sea, pulls the eye in
 * front of obstacles and feeds the smoothed points. Infinity marks a value as not set yet, and the
 * next integration fills it at once instead of easing. Terrain and sight are read through one
 * replaceable table of calls. The shake curve stands apart: start it, advance it, then sample it.
 */
#include "ui/world/GmCamState.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/Log.h"
#include "base/rtl/Random.h"
#include "engine/map/Map.h"
#include "engine/map/MapEnv.h"
#include "engine/map/MapQuery.h"
#include "engine/map/MapSight.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kCell = 96.0f;
// Since z points down, a point is too low when its z is greater than this.
constexpr float kSea = -20.0f;

bool Unset(float v) {
    return v == kGmCamUnset;
}

Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Mul(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The map's own calls.
float RealAltitude(float x, float y) {
    if (!MapGetCurrent()) return 0;
    const MapPos p{x, y, 0, 0};
    return MapQueryAltitudeAt(&p, 1.0f);
}
u32 RealSight(const Vec3& from, const Vec3& to, float* fraction) {
    if (!MapGetCurrent()) return 0;
    const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
    return MapQueryLineOfSight(a, b, 4, fraction);
}
// Clears the list first, so without terrain the caller sees an empty profile and GmCamTerrainPitch
// keeps the plain pitch.
void RealLine(const Vec3& from, const Vec3& to, std::vector<Vec3>* points) {
    points->clear();
    if (!MapGetCurrent() || !MapGetCurrent()->terrain) return;
    TArray<Vec3> line;
    MapQueryTerrainLine(from, to, &line);
    for (u32 i = 0; i < line.Count(); ++i) points->push_back(line[i]);
}
u32 RealRect(float out[4]) {
    if (!MapGetCurrent() || !MapGetCurrent()->terrain) return 0;
    return MapGetRect(out), 1;
}
// Neither this nor RealVertex checks for a map; GmCamTerrainLift calls them only after rect has
// returned 1.
void RealBounds(u32 out[4]) {
    MapGetTerrainCellRect(out);
}
float RealVertex(u32 column, u32 row) {
    const u32 rect[4] = {column, row, column + 1, row + 1};
    GridCursor<float> c = MapTerrainHeightCursor(rect);
    GridCursorSeek(&c, column, row);
    return *c.current;
}

const GmCamMapCalls kReal{RealAltitude, RealSight, RealLine, RealRect, RealBounds, RealVertex};
GmCamMapCalls s_map = kReal;

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Moves the live yaw by a full turn, never the goal, so that easing takes the short way round.
// With yaw 3.0 and goal -3.0 the yaw becomes about -3.28 and eases through 0.28 instead of 6.
void Unwrap(GmCamState* s) {
    if (Unset(s->yaw) || Unset(s->goalYaw)) return;
    if (s->yaw - s->goalYaw > kPi) s->yaw -= kTwoPi;
    else if (s->goalYaw - s->yaw > kPi) s->yaw += kTwoPi;
}

// Corrects by one turn at most, so the input must lie within three half turns of zero.
float WrapPi(float a) {
    if (a > kPi) a -= kTwoPi;
    else if (a < -kPi) a += kTwoPi;
    return a;
}

// The closest point to p on segment ab.
Vec3 ClosestOnSegment(Vec3 p, Vec3 a, Vec3 b) {
    const Vec3 ab = Sub(b, a);
    const float len = Dot(ab, ab);
    // A segment of zero length yields its point a instead of dividing by zero.
    const float t = len > 0 ? std::clamp(Dot(Sub(p, a), ab) / len, 0.0f, 1.0f) : 0.0f;
    return Add(a, Mul(ab, t));
}

}  // namespace

void GmCamSetMapHooksForTest(const GmCamMapCalls* calls) {
    s_map = calls ? *calls : kReal;
}

void GmCamSmoothPointReset(GmCamSmoothPoint* p) {
    *p = GmCamSmoothPoint{};
}

void GmCamSmoothPointSnap(GmCamSmoothPoint* p, const Vec3& point) {
    p->current = p->goal = point;
}

namespace {
bool FarJump(const GmCamSmoothPoint* p, const Vec3& goal) {
    const Vec3 d = Sub(goal, p->goal);
    const float sq = Dot(d, d);
    // The negated comparison also counts NaN as far, which is what subtracting two infinities
    // gives. The limit is 500 units, squared.
    return !(sq < 250000.0f);  // an unset goal is infinitely far
}
}  // namespace

// Covers the fraction dt * rate of the remaining way, with the step capped at dt * speedLimit; an
// unset limit means no cap. With snapFar 0 the point must already hold a real position, because
// easing from infinity gives NaN.
void GmCamSmoothPointUpdate(GmCamSmoothPoint* p, float dt, float speedLimit, float rate, const Vec3& goal,
                            u32 snapFar) {
    if (snapFar && FarJump(p, goal)) {
        GmCamSmoothPointSnap(p, goal);
        return;
    }
    p->goal = goal;
    // Clamping to 1 makes a long frame land on the goal instead of overshooting it.
    const float k = Clamp01(dt * rate);
    const Vec3 step = Mul(Sub(p->goal, p->current), k);
    const float length = std::sqrt(Dot(step, step));
    const float limit = dt * speedLimit;
    if (!Unset(speedLimit) && length > limit && length > 0)
        p->current = Add(p->current, Mul(step, limit / length));
    else
        p->current = Add(p->current, step);
}

// Eases radius, yaw and pitch around the centre separately, so the point swings along an arc
// instead of cutting straight past the centre.
void GmCamSmoothPointOrbit(GmCamSmoothPoint* p, float dt, const Vec3& centre, const Vec3& goal, u32 snapFar) {
    if (snapFar && FarJump(p, goal)) {
        GmCamSmoothPointSnap(p, goal);
        return;
    }
    p->goal = goal;
    auto spherical = [&](Vec3 v, float* r, float* yaw, float* pitch) {
        const Vec3 d = Sub(v, centre);
        *r = std::sqrt(Dot(d, d));
        *yaw = std::atan2(d.y, d.x);
        *pitch = *r > 0 ? std::asin(std::clamp(d.z / *r, -1.0f, 1.0f)) : 0.0f;
    };
    float r0, y0, p0, r1, y1, p1;
    spherical(p->current, &r0, &y0, &p0);
    spherical(goal, &r1, &y1, &p1);
    if (y1 - y0 > kPi) y1 -= kTwoPi;
    else if (y0 - y1 > kPi) y1 += kTwoPi;
    const float k = Clamp01(10 * dt);
    const float r = r0 + (r1 - r0) * k, yaw = y0 + (y1 - y0) * k, pitch = p0 + (p1 - p0) * k;
    p->current = Add(centre, {r * std::cos(pitch) * std::cos(yaw), r * std::cos(pitch) * std::sin(yaw), r * std::sin(pitch)});
}

void GmCamSmoothValueUpdate(GmCamSmoothValue* v, float dt, float goal) {
    v->goal = goal;
    v->current += (v->goal - v->current) * Clamp01(10 * dt);
}

// Unset yaw and points make the next integration snap: yaw takes goalYaw, which is kept here, and
// the smoothed points jump to their new places. Pitch and distance keep their values.
void GmCamStateReset(GmCamState* s) {
    s->yaw = kGmCamUnset;
    s->savedYaw = kGmCamUnset;
    s->rate = 1.5f;
    s->idleSinceReset = 0;
    s->goalHeightOffset = 0;
    s->flags &= ~kGmCamFreeLook;
    s->fov = {1.3089969f, 1.3089969f};
    GmCamSmoothPointReset(&s->eye);
    GmCamSmoothPointReset(&s->reverseEye);
    GmCamSmoothPointReset(&s->target);
}

void GmCamSetPitchAnchors(GmCamState* s, float nearPitch, float farPitch, float nearDistance, float farDistance) {
    s->nearPitch = nearPitch;
    s->farPitch = farPitch;
    s->nearDistance = nearDistance;
    s->farDistance = farDistance;
    s->pitchMode = 0;
}

// While kGmCamSaving is set, the setters also copy their goal into the saved value, which
// GmCamRestoreSaved reads later. The yaw is stored unwrapped.
void GmCamSetYaw(GmCamState* s, float yaw, u32 immediate) {
    s->goalYaw = yaw;
    if (s->flags & kGmCamSaving) s->savedYaw = yaw;
    if (immediate) s->yaw = yaw;
    else Unwrap(s);
}

void GmCamAddYaw(GmCamState* s, float delta, u32 immediate) {
    s->goalYaw = WrapPi(s->goalYaw + delta);
    if (s->flags & kGmCamSaving) s->savedYaw = s->goalYaw;
    if (immediate) s->yaw = s->goalYaw;
    else Unwrap(s);
}

// Switches to manual pitch, as mode 0 would overwrite goalPitch from the distance at the next
// integration. The limit is 54 degrees either way.
void GmCamAddPitch(GmCamState* s, float delta, u32 immediate) {
    s->pitchMode = 1;
    s->goalPitch = std::clamp(s->goalPitch + delta, -0.9424779f, 0.9424779f);
    if (s->flags & kGmCamSaving) s->savedPitch = s->goalPitch;
    if (immediate) s->pitch = s->goalPitch;
}

void GmCamAddDistance(GmCamState* s, float delta, u32 immediate) {
    float d = s->goalDistance + delta;
    if (d > s->maxDistance) d = s->maxDistance;
    else if (d < s->minDistance) d = s->minDistance;
    s->goalDistance = d;
    if (s->flags & kGmCamSaving) s->savedDistance = d;
    if (immediate) s->distance = d;
}

void GmCamYawFromDirection(GmCamState* s, float x, float y) {
    s->goalYaw = std::atan2(y, x);
    if (s->flags & kGmCamSaving) s->savedYaw = s->goalYaw;
    Unwrap(s);
}

// Undoes GmCamSetYawDistance: brings back the saved distance and yaw and turns saving on again.
// The pitch is not touched.
void GmCamRestoreSaved(GmCamState* s) {
    s->goalDistance = s->savedDistance;
    s->flags |= kGmCamSaving;
    s->goalYaw = s->savedYaw;
    Unwrap(s);
}

// Saving is switched off so that this yaw and distance, and later changes, leave the saved values
// intact until GmCamRestoreSaved.
void GmCamSetYawDistance(GmCamState* s, float yaw, float distance) {
    s->goalDistance = distance;
    s->flags &= ~kGmCamSaving;
    s->goalYaw = yaw;
    Unwrap(s);
}

// Compares the goal yaw, not the eased one, so it answers 1 as soon as the camera is headed there.
// The tolerance is one degree; an unset goal gives 0.
u32 GmCamIsBehindCharacter(const GmCamState* s, const float facing[2]) {
    const float d = WrapPi(s->goalYaw - std::atan2(facing[1], facing[0]));
    return std::fabs(d) <= 0.017453293f ? 1 : 0;
}

void GmCamSetManualPitch(GmCamState* s) {
    if (s->pitchMode == 0) s->pitchMode = 1;
}

// Blends from nearPitch to farPitch along a 0.35 power curve, so the pitch changes fastest close
// in. With the default anchors a distance of 400 gives t of about 0.77 and a pitch of about 0.314.
float GmCamPitchForDistance(const GmCamState* s, float d) {
    const float x = std::pow(std::max(d + 1 - s->nearDistance, 0.0f), 0.35f);
    const float lo = 1.0f, hi = std::pow(s->farDistance + 1 - s->nearDistance, 0.35f);
    const float t = x <= lo ? 0.0f : x >= hi ? 1.0f : (x - lo) / (hi - lo);
    return s->nearPitch + t * (s->farPitch - s->nearPitch);
}

// Returns the pitch, raised if needed, that lets the line from target T to an eye at distance d,
// opposite to u, clear the ground. It works in slopes, z per unit of ground distance from T, where
// a smaller slope is a higher line.
float GmCamTerrainPitch(GmCamState* st, const float u[2], float p, float d, const Vec3& T) {
    if ((u[0] == 0 && u[1] == 0) || (st->flags & kGmCamFree)) return p;
    const float s = -std::tan(p);
    float slope = s;
    if (d != 0) {
        std::vector<Vec3>& pts = st->profile;
        s_map.terrainLine({T.x, T.y, T.z}, {T.x - d * u[0], T.y - d * u[1], T.z}, &pts);
        // Map data: too short a profile leaves the plain pitch.
        if (pts.size() < 2) return p;
        // Rewrites the shared scratch profile in place as ground distance and height relative to
        // T. The ground is raised by a clearance growing to 40 at distance d; with d 400, a point
        // 100 away is raised by 10.
        for (Vec3& q : pts) {
            const float h = std::sqrt((q.x - T.x) * (q.x - T.x) + (q.y - T.y) * (q.y - T.y));
            q = {h, 0, q.z - 40 * h / d - T.z};
        }
        float x = s;
        size_t stop = 0;
        for (size_t i = 1; i < pts.size(); ++i) {
            const float h = pts[i].x, z = pts[i].z;
            // Takes the higher of line and ground; the walk ends at the first point where that is
            // at least d from T, as the eye sits no farther out.
            const float y = std::min(x * h, z);
            if (h * h + y * y >= d * d) {
                stop = i;
                break;
            }
            // Points nearer than 25 are skipped, since a small bump there would force a steep
            // slope. With d 400 and pitch 0, ground 30 above T at 200 away becomes -50, so the
            // slope is -0.25 and the pitch about 0.245.
            if (h >= 25 && x >= z / h) x = z / h;
        }
        slope = x;
        if (stop) {
            const Vec3 q = pts[stop - 1];
            // The first point that advances past q; one that does not is skipped.
            size_t i2 = stop;
            while (i2 < pts.size() && !(pts[i2].x > q.x)) ++i2;
            if (i2 < pts.size()) {
                const float h2 = pts[i2].x, z2 = pts[i2].z;
                // The line ends up under the ground within the segment that crosses radius d, so
                // the slope must be adjusted to that segment, z = m * h + c.
                if (x * h2 > z2) {
                    const float m = (z2 - q.z) / (h2 - q.x), c = z2 - m * h2;
                    bool done = false;
                    if (x != m) {
                        const float h = c / (x - m);
                        // The line meets the ground only at or beyond d, so the eye is already
                        // clear.
                        if (h * h + (x * h) * (x * h) >= d * d) done = true;
                    }
                    if (!done) {
                        // Solves h * h + (m * h + c)^2 = d * d for the point where the ground
                        // segment reaches radius d, and aims the slope through it.
                        const float disc = (2 * m * c) * (2 * m * c) - 4 * (m * m + 1) * (c * c - d * d);
                        const float o = (std::sqrt(std::max(disc, 0.0f)) - 2 * m * c) / (2 * (m * m + 1));
                        if (o != 0) slope = (c + m * o) / o;
                    }
                }
            }
        }
    }
    return slope != s ? -std::atan(slope) : p;
}

// D must have unit length, so that t is a distance. The sphere must start wholly on the side the
// normal faces, which depends on the order of the corners.
bool GmCamSweepSphere(const Vec3& O, float r, const Vec3& D, float L, const Vec3& A, const Vec3& B, const Vec3& C,
                      float* out) {
    Vec3 n;
    Vec3Cross(n, Sub(B, A), Sub(C, A));
    Vec3NormalizeRsqrtFast(n, n);
    const float k = Dot(n, A);
    if (!(Dot(n, O) - k >= r)) return false;
    // P is the sphere's point nearest the plane. A sphere of radius 50 whose centre is 200 from
    // the plane, moving straight at it, has e = 150 and touches at t = 150.
    const Vec3 P = Sub(O, Mul(n, r));
    const float e = Dot(n, P) - k;
    const float v = Dot(n, D);
    if (!(v < 0) || !(e / L <= -v)) return false;
    float t = -e / v;
    const Vec3 Q = Add(P, Mul(D, t));
    // Barycentric position of Q in the triangle.
    const Vec3 v0 = Sub(B, A), v1 = Sub(C, A), v2 = Sub(Q, A);
    const float d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1), d20 = Dot(v2, v0), d21 = Dot(v2, v1);
    const float den = d00 * d11 - d01 * d01;
    // A degenerate triangle gets -1 here, which sends it to the edge test.
    const float u = den != 0 ? (d11 * d20 - d01 * d21) / den : -1;
    const float w = den != 0 ? (d00 * d21 - d01 * d20) / den : -1;
    if (!(u >= 0 && w >= 0 && u + w <= 1)) {
        // The nearest edge point, cast back against the starting sphere.
        Vec3 best{};
        float bestSq = kGmCamUnset;
        for (auto [a, b] : {std::pair{A, B}, std::pair{B, C}, std::pair{C, A}}) {
            const Vec3 c = ClosestOnSegment(Q, a, b);
            const Vec3 dq = Sub(c, Q);
            if (Dot(dq, dq) < bestSq) bestSq = Dot(dq, dq), best = c;
        }
        // Ray best - s D against the sphere |X - O| = r.
        const Vec3 m = Sub(best, O);
        const Vec3 dir = Mul(D, -1);
        const float bq = Dot(m, dir), cq = Dot(m, m) - r * r;
        const float disc = bq * bq - cq;
        if (disc < 0) return false;
        t = -bq - std::sqrt(disc);
        if (t < 0) return false;
    }
    if (!(t < L)) return false;
    *out = t;
    return true;
}

// Drops a sphere of radius r from 10000 above E and stops it at the first ground contact. Contacts
// count only before E is reached, so the result is E or a point straight above it.
Vec3 GmCamTerrainLift(const Vec3& E, float r) {
    float rect[4];
    if (!s_map.rect(rect)) return E;
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    if (!(E.x >= x0 && E.x < x1 && E.y >= y0 && E.y < y1)) return E;
    const float L = 10000;
    const Vec3 O{E.x, E.y, E.z - L}, D{0, 0, 1};
    u32 bounds[4];
    s_map.cellBounds(bounds);
    // Columns run from x0 upward, but rows run from y1 downward. With x0 0, E.x 200 and r 50, cs
    // is 1 and ce is 3, so columns 1 and 2 are tested.
    s32 cs = s32(std::floor(std::max(0.0f, E.x - x0 - r) / kCell));
    s32 ce = s32(std::ceil(std::max(0.0f, E.x - x0 + r) / kCell));
    s32 rs = s32(std::floor(std::max(0.0f, y1 - E.y - r) / kCell));
    s32 re = s32(std::ceil(std::max(0.0f, y1 - E.y + r) / kCell));
    cs = std::max(cs, s32(bounds[0]));
    rs = std::max(rs, s32(bounds[1]));
    // Each cell also reads vertices c + 1 and j + 1, so the end stays one below the bound.
    ce = std::min(ce, s32(bounds[2]) - 1);
    re = std::min(re, s32(bounds[3]) - 1);
    if (cs >= ce || rs >= re) return E;
    float best = kGmCamUnset;
    for (s32 j = rs; j < re; ++j)
        for (s32 c = cs; c < ce; ++c) {
            const float x = x0 + kCell * float(c), y = y1 - kCell * float(j);
            // Both triangles of the cell list their corners in the same turning order, so their
            // normals face the same side, as the sweep requires.
            const Vec3 a{x, y, s_map.vertexHeight(u32(c), u32(j))};
            const Vec3 b{x + kCell, y, s_map.vertexHeight(u32(c + 1), u32(j))};
            const Vec3 cc{x, y - kCell, s_map.vertexHeight(u32(c), u32(j + 1))};
            const Vec3 dd{x + kCell, y - kCell, s_map.vertexHeight(u32(c + 1), u32(j + 1))};
            float t;
            if (GmCamSweepSphere(O, r, D, L, a, b, cc, &t) && t < best) best = t;
            if (GmCamSweepSphere(O, r, D, L, cc, b, dd, &t) && t < best) best = t;
        }
    return Unset(best) ? E : Add(O, Mul(D, best));
}

void GmCamStateIntegrate(GmCamState* s, float dt, float rate, const Vec3& P, const float F[2], float fov) {
    // The order matters: the goal comes from the facing first, then the yaw and saved yaw copy it.
    if (Unset(s->goalYaw)) s->goalYaw = std::atan2(F[1], F[0]);
    if (Unset(s->yaw)) s->yaw = s->goalYaw;
    if (Unset(s->savedYaw)) s->savedYaw = s->goalYaw;
    // A rate of exactly 1.5 means a gradual return to normal from the last rate used; after a rate
    // of 10, a dt of 0.1 gives 9.15. Other rates apply at once.
    if (rate == 1.5f) rate = s->rate + (1.5f - s->rate) * dt;
    s->rate = rate;
    const float k = Clamp01(dt * rate);
    s->goalDistance = std::clamp(s->goalDistance, s->minDistance, s->maxDistance);
    if (s->pitchMode == 0) s->goalPitch = GmCamPitchForDistance(s, s->goalDistance);
    s->yaw += (s->goalYaw - s->yaw) * k;
    s->pitch += (s->goalPitch - s->pitch) * k;
    s->distance += (s->goalDistance - s->distance) * k;
    s->heightOffset += (s->goalHeightOffset - s->heightOffset) * k;
    // With manual pitch looking up from below, the distance shrinks so that the eye drops at most
    // 60 under the target, unless minDistance forces more. The cosine equals -sin(pitch); at pitch
    // -0.3 the cap is about 203.
    if (s->pitchMode == 1 && s->pitch < 0)
        s->distance = std::max(std::min(60 / std::max(std::cos(s->pitch + kPi / 2), 0.001f), s->distance), s->minDistance);

    Vec3 T{P.x, P.y, P.z + s->heightOffset};
    if (T.z > kSea) T.z = kSea;
    const float cy = std::cos(s->yaw), sy = std::sin(s->yaw);
    float pe = s->pitch, pr = s->pitch;
    if (!(s->flags & (kGmCamKeepAltitude | kGmCamFree))) {
        const float fwd[2] = {cy, sy}, back[2] = {-cy, -sy};
        // Eye and reverse eye lie over different ground, so each gets its own pitch.
        pe = GmCamTerrainPitch(s, fwd, s->pitch, s->distance, T);
        pr = GmCamTerrainPitch(s, back, s->pitch, s->distance, T);
    }
    const float d = s->distance;
    Vec3 E = Sub(T, Mul({std::cos(pe) * cy, std::cos(pe) * sy, std::sin(pe)}, d));
    Vec3 R{T.x + d * std::cos(pr) * cy, T.y + d * std::cos(pr) * sy, T.z - d * std::sin(pr)};
    if ((s->flags & kGmCamKeepAltitude) && !(s->flags & kGmCamFree)) {
        for (Vec3* v : {&E, &R}) {
            const float a = s_map.altitudeAt(v->x, v->y);
            // Keeps both points at least 100 above the ground beneath them.
            if (v->z >= a - 100) v->z = a - 100;
        }
    }
    // Picks the larger lift that either eye needs and applies it to the target too, which
    // preserves the view direction. With E.z -5 and R.z 10 the lifts are -15 and -30, so -30 is
    // used.
    float shift = 0;
    if (E.z > kSea) shift = kSea - E.z;
    if (R.z > kSea && kSea - R.z <= shift) shift = kSea - R.z;
    if (shift != 0) E.z += shift, R.z += shift, T.z += shift;
    // Sight comes first, because pulling the eye in changes which ground the lift must clear. The
    // reverse eye gets neither step.
    if (!(s->flags & kGmCamNoSight) && d > 55) {
        float f = 1;
        if (s_map.lineOfSight(T, E, &f)) E = Add(T, Mul(Sub(E, T), f));
        E = GmCamTerrainLift(E, 50);
    }
    GmCamSmoothPointUpdate(&s->eye, dt, kGmCamUnset, 10, E, 1);
    GmCamSmoothPointUpdate(&s->reverseEye, dt, kGmCamUnset, 10, R, 1);
    GmCamSmoothPointUpdate(&s->target, dt, kGmCamUnset, 10, T, 1);
    GmCamSmoothValueUpdate(&s->fov, dt, fov);
    // Timers that start at infinity stay there until something sets them, so they read as idle
    // forever.
    for (float* t : {&s->idleKeyTurn, &s->idleInput, &s->idleAgentAction, &s->idleTargetNotice, &s->idleSinceReset,
                     &s->idleSinceZoom})
        *t += dt;
}

void GmCamShakeNextKey(GmCamShakeCurve* c) {
    c->a = c->b;
    c->b = c->c;
    const float x = RandomFloat() - 0.5f, y = RandomFloat() - 0.5f, z = RandomFloat() - 0.5f;
    c->c = {x * c->amplitude, y * c->amplitude, z * c->amplitude};
}

// Each call shifts the keys by one, so three calls are needed to fill a, b and c.
void GmCamShakeStart(GmCamShakeCurve* c, float amplitude, float interval) {
    *c = GmCamShakeCurve{};
    c->amplitude = amplitude;
    c->interval = interval;
    for (int i = 0; i < 3; ++i) GmCamShakeNextKey(c);
}

void GmCamShakeAdvance(GmCamShakeCurve* c, float dt) {
    if (c->interval <= 0) return;
    c->phase += dt / c->interval;
    // A long frame may pass several keys: from phase 0, a dt of 0.25 with interval 0.1 draws two
    // and leaves the phase at 0.5.
    while (c->phase >= 1) {
        GmCamShakeNextKey(c);
        c->phase -= 1;
    }
}

// Moves from key b at t = 0 to key c at t = 1, with a shaping the bend. The weights sum to 1, and
// the value stays continuous when GmCamShakeAdvance shifts the keys.
Vec3 GmCamShakeValue(const GmCamShakeCurve* c, float t) {
    const float t2 = t * t, t3 = t2 * t;
    const float wa = 0.75f * t2 - 0.25f * t3 - 0.5f * t;
    const float wb = 1 - 1.5f * t2 + 0.5f * t3;
    const float wc = 0.5f * t + 0.75f * t2 - 0.25f * t3;
    return Add(Add(Mul(c->a, wa), Mul(c->b, wb)), Mul(c->c, wc));
}
