/*
 * Finds where a segment first comes down onto the ground by walking the grid instead of testing
 * every triangle. TrnIntersectSegment and TrnQueryLineOfSight check their input and call
 * ChunkWalk, which goes through chunks and then cells in the segment's order, and tests the two
 * triangles of each cell that the heights don't rule out. All tests take the full segment, so
 * every fraction is measured along from..to and can be compared directly. Smaller z is higher
 * throughout.
 */
#include "terrain/TrnQueryInt.h"

#include "base/rtl/EdAssert.h"
#include "engine/services/Partition.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnQuery.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kCell = 96.0f;
// Hits computed on the planes of two neighbouring triangles land a rounding
// error apart: the inside tests accept that much past an edge, so a segment
// through a shared edge never falls between them.
constexpr float kEdgeSlack = 0.02f;

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vec3 Corner(const TrnTerrain* t, u32 gx, u32 gy) {
    return {t->rect.x0 + kCell * float(gx), t->rect.y1 - kCell * float(gy), TrnHeightAt(t->map.heights, gx, gy)};
}

Vec3 At(const Vec3& from, const Vec3& to, float f) {
    return {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f};
}

// The plane of triangle p0 p1 p2 against the segment; its hit point in *hit.
bool TrianglePlane(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& from, const Vec3& to, float m,
                   float* f, Vec3* hit) {
    const Vec3 u = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, v = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    // The winding sets the upper side. The corners both cell tests pass give c a negative z, which
    // points up here.
    const Vec3 c = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    Vec3 n;
    // The crossing fraction is a ratio of two distances along n, so an inexact length of n cancels
    // out.
    Vec3NormalizeRsqrtFast(n, c);
    const float d = -(n.x * p0.x + n.y * p0.y + n.z * p0.z);
    if (!TrnPlaneCrossing(n, d, from, to, m, f)) return false;
    *hit = At(from, to, *f);
    return true;
}

}  // namespace

bool TrnPlaneCrossing(const Vec3& n, float d, const Vec3& from, const Vec3& to, float minFraction,
                      float* fraction) {
    const Vec3 dir = {to.x - from.x, to.y - from.y, to.z - from.z};
    // Moving along the normal means leaving the upper side, so such a segment never hits.
    if (n.x * dir.x + n.y * dir.y + n.z * dir.z > 0) return false;
    // Signed distances of both ends, positive on the upper side. With n = (0, 0, -1), d = 0 and z
    // going from -30 to 10, a = 30 and b = -10, so f = 30 / 40 = 0.75.
    const float a = n.x * from.x + n.y * from.y + n.z * from.z + d;
    const float b = n.x * to.x + n.y * to.y + n.z * to.z + d;
    if ((a > 0 && b > 0) || (a < 0 && b < 0)) return false;
    // Equal distances get this far only when both are 0, which is a segment lying in the plane.
    const float f = a != b ? a / (a - b) : 0.0f;
    if (!(f >= minFraction)) return false;
    *fraction = f;
    return true;
}

bool TrnQueryCellTriSegmentA(const TrnTerrain* t, u32 gx, u32 gy, const Vec3& from, const Vec3& to, float m,
                             float* fraction) {
    KV_ASSERT(t && fraction);
    const Vec3 v0 = Corner(t, gx, gy), v1 = Corner(t, gx + 1, gy), v2 = Corner(t, gx, gy + 1);
    float f;
    Vec3 h;
    if (!TrianglePlane(v0, v1, v2, from, to, m, &f, &h)) return false;
    // The hit is on the plane already, so only its ground position is checked: past the two outer
    // sides and on v0's side of the diagonal v1 to v2. Cells are square, so that diagonal has
    // slope 1. With v0 at (0, 0), the point (20, -30) passes since -30 >= 20 - 96; (80, -70) fails
    // and belongs to B.
    if (!(h.x >= v0.x - kEdgeSlack && h.y <= v0.y + kEdgeSlack && h.y - v1.y >= h.x - v1.x - kEdgeSlack)) return false;
    *fraction = f;
    return true;
}

bool TrnQueryCellTriSegmentB(const TrnTerrain* t, u32 gx, u32 gy, const Vec3& from, const Vec3& to, float m,
                             float* fraction) {
    KV_ASSERT(t && fraction);
    const Vec3 v1 = Corner(t, gx + 1, gy), v3 = Corner(t, gx + 1, gy + 1), v2 = Corner(t, gx, gy + 1);
    float f;
    Vec3 h;
    if (!TrianglePlane(v1, v3, v2, from, to, m, &f, &h)) return false;
    // The mirror of A's test, with the diagonal measured from v2. Points within the slack of the
    // diagonal pass both.
    if (!(h.x <= v1.x + kEdgeSlack && h.y >= v3.y - kEdgeSlack && h.x - v2.x >= h.y - v2.y - kEdgeSlack)) return false;
    *fraction = f;
    return true;
}

