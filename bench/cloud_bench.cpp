// A cloud of N particles in steady state (life 2 s, one particle every
// 2/N s), updated by 1/60 s and written out as sorted quads per frame; and
// the back-to-front sort alone, GrCloudSortDepths beside std::sort of the
// same depth keys in the same order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "graphics/effects/GrCloud.h"
#include "graphics/core/GrDyn.h"
#include "graphics/effects/GrEffect.h"
#include "graphics/core/GrId.h"
#include "graphics/core/GrTrans.h"

namespace {

// Measures a particle cloud's frame cost and, apart from it, the cost of sorting depth keys. Scene
// builds the cloud and runs it to a steady number of particles before any timing; each Frame then
// updates it and writes sorted quads into buffers the scene keeps. The two sort benchmarks draw
// identical keys from Keys and restore the unsorted order before each sort.
constexpr float kFrame = 1.0f / 60;

struct Scene {
    HGrCloud cloud;
    CIGrGeometry* geometry;
    std::vector<GrEffectVertex> vertices;
    std::vector<u16> indices;
    GrMatrix identity, camera;

    explicit Scene(u32 particles) {
        const float force[3] = {0, 0, -1}, zero[3] = {0, 0, 0};
        cloud = GrCloudCreate(0, force, 0.2f, zero, 0.1f, 2, 2, GR_CLOUD_QUADS);
        const float ball[2] = {0, 1}, none[2] = {0, 0}, up[3] = {0, 0, 1}, spread[2] = {0.5f, 1},
                    mass[2] = {1, 2};
        // With a life of 2 s, one particle every 2/N s keeps about N alive: for 5000 the interval
        // is 0.0004 s, or some 42 births per frame.
        GrCloudAddEmitter(cloud, GR_CLOUD_SPHERE, 2.0f / float(particles), ball, up, none, none,
                          spread, mass);
        // The keys span the whole life: the colour's top byte falls from 255 to 0 while the size
        // doubles.
        const float times[2] = {0, 2};
        const u32 colors[2] = {0xFFFFFFFF, 0x00FFFFFF};
        const float sizes[2] = {1, 2};
        GrCloudSetColors(cloud, 2, times, colors);
        GrCloudSetSizes(cloud, 2, times, sizes);
        // Belongs to the cloud's handle, so the destructor frees only the handle and this pointer
        // must not be used afterwards.
        geometry = static_cast<CIGrGeometry*>(GrIdObjectFromHandle(GR_ID_GEOMETRY, cloud));
        GrMatrixIdentity(&identity);
        // A camera looking along a slant, so the sort has work to do.
        const float rows[3][4] = {{0.8f, 0, -0.6f, 0}, {0, 1, 0, 0}, {0.6f, 0, 0.8f, 5}};
        GrMatrixFromRows(&camera, rows[0], rows[1], rows[2]);
        // 150 frames are 2.5 s, longer than the 2 s life, so deaths already balance births when
        // timing starts.
        for (u32 i = 0; i < 150; ++i) Frame();
    }
    ~Scene() { HandleFree(cloud); }
    void Frame() {
        const u32 on = 1;
        GrCloudUpdate(cloud, kFrame, 1, &on);
        // The counts change with the particles, so the buffers are sized after the update and
        // before the output.
        vertices.resize(geometry->GetVertexCount());
        indices.resize(geometry->GetIndexCount());
        u32 transformed;
        geometry->OutputVertices(u32(vertices.size()), vertices.data(), kGrEffectFormat,
                                 u32(indices.size()), indices.data(), &identity, &camera,
                                 &transformed, kGrDrawSortBackToFront);
    }
};

void BM_CloudUpdateAndSortedOutput(benchmark::State& state) {
    Scene scene(u32(state.range(0)));
    for (auto _ : state) {
        scene.Frame();
        benchmark::DoNotOptimize(scene.vertices.data());
    }
    // Each particle is a quad of 4 vertices. The counter shows whether the cloud really holds
    // about the number asked for.
    state.counters["particles"] = double(scene.geometry->GetVertexCount() / 4);
}
BENCHMARK(BM_CloudUpdateAndSortedOutput)->Arg(5000)->Arg(10000);

std::vector<GrCloudDepth> Keys(u32 n) {
    std::mt19937 rng(32);
    std::uniform_real_distribution<float> u(-50, 50);
    std::vector<GrCloudDepth> keys(n);
    // Each key carries its index, so an entry can still be traced to its origin after sorting.
    for (u32 i = 0; i < n; ++i) keys[i] = {u(rng), i};
    return keys;
}

void BM_DepthSort(benchmark::State& state) {
    const std::vector<GrCloudDepth> source = Keys(u32(state.range(0)));
    std::vector<GrCloudDepth> work(source.size());
    for (auto _ : state) {
        // The sort works in place, so without this copy later iterations would get sorted input.
        // BM_StdSortDepths pays for the same copy.
        std::copy(source.begin(), source.end(), work.begin());
        GrCloudSortDepths(work.data(), u32(work.size()));
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_DepthSort)->Arg(10000);

void BM_StdSortDepths(benchmark::State& state) {
    const std::vector<GrCloudDepth> source = Keys(u32(state.range(0)));
    std::vector<GrCloudDepth> work(source.size());
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), work.begin());
        // Largest key first; the order of equal keys is left open, as std::sort is not stable.
        std::sort(work.begin(), work.end(),
                  [](const GrCloudDepth& a, const GrCloudDepth& b) { return a.key > b.key; });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_StdSortDepths)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
