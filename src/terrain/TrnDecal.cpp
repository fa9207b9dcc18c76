/*
 * Builds triangle meshes that lie on the terrain, for a circle's square or a convex quadrilateral.
 * Both start from Grid, which cuts the shape's bounding box at the map rectangle and lists the
 * terrain's grid lines inside it. The circle mesh uses those vertices directly and shares them
 * between cells, while the polygon mesh clips each cell triangle against the four edges and shares
 * none. TrnDecalHeight gives each vertex its height on the same diagonal the cells are split
 * along, so mesh and ground coincide. Finish turns the result into a geoset, or null if there are
 * no triangles.
 */
#include "terrain/TrnDecal.h"

#include "base/rtl/EdAssert.h"
#include "graphics/core/GrFvf.h"
#include "graphics/core/GrGeoset.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnQuery.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kCell = 96.0f;
// Indices are 16 bits wide, so a mesh of at most 65535 vertices uses indices up to 65534.
constexpr u32 kMaxVertices = 65535;

// The coordinates of the grid lines strictly inside (lo, hi), with both ends.
// Lines sit at origin + k x 96.
std::vector<float> Lines(float lo, float hi, float origin) {
    // With origin 0, the span 100 to 300 gives 100, 192, 288, 300. The search starts at the first
    // line past lo, and the test against lo guards against rounding that would repeat it. A bound
    // that lies on a line appears once.
    std::vector<float> out{lo};
    for (double k = std::floor((lo - origin) / kCell) + 1; origin + k * kCell < hi; ++k)
        if (origin + k * kCell > lo) out.push_back(float(origin + k * kCell));
    out.push_back(hi);
    return out;
}

bool Clip(const TrnTerrain* t, float box[4]) {
    box[0] = std::max(box[0], t->rect.x0);
    box[1] = std::max(box[1], t->rect.y0);
    box[2] = std::min(box[2], t->rect.x1);
    box[3] = std::min(box[3], t->rect.y1);
    // Strict comparisons: a box that only touches the map's border has no area and is refused.
    return box[0] < box[2] && box[1] < box[3];
}

// Cells of the box: its vertices on the grid lines and, per cell, the two
// triangles along the terrain's diagonal (upper right to lower left).
struct Grid {
    std::vector<float> xs, ys;  // ys from the box's top (largest y) down
    bool Build(const TrnTerrain* t, float box[4]) {
        // The box is narrowed in place. False means that it misses the map or needs more vertices
        // than 16-bit indices can address.
        if (!Clip(t, box)) return false;
        xs = Lines(box[0], box[2], t->rect.x0);
        // Lines are counted from y0 although vertex rows start at y1; they agree because the map's
        // extent is a multiple of 96. The reversal makes row j + 1 lie below row j, as in the
        // height field.
        std::vector<float> up = Lines(box[1], box[3], t->rect.y0);
        ys.assign(up.rbegin(), up.rend());
        return u64(xs.size()) * ys.size() <= kMaxVertices;
    }
};

// Clips a convex polygon by the half-plane left of a -> b (counter-clockwise
// quadrilaterals keep their inside).
std::vector<Vec2> ClipHalf(const std::vector<Vec2>& in, const Vec2& a, const Vec2& b, float sign) {
    std::vector<Vec2> out;
    // Positive on the inner side. The sign is -1 for clockwise corners, which turns their inside
    // positive as well.
    auto side = [&](const Vec2& p) { return sign * ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)); };
    for (size_t i = 0; i < in.size(); ++i) {
        const Vec2& p = in[i];
        const Vec2& q = in[(i + 1) % in.size()];
        const float sp = side(p), sq = side(q);
        if (sp >= 0) out.push_back(p);
        if ((sp >= 0) != (sq >= 0)) {
            // The two sides differ in sign here, so the divisor cannot be zero. Distances 3 and -1
            // put the cut at 0.75 of the way from p to q.
            const float f = sp / (sp - sq);
            out.push_back({p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f});
        }
    }
    return out;
}

void Finish(const std::vector<Vec3>& points, const std::vector<u16>& indices, HHandle* geometry) {
    *geometry = nullptr;
    if (indices.empty()) return;
    std::vector<float> flat;
    flat.reserve(points.size() * 3);
    for (const Vec3& p : points) flat.insert(flat.end(), {p.x, p.y, p.z});
    *geometry = GrGeosetCreate(u32(points.size()), GR_FVF_POSITION, flat.data(), u32(indices.size()), indices.data(), 0);
}

}  // namespace

