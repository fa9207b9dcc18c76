// Building map 0 of a 512 x 512-sample height field (ridges, plateaus,
// ramps): ours is the flood, the outline, the trapezoidation and the writing;
// beside it Recast's heightfield, compact heightfield, regions, contours and
// polygon mesh of the same triangles (cells of 96 units, agent radius 0, the
// same slope limit). The setup prints the trapezoid and polygon counts.

#include "engine/map/MapData.h"
#include "engine/map/PathBuild.h"

#include <benchmark/benchmark.h>
#include <recastnavigation/Recast.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr u32 kSide = 512;
constexpr float kCell = 96.0f;

// Heights (z down): two ridges, a plateau with a cliff and a ramp up to it.
std::vector<float> Field() {
    // Stored row by row: the sample at row r and column c is at r * kSide + c.
    std::vector<float> h(size_t(kSide) * kSide);
    for (u32 r = 0; r < kSide; ++r)
        for (u32 c = 0; c < kSide; ++c) {
            // x and y are in samples, not world units. Since z points down, each subtraction below
            // raises the ground.
            float x = float(c), y = float(r), v = -100;
            // A bell curve across the columns: 400 units high at column 150, and about 147 (400 /
            // e) at column 162.
            v -= 400 * std::exp(-std::pow((x - 150) / 12, 2.0f));              // a sharp ridge
            // The sine runs along the rows and changes sign, so this ridge rises and dips by up to
            // 250 units, repeating about every 251 rows.
            v -= 250 * std::sin(y / 40) * std::exp(-std::pow((x - 380) / 30, 2.0f));  // a rolling one
            if (x > 220 && x < 330 && y > 200 && y < 320) v -= 300;          // a plateau with cliffs
            // Falls from the full 300 units at column 330 to 20 at column 344. That is 20 units
            // per 96-unit cell, a slope of about 12 degrees.
            if (x >= 330 && x < 345 && y > 240 && y < 280) v -= 300 * (345 - x) / 15;  // its ramp
            h[size_t(r) * kSide + c] = v;
        }
    return h;
}

const std::vector<float>& TheField() {
    static const std::vector<float> f = Field();
    return f;
}

// Returns the size of the written map data, or 0 if either the outline or the map build fails.
u32 Ours(TArray<u8>* out) {
    const std::vector<float>& h = TheField();
    PathFloodInput in;
    in.version = 3;
    in.nx = in.ny = kSide;
    in.heights = h.data();
    in.x0 = 0;
    in.y0 = kCell * kSide;
    // The flood's starting point, 40 * 96 = 3840 by 300 * 96 = 28800 units. Column 40 is well to
    // the left of the first ridge, on nearly flat ground. The same point is handed to PathBuildMap
    // as its seed.
    const float seed[2] = {kCell * 40, kCell * 300};
    in.seeds = seed;
    in.seedCount = 1;
    std::vector<PathBuildSegment> segs;
    if (!PathFloodOutline(in, &segs)) return 0;
    PathLinkExtentTable extents;
    const PathSeed s = {seed[0], seed[1], 0};
    // The array is reused between iterations, so the bytes of the previous build are dropped
    // first.
    out->SetCount(0);
    if (!PathBuildMap(MAP_FORM_BLOATED, 0, segs.data(), u32(segs.size()), nullptr, 0, &s, 1, nullptr, &extents, out))
        return 0;
    return out->Count();
}

u32 TrapezoidCount(const TArray<u8>& group) {
    // Chunk 0 (5-byte header) holds the counts; word 2 is the trapezoids.
    const u8* p = group.Ptr() + 5 + 8;
    // The word is put together byte by byte, low byte first, because it starts at byte 13, which
    // is not a multiple of 4. The group must hold at least 17 bytes.
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

struct RecastInput {
    std::vector<float> verts;
    std::vector<int> tris;
};

// Converts the field to Recast's axes, where y points up: the height is negated into y and the row
// becomes z. Neighbouring triangles share vertices, and the result is kept for later calls.
const RecastInput& TheTriangles() {
    static RecastInput in = [] {
        RecastInput r;
        const std::vector<float>& h = TheField();
        for (u32 row = 0; row < kSide; ++row)
            for (u32 c = 0; c < kSide; ++c) r.verts.insert(r.verts.end(), {kCell * c, -h[size_t(row) * kSide + c], kCell * row});
        for (u32 row = 0; row + 1 < kSide; ++row)
            for (u32 c = 0; c + 1 < kSide; ++c) {
                // a and b are neighbours in this row, d and e the samples below them in the next.
                // For the first cell that is 0, 1, 512 and 513, giving triangles (0, 512, 1) and
                // (1, 512, 513). This winding makes the normals point up; reversed, the slope test
                // would reject every triangle.
                int a = int(row * kSide + c), b = a + 1, d = a + int(kSide), e = d + 1;
                r.tris.insert(r.tris.end(), {a, d, b, b, d, e});
            }
        return r;
    }();
    return in;
}

int Recast(rcContext& ctx) {
    const RecastInput& in = TheTriangles();
    const int nv = int(in.verts.size() / 3), nt = int(in.tris.size() / 3);
    rcConfig cfg{};
    cfg.cs = kCell;
    // Recast counts walkableHeight and walkableClimb in cells of this height, so 20 and 40 below
    // mean 160 and 320 units.
    cfg.ch = 8;
    cfg.walkableSlopeAngle = 40;
    cfg.walkableHeight = 20;
    cfg.walkableClimb = 40;
    cfg.walkableRadius = 0;
    // Zero turns off the splitting of long outline edges.
    cfg.maxEdgeLen = 0;
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8;
    cfg.mergeRegionArea = 400;
    cfg.maxVertsPerPoly = 6;
    rcCalcBounds(in.verts.data(), nv, cfg.bmin, cfg.bmax);
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    rcHeightfield* hf = rcAllocHeightfield();
    rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
    // Zero is Recast's unwalkable area. The marking step changes just the triangles within the
    // slope limit, so steeper ones keep this value.
    std::vector<unsigned char> areas(size_t(nt), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, in.verts.data(), nv, in.tris.data(), nt, areas.data());
    rcRasterizeTriangles(&ctx, in.verts.data(), nv, in.tris.data(), areas.data(), nt, *hf, cfg.walkableClimb);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf);
    // The region step floods outwards using these distances, so they have to be computed before
    // it.
    rcBuildDistanceField(&ctx, *chf);
    rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea);
    rcContourSet* cset = rcAllocContourSet();
    rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset);
    rcPolyMesh* pmesh = rcAllocPolyMesh();
    rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh);
    // The count is copied out because the mesh is freed before returning.
    int polys = pmesh->npolys;
    rcFreeHeightField(hf);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    rcFreePolyMesh(pmesh);
    return polys;
}

void BM_OursMap0(benchmark::State& state) {
    TArray<u8> out(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(Ours(&out));
    // Read after the loop, from the bytes that the last iteration left in the array.
    state.counters["trapezoids"] = double(TrapezoidCount(out));
}
BENCHMARK(BM_OursMap0)->Unit(benchmark::kMillisecond);

void BM_RecastPolyMesh(benchmark::State& state) {
    // False switches off Recast's logging and timers, which would otherwise add to the measured
    // time.
    rcContext ctx(false);
    int polys = 0;
    for (auto _ : state) benchmark::DoNotOptimize(polys = Recast(ctx));
    state.counters["polygons"] = double(polys);
}
BENCHMARK(BM_RecastPolyMesh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
