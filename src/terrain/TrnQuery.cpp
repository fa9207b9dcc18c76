/*
 * Finds the highest ground under a disc by testing terrain triangles against it and keeping the
 * smallest z. Both altitude queries clip the disc to a rectangle of cells, walk it chunk by chunk,
 * and shift vertices so that the disc's centre is the origin, which the triangle helpers rely on.
 * TrnQueryAltitude tests the two fixed triangles of a cell. TrnQueryAltitudeDrawn instead follows
 * the quadtree and bintree cut of a held chunk, once TrnUpdateUntilReady has run for it. The
 * sea-level rule comes last, on the folded result.
 */
#include "terrain/TrnQuery.h"

#include "base/rtl/EdAssert.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnTable.h"
#include "terrain/TrnUpdateGeo.h"

#include <algorithm>
#include <cmath>

namespace {

// The start value for a minimum: any finite height replaces it.
constexpr float kInf = __builtin_inff();

// Strict, so a point exactly on the circle is not inside; AltEdge picks such a point up as a
// crossing instead.
bool InsideCircle(const Vec3& p, float r2) { return p.x * p.x + p.y * p.y < r2; }

// Contributes to *low the z of the edge's points on or inside the circle:
// its ends inside and its crossings of the circle. True when any did.
bool AltEdge(const Vec3& a, const Vec3& b, float r, float* low) {
    const float r2 = r * r;
    bool touches = false;
    if (InsideCircle(a, r2)) {
        *low = std::fmin(*low, a.z);
        touches = true;
    }
    if (InsideCircle(b, r2)) {
        *low = std::fmin(*low, b.z);
        touches = true;
    }
    // The disc is convex, so an edge with both ends inside never leaves it, and z is linear along
    // the edge, so its ends already hold the extreme.
    if (touches && InsideCircle(a, r2) && InsideCircle(b, r2)) return true;
    const float dx = b.x - a.x, dy = b.y - a.y;
    // Putting a + t (b - a) into x^2 + y^2 = r^2 gives qa t^2 + qb t + qc = 0. From (-2, 0) to (2,
    // 0) with r = 1: qa = 16, qb = -16, qc = 3, disc = 64, so t = 0.25 and 0.75, the crossings at
    // x = -1 and x = 1.
    const float qa = dx * dx + dy * dy;
    const float qb = 2 * (a.x * dx + a.y * dy);
    const float qc = a.x * a.x + a.y * a.y - r2;
    const float disc = qb * qb - 4 * qa * qc;
    // qa is 0 when both ends share x and y, which would divide by zero below. A negative disc
    // means the edge's line misses the circle.
    if (qa <= 0 || disc < 0) return touches;
    const float root = std::sqrt(disc);
    // Roots outside 0 to 1 lie on the line's extension, not on the edge.
    for (float t : {(-qb - root) / (2 * qa), (-qb + root) / (2 * qa)})
        if (t >= 0 && t <= 1) {
            *low = std::fmin(*low, a.z + t * (b.z - a.z));
            touches = true;
        }
    return touches;
}

// Which side of the edge a -> b the point (px, py) lies on.
float Side(const Vec3& a, const Vec3& b, float px, float py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

bool InsideTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, float px, float py) {
    // Three signs that agree mean inside for either winding, and a zero puts the point on an
    // edge's line, so the border counts as inside.
    const float s0 = Side(p0, p1, px, py), s1 = Side(p1, p2, px, py), s2 = Side(p2, p0, px, py);
    return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

Vec3 UnitNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    const Vec3 u = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, v = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    // The vertex order sets the sign. The callers pass (v0, v1, v2) and (v1, v3, v2), which both
    // give a negative z part, pointing up out of the ground.
    const Vec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    Vec3 out;
    Vec3NormalizeRsqrtFast(out, n);
    return out;
}

// The point of the circle where the plane through p0 with normal n is
// highest (smallest z); n has an x or a y part.
Vec3 AltPlaneLow(const Vec3& p0, const Vec3& n, float r) {
    const float slope = n.x * n.x + n.y * n.y;
    KV_ASSERT(slope > 0);
    // A place, not a direction: the exact root keeps it on the circle.
    const float k = 1.0f / std::sqrt(slope);
    // z = p0.z - (n.x (x - p0.x) + n.y (y - p0.y)) / n.z; n.z < 0 for ground.
    const float sign = n.z < 0 ? -1.0f : 1.0f;
    // Only the direction of n matters, since k rescales x and y and z uses ratios. For n = (0.6,
    // 0, -0.8), p0 at the origin and r = 10 the point is (-10, 0) and z = -7.5.
    const float x = sign * r * n.x * k, y = sign * r * n.y * k;
    const float z = p0.z - (n.x * (x - p0.x) + n.y * (y - p0.y)) / n.z;
    return {x, y, z};
}

// The disc (centre at the origin) against one triangle; true when it counts.
bool AltTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2, float r, float* result, Vec3* normalSum) {
    // z is linear over the triangle, so its smallest value within the disc lies at a corner inside
    // the circle, at an edge crossing, or at the circle's own highest point if the triangle
    // contains it. AltEdge covers the first two and AltPlaneLow the third.
    float low = kInf;
    bool touches = AltEdge(p0, p1, r, &low);
    // The call stands left of || so that it runs even after an earlier touch; swapping the
    // operands would lose this edge's heights.
    touches = AltEdge(p1, p2, r, &low) || touches;
    touches = AltEdge(p2, p0, r, &low) || touches;
    const float r2 = r * r;
    if (!touches) {
        if (InsideCircle(p0, r2) || InsideCircle(p1, r2) || InsideCircle(p2, r2)) {
            *result = std::fmin(*result, std::fmin(p0.z, std::fmin(p1.z, p2.z)));
            if (normalSum) Vec3AddAssign(*normalSum, UnitNormal(p0, p1, p2));
            return true;
        }
        // With no edge touched, the disc is either wholly within the triangle or wholly outside
        // it, and testing the centre tells which.
        if (!InsideTriangle(p0, p1, p2, 0, 0)) return false;
    }
    *result = std::fmin(*result, low);
    const Vec3 n = UnitNormal(p0, p1, p2);
    // Level, or so nearly level that the slope's square underflows.
    if (n.x * n.x + n.y * n.y == 0) {
        *result = std::fmin(*result, p0.z);
    } else {
        const Vec3 top = AltPlaneLow(p0, n, r);
        // Outside the triangle the plane's highest point is not ground, so it must not count.
        if (InsideTriangle(p0, p1, p2, top.x, top.y)) *result = std::fmin(*result, top.z);
    }
    // Adds one unit vector per triangle, whatever share of the disc the triangle covers.
    if (normalSum) Vec3AddAssign(*normalSum, n);
    return true;
}

}  // namespace