float TrnDecalHeight(const TrnTerrain* t, float x, float y) {
    KV_ASSERT(t);
    if (!t->width || !t->height) return 0.0f;
    const float u = (x - t->rect.x0) / kCell, v = (t->rect.y1 - y) / kCell;
    // Clamped before the conversion, since a negative float has no u32 value. A point on the east
    // border falls into the last cell with fx = 1 and reads the shared column.
    const u32 gx = u32(std::clamp(std::floor(u), 0.0f, float(t->width - 1)));
    const u32 gy = u32(std::clamp(std::floor(v), 0.0f, float(t->height - 1)));
    const float fx = std::clamp(u - float(gx), 0.0f, 1.0f), fy = std::clamp(v - float(gy), 0.0f, 1.0f);
    const TrnBlockGrid<float>& h = t->map.heights;
    const float h10 = TrnHeightAt(h, gx + 1, gy), h01 = TrnHeightAt(h, gx, gy + 1);
    // The diagonal is the line fx + fy = 1. Up to it the height is a plane through the upper left
    // corner and its neighbours, past it a plane from the lower right corner; on the diagonal both
    // give the same value. For fx = 0.25, fy = 0.5 it is h00 + 0.25 (h10 - h00) + 0.5 (h01 - h00).
    if (fx + fy <= 1.0f) {
        const float h00 = TrnHeightAt(h, gx, gy);
        return h00 + fx * (h10 - h00) + fy * (h01 - h00);
    }
    const float h11 = TrnHeightAt(h, gx + 1, gy + 1);
    return h11 + (1.0f - fx) * (h01 - h11) + (1.0f - fy) * (h10 - h11);
}

void TrnDecalCircleMesh(const TrnTerrain* t, const float c[3], std::vector<Vec3>* points, std::vector<u16>* indices) {
    KV_ASSERT(t && c && points && indices);
    points->clear();
    indices->clear();
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]) || c[2] <= 0.0f) return;
    float box[4] = {c[0] - c[2], c[1] - c[2], c[0] + c[2], c[1] + c[2]};
    Grid g;
    if (!g.Build(t, box)) return;
    const u32 nx = u32(g.xs.size());
    for (float y : g.ys)
        for (float x : g.xs) points->push_back({x, y, TrnDecalHeight(t, x, y)});
    for (u32 j = 0; j + 1 < g.ys.size(); ++j)
        for (u32 i = 0; i + 1 < nx; ++i) {
            // a and b are the cell's upper corners, cc and d the lower ones; both triangles share
            // the edge b to cc and wind the same way.
            const u16 a = u16(j * nx + i), b = u16(a + 1), cc = u16(a + nx), d = u16(cc + 1);
            indices->insert(indices->end(), {a, b, cc, b, d, cc});
        }
}

void TrnDecalPolygonMesh(const TrnTerrain* t, const float q[8], std::vector<Vec3>* points, std::vector<u16>* indices) {
    KV_ASSERT(t && q && points && indices);
    points->clear();
    indices->clear();
    for (u32 k = 0; k < 8; ++k)
        if (!std::isfinite(q[k])) return;
    const Vec2 quad[4] = {{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}};
    // Twice the signed area: zero means there is no inside to clip to, and the sign tells the
    // corners' direction.
    float area = 0;
    for (u32 k = 0; k < 4; ++k) area += quad[k].x * quad[(k + 1) % 4].y - quad[(k + 1) % 4].x * quad[k].y;
    if (area == 0.0f) return;
    const float sign = area > 0 ? 1.0f : -1.0f;
    float box[4] = {std::min({q[0], q[2], q[4], q[6]}), std::min({q[1], q[3], q[5], q[7]}),
                    std::max({q[0], q[2], q[4], q[6]}), std::max({q[1], q[3], q[5], q[7]})};
    Grid g;
    if (!g.Build(t, box)) return;
    // Each cut can add one corner, so a triangle ends with at most 7. The result is convex and can
    // be drawn as a fan from its first vertex. It stays within one terrain triangle, so the fan is
    // flat on the ground.
    auto emit = [&](std::vector<Vec2> poly) {
        for (u32 k = 0; k < 4 && poly.size() >= 3; ++k) poly = ClipHalf(poly, quad[k], quad[(k + 1) % 4], sign);
        // Tested before the base index is narrowed to 16 bits; a piece that would pass the limit
        // is left out whole.
        if (poly.size() < 3 || points->size() + poly.size() > kMaxVertices) return;
        const u16 base = u16(points->size());
        for (const Vec2& p : poly) points->push_back({p.x, p.y, TrnDecalHeight(t, p.x, p.y)});
        for (u32 k = 1; k + 1 < poly.size(); ++k) indices->insert(indices->end(), {base, u16(base + k), u16(base + k + 1)});
    };
    for (u32 j = 0; j + 1 < g.ys.size(); ++j)
        for (u32 i = 0; i + 1 < g.xs.size(); ++i) {
            const Vec2 a = {g.xs[i], g.ys[j]}, b = {g.xs[i + 1], g.ys[j]}, c = {g.xs[i], g.ys[j + 1]},
                       d = {g.xs[i + 1], g.ys[j + 1]};
            emit({a, b, c});
            emit({b, d, c});
        }
}

void TrnDecalCircle(const TrnTerrain* terrain, const float circle[3], HHandle* geometry, u32* outA, u32* outB) {
    KV_ASSERT(geometry);
    std::vector<Vec3> points;
    std::vector<u16> indices;
    TrnDecalCircleMesh(terrain, circle, &points, &indices);
    Finish(points, indices, geometry);
    if (outA) *outA = 0;
    if (outB) *outB = 0;
}

void TrnDecalPolygon(const TrnTerrain* terrain, const float corners[8], HHandle* geometry, u32* outA, u32* outB) {
    KV_ASSERT(geometry);
    std::vector<Vec3> points;
    std::vector<u16> indices;
    TrnDecalPolygonMesh(terrain, corners, &points, &indices);
    Finish(points, indices, geometry);
    if (outA) *outA = 0;
    if (outB) *outB = 0;
}
