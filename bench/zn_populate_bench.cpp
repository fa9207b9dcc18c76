// Ground-cover placement: populating cells of each level of a writer-made
// meadow over a flat terrain, and the windows following a camera flight. No
// peer library does this work: the figures are the time per cell and per
// update. Models are not created (the model calls are stubs).
#include "terrain/TrnCreate.h"
#include "terrain/TrnMap.h"
#include "terrain/ZnApi.h"
#include "znwrite/ZwLayer.h"

#include <benchmark/benchmark.h>

namespace {

const float kRect[4] = {-24576, -24576, 24576, 24576};

HHandle NoModel(const char16_t*, const float*, u32) {
    return nullptr;
}
void NoClose(HHandle) {}
void NoPlace(HHandle, const Vec3&, const Vec3&, const Vec3&, float, float, u32) {}
void NoOpacity(HHandle, u32) {}
u32 NoRender(HHandle, TArray<HHandle>*, float, u32) {
    return 0;
}
bool NoHits(const HHandle*, u32, const Vec3&, const Vec3&, float) {
    return false;
}
bool NoInfo(const char16_t*, ZnModelInfo*) {
    return false;
}
const ZnModelOps kStubs = {NoModel, NoClose, NoPlace, NoOpacity, NoRender, NoHits, NoInfo};

struct Scene {
    TrnTerrain* terrain = nullptr;
    ZnZones* zones = nullptr;
    Scene() {
        ZnSetModelOps(&kStubs);
        terrain = TrnCreate({kRect[0], kRect[1], kRect[2], kRect[3]}, 0);
        for (u32 y = 0; y <= terrain->height; ++y)
            for (u32 x = 0; x <= terrain->width; ++x) TrnBlockGridAt(terrain->map.heights, x, y) = -100.0f;
        TrnHeightRangesAll(&terrain->map);
        znwrite::Layer l;
        znwrite::Def d;
        d.id = 1;
        const float radii[5] = {5, 12, 30, 60, 200};
        const u8 noise[5] = {0, 1, 2, 3, 0};
        for (u32 k = 0; k < 5; ++k) {
            znwrite::Entry e;
            e.radiusSelf = radii[k];
            e.radiusLower = 2 * radii[k];
            e.noise = noise[k];
            e.density = 0.7f;
            e.models = {{u"a", 0.5f, 0x4}, {u"b", 1.0f, 0x800}};
            d.entries.push_back(e);
        }
        l.defs = {d};
        znwrite::Zone z;
        z.defId = 1;
        z.seed = 11;
        // A large octagon (clockwise), so cells near its edges take the disc test.
        z.xy = {-20000, -8000, -20000, 8000, -8000, 20000, 8000, 20000,
                20000, 8000, 20000, -8000, 8000, -20000, -8000, -20000};
        l.zones = {z};
        const std::vector<u8> src = znwrite::WriteSource(l);
        TArray<u8> out;
        ZnBloat(kRect, 0, u32(src.size()), src.data(), &out);
        const std::u16string names = znwrite::NameBlock(l);
        zones = ZnImport(kRect, 0, out.Count(), out.Ptr(), names.c_str());
        ZnSetTerrain(zones, terrain);
    }
    ~Scene() {
        ZnDestroy(zones);
        TrnDestroy(terrain);
        ZnSetModelOps(nullptr);
    }
};

// One level's cells around the origin, after the coarser windows are filled.
void BM_ZnPopulateCell(benchmark::State& state) {
    Scene s;
    const u32 level = u32(state.range(0));
    ZnUpdate(s.zones, {1000, 1000, -500}, {1500, 1000, -100});
    const s32* w = s.zones->place.levels[level].window;
    u64 cells = 0, placed = 0;
    for (auto _ : state) {
        for (s32 y = w[1]; y < w[3]; ++y)
            for (s32 x = w[0]; x < w[2]; ++x) {
                ZnInstance in[ZN_SPOTS];
                u32 mask = 0;
                placed += ZnPopulateCell(s.zones, level, x, y, in, &mask);
                ++cells;
            }
    }
    state.SetItemsProcessed(s64(cells));
    state.counters["instances/cell"] = double(placed) / double(cells ? cells : 1);
}
BENCHMARK(BM_ZnPopulateCell)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The windows following a straight flight, 40 units a frame.
void BM_ZnUpdateFlight(benchmark::State& state) {
    Scene s;
    float x = -15000;
    u64 frames = 0;
    for (auto _ : state) {
        x += 40;
        if (x > 15000) x = -15000;
        ZnUpdate(s.zones, {x, 0.37f * x, -500}, {x + 500, 0.37f * x, -100});
        ++frames;
    }
    state.SetItemsProcessed(s64(frames));
}
BENCHMARK(BM_ZnUpdateFlight)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