float TrnHeightAt(const TrnBlockGrid<float>& heights, u32 gx, u32 gy) {
    // For gx = 33, gy = 2 this is block 1, element 2 * 32 + 1 = 65. At gx = width it reaches the
    // edge block's column 0.
    const u32 block = (gy / 32) * heights.blocksX + gx / 32;
    KV_ASSERT(block < heights.blocks.Count());
    return heights.blocks[block][(gy % 32) * 32 + gx % 32];
}

u32 TrnChunkIndex(const TrnTerrain* terrain, u32 column, u32 row) {
    KV_ASSERT(column < terrain->chunksX && row < terrain->chunksY);
    return column + row * terrain->chunksX;
}

bool TrnQueryCellRect(const TrnTerrain* t, float x, float y, float r, TrnCellRect* out) {
    // fmax and fmin drop a NaN operand, so a NaN centre would select the whole terrain; both
    // callers therefore test for finite values first.
    const float x0 = std::fmax(x - r, t->rect.x0), x1 = std::fmin(x + r, t->rect.x1);
    const float y0 = std::fmax(y - r, t->rect.y0), y1 = std::fmin(y + r, t->rect.y1);
    if (!(x0 <= x1 && y0 <= y1)) return false;
    // One over the cell size of 96. With rect.x0 = 0, x = 200 and r = 50 the square spans 150 to
    // 250, or 1.56 to 2.60 cells, giving cells 1 and 2.
    const float k = 0.010416667f;
    out->x0 = MathFloorU((x0 - t->rect.x0) * k);
    out->x1 = std::min(MathCeilU((x1 - t->rect.x0) * k), t->width);
    // Rows count down from rect.y1, so the larger y gives the smaller row.
    out->y0 = MathFloorU((t->rect.y1 - y1) * k);
    out->y1 = std::min(MathCeilU((t->rect.y1 - y0) * k), t->height);
    // A square that only meets the terrain's border can round to no cells at all, which counts as
    // a miss.
    return out->x0 < out->x1 && out->y0 < out->y1;
}

