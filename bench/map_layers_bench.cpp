// A camera flight over a map's environment, shore and sound-region layers:
// 1000 environment regions, 200 shore chains and 100 sound regions spread
// over a 61440-unit map. Each step moves the camera 48 units along a
// diagonal, so the shore window and the regions in reach change as it goes.
// No peer library does this work: the figures are the time per frame of
// each layer's update.
#include "base/rtl/Random.h"
#include "engine/map/EnvApi.h"
#include "engine/map/ShrApi.h"
#include "engine/map/SoundApi.h"
#include "mapwrite/EnvWrite.h"
#include "mapwrite/ShoreWrite.h"
#include "mapwrite/SoundWrite.h"
#include "platform/io/ExeIo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

// The loaders below all get this rectangle, and the layers place their centres and points inside
// it.
const float kRect[4] = {-30720, -30720, 30720, 30720};
// Three names, each ended by a null, and one more null to close the list. It is joined from pieces
// because a single literal with nulls inside would be cut at the first one when made into a
// string.
const std::u16string kNames = std::u16string(u"a") + u'\0' + u"b" + u'\0' + u"c" + u'\0' + u'\0';

// A fixed sequence, so every run flies over the same map.
u32 s_seed = 12345;
// Takes 16 bits of the new state and maps 0 to lo and 65535 to hi, so both ends can occur. The
// state is shared, so an added or reordered draw changes all the values drawn after it.
float Next(float lo, float hi) {
    s_seed = s_seed * 1103515245u + 12345u;
    return lo + (hi - lo) * float((s_seed >> 8) & 0xFFFF) / 65535.0f;
}

Vec3 Camera(u32 step) {
    // t runs from -40000 towards 40000 and wraps after about 1667 steps. With the factor 0.7 the
    // camera stays within 28000 units of the centre on both axes, inside kRect.
    const float t = std::fmod(float(step) * 48.0f, 80000.0f) - 40000.0f;
    return {t * 0.7f, t * 0.7f, -600.0f};
}

void BM_FlightEnvironment(benchmark::State& state) {
    ExeIoEnsureStarted();
    mapw::Environment e;
    e.fogs.push_back(mapw::EnvFog{});
    e.lights.push_back(mapw::EnvLight{});
    for (u32 k = 0; k < 1000; ++k) {
        mapw::EnvRegion r;
        r.env = {0, 0, 1, u16(k % 2), 0, 0, 0, 0};  // fog, and light every other one
        r.x = s32(Next(-30000, 30000));
        r.y = s32(Next(-30000, 30000));
        r.inner = u32(Next(200, 1000));
        // Adding to inner keeps outer at least 200 units larger; the largest possible value is
        // 1000 + 2000 = 3000.
        r.outer = r.inner + u32(Next(200, 2000));
        e.regions.push_back(r);
    }
    const mapw::Bytes b = mapw::EnvironmentStream(e);
    EnvLayer* layer = EnvImport(kRect, u32(b.size()), b.data(), kNames.c_str(), nullptr);
    if (!layer) {
        state.SkipWithError("the environment does not load");
        return;
    }
    u32 step = 0;
    for (auto _ : state) EnvUpdate(layer, 0.03f, Camera(step++), {0.7f, 0.7f, 0.0f});
    EnvDestroy(layer);
}
BENCHMARK(BM_FlightEnvironment)->Unit(benchmark::kMicrosecond);

void BM_FlightShores(benchmark::State& state) {
    ExeIoEnsureStarted();
    mapw::ShoreSet set;
    for (u32 k = 0; k < 200; ++k) {
        mapw::ShoreChainRecord c;
        float x = Next(-29000, 29000), y = Next(-29000, 29000);
        for (u32 p = 0; p < 24; ++p) {
            // Points are stored flat as x, y pairs, so the 24 points of a chain make 48 floats.
            c.points.insert(c.points.end(), {x, y});
            // Each point lies at most 400 units from the last on either axis, and the clamp keeps
            // the walk 20 units inside the map's edge.
            x = std::fmin(std::fmax(x + Next(-400, 400), -30700.0f), 30700.0f);
            y = std::fmin(std::fmax(y + Next(-400, 400), -30700.0f), 30700.0f);
        }
        // Chains 0, 3, 6 and so on get the flag, 67 of the 200. They are also the ones with name 0
        // below, so flag and name vary together.
        c.flags = k % 3 == 0 ? 1 : 0;
        c.frequency = Next(0, 1);
        c.height = 4;
        c.name = k % 3;
        set.chains.push_back(c);
    }
    const mapw::Bytes b = mapw::ShoreStream(set);
    Shores* shores = ShoresLoad(kRect, u32(b.size()), b.data(), kNames.c_str());
    if (!shores) {
        state.SkipWithError("the shores do not load");
        return;
    }
    u32 step = 0;
    for (auto _ : state) ShoresUpdate(shores, Camera(step++), 0.03f, -10.0f);
    ShoresDestroy(shores);
}
BENCHMARK(BM_FlightShores)->Unit(benchmark::kMicrosecond);

// A counted object with no content, which lets the open hook return a real handle without loading
// a sound.
struct Quiet : CRefObject {};

void BM_FlightSoundRegions(benchmark::State& state) {
    ExeIoEnsureStarted();
    // The table is passed by address, so it is static. The last two hooks do nothing, which leaves
    // the layer's own work in the figure.
    static const SoundRegionCalls calls = {
        [](const char16_t*, u32) -> HSound { return HandleCreate(new Quiet, "HSound", 0x61736E64); },
        [](HSound, u32) {},
        [](HSound, float) {},
    };
    SoundRegionsSetHooksForTest(&calls);
    mapw::SoundRegionSet set;
    set.defaultAmbient = 0;
    set.defaultMusic = 1;
    for (u32 k = 0; k < 100; ++k) {
        mapw::SoundRegionRecord r;
        r.ambient = u16(k % 3);
        r.music = k % 4 == 0 ? u16(2) : u16(0xFFFF);
        r.x = s32(Next(-30000, 30000));
        r.y = s32(Next(-30000, 30000));
        r.inner = u32(Next(200, 1000));
        // The radii build on each other so that inner <= middle < outer holds: middle may equal
        // inner, but outer is at least 100 more than middle.
        r.middle = r.inner + u32(Next(0, 500));
        r.outer = r.middle + u32(Next(100, 2000));
        set.regions.push_back(r);
    }
    const mapw::Bytes b = mapw::SoundRegionStream(set);
    SoundRegions* regions = SoundRegionsLoad(kRect, u32(b.size()), b.data(), kNames.c_str());
    if (!regions) {
        state.SkipWithError("the sound regions do not load");
        return;
    }
    u32 step = 0;
    for (auto _ : state) SoundRegionsUpdate(regions, Camera(step++));
    SoundRegionsDestroy(regions);
    // The hooks are removed only after the regions are destroyed, so they stay in place for the
    // regions' whole life.
    SoundRegionsSetHooksForTest(nullptr);
}
BENCHMARK(BM_FlightSoundRegions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
