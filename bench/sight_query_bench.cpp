// Line of sight: the sight layer's segment query over 10k writer-made box
// hulls on a 48k x 48k map, beside Embree 3's first hit on the same boxes
// (triangulated from their planes). Segments start above every hull.
#include "engine/map/StApi.h"
#include "mapwrite/LayerWrite.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Times the same 100,000 segments through two first-hit queries over boxes drawn from a fixed
// seed. The fixture fills a hull list, imports it as the sight layer, then derives the Embree mesh
// from that same list's planes, so the mesh must be built after the hulls are in place. Both query
// wrappers give the hit as a fraction of the segment, with 1 for a miss, which makes them
// comparable. Whichever benchmark first asks for the shared fixture builds it and runs a one-time
// comparison pass, both before its timed loop.
constexpr u32 kHulls = 10000, kSegments = 100000;
constexpr float kSide = 49152.0f;

struct Fixture {
    mapw::Sight sight;
    SightLayer* layer = nullptr;
    std::vector<std::array<float, 6>> segments;  // start, end
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;

    Fixture() {
        std::mt19937 rng(87);
        std::uniform_real_distribution<float> pos(0, kSide), size(20, 300), height(20, 200);
        for (u32 k = 0; k < kHulls; ++k) {
            // The low z is between -200 and -20 and the high z is 0, so a segment starting at z =
            // -1000 starts outside every box.
            const float lo[3] = {pos(rng), pos(rng), -height(rng)};
            const float hi[3] = {lo[0] + size(rng), lo[1] + size(rng), 0};
            mapw::SightObject o;
            o.hulls = {mapw::BoxHull(lo, hi)};
            o.footprint[0] = lo[0], o.footprint[1] = lo[1], o.footprint[2] = hi[0], o.footprint[3] = hi[1];
            sight.objects.push_back(o);
        }
        sight.leafSize = 4;
        const mapw::Bytes bytes = mapw::SightBloatedStream(sight);
        layer = SightImport(nullptr, nullptr, u32(bytes.size()), bytes.data());
        std::uniform_real_distribution<float> reach(-2000, 2000), low(-150, 0);
        for (u32 k = 0; k < kSegments; ++k) {
            float x = pos(rng), y = pos(rng);
            // The end is within 2000 units of the start on x and y, so near the border it may
            // leave the map. Its z of -150 to 0 reaches into the height range of the boxes.
            segments.push_back({x, y, -1000, x + reach(rng), y + reach(rng), low(rng)});
        }
        BuildEmbree();
    }
    ~Fixture() {
        SightDestroy(layer);
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    // Each box's corners from its six planes: -x + lo <= 0 and x - hi <= 0 per axis.
    void BuildEmbree() {
        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        float* vb = static_cast<float*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                3 * sizeof(float), size_t(kHulls) * 8));
        u32* ib = static_cast<u32*>(rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                            3 * sizeof(u32), size_t(kHulls) * 12));
        // Two triangles per box side, in corner numbers whose bits 0, 1 and 2 pick the high x, y
        // and z. The first pair uses corners 0 to 3, the low z side; corner 5 is high x, low y,
        // high z.
        static const u32 faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                         {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
        for (u32 k = 0; k < kHulls; ++k) {
            float lo[3], hi[3];
            for (const auto& p : sight.objects[k].hulls[0].planes)
                for (int a = 0; a < 3; ++a) {
                    // Relies on each plane having one non-zero normal component of length 1. For a
                    // box from 100 to 250 on x, the plane (-1, 0, 0, 100) gives lo = 100 and (1,
                    // 0, 0, -250) gives hi = 250.
                    if (p[a] < 0) lo[a] = p[3];
                    if (p[a] > 0) hi[a] = -p[3];
                }
            for (u32 c = 0; c < 8; ++c) {
                float* v = vb + 3 * (size_t(k) * 8 + c);
                v[0] = (c & 1) ? hi[0] : lo[0];
                v[1] = (c & 2) ? hi[1] : lo[1];
                v[2] = (c & 4) ? hi[2] : lo[2];
            }
            for (u32 f = 0; f < 12; ++f)
                for (int i = 0; i < 3; ++i) ib[3 * (size_t(k) * 12 + f) + i] = k * 8 + faces[f][i];
        }
        rtcCommitGeometry(mesh);
        rtcAttachGeometry(scene, mesh);
        // The scene holds its own reference after the attach, so the mesh lives until the scene is
        // released.
        rtcReleaseGeometry(mesh);
        rtcCommitScene(scene);
    }
    float Embree(const std::array<float, 6>& s) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit hit = {};
        hit.ray.org_x = s[0], hit.ray.org_y = s[1], hit.ray.org_z = s[2];
        // The direction is left at full segment length, so a ray distance of 1 is the segment's
        // end and tfar comes back as the fraction that Ours reports.
        hit.ray.dir_x = s[3] - s[0], hit.ray.dir_y = s[4] - s[1], hit.ray.dir_z = s[5] - s[2];
        hit.ray.tnear = 0;
        hit.ray.tfar = 1;
        hit.ray.mask = 0xFFFFFFFF;
        hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &hit);
        return hit.hit.geomID == RTC_INVALID_GEOMETRY_ID ? 1.0f : hit.ray.tfar;
    }
    float Ours(const std::array<float, 6>& s) const {
        float f = 1;
        SightQuerySegment(layer, s.data(), s.data() + 3, 8, &f, 0.0f);
        return f;
    }
};

Fixture& TheFixture() {
    static Fixture f;
    // A static initializer, so the comparison runs once per process however many benchmarks call
    // this.
    static bool checked = [] {
        u32 off = 0, hits = 0;
        for (const auto& s : f.segments) {
            float a = f.Ours(s), b = f.Embree(s);
            hits += a < 1;
            // The tolerance is a fraction of the segment: on one 3000 units long, 1e-4 is 0.3
            // units.
            off += std::fabs(a - b) > 1e-4f;
        }
        std::printf("sight_query: %u of %u segments hit; %u first hits differ by more than 1e-4\n", hits,
                    u32(f.segments.size()), off);
        return true;
    }();
    (void)checked;
    return f;
}

void SightQuery(benchmark::State& state) {
    Fixture& f = TheFixture();
    float sum = 0;
    for (auto _ : state) {
        for (const auto& s : f.segments) sum += f.Ours(s);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(SightQuery)->Unit(benchmark::kMillisecond);

void EmbreeFirstHit(benchmark::State& state) {
    Fixture& f = TheFixture();
    float sum = 0;
    for (auto _ : state) {
        for (const auto& s : f.segments) sum += f.Embree(s);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSegments);
}
BENCHMARK(EmbreeFirstHit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
