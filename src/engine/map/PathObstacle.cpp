// Round obstacles: the zone items with a collision radius, kept in a grid of
// 1024-unit cells over the map rectangle (row 0 at the high y edge).

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "engine/map/PathApi.h"
#include "engine/services/Partition.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kCell = 1024.0f;
constexpr float kInvCell = 1.0f / 1024.0f;
// Both limits follow from the stream PathObstacleGridWrite produces: a cell's count takes one
// byte, and the total and each first index take 16 bits.
constexpr u32 kMaxPerCell = 255;
constexpr u32 kMaxRegistrations = 65535;

// Grid counts of a side, kept to the stream's 16 bits.
u32 Cells(float side) {
    // The negated test also turns away NaN. A side of 3000 is 2.93 cells and gives 3, while 0
    // leaves a grid in which nothing is registered or found.
    if (!(side > 0) || side * kInvCell > 65535.0f) return 0;
    return MathCeilU(side * kInvCell);
}

}  // namespace

// Circles are gathered per cell first and then packed into one array, so a circle is stored once
// for each cell it is registered in.
void PathObstacleGridBuild(const float rect[4], const u8* items, u32 itemCount, PathObstacleSet* out) {
    KV_ASSERT(rect && out && (items || !itemCount));
    out->width = Cells(rect[2] - rect[0]);
    out->height = Cells(rect[3] - rect[1]);
    const u32 cellCount = out->width * out->height;
    std::vector<std::vector<PathObstacleCircle>> lists(cellCount);
    u32 registrations = 0, dropped = 0;
    for (u32 i = 0; i < itemCount; ++i) {
        const u8* item = items + i * kPathZoneItemSize;
        float x = IPath::GetF(item + 4), y = IPath::GetF(item + 8), r = IPath::GetF(item + 40);
        if (r == 0) continue;
        if (!(r > 0) || !std::isfinite(r) || !std::isfinite(x) || !std::isfinite(y)) {
            LogPrintA(2, "PathObstacle: zone item %u has a bad position or radius, skipped", i);
            continue;
        }
        // The box is 100 wider than the circle on each side, so a query whose radius is at most
        // 100 meets the circle in the cells its centre line crosses. With rect[0] = 0, x = 900 and
        // r = 50, it spans 750 to 1050 and registers in columns 0 and 1, though the circle ends at
        // 950.
        float bx0 = std::fmax(x - r - 100, rect[0]), by0 = std::fmax(y - r - 100, rect[1]);
        float bx1 = std::fmin(x + r + 100, rect[2]), by1 = std::fmin(y + r + 100, rect[3]);
        if (!(bx1 > bx0) || !(by1 > by0)) continue;
        // Rows count down from the high y edge, so the box's upper side gives the first row. The
        // end indices are exclusive.
        u32 row0 = MathFloorU((rect[3] - by1) * kInvCell), row1 = MathCeilU((rect[3] - by0) * kInvCell);
        u32 col0 = MathFloorU((bx0 - rect[0]) * kInvCell), col1 = MathCeilU((bx1 - rect[0]) * kInvCell);
        row1 = std::min(row1, out->height);
        col1 = std::min(col1, out->width);
        for (u32 row = row0; row < row1; ++row) {
            for (u32 col = col0; col < col1; ++col) {
                std::vector<PathObstacleCircle>& list = lists[row * out->width + col];
                if (list.size() >= kMaxPerCell || registrations >= kMaxRegistrations) {
                    ++dropped;
                    continue;
                }
                list.push_back({x, y, r});
                ++registrations;
            }
        }
    }
    if (dropped)
        LogPrintA(2, "PathObstacle: %u circle registrations past the grid's limits were left out", dropped);
    out->circles.clear();
    out->circles.reserve(registrations);
    out->cells.assign(cellCount, {0, nullptr});
    std::vector<u32> firsts(cellCount);
    for (u32 c = 0; c < cellCount; ++c) {
        firsts[c] = u32(out->circles.size());
        out->circles.insert(out->circles.end(), lists[c].begin(), lists[c].end());
    }
    // Cells hold raw pointers into circles, so they are set only once that array is complete.
    // Anything that reallocates circles must rebuild them.
    for (u32 c = 0; c < cellCount; ++c)
        out->cells[c] = {u32(lists[c].size()), out->circles.data() + firsts[c]};
}

// Layout, low byte first: three 16-bit counts, 3 bytes for each cell, then 12 bytes for each
// circle. A 2 x 2 grid with 3 registrations takes 6 + 12 + 36 = 54 bytes. Pointers become indices
// into circles, which PathObstacleGridRead turns back.
void PathObstacleGridWrite(const PathObstacleSet& set, TArray<u8>* out) {
    KV_ASSERT(out);
    auto put16 = [out](u32 v) {
        out->Add(u8(v));
        out->Add(u8(v >> 8));
    };
    put16(set.width);
    put16(set.height);
    put16(u32(set.circles.size()));
    for (const PathObstacleCell& c : set.cells) {
        out->Add(u8(c.count));
        put16(c.count ? u32(c.first - set.circles.data()) : 0);
    }
    for (const PathObstacleCircle& c : set.circles) {
        IPath::PutF(out, c.x);
        IPath::PutF(out, c.y);
        IPath::PutF(out, c.radius);
    }
}

