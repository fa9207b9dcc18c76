// Map visibility along a camera flight over a ridge map: each step moves the
// camera by a quarter of a visibility cell, so the rays are cast again every
// few steps and the window moves as the flight crosses block boundaries. No
// peer library does this work: the figure is the time per update.
#include "engine/map/Map.h"
#include "engine/map/MapData.h"
#include "engine/map/MapVis.h"
#include "mapwrite/MapWrite.h"
#include "platform/io/ExeIo.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnMap.h"

#include <benchmark/benchmark.h>

#include <cfloat>

namespace {

// A ridge 1000 units high across the flight, and gentle waves elsewhere.
float Ridge(float x, float y) {
    if (y > 5800 && y < 6200) return -1000.0f;
    return -40.0f * float((s32(x) / 400 + s32(y) / 700) % 3);
}

void BM_MapVisFlight(benchmark::State& state) {
    ExeIoEnsureStarted();
    mapw::Map m;
    m.params->rect[0] = m.params->rect[1] = -30720;
    m.params->rect[2] = m.params->rect[3] = 30720;
    const mapw::Bytes image = mapw::Write(m);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    MapContext* map = MapLoadImage(0, u"bench.map", 0, u32(image.size()), image.data(), &progress);
    if (!map) {
        state.SkipWithError("the map does not load");
        return;
    }
    TrnTerrain* t = map->terrain;
    for (u32 r = 0; r <= t->height; ++r)
        for (u32 c = 0; c <= t->width; ++c)
            TrnBlockGridAt(t->map.heights, c, r) = Ridge(t->rect.x0 + 96.0f * float(c), t->rect.y1 - 96.0f * float(r));
    MapSetCurrent(map);
    MapVisReset();
    float y = -25000;
    u32 recast = 0;
    for (auto _ : state) {
        u32 rebuilt = 0, seen = 0;
        MapVisUpdate(&rebuilt, &seen, 1000, y, -300, FLT_MAX);
        recast += rebuilt;
        y += 48;
        if (y > 25000) y = -25000;
    }
    state.counters["recast"] = benchmark::Counter(double(recast), benchmark::Counter::kAvgIterations);
    MapSetCurrent(nullptr);
    MapVisReset();
}
BENCHMARK(BM_MapVisFlight)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