u32 TrnQueryAltitude(const TrnTerrain* t, float x, float y, float r, float* height, Vec3* normal) {
    KV_ASSERT(t != nullptr);
    TrnCellRect cells;
    // Taken before r is raised to 1, so a radius of minus infinity is still a miss.
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(r);
    if (finite) KV_ASSERT(r >= 0);
    if (r < 1) r = 1;
    if (normal) *normal = {0, 0, 0};
    if (!finite || !TrnQueryCellRect(t, x, y, r, &cells)) {
        if (height) *height = 0;
        return 0;
    }
    float result = kInf;
    Vec3 sum = {0, 0, 0};
    Vec3* sumOut = normal ? &sum : nullptr;
    bool hit = false;
    const TrnBlockGrid<float>& z = t->map.heights;
    // Chunk bounds round outward: cells 30 to 33 give chunks 0 and 1. The clamps in the loop then
    // trim each chunk to the cells asked for.
    const u32 cx0 = cells.x0 / 32, cx1 = (cells.x1 + 31) / 32, cy0 = cells.y0 / 32, cy1 = (cells.y1 + 31) / 32;
    const float r2 = r * r;
    auto at = [&](u32 gx, u32 gy) {
        return Vec3{t->rect.x0 + 96.0f * float(gx) - x, t->rect.y1 - 96.0f * float(gy) - y, TrnHeightAt(z, gx, gy)};
    };
    for (u32 cy = cy0; cy < cy1; ++cy)
        for (u32 cx = cx0; cx < cx1; ++cx) {
            const u32 gy0 = std::max(cells.y0, 32 * cy), gy1 = std::min(cells.y1, 32 * cy + 32);
            const u32 gx0 = std::max(cells.x0, 32 * cx), gx1 = std::min(cells.x1, 32 * cx + 32);
            for (u32 gy = gy0; gy < gy1; ++gy)
                for (u32 gx = gx0; gx < gx1; ++gx) {
                    const Vec3 v0 = at(gx, gy), v1 = at(gx + 1, gy), v2 = at(gx, gy + 1), v3 = at(gx + 1, gy + 1);
                    // A cell wholly inside the disc gives its highest corner
                    // (and its two normals), as the triangle test would.
                    if (InsideCircle(v0, r2) && InsideCircle(v1, r2) && InsideCircle(v2, r2) && InsideCircle(v3, r2)) {
                        result = std::fmin(result, std::fmin(std::fmin(v0.z, v1.z), std::fmin(v2.z, v3.z)));
                        if (sumOut) {
                            Vec3AddAssign(sum, UnitNormal(v0, v1, v2));
                            Vec3AddAssign(sum, UnitNormal(v1, v3, v2));
                        }
                        hit = true;
                        continue;
                    }
                    // As in AltTriangle, the call comes first so that an earlier hit does not skip
                    // it.
                    hit = AltTriangle(v0, v1, v2, r, &result, sumOut) || hit;
                    hit = AltTriangle(v1, v3, v2, r, &result, sumOut) || hit;
                }
        }
    // A zero sum has no direction to normalize, so the normal keeps the zero set at the start.
    if (normal && (sum.x != 0 || sum.y != 0 || sum.z != 0)) Vec3NormalizeRsqrtFast(*normal, sum);
    if (height) {
        // result is still kInf when no triangle touched, so on a sea-level terrain that miss also
        // becomes a hit at 0.
        if (result > 0 && (t->mapFlags & TRN_FLAG_SEA_LEVEL)) {
            result = 0;
            if (normal) *normal = {0, 0, -1};
            hit = true;
        }
        *height = hit ? result : 0;
    }
    return hit ? 1 : 0;
}

