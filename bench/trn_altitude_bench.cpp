// The terrain's altitude under a point: our query at radius 1 on a 1024 x 1024
// cell terrain beside Embree shooting vertical rays at the same points through
// the same triangulation (two triangles per cell, the same diagonal), its
// hierarchy built once outside the timing. Radius 96 and 480 have no peer.

#include "terrain/TrnCreate.h"
#include "terrain/TrnQuery.h"
#include "TrnEmbreeScene.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <random>
#include <vector>

namespace {

constexpr u32 kSide = 1024;
constexpr u32 kPoints = 4096;

struct Fixture {
    TrnTerrain* terrain = nullptr;
    std::vector<float> xs, ys;
    Fixture() {
        terrain = TrnCreate({0, 0, 96.0f * kSide, 96.0f * kSide}, 0);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> z(-800, 0);
        for (u32 y = 0; y <= kSide; ++y)
            for (u32 x = 0; x <= kSide; ++x) TrnBlockGridAt(terrain->map.heights, x, y) = z(rng);
        std::uniform_real_distribution<float> at(500, 96.0f * kSide - 500);
        for (u32 i = 0; i < kPoints; ++i) {
            xs.push_back(at(rng));
            ys.push_back(at(rng));
        }
    }
};

const Fixture& TheFixture() {
    static Fixture f;
    return f;
}

void TrnAltitude(benchmark::State& state) {
    const Fixture& f = TheFixture();
    const float r = float(state.range(0));
    float sum = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kPoints; ++i) {
            float z;
            TrnQueryAltitude(f.terrain, f.xs[i], f.ys[i], r, &z, nullptr);
            sum += z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(TrnAltitude)->Arg(1)->Arg(96)->Arg(480);

void EmbreeVerticalRays(benchmark::State& state) {
    const Fixture& f = TheFixture();
    const TrnTerrain* t = f.terrain;
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = TrnEmbreeScene(device, t);
    float sum = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kPoints; ++i) {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRayHit hit = {};
            hit.ray.org_x = f.xs[i];
            hit.ray.org_y = f.ys[i];
            hit.ray.org_z = -10000;
            hit.ray.dir_z = 1;  // z grows downward
            hit.ray.tnear = 0;
            hit.ray.tfar = 1e9f;
            hit.ray.mask = 0xFFFFFFFF;
            hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &hit);
            sum += hit.ray.tfar;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
BENCHMARK(EmbreeVerticalRays);

}  // namespace

BENCHMARK_MAIN();
