// Where segments first meet the terrain: our chunk and cell walk on a
// 1024 x 1024-cell noisy terrain beside Embree shooting the same segments at
// the same fixed triangulation (two triangles per cell, the same diagonal),
// its hierarchy built once outside the timing. Short segments stay within
// one chunk; long ones run 40000 units.

#include "terrain/TrnCreate.h"
#include "terrain/TrnQueryInt.h"
#include "TrnEmbreeScene.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr u32 kSide = 1024;
constexpr u32 kSegments = 4096;

// The terrain and segments both benchmarks share. It is built on the first call of TheFixture,
// which each benchmark makes before its loop, so none of the building is timed.
struct Fixture {
    TrnTerrain* terrain = nullptr;
    std::vector<Vec3> from[2], to[2];  // [0] within a chunk, [1] 40000 long
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    Fixture() {
        terrain = TrnCreate({0, 0, 96.0f * kSide, 96.0f * kSide}, 0);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> z(-800, 0);
        // One more corner than cells each way, 1025 by 1025, so the last row and column of cells
        // have their far corners.
        for (u32 y = 0; y <= kSide; ++y)
            for (u32 x = 0; x <= kSide; ++x) TrnBlockGridAt(terrain->map.heights, x, y) = z(rng);
        // The heights were written straight into the grid, so the ranges must be computed after
        // the fill.
        TrnHeightRangesAll(&terrain->map);
        std::uniform_int_distribution<u32> chunk(0, kSide / 32 - 1);
        // Staying below 3071 keeps both ends of a short segment within the same 3072-unit chunk.
        std::uniform_real_distribution<float> in(0, 3071), unit(0, 1);
        for (u32 i = 0; i < kSegments; ++i) {
            // Down through the ground inside one chunk.
            const float cx = 3072.0f * float(chunk(rng)), cy = 3072.0f * float(chunk(rng));
            // Heights lie in -800..0 with up negative, so going from -1200 to 400 starts above all
            // ground and ends below it.
            from[0].push_back({cx + in(rng), cy + in(rng), -1200});
            to[0].push_back({cx + in(rng), cy + in(rng), 400});
            // Long and shallow, across many chunks.
            const float a = unit(rng) * 6.2831853f;
            // Starts lie in 20000..78000 and the ends at most 18000 away on each axis, so a
            // segment stays within 2000..96000, inside the terrain's 98304. Changing one of these
            // numbers means checking the others.
            const Vec3 start = {20000 + unit(rng) * 58000, 20000 + unit(rng) * 58000, -1000};
            from[1].push_back(start);
            to[1].push_back({start.x + 40000 * std::cos(a) * 0.45f, start.y + 40000 * std::sin(a) * 0.45f, 200});
        }
        // Last, because the scene is made from the terrain's finished heights.
        BuildEmbree();
    }
    void BuildEmbree() {
        device = rtcNewDevice("threads=1");
        scene = TrnEmbreeScene(device, terrain);
    }
};

const Fixture& TheFixture() {
    static Fixture f;
    return f;
}

void TrnSegment(benchmark::State& state) {
    const Fixture& f = TheFixture();
    const u32 kind = u32(state.range(0));
    float sum = 0;
    u32 hits = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kSegments; ++i) {
            // Starts at the whole segment, as tfar does in the Embree loop, so both sums are in
            // fractions of a segment.
            float fraction = 1;
            hits += TrnQueryLineOfSight(f.terrain, f.from[kind][i], f.to[kind][i], &fraction);
            sum += fraction;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Hits per pass over the 4096 segments; comparing it with the other benchmark's figure shows
    // whether the two agree on the ground.
    state.counters["hits"] = float(hits) / float(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(TrnSegment)->Arg(0)->Arg(1);

void EmbreeSegment(benchmark::State& state) {
    const Fixture& f = TheFixture();
    const u32 kind = u32(state.range(0));
    float sum = 0;
    u32 hits = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kSegments; ++i) {
            const Vec3& a = f.from[kind][i];
            const Vec3& b = f.to[kind][i];
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRayHit hit = {};
            hit.ray.org_x = a.x, hit.ray.org_y = a.y, hit.ray.org_z = a.z;
            // The direction is the whole segment, not a unit vector, so the ray's parameter runs
            // from 0 at a to 1 at b. With tfar at 1 nothing beyond b counts, and a hit leaves its
            // fraction in tfar.
            hit.ray.dir_x = b.x - a.x, hit.ray.dir_y = b.y - a.y, hit.ray.dir_z = b.z - a.z;
            hit.ray.tnear = 0;
            hit.ray.tfar = 1;
            hit.ray.mask = 0xFFFFFFFF;
            // Embree leaves this untouched on a miss, so it must be set beforehand for the test
            // after the call to mean anything.
            hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(f.scene, &context, &hit);
            hits += hit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
            sum += hit.ray.tfar;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["hits"] = float(hits) / float(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(EmbreeSegment)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