bool TrnQueryAlt(const TrnTerrain* terrain, const float point[3], float* altitude, Vec3* normal) {
    KV_ASSERT(point != nullptr && altitude != nullptr);
    return TrnQueryAltitude(terrain, point[0], point[1], point[2], altitude, normal) != 0;
}

TrnPoint TrnBtVertexAt(u32 id, u32 shift, const TrnPoint& origin) {
    KV_ASSERT(id < TRN_BT_VERTICES);
    // The shift scales the table's position before the origin is added: 16 with shift 2 lands 4
    // cells from the origin.
    return {(TrnBtVertex[id].x >> shift) + origin.x, (TrnBtVertex[id].y >> shift) + origin.y};
}

namespace {

struct Disc {
    const TrnTerrain* t;
    float x, y, r;
    Vec3 At(u32 gx, u32 gy) const {
        return {t->rect.x0 + 96.0f * float(gx) - x, t->rect.y1 - 96.0f * float(gy) - y, TrnHeightAt(t->map.heights, gx, gy)};
    }
};

// Bits count from the low end of each byte: i = 10 is bit 2 of byte 1.
bool BitOf(const u8* bits, u32 i) { return (bits[i / 8] >> (i % 8)) & 1; }

// The leaf nodes of a leaf quad's bintree that touch the disc feed the result.
bool DrawnQuad(const Disc& d, const TrnChain& cut, u32 quad, const TrnPoint& chunkOrigin, float* result) {
    const u32 s = quad < TRN_QT_INNER ? TrnQtSize[quad] : 1;
    const u32 offset = TrnQtBitOffset[quad], shift = 5 - MathHighBit(s);
    const TrnPoint origin = {chunkOrigin.x + TrnQtPos[quad].x, chunkOrigin.y + TrnQtPos[quad].y};
    // A split pops one node and pushes two, so the stack grows by one per level. Even at s = 32
    // ten levels can split, which needs 12 entries.
    u32 stack[64], depth = 0;
    // Nodes 0 and 1 are the two halves of the square; node n has children 2n + 2 and 2n + 3.
    stack[depth++] = 1;
    stack[depth++] = 0;
    bool hit = false;
    while (depth > 0) {
        const u32 n = stack[--depth];
        // Stops at half-cell triangles. For s = 2 nodes 0 to 5 may split, and nodes 6 to 13 are
        // the 8 triangles of its 4 cells. For s = 1 neither root splits.
        const bool canSplit = n + 2 < 2 * s * s;
        // A node ends the descent when its own bit is set and both child bits are clear. canSplit
        // comes first so that child bits are read only for nodes that have children.
        const bool split = canSplit && (BitOf(cut.bintreeBits, offset + 2 * n + 2) ||
                                        BitOf(cut.bintreeBits, offset + 2 * n + 3) || !BitOf(cut.bintreeBits, offset + n));
        const TrnTri& tri = TrnBtTri[n];
        const TrnPoint a = TrnBtVertexAt(tri.apex, shift, origin), b = TrnBtVertexAt(tri.b, shift, origin),
                       c = TrnBtVertexAt(tri.c, shift, origin);
        float low = kInf;
        // Whether a triangle touches depends on x and y alone, so a miss rules out its children
        // too, although their heights differ. low is used only if the node turns out to be a leaf.
        if (!AltTriangle(d.At(a.x, a.y), d.At(b.x, b.y), d.At(c.x, c.y), d.r, &low, nullptr)) continue;
        if (split) {
            stack[depth++] = 2 * n + 3;
            stack[depth++] = 2 * n + 2;
        } else {
            *result = std::fmin(*result, low);
            hit = true;
        }
    }
    return hit;
}

}  // namespace