bool PathObstacleGridRead(const u8* data, u32 size, PathObstacleSet* out) {
    KV_ASSERT(out);
    if (!data || size < 6) return false;
    u32 w = LeGet16(data), h = LeGet16(data + 2), n = LeGet16(data + 4);
    // The size must match exactly. The sum is made in 64 bits because 3 * w * h can exceed 32;
    // once it equals size, the 32-bit offsets below cannot overflow.
    if (u64(size) != 6 + 3 * u64(w) * h + 12 * u64(n)) return false;
    out->width = w;
    out->height = h;
    out->circles.resize(n);
    const u8* c = data + 6 + 3 * w * h;
    for (u32 i = 0; i < n; ++i) {
        out->circles[i] = {IPath::GetF(c + 12 * i), IPath::GetF(c + 12 * i + 4), IPath::GetF(c + 12 * i + 8)};
        const PathObstacleCircle& k = out->circles[i];
        if (!std::isfinite(k.x) || !std::isfinite(k.y) || !std::isfinite(k.radius)) return false;
    }
    out->cells.resize(w * h);
    for (u32 i = 0; i < w * h; ++i) {
        const u8* r = data + 6 + 3 * i;
        u32 count = r[0], first = LeGet16(r + 1);
        // A cell's run must end within the circles. A false return from here or from the finite
        // check leaves out partly filled.
        if (first + count > n) return false;
        out->cells[i] = {count, out->circles.data() + first};
    }
    return true;
}

// Needs the rectangle the grid was built with, as the cell is derived from it. Points on the
// rectangle's edge or on a circle's rim count as outside.
bool PathPointInObstacle(const PathObstacleSet& set, const float rect[4], float x, float y) {
    if (!(rect[0] < x && x < rect[2] && rect[1] < y && y < rect[3])) return false;
    u32 col = MathFloorU((x - rect[0]) * kInvCell), row = MathFloorU((rect[3] - y) * kInvCell);
    if (col >= set.width || row >= set.height) return false;
    const PathObstacleCell& cell = set.cells[row * set.width + col];
    for (u32 i = 0; i < cell.count; ++i) {
        const PathObstacleCircle& c = cell.first[i];
        float dx = c.x - x, dy = c.y - y;
        if (c.radius * c.radius > dx * dx + dy * dy) return true;
    }
    return false;
}

// Returns how far along the ray the first contact lies, in multiples of dir, so it is a distance
// only when dir has length 1. Without a hit it returns infinity, with an infinite centre and a
// zero radius.
float PathQueryObstacles(const PathContext* context, const float rect[4], const float start[2], const float dir[2],
                         float radius, const float query[4], float centre[2], float* outRadius) {
    KV_ASSERTM(context && rect && start && dir && query && centre && outRadius, "PathObstacle: no output");
    const float inf = std::numeric_limits<float>::infinity();
    float best = inf;
    centre[0] = centre[1] = inf;
    *outRadius = 0;
    if (dir[0] == 0 && dir[1] == 0) return inf;
    const PathObstacleSet& set = context->set.obstacles;
    if (!set.width || !set.height) return inf;
    const float all[6] = {start[0], start[1], dir[0], dir[1], radius, 0};
    for (float f : all)
        if (!std::isfinite(f)) return inf;
    // The grid's cells in ray order within the query rectangle.
    const float grid[4] = {rect[0], rect[3] - float(set.height) * kCell, rect[0] + float(set.width) * kCell, rect[3]};
    GridWalker walker;
    GridWalkerInit(&walker, grid, set.width, set.height);
    bool inCell = GridWalkerBeginClipped(&walker, {start[0], start[1]}, {dir[0], dir[1]}, query);
    // The walk stops after the first cell that yields a hit, so the nearest contact is chosen
    // among the circles of that cell.
    for (; inCell && best == inf; inCell = GridWalkerNext(&walker)) {
        const PathObstacleCell& cell = set.cells[u32(walker.row) * set.width + u32(walker.column)];
        for (u32 i = 0; i < cell.count; ++i) {
            const PathObstacleCircle& c = cell.first[i];
            float ox = start[0] - c.x, oy = start[1] - c.y;
            float k = ox * dir[0] + oy * dir[1];
            // Zero or more means the ray is not approaching this centre. Testing it before the
            // overlap lets a start inside a circle move out without a hit.
            if (k >= 0) continue;
            float s = radius + c.radius;
            float oo = ox * ox + oy * oy;
            if (oo < s * s) {
                centre[0] = c.x;
                centre[1] = c.y;
                *outRadius = c.radius;
                return 0;
            }
            float a = dir[0] * dir[0] + dir[1] * dir[1];
            float disc = k * k - a * (oo - s * s);
            if (a > 0 && disc > 0) {
                // The smaller root is the entry into a circle widened by the moving radius. From
                // (0, 0) along (1, 0) with radius 10, a circle at (100, 0) of radius 20 gives k =
                // -100, s = 30 and disc = 900, so t = 70.
                float t = (-k - std::sqrt(disc)) / a;
                if (t >= 0 && t < best) {
                    best = t;
                    centre[0] = c.x;
                    centre[1] = c.y;
                    *outRadius = c.radius;
                }
            }
        }
    }
    return best;
}
