// The path layer's debug model: the walls of map 0 as quads standing on the
// map's ground and the obstacle circles as short prisms, so a developer sees
// where the path maps stop agents.

#include "engine/map/PathApi.h"

#include "base/rtl/EdAssert.h"
#include "engine/map/MapPath.h"
#include "engine/map/MapQuery.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/core/GrModel.h"
#include "graphics/material/GrMaterial.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a context's path data into a drawable debug model and hands that model to a caller's list.
// PathDebugWalls derives wall segments from the trapezoids, PathDebugBatches extrudes them and the
// obstacle circles into vertex and index batches through Builder, and PathDebugModelToggle makes a
// geoset per batch and joins them in a single model. A batch's kind, 0 for walls and 1 for
// circles, ties these steps together because it also picks the material. The finished model is
// held in context->debugModel between calls.
constexpr u32 kBatchIndices = 60000;
constexpr u32 kPrismSides = 16;
constexpr float kWallReach = 100.0f;  // below and above the ground
constexpr float kPrismDepth = 100.0f;
constexpr u32 kWallColor = 0x90FF6000, kObstacleColor = 0x900060FF;

float Altitude(float x, float y) {
    const MapPos p = {x, y, 0, 0};
    return MapQueryAltitudeAt(&p, 10.0f);
}

bool Finite(float a, float b, float c, float d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// The pieces of [a, b] on a band line that no neighbour's span covers.
void Uncovered(float a, float b, float y, PathTrapezoid* const n[2], bool neighbourLow,
               std::vector<PathDebugSegment>* out) {
    // A neighbour above touches this line with its low line, one below with its high line;
    // neighbourLow says which of the two to read.
    std::pair<float, float> cover[2];
    u32 count = 0;
    for (u32 k = 0; k < 2; ++k)
        if (n[k]) {
            cover[count++] = neighbourLow ? std::pair{n[k]->xLeftLow, n[k]->xRightLow}
                                          : std::pair{n[k]->xLeftHigh, n[k]->xRightHigh};
        }
    // With the spans sorted by left end, one sweep finds the gaps; at is how far the line is dealt
    // with. For a = 0, b = 10 and spans [2, 4] and [6, 12] it emits 0 to 2 and 4 to 6, then at
    // becomes 12 and the sweep returns.
    std::sort(cover, cover + count);
    float at = a;
    for (u32 k = 0; k < count; ++k) {
        // The min keeps a span that starts beyond b from stretching the gap past the line's own
        // end.
        if (cover[k].first > at) out->push_back({at, y, std::min(cover[k].first, b), y});
        at = std::max(at, cover[k].second);
        if (at >= b) return;
    }
    if (at < b) out->push_back({at, y, b, y});
}

struct Builder {
    std::vector<PathDebugBatch>* out;
    u32 kind;

    // Ask for a whole shape at once, since its triangles index vertices of one batch. The vertex
    // cap keeps indices within u16. Walls reach the index cap first: 5000 of them use 60000
    // indices but only 20000 vertices. The reference points into out, so another Room call may
    // invalidate it.
    PathDebugBatch& Room(u32 vertices, u32 indices) {
        if (out->empty() || out->back().kind != kind || out->back().indices.size() + indices > kBatchIndices ||
            out->back().positions.size() / 3 + vertices > 0x10000)
            out->push_back({kind, {}, {}});
        return out->back();
    }
    // Both faces of triangle (a, b, c) of the vertices from base.
    static void Both(PathDebugBatch& b, u32 base, u32 i, u32 j, u32 k) {
        // The second triple swaps j and k, which reverses the winding, so the triangle shows from
        // either side even if back faces are culled.
        b.indices.insert(b.indices.end(), {u16(base + i), u16(base + j), u16(base + k), u16(base + i),
                                           u16(base + k), u16(base + j)});
    }
    void Wall(const PathDebugSegment& s) {
        // Only the two ends are sampled; between them the quad runs straight, whatever the ground
        // does there.
        const float z0 = Altitude(s.x0, s.y0), z1 = Altitude(s.x1, s.y1);
        PathDebugBatch& b = Room(4, 12);
        // Read before the insert, so that base is the number of the first new vertex.
        const u32 base = u32(b.positions.size() / 3);
        b.positions.insert(b.positions.end(), {s.x0, s.y0, z0 - kWallReach, s.x1, s.y1, z1 - kWallReach, s.x0, s.y0,
                                               z0 + kWallReach, s.x1, s.y1, z1 + kWallReach});
        Both(b, base, 0, 2, 1);
        Both(b, base, 1, 2, 3);
    }
    // Heights grow downwards: the prism reaches from the ground at its centre
    // down by its depth.
    void Prism(const PathObstacleCircle& c) {
        const float top = Altitude(c.x, c.y), bottom = top + kPrismDepth;
        constexpr u32 n = kPrismSides;
        // With 16 sides this asks for 32 vertices and 360 indices: 192 for the side quads and 168
        // for the two caps of 14 triangles, each triangle counted with both faces.
        PathDebugBatch& b = Room(2 * n, 12 * n + 12 * (n - 2));
        const u32 base = u32(b.positions.size() / 3);
        for (u32 k = 0; k < n; ++k) {
            const double angle = 2.0 * 3.14159265358979323846 * k / n;
            const float x = c.x + c.radius * float(std::cos(angle)), y = c.y + c.radius * float(std::sin(angle));
            // Even vertices form the top ring and odd ones the bottom ring; the index arithmetic
            // below relies on this interleaving.
            b.positions.insert(b.positions.end(), {x, y, top, x, y, bottom});
        }
        for (u32 k = 0; k < n; ++k) {
            const u32 next = (k + 1) % n;
            Both(b, base, 2 * k, 2 * next, 2 * k + 1);
            Both(b, base, 2 * next, 2 * next + 1, 2 * k + 1);
        }
        // Each cap is a fan around the ring's first vertex, 0 on top and 1 at the bottom.
        for (u32 k = 1; k + 1 < n; ++k) {
            Both(b, base, 0, 2 * k, 2 * k + 2);
            Both(b, base, 1, 2 * k + 1, 2 * k + 3);
        }
    }
};

HGrMaterial Solid(u32 argb) {
    // The u8 casts keep the low byte of each shift, so 0x90FF6000 becomes FF, 60, 00 with alpha
    // 90.
    const u8 rgba[4] = {u8(argb >> 16), u8(argb >> 8), u8(argb), u8(argb >> 24)};
    return GrMaterialCreateColor(rgba, 0, 0);
}

}  // namespace