u32 TrnQueryAltitudeDrawn(TrnTerrain* t, float x, float y, float r, float* height) {
    KV_ASSERT(t != nullptr && t->lock == 0 && height != nullptr);
    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(r);
    if (finite) KV_ASSERT(r >= 0);
    if (r < 1) r = 1;
    TrnCellRect cells;
    if (!finite || !TrnQueryCellRect(t, x, y, r, &cells)) {
        *height = 0;
        return 0;
    }
    TrnTableBuild();
    const Disc d = {t, x, y, r};
    const float r2 = r * r;
    float result = kInf;
    bool hit = false;
    const u32 cx0 = cells.x0 / 32, cx1 = (cells.x1 + 31) / 32, cy0 = cells.y0 / 32, cy1 = (cells.y1 + 31) / 32;
    for (u32 cy = cy0; cy < cy1; ++cy)
        for (u32 cx = cx0; cx < cx1; ++cx) {
            const TrnChunk* chunk = TrnChunkGet(&t->chunks, cx, cy);
            if (!chunk) {
                const u32 gy0 = std::max(cells.y0, 32 * cy), gy1 = std::min(cells.y1, 32 * cy + 32);
                const u32 gx0 = std::max(cells.x0, 32 * cx), gx1 = std::min(cells.x1, 32 * cx + 32);
                for (u32 gy = gy0; gy < gy1; ++gy)
                    for (u32 gx = gx0; gx < gx1; ++gx) {
                        const Vec3 v0 = d.At(gx, gy), v1 = d.At(gx + 1, gy), v2 = d.At(gx, gy + 1),
                                   v3 = d.At(gx + 1, gy + 1);
                        hit = AltTriangle(v0, v1, v2, r, &result, nullptr) || hit;
                        hit = AltTriangle(v1, v3, v2, r, &result, nullptr) || hit;
                    }
                continue;
            }
            // Must come before drawState is read below, since the cut is what this query follows.
            TrnUpdateUntilReady(t, chunk, 3);
            const TrnChain& cut = *chunk->drawState;
            const TrnPoint origin = {32 * cx, 32 * cy};
            // A quad is pushed at most once, by its parent, so one slot per quad is enough.
            u16 stack[TRN_QT_QUADS];
            u32 depth = 0;
            stack[depth++] = 0;
            while (depth > 0) {
                const u32 q = stack[--depth];
                const u32 s = q < TRN_QT_INNER ? TrnQtSize[q] : 1;
                const u32 qx = origin.x + TrnQtPos[q].x, qy = origin.y + TrnQtPos[q].y;
                const Vec3 corner[4] = {d.At(qx, qy), d.At(qx + s, qy), d.At(qx, qy + s), d.At(qx + s, qy + s)};
                u32 inside = 0;
                for (const Vec3& v : corner) inside += InsideCircle(v, r2) ? 1 : 0;
                // Four corners inside a convex disc put the whole square inside, so its highest
                // point is the answer and no triangle needs testing.
                if (inside == 4) {
                    float top;
                    if (q < TRN_QT_INNER) {
                        // An inner quad has one vertex id listed for its top, which saves the
                        // descent; a one-cell quad compares its corners instead.
                        const TrnPoint v = TrnBtVertexAt(TrnChunkTopIds(chunk)[q], 0, origin);
                        top = TrnHeightAt(t->map.heights, v.x, v.y);
                    } else {
                        top = std::fmin(std::fmin(corner[0].z, corner[1].z), std::fmin(corner[2].z, corner[3].z));
                    }
                    result = std::fmin(result, top);
                    hit = true;
                    continue;
                }
                // The square against the disc's bounding square (relative to the centre).
                const bool overlaps = corner[0].x <= r && corner[1].x >= -r && corner[2].y <= r && corner[0].y >= -r;
                // The box test may let through a square that meets only a corner of the bounding
                // square; the triangle tests further down reject it.
                if (inside == 0 && !overlaps) continue;
                if (q < TRN_QT_INNER && TrnChainQuadSplit(&cut, q)) {
                    // Pushed in reverse so that child 4q + 1 is popped first; quad 2 has children
                    // 9 to 12.
                    for (u32 k = 4; k >= 1; --k) stack[depth++] = u16(4 * q + k);
                } else {
                    hit = DrawnQuad(d, cut, q, origin, &result) || hit;
                }
            }
        }
    // Works as in TrnQueryAltitude, including the untouched kInf that turns into a hit at 0.
    if (result > 0 && (t->mapFlags & TRN_FLAG_SEA_LEVEL)) {
        result = 0;
        hit = true;
    }
    *height = hit ? result : 0;
    return hit ? 1 : 0;
}
