/*
 * Turns height differences on the 96-unit grid into unit normals, for one triangle or as a
 * weighted mean over a disc of vertices. The smoothed query falls back to the point query when the
 * radius is under one cell or no vertex adds weight. Rows count from rect.y1 towards smaller y, so
 * differences along y are taken in reverse row order. Both queries need the terrain unlocked (lock
 * == 0).
 */
#include "terrain/TrnQueryNormal.h"

#include "base/rtl/EdAssert.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnQuery.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kCell = 96.0f;
const Vec3 kLevel = {0, 0, -1};

float H(const TrnTerrain* t, u32 gx, u32 gy) {
    return TrnHeightAt(t->map.heights, gx, gy);
}

}  // namespace

void TrnQueryNormalAt(const TrnTerrain* t, float x, float y, Vec3* normal) {
    KV_ASSERT(t && t->lock == 0 && normal);
    // The negated range test below also catches NaN, before it could reach the conversion to u32.
    const float u = x - t->rect.x0, v = t->rect.y1 - y;
    // Server-moved agents can stand anywhere: off the terrain is level.
    if (!(u >= 0 && v >= 0 && u <= kCell * float(t->width) && v <= kCell * float(t->height))) {
        *normal = kLevel;
        return;
    }
    // A point on the far border is kept in the last cell: u = 96 * width gives gx = width - 1 and
    // fx = 96.
    const u32 gx = std::min(u32(u * 0.010416667f), t->width - 1), gy = std::min(u32(v * 0.010416667f), t->height - 1);
    const float fx = u - kCell * float(gx), fy = v - kCell * float(gy);
    const float h00 = H(t, gx, gy), h10 = H(t, gx + 1, gy), h01 = H(t, gx, gy + 1), h11 = H(t, gx + 1, gy + 1);
    // The cell splits along fx + fy = 96. Each vector is the cross product of two triangle edges,
    // hence z = -96 * 96.
    Vec3 n = fx + fy <= kCell ? Vec3{kCell * (h10 - h00), kCell * (h00 - h01), -9216.0f}
                              : Vec3{kCell * (h11 - h01), kCell * (h10 - h11), -9216.0f};
    float k = n.x * n.x + n.y * n.y + 84934656.0f;
    MathRsqrtFast(k);
    *normal = {n.x * k, n.y * k, n.z * k};
}

void TrnQueryNormalSmoothed(const TrnTerrain* t, float x, float y, float r, Vec3* normal) {
    KV_ASSERT(t && t->lock == 0 && normal);
    KV_ASSERTM(r >= 0 && std::isfinite(r), "TrnQueryNormalSmoothed: bad radius");
    if (r < kCell || !std::isfinite(x) || !std::isfinite(y)) {
        TrnQueryNormalAt(t, x, y, normal);
        return;
    }
    const float x0 = std::fmax(x - r, t->rect.x0), x1 = std::fmin(x + r, t->rect.x1);
    const float y0 = std::fmax(y - r, t->rect.y0), y1 = std::fmin(y + r, t->rect.y1);
    // An empty square (a point off the terrain) answers like the point query.
    if (!(x0 <= x1 && y0 <= y1)) {
        *normal = kLevel;
        return;
    }
    // The bounds keep one vertex away from the grid's border, because each normal reads the four
    // neighbours.
    const u32 c0 = std::max(1u, MathFloorU((x0 - t->rect.x0) / kCell));
    u32 c1 = MathCeilU((x1 - t->rect.x0) / kCell);
    const u32 r0 = std::max(1u, MathFloorU((t->rect.y1 - y1) / kCell));
    u32 r1 = MathCeilU((t->rect.y1 - y0) / kCell);
    if (c1 >= t->width) c1 = t->width - 1;
    if (r1 >= t->height) r1 = t->height - 1;
    Vec3 sum = {0, 0, 0};
    bool any = false;
    for (u32 gy = r0; gy < r1; ++gy)
        for (u32 gx = c0; gx < c1; ++gx) {
            const float dx = t->rect.x0 + kCell * float(gx) - x, dy = t->rect.y1 - kCell * float(gy) - y;
            // The weight falls from 1 at the point to 0 at the rim: with r = 192, a vertex 96 away
            // gets 0.75.
            const float w = 1.0f - (dx * dx + dy * dy) / (r * r);
            if (w < 0) continue;
            const Vec3 n = {H(t, gx + 1, gy) - H(t, gx - 1, gy), H(t, gx, gy - 1) - H(t, gx, gy + 1), -192.0f};
            Vec3 unit;
            Vec3NormalizeRsqrtFast(unit, n);
            sum = {sum.x + w * unit.x, sum.y + w * unit.y, sum.z + w * unit.z};
            any = true;
        }
    // A vertex exactly on the rim sets any but adds nothing, so the sum is tested as well.
    if (!any || (sum.x == 0 && sum.y == 0 && sum.z == 0)) {
        TrnQueryNormalAt(t, x, y, normal);
        return;
    }
    Vec3NormalizeRsqrtFast(*normal, sum);
}