void PathDebugWalls(const PathContext* context, std::vector<PathDebugSegment>* out) {
    KV_ASSERT(context && out);
    out->clear();
    if (context->set.maps.empty()) return;
    const PathMap& m = context->set.maps[0];
    for (u32 k = 0; k < m.trapezoidCount; ++k) {
        const PathTrapezoid& t = m.trapezoids[k];
        if (!Finite(t.xLeftHigh, t.xRightHigh, t.yHigh, t.yLow) || !Finite(t.xLeftLow, t.xRightLow, 0, 0)) continue;
        // A slanted side is a wall over its full length or not at all. A side with a link is left
        // out even if that link is closed.
        if (t.leftLink == kPathNoLink) out->push_back({t.xLeftHigh, t.yHigh, t.xLeftLow, t.yLow});
        if (t.rightLink == kPathNoLink) out->push_back({t.xRightHigh, t.yHigh, t.xRightLow, t.yLow});
        Uncovered(t.xLeftHigh, t.xRightHigh, t.yHigh, t.high, true, out);
        Uncovered(t.xLeftLow, t.xRightLow, t.yLow, t.low, false, out);
    }
}

void PathDebugBatches(const std::vector<PathDebugSegment>& walls, const std::vector<PathObstacleCircle>& circles,
                      std::vector<PathDebugBatch>* out) {
    KV_ASSERT(out);
    out->clear();
    Builder b{out, 0};
    for (const PathDebugSegment& s : walls) b.Wall(s);
    // The change of kind makes the next Room call open a new batch, so circles are not appended to
    // the walls' last one.
    b.kind = 1;
    for (const PathObstacleCircle& c : circles)
        if (Finite(c.x, c.y, c.radius, 0) && c.radius > 0) b.Prism(c);
}

void PathDebugModelToggle(PathContext* context, u32 on) {
    KV_ASSERT(context);
    if (!on) {
        HandleClose(context->debugModel);
        context->debugModel = nullptr;
        return;
    }
    // An existing model is kept as it is, so later changes to the path data show only after
    // switching off and on again.
    if (context->debugModel || context->set.maps.empty()) return;
    std::vector<PathDebugSegment> walls;
    PathDebugWalls(context, &walls);
    std::vector<PathDebugBatch> batches;
    PathDebugBatches(walls, context->set.obstacles.circles, &batches);
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
    const HGrMaterial solid[2] = {Solid(kWallColor), Solid(kObstacleColor)};
    for (const PathDebugBatch& b : batches) {
        if (b.indices.empty()) continue;
        HGrGeoset g = GrGeosetCreate(u32(b.positions.size() / 3), 1, b.positions.data(), u32(b.indices.size()),
                                     b.indices.data(), 0);
        // A batch that fails is dropped and the others still make a model. The geoset may exist
        // when only the material is missing, hence the close.
        if (!g || !solid[b.kind]) {
            HandleClose(g);
            continue;
        }
        geosets.push_back(g);
        materials.push_back(solid[b.kind]);
    }
    if (!geosets.empty()) {
        // Geosets, materials and colors are parallel arrays with one entry per geoset.
        const std::vector<u32> colors(geosets.size(), 0xFFFFFFFFu);
        context->debugModel = GrModelCreate(u32(geosets.size()), geosets.data(), materials.data(), nullptr,
                                            colors.data());
    }
    // The local handles are closed whether or not a model was made. Materials are closed through
    // solid, since the materials list repeats the same two handles.
    for (HGrGeoset g : geosets) HandleClose(g);
    for (HGrMaterial m : solid) HandleClose(m);
}

void PathDebugModelCollect(PathContext* context, TArray<HHandle>* list) {
    KV_ASSERT(context && list);
    if (context->debugModel) list->Add(context->debugModel);
}
