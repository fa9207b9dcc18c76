/*
 * Collects the ground triangles under a circle or quadrilateral and turns them into a geoset when
 * their contents differ from the last call's. Both entry points check the shape, clip its bounding
 * box to the terrain and hand Gather one test for squares and one for triangles. Gather fills a
 * plain vertex list chunk by chunk, and Commit compares the list's signature with the caller's
 * before it replaces the geoset. An unusable shape goes straight to CommitEmpty. The terrain's
 * lock must be 0 on entry, since gathering can update chunks.
 */
#include "terrain/TrnQueryGeo.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrGeoset.h"
#include "terrain/TrnQueryDrawn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace ITrnQuery;

namespace {

// 1 / 3072, from world units to chunks.
constexpr float kChunkFactor = 0.00032552084f;

// An axis-aligned world rectangle with y0 the smaller y. Its borders belong to it, so boxes that
// merely touch do meet.
struct Box {
    float x0, y0, x1, y1;
    bool Meets(float ax0, float ay0, float ax1, float ay1) const {
        return ax1 >= x0 && ax0 <= x1 && ay1 >= y0 && ay0 <= y1;
    }
};

// The world square of grid square (gx, gy, side s).
Box SquareOf(const TrnTerrain* t, u32 gx, u32 gy, u32 s) {
    // Rows run towards smaller y, so (gx, gy) is the corner at the least x and the greatest y, and
    // the square extends down from y1.
    const float x0 = t->rect.x0 + 96.0f * float(gx), y1 = t->rect.y1 - 96.0f * float(gy);
    return {x0, y1 - 96.0f * float(s), x0 + 96.0f * float(s), y1};
}

// Positive when b turns counterclockwise from a, zero when the two are parallel or one is null.
float Cross(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

bool InTriangle(const Vec3 v[3], float x, float y) {
    const float s0 = Cross(v[1].x - v[0].x, v[1].y - v[0].y, x - v[0].x, y - v[0].y);
    const float s1 = Cross(v[2].x - v[1].x, v[2].y - v[1].y, x - v[1].x, y - v[1].y);
    const float s2 = Cross(v[0].x - v[2].x, v[0].y - v[2].y, x - v[2].x, y - v[2].y);
    // The point must be on the same side of all three edges. Accepting either sign makes the
    // winding irrelevant, and zero keeps points on an edge inside.
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

// The circle (centre c, radius r) against a triangle.
bool TouchesCircle(const Vec3 v[3], float cx, float cy, float r) {
    // Three cases cover every overlap: a vertex inside the circle, the centre inside the triangle,
    // or an edge that crosses the circle with both ends outside.
    const float r2 = r * r;
    for (u32 i = 0; i < 3; ++i) {
        const float dx = v[i].x - cx, dy = v[i].y - cy;
        if (dx * dx + dy * dy < r2) return true;
    }
    if (InTriangle(v, cx, cy)) return true;
    for (u32 i = 0; i < 3; ++i) {
        const Vec3& a = v[i];
        const Vec3& b = v[(i + 1) % 3];
        const float ex = b.x - a.x, ey = b.y - a.y, fx = a.x - cx, fy = a.y - cy;
        // Puts a + t * e into the circle's equation and solves for t. An edge from (-5, 1) to (5,
        // 1) and a circle of radius 2 at the origin give qa = 100, qb = -100, qc = 22, so t is
        // about 0.33 and 0.67, both on the edge.
        const float qa = ex * ex + ey * ey, qb = 2 * (fx * ex + fy * ey), qc = fx * fx + fy * fy - r2;
        const float disc = qb * qb - 4 * qa * qc;
        // An edge of no length would divide by zero below, and a negative discriminant means its
        // line misses the circle.
        if (qa <= 0 || disc < 0) continue;
        const float root = std::sqrt(disc);
        const float t0 = (-qb - root) / (2 * qa), t1 = (-qb + root) / (2 * qa);
        if ((t0 >= 0 && t0 <= 1) || (t1 >= 0 && t1 <= 1)) return true;
    }
    return false;
}

// Proper or touching crossing of segments ab and cd; parallel ones never count.
bool SegIntersect(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
    const float rx = bx - ax, ry = by - ay, sx = dx - cx, sy = dy - cy;
    const float denom = Cross(rx, ry, sx, sy);
    if (denom == 0) return false;
    // t is the fraction along ab and u the one along cd; the segments cross only when both lie in
    // 0..1.
    const float t = Cross(cx - ax, cy - ay, sx, sy) / denom, u = Cross(cx - ax, cy - ay, rx, ry) / denom;
    return t >= 0 && t <= 1 && u >= 0 && u <= 1;
}

// Four corners as x, y pairs in order around a convex outline, in either direction. Contains
// relies on the convexity: a point is inside when it lies on one side of all four edges.
struct Quad {
    float p[8];
    bool Contains(float x, float y) const {
        bool pos = true, neg = true;
        for (u32 k = 0; k < 4; ++k) {
            const u32 n = (k + 1) % 4;
            const float c = Cross(p[2 * n] - p[2 * k], p[2 * n + 1] - p[2 * k + 1], x - p[2 * k], y - p[2 * k + 1]);
            pos = pos && c >= 0;
            neg = neg && c <= 0;
        }
        return pos || neg;
    }
    // Edge k clipped against the box leaves something (Liang-Barsky).
    bool EdgeMeetsBox(u32 k, const Box& b) const {
        const u32 n = (k + 1) % 4;
        const float x = p[2 * k], y = p[2 * k + 1], dx = p[2 * n] - x, dy = p[2 * n + 1] - y;
        float lo = 0, hi = 1;
        // Each pair bounds the edge's parameter at one side of the box: a negative pp enters and
        // raises lo, a positive one leaves and lowers hi. An edge from (0, 0) to (10, 0) against x
        // 4..6, y -1..1 gives lo = 0.4 and hi = 0.6, so a piece remains.
        const float pp[4] = {-dx, dx, -dy, dy}, qq[4] = {x - b.x0, b.x1 - x, y - b.y0, b.y1 - y};
        for (u32 i = 0; i < 4; ++i) {
            if (pp[i] == 0) {
                // An edge parallel to this side is either wholly outside it or not limited by it.
                if (qq[i] < 0) return false;
                continue;
            }
            const float r = qq[i] / pp[i];
            if (pp[i] < 0) lo = std::fmax(lo, r);
            else hi = std::fmin(hi, r);
        }
        return lo <= hi;
    }
    bool MeetsSquare(const Box& b) const {
        for (u32 k = 0; k < 4; ++k)
            if (EdgeMeetsBox(k, b)) return true;
        // With no edge in the box, the box is either entirely inside the quadrilateral or entirely
        // outside it, so one corner decides. A quadrilateral inside the box was already caught by
        // its edges.
        return Contains(b.x1, b.y1);
    }
    bool TouchesTriangle(const Vec3 v[3]) const {
        for (u32 k = 0; k < 4; ++k) {
            const u32 n = (k + 1) % 4;
            for (u32 e = 0; e < 3; ++e) {
                const Vec3& a = v[e];
                const Vec3& b = v[(e + 1) % 3];
                if (SegIntersect(p[2 * k], p[2 * k + 1], p[2 * n], p[2 * n + 1], a.x, a.y, b.x, b.y)) return true;
            }
        }
        // Without crossing edges, one shape can only contain the other whole, so one point of each
        // is enough.
        return InTriangle(v, p[0], p[1]) || Contains(v[0].x, v[0].y);
    }
};

void AppendTri(std::vector<Vec3>* list, const Vec3 v[3]) {
    list->insert(list->end(), v, v + 3);
}

// The cells of a chunk that is not held, down its full quadtree (children
// in quad order), each square passing squareTest giving its two fixed triangles.
template <class SquareTest>
void FixedCells(const TrnTerrain* t, u32 gx, u32 gy, u32 s, SquareTest squareTest, std::vector<Vec3>* list) {
    // A failed test drops the whole subtree. Cells that pass give both triangles without a test of
    // their own, so the result follows the square test to whole cells.
    if (!squareTest(SquareOf(t, gx, gy, s))) return;
    if (s > 1) {
        // s must be a power of two to halve down to 1. A full chunk starts at 32 and gives 1024
        // cells, or 6144 vertices; three such chunks already exceed TRN_GEO_MAX_VERTICES.
        const u32 h = s / 2;
        FixedCells(t, gx, gy, h, squareTest, list);
        FixedCells(t, gx + h, gy, h, squareTest, list);
        FixedCells(t, gx, gy + h, h, squareTest, list);
        FixedCells(t, gx + h, gy + h, h, squareTest, list);
        return;
    }
    const Vec3 c00 = WorldVertex(t, gx, gy), c10 = WorldVertex(t, gx + 1, gy), c01 = WorldVertex(t, gx, gy + 1),
               c11 = WorldVertex(t, gx + 1, gy + 1);
    const Vec3 a[3] = {c00, c10, c01}, b[3] = {c11, c10, c01};
    AppendTri(list, a);
    AppendTri(list, b);
}

// Resets the caller's state so that the next non-empty list builds a new geoset. A change is
// reported even when there was no geoset before.
void CommitEmpty(HHandle* geoset, u32* signature, u32* changed) {
    *signature = 0;
    HandleClose(*geoset);
    *geoset = nullptr;
    *changed = 1;
}

void Commit(const std::vector<Vec3>& list, HHandle* geoset, u32* signature, u32* changed) {
    if (list.empty()) {
        CommitEmpty(geoset, signature, changed);
        return;
    }
    if (list.size() > TRN_GEO_MAX_VERTICES) {
        LogPrintA(1, "Terrain: an overlay of %zu vertices is too large to draw", list.size());
        CommitEmpty(geoset, signature, changed);
        return;
    }
    const u32 n = u32(list.size());
    std::vector<u8> bytes(size_t(n) * 12);
    for (u32 i = 0; i < n; ++i) {
        const float f[3] = {list[i].x, list[i].y, list[i].z};
        for (u32 k = 0; k < 3; ++k) {
            u32 bits;
            std::memcpy(&bits, &f[k], 4);
            // Writes each float with its low byte first, so the hash and the geoset read the same
            // packed 12 bytes per vertex.
            for (u32 b = 0; b < 4; ++b) bytes[i * 12 + k * 4 + b] = u8(bits >> (8 * b));
        }
    }
    const u32 sig = n ^ HashKeyFromBytes(bytes.data(), u32(bytes.size()));
    // The geoset is checked too, because a cleared state has signature 0 and a real list could
    // hash to that value.
    if (sig == *signature && *geoset) {
        *changed = 0;
        return;
    }
    *signature = sig;
    HandleClose(*geoset);
    std::vector<u16> indices(n);
    // Vertices are not shared between triangles, so the index list just counts up; the size limit
    // above keeps it within 16 bits.
    for (u32 i = 0; i < n; ++i) indices[i] = u16(i);
    *geoset = GrGeosetCreate(n, GR_FVF_POSITION, bytes.data(), n, indices.data(), 0);
    *changed = 1;
}

// The chunks under the clipped box inside the visible window, rows outer.
template <class SquareTest, class TriTest>
void Gather(TrnTerrain* t, const Box& box, SquareTest squareTest, TriTest triTest, std::vector<Vec3>* list) {
    const TrnWindow& w = t->update.window;
    // The box must already be clipped to the terrain, which keeps these offsets from going
    // negative. Ends are exclusive: offsets 3000 to 3200 give floor 0 and ceil 2, so columns 0 and
    // 1. Rows start from box.y1, the side nearest row 0.
    const u32 c0 = std::max(MathFloorU((box.x0 - t->rect.x0) * kChunkFactor), w.x0);
    const u32 c1 = std::min(MathCeilU((box.x1 - t->rect.x0) * kChunkFactor), w.x1);
    const u32 r0 = std::max(MathFloorU((t->rect.y1 - box.y1) * kChunkFactor), w.y0);
    const u32 r1 = std::min(MathCeilU((t->rect.y1 - box.y0) * kChunkFactor), w.y1);
    for (u32 cy = r0; cy < r1 && cy < t->chunksY; ++cy)
        for (u32 cx = c0; cx < c1 && cx < t->chunksX; ++cx) {
            const TrnChunk* chunk = TrnChunkGet(&t->chunks, cx, cy);
            if (chunk && chunk->drawState) {
                // Must come before the visit, which reads the chunk's draw state and heights.
                TrnUpdateUntilReady(t, chunk, 3);
                VisitDrawn(
                    t, *chunk->drawState, cx, cy, [&](u32 gx, u32 gy, u32 s) { return squareTest(SquareOf(t, gx, gy, s)); },
                    triTest, [&](const Vec3 v[3]) { AppendTri(list, v); });
            } else {
                FixedCells(t, 32 * cx, 32 * cy, 32, squareTest, list);
            }
        }
}

bool Clip(const TrnTerrain* t, float x0, float y0, float x1, float y1, Box* box) {
    *box = {std::fmax(x0, t->rect.x0), std::fmax(y0, t->rect.y0), std::fmin(x1, t->rect.x1), std::fmin(y1, t->rect.y1)};
    // A box of no width or height still passes. fmax and fmin ignore a NaN argument, so callers
    // have to check for finite input themselves.
    return box->x0 <= box->x1 && box->y0 <= box->y1;
}

}  // namespace

void TrnQueryGeoCircle(TrnTerrain* t, const float circle[3], HHandle* geoset, u32* signature, u32* changed) {
    KV_ASSERT(t && t->lock == 0 && circle && geoset && signature && changed);
    const float x = circle[0], y = circle[1], r = circle[2];
    Box box;
    // The negated comparison catches a NaN radius along with zero and negative ones.
    if (!(r > 0) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r) ||
        !Clip(t, x - r, y - r, x + r, y + r, &box)) {
        CommitEmpty(geoset, signature, changed);
        return;
    }
    // The unclipped square around the circle prunes quads and cells, while TouchesCircle decides
    // for drawn triangles.
    const Box bound = {x - r, y - r, x + r, y + r};
    std::vector<Vec3> list;
    Gather(
        t, box, [&](const Box& s) { return bound.Meets(s.x0, s.y0, s.x1, s.y1); },
        [&](const Vec3 v[3]) { return TouchesCircle(v, x, y, r); }, &list);
    Commit(list, geoset, signature, changed);
}

void TrnQueryGeoQuad(TrnTerrain* t, const float corners[8], HHandle* geoset, u32* signature, u32* changed) {
    KV_ASSERT(t && t->lock == 0 && corners && geoset && signature && changed);
    Quad quad;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    bool finite = true;
    for (u32 k = 0; k < 4; ++k) {
        quad.p[2 * k] = corners[2 * k];
        quad.p[2 * k + 1] = corners[2 * k + 1];
        finite = finite && std::isfinite(corners[2 * k]) && std::isfinite(corners[2 * k + 1]);
        x0 = std::fmin(x0, corners[2 * k]);
        x1 = std::fmax(x1, corners[2 * k]);
        y0 = std::fmin(y0, corners[2 * k + 1]);
        y1 = std::fmax(y1, corners[2 * k + 1]);
    }
    Box box;
    // A quadrilateral that only touches the terrain's border, or has no extent along an axis,
    // clips to a box without area and counts as empty.
    if (!finite || !Clip(t, x0, y0, x1, y1, &box) || !(box.x1 > box.x0 && box.y1 > box.y0)) {
        CommitEmpty(geoset, signature, changed);
        return;
    }
    std::vector<Vec3> list;
    Gather(
        t, box, [&](const Box& s) { return quad.MeetsSquare(s); },
        [&](const Vec3 v[3]) { return quad.TouchesTriangle(v); }, &list);
    Commit(list, geoset, signature, changed);
}
