/*
 * Samples the drawn ground, either at one point or as a height profile along a line. TrnQueryLine
 * walks the chunks under the line, collects where it crosses triangle edges in held chunks, sorts
 * those crossings and thins them into the output. TrnDrawnHeightAt gives the heights of the
 * profile's ends and falls back to the fixed cell triangles where no drawn one is found. Both can
 * update chunks through TrnUpdateUntilReady before visiting them.
 */
#include "terrain/TrnQueryLine.h"

#include "base/rtl/EdAssert.h"
#include "engine/services/Partition.h"
#include "terrain/TrnQueryDrawn.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ITrnQuery;

namespace {

constexpr float kSlack = 0.01f;  // inside tests tolerate rounding at shared edges

// The height of the plane through the triangle at (x, y) when (x, y) lies in
// its ground projection.
bool TriangleHeight(const Vec3 v[3], float x, float y, float* z) {
    // Twice the signed area. Dividing by it makes the weights independent of the winding, and zero
    // means the triangle has no ground area.
    const float d = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    if (d == 0) return false;
    // l1 and l2 are the weights of v[1] and v[2]. For corners (0, 0), (96, 0), (0, -96) with
    // heights 10, 20, 30, the point (48, -24) gives l1 = 0.5, l2 = 0.25 and z = 10 + 5 + 5 = 20.
    const float l1 = ((x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (y - v[0].y)) / d;
    const float l2 = ((v[1].x - v[0].x) * (y - v[0].y) - (x - v[0].x) * (v[1].y - v[0].y)) / d;
    // The slack as a share of a cell's side, since the weights run from 0 to 1.
    const float e = kSlack / 96.0f;
    if (l1 < -e || l2 < -e || l1 + l2 > 1 + e) return false;
    *z = v[0].z + l1 * (v[1].z - v[0].z) + l2 * (v[2].z - v[0].z);
    return true;
}

bool SquareHolds(const TrnTerrain* t, u32 gx, u32 gy, u32 s, float x, float y) {
    const float x0 = t->rect.x0 + 96.0f * float(gx), y1 = t->rect.y1 - 96.0f * float(gy), side = 96.0f * float(s);
    // A point on a shared border is held by both squares; the caller takes the first triangle that
    // matches.
    return x >= x0 - kSlack && x <= x0 + side + kSlack && y <= y1 + kSlack && y >= y1 - side - kSlack;
}

// Appends every crossing of the 2-D segment a + s (b - a), s in [s0, s1],
// with the edge p..q: its fraction s and the point on the edge.
void EdgeCrossings(const Vec3& a, const Vec3& b, float s0, float s1, const Vec3& p, const Vec3& q,
                   std::vector<std::pair<float, Vec3>>* out) {
    const float dx = b.x - a.x, dy = b.y - a.y, ex = q.x - p.x, ey = q.y - p.y;
    const float wx = p.x - a.x, wy = p.y - a.y;
    const float denom = dx * ey - dy * ex;
    const float dl = std::sqrt(dx * dx + dy * dy), el = std::sqrt(ex * ex + ey * ey);
    // denom is dl * el times the sine of the angle between the two, so the limit is on the angle
    // whatever the lengths.
    if (std::fabs(denom) <= 1e-6f * dl * el) {
        // Parallel: only a collinear edge counts, with the ends of the overlap.
        if (std::fabs(wx * dy - wy * dx) > 1e-4f * dl * std::fmax(1.0f, std::sqrt(wx * wx + wy * wy))) return;
        const float dd = dx * dx + dy * dy;
        for (const Vec3* v : {&p, &q}) {
            // Only the edge's own ends are added, where they fall in range. A segment of no length
            // gives 0 / 0 here, which fails both comparisons and adds nothing.
            const float s = ((v->x - a.x) * dx + (v->y - a.y) * dy) / dd;
            if (s >= s0 && s <= s1) out->push_back({s, *v});
        }
        return;
    }
    // s runs along the segment and u along the edge. A segment from (0, 0) to (100, 0) and an edge
    // from (50, -10, 4) to (50, 30, 12) give s = 0.5, u = 0.25 and a height of 4 + 0.25 * 8 = 6.
    const float s = (wx * ey - wy * ex) / denom, u = (wx * dy - wy * dx) / denom;
    if (s < s0 || s > s1 || u < 0 || u > 1) return;
    // The height comes from the edge, so the point lies on the ground whatever z the segment has.
    out->push_back({s, {p.x + u * ex, p.y + u * ey, p.z + u * (q.z - p.z)}});
}

}  // namespace

bool TrnDrawnHeightAt(TrnTerrain* t, float x, float y, float* z) {
    KV_ASSERT(t && z);
    const float u = x - t->rect.x0, v = t->rect.y1 - y;
    // The only way to get false: past this test *z is always set. The negation also rejects NaN.
    if (!(u >= 0 && v >= 0 && u <= 96.0f * float(t->width) && v <= 96.0f * float(t->height))) return false;
    // A point on the far border divides to one past the last chunk, so the index is held to the
    // last one.
    const u32 cx = std::min(u32(u / 3072.0f), t->chunksX - 1), cy = std::min(u32(v / 3072.0f), t->chunksY - 1);
    const TrnChunk* chunk = TrnChunkGet(&t->chunks, cx, cy);
    bool found = false;
    if (chunk && chunk->drawState) {
        TrnUpdateUntilReady(t, chunk, 3);
        // found shuts both tests once a leaf has matched, which ends the search early and keeps
        // the first result. The triangle test throws its height away because it also runs on split
        // triangles; only the leaf writes *z.
        VisitDrawn(
            t, *chunk->drawState, cx, cy, [&](u32 gx, u32 gy, u32 s) { return !found && SquareHolds(t, gx, gy, s, x, y); },
            [&](const Vec3 tri[3]) {
                float h;
                return !found && TriangleHeight(tri, x, y, &h);
            },
            [&](const Vec3 tri[3]) { found = TriangleHeight(tri, x, y, z); });
        if (found) return true;
    }
    const u32 gx = std::min(u32(u / 96.0f), t->width - 1), gy = std::min(u32(v / 96.0f), t->height - 1);
    const Vec3 c00 = WorldVertex(t, gx, gy), c10 = WorldVertex(t, gx + 1, gy), c01 = WorldVertex(t, gx, gy + 1),
               c11 = WorldVertex(t, gx + 1, gy + 1);
    const Vec3 a[3] = {c00, c10, c01}, b[3] = {c10, c11, c01};
    // The two fixed triangles share the diagonal from c10 to c01. If rounding puts the point in
    // neither, the height of c00 stands in.
    if (TriangleHeight(a, x, y, z) || TriangleHeight(b, x, y, z)) return true;
    *z = c00.z;
    return true;
}

u32 TrnQueryLine(TrnTerrain* t, const Vec3& from, const Vec3& to, TArray<Vec3>* points) {
    KV_ASSERT(t && t->lock == 0);
    KV_ASSERTM(points, "TrnQueryLine: no output");
    std::vector<Vec3> profile;
    u32 met = 0;
    // z is not checked because the input heights play no part in the profile.
    const bool finite = std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y);
    const float rect[4] = {t->rect.x0, t->rect.y0, t->rect.x1, t->rect.y1};
    GridWalker walk;
    GridWalkerInit(&walk, rect, t->chunksX, t->chunksY);
    const float length = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y));
    if (finite && GridWalkerBeginSegment(&walk, {from.x, from.y}, {to.x, to.y})) {
        met = 1;
        // Fractions of from..to; a segment of no length is its start alone.
        auto fractionOf = [&](float travelled) { return length > 0 ? std::fmin(travelled / length, 1.0f) : 0.0f; };
        // The walker's chunk borders carry its rounding: crossings that far
        // past a border still belong to the chunk.
        const float slack = length > 0 ? kSlack / length : 0.0f;
        const Vec3 a = {from.x, from.y, 0}, b = {to.x, to.y, 0};
        auto at = [&](float s) { return Vec3{from.x + s * (to.x - from.x), from.y + s * (to.y - from.y), 0}; };
        float s0 = fractionOf(walk.travelled);
        Vec3 start = at(s0);
        // at() leaves z at 0, which stays if rounding puts the start outside the terrain.
        TrnDrawnHeightAt(t, start.x, start.y, &start.z);
        profile.push_back(start);
        std::vector<std::pair<float, Vec3>> crossings;
        bool more = true;
        while (more) {
            const u32 cx = u32(walk.column), cy = u32(walk.row);
            // Column and row are read first because this call moves the walker to the next chunk.
            more = GridWalkerNext(&walk);
            // A walk that stops inside the grid has reached the segment's end.
            const bool left = walk.column < 0 || walk.row < 0 || u32(walk.column) >= t->chunksX ||
                              u32(walk.row) >= t->chunksY;
            // At a chunk border or on leaving the grid, the walker's distance ends this part;
            // otherwise the part runs to the segment's end.
            const float s1 = more || left ? fractionOf(walk.travelled) : 1.0f;
            const TrnChunk* chunk = TrnChunkGet(&t->chunks, cx, cy);
            if (chunk && chunk->drawState) {
                TrnUpdateUntilReady(t, chunk, 3);
                const Vec3 p = at(s0), q = at(s1);
                // The box around this chunk's part of the segment prunes quads and triangles
                // cheaply; EdgeCrossings does the exact work.
                const float bx0 = std::fmin(p.x, q.x) - kSlack, bx1 = std::fmax(p.x, q.x) + kSlack;
                const float by0 = std::fmin(p.y, q.y) - kSlack, by1 = std::fmax(p.y, q.y) + kSlack;
                auto boxMeets = [&](float x0, float y0, float x1, float y1) {
                    return x1 >= bx0 && x0 <= bx1 && y1 >= by0 && y0 <= by1;
                };
                crossings.clear();
                VisitDrawn(
                    t, *chunk->drawState, cx, cy,
                    [&](u32 gx, u32 gy, u32 s) {
                        const float x0 = t->rect.x0 + 96.0f * float(gx), y1 = t->rect.y1 - 96.0f * float(gy);
                        return boxMeets(x0, y1 - 96.0f * float(s), x0 + 96.0f * float(s), y1);
                    },
                    [&](const Vec3 v[3]) {
                        return boxMeets(std::fmin(v[0].x, std::fmin(v[1].x, v[2].x)),
                                        std::fmin(v[0].y, std::fmin(v[1].y, v[2].y)),
                                        std::fmax(v[0].x, std::fmax(v[1].x, v[2].x)),
                                        std::fmax(v[0].y, std::fmax(v[1].y, v[2].y)));
                    },
                    [&](const Vec3 v[3]) {
                        // An edge shared by two triangles is crossed twice, once from each. The
                        // thinning at the end drops the repeats.
                        for (u32 e = 0; e < 3; ++e)
                            EdgeCrossings(a, b, s0 - slack, s1 + slack, v[e], v[(e + 1) % 3], &crossings);
                    });
                // Triangles arrive in tree order, not along the segment. Sorting within the chunk
                // is enough, since the chunks themselves come in walking order.
                std::stable_sort(crossings.begin(), crossings.end(),
                                 [](const auto& l, const auto& r) { return l.first < r.first; });
                for (const auto& c : crossings) profile.push_back(c.second);
                // The end gets a point only when the segment stops inside the grid and over a held
                // chunk. Other chunks add nothing, so the profile runs straight across them.
                if (!more && !left) {
                    Vec3 end = at(1.0f);
                    if (TrnDrawnHeightAt(t, end.x, end.y, &end.z)) profile.push_back(end);
                }
            }
            s0 = s1;
        }
    }
    if (profile.size() <= 2) {
        for (const Vec3& p : profile) points->Add(p);
    } else {
        for (size_t i = 0; i + 1 < profile.size(); ++i) {
            const Vec3& p = profile[i];
            const Vec3& n = profile[i + 1];
            // A point is kept when it differs from its successor by more than 0.1 on some axis, so
            // a close run keeps its last point. With equal y and z, x = 10, 10.05, 10.5 drops the
            // first and keeps the other two.
            if (std::fabs(p.x - n.x) > 0.1f || std::fabs(p.y - n.y) > 0.1f || std::fabs(p.z - n.z) > 0.1f)
                points->Add(p);
        }
        points->Add(profile.back());
    }
    // A segment off the grid leaves the profile empty, so an array that came in empty gets the two
    // ends at height 0 while the return value stays 0.
    if (points->Count() < 2) {
        points->SetCount(0);
        points->Add({from.x, from.y, 0});
        points->Add({to.x, to.y, 0});
    }
    return met;
}