namespace {

// The chunk walk: the first hit's fraction of from..to. A chunk is skipped
// when the part of the segment over it stays above or below its heights.
bool ChunkWalk(const TrnTerrain* t, const Vec3& from, const Vec3& to, float m, float* fraction) {
    const float rect[4] = {t->rect.x0, t->rect.y0, t->rect.x1, t->rect.y1};
    GridWalker chunks;
    GridWalkerInit(&chunks, rect, t->chunksX, t->chunksY);
    // A segment whose ground track misses the terrain ends here without a hit.
    if (!GridWalkerBeginSegment(&chunks, {from.x, from.y}, {to.x, to.y})) return false;
    const float length = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y));
    const TrnMap& map = t->map;
    bool more = true;
    while (more) {
        const u32 cx = u32(chunks.column), cy = u32(chunks.row);
        float box[4];
        GridWalkerCellRect(&chunks, box);
        // Column, row and entry distance must be read before GridWalkerNext moves on. As the
        // walker is advanced here, each continue below goes on with the next chunk.
        const float enter = chunks.travelled;
        more = GridWalkerNext(&chunks);
        const float leave = more ? chunks.travelled : length;
        // The segment's heights over the chunk, widened by a rounding margin.
        const float s0 = length > 0 ? std::fmax(enter / length - 1e-4f, 0.0f) : 0.0f;
        const float s1 = length > 0 ? std::fmin(leave / length + 1e-4f, 1.0f) : 1.0f;
        const float z0 = from.z + (to.z - from.z) * s0, z1 = from.z + (to.z - from.z) * s1;
        const u32 index = TrnChunkIndex(t, cx, cy);
        // A chunk without a stored range is walked cell by cell.
        if (index < map.ranges.Count()) {
            const TrnHeightRange& range = map.ranges[index];
            // The first half means the segment passes above the chunk's highest point, the second
            // below its lowest. With heights from 10 to 50, a stretch from z = -80 to -20 is
            // skipped because -20 < 10.
            if (std::fmax(z0, z1) < range.smallest || std::fmin(z0, z1) > range.largest) continue;
        }
        GridWalker cells;
        GridWalkerInit(&cells, box, 32, 32);
        if (!GridWalkerBeginSegment(&cells, {from.x, from.y}, {to.x, to.y})) continue;
        bool inChunk = true;
        while (inChunk) {
            const u32 gx = 32 * cx + u32(cells.column), gy = 32 * cy + u32(cells.row);
            const float cellEnter = cells.travelled;
            inChunk = GridWalkerNext(&cells);
            // The last cell ends where the segment leaves the chunk, or at the segment's end.
            const float cellLeave = inChunk ? cells.travelled : leave;
            // Above every corner of the cell (a smaller z is higher): no hit.
            const float c0 = length > 0 ? std::fmax(cellEnter / length - 1e-4f, 0.0f) : 0.0f;
            const float c1 = length > 0 ? std::fmin(cellLeave / length + 1e-4f, 1.0f) : 1.0f;
            const float low = std::fmax(from.z + (to.z - from.z) * c0, from.z + (to.z - from.z) * c1);
            const TrnBlockGrid<float>& h = map.heights;
            const float top = std::fmin(std::fmin(TrnHeightAt(h, gx, gy), TrnHeightAt(h, gx + 1, gy)),
                                        std::fmin(TrnHeightAt(h, gx, gy + 1), TrnHeightAt(h, gx + 1, gy + 1)));
            // low is the lowest point of the segment over the cell and top the highest corner.
            if (low < top) continue;
            // Cells come in the segment's order, so the first hit ends the whole walk.
            if (TrnQueryCellTriSegmentA(t, gx, gy, from, to, m, fraction) ||
                TrnQueryCellTriSegmentB(t, gx, gy, from, to, m, fraction))
                return true;
        }
    }
    return false;
}

}  // namespace

bool TrnQueryLineOfSight(const TrnTerrain* t, const Vec3& from, const Vec3& to, float* fraction) {
    KV_ASSERT(t && fraction);
    if (!Finite(from) || !Finite(to)) return false;
    // True means the ground is in the way; on false, *fraction is not set.
    return ChunkWalk(t, from, to, 0.0f, fraction);
}

u32 TrnIntersectSegment(const TrnTerrain* t, const Vec3& start, const Vec3& direction, float* distance) {
    KV_ASSERT(t && distance);
    // An infinite *distance becomes the reach here, which keeps the end point computable.
    const float length = std::fmin(*distance, TRN_SEGMENT_REACH);
    if (!Finite(start) || !Finite(direction) || !std::isfinite(length)) return 0;
    const Vec3 end = {start.x + direction.x * length, start.y + direction.y * length,
                      start.z + direction.z * length};
    float sea = 0.0f;
    bool seaHit = false;
    if (t->mapFlags & TRN_FLAG_SEA_LEVEL) {
        float f;
        // Up is -z, so this is the upper side of the plane z = 0. The hit counts only over the
        // terrain's rectangle, with its far sides excluded.
        if (TrnPlaneCrossing({0, 0, -1}, 0, start, end, 0.0f, &f)) {
            const Vec3 p = At(start, end, f);
            seaHit = p.x >= t->rect.x0 && p.x < t->rect.x1 && p.y >= t->rect.y0 && p.y < t->rect.y1;
            sea = f;
        }
    }
    float f = 0.0f;
    if (ChunkWalk(t, start, end, 0.0f, &f)) {
        // Both are fractions of start..end, so the smaller one is the nearer hit.
        if (seaHit) f = std::fmin(f, sea);
    } else if (seaHit) {
        f = sea;
    } else {
        return 0;
    }
    *distance = length * f;
    return 1;
}
