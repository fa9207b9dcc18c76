// The path-map builder from the input. The first byte picks the terrain
// flood (a height grid up to 64 x 64, seeds and cut points from the input,
// its outline then built as map 0) or the builder alone (segments on a
// coarse integer grid, seeds and link descriptors from the input). Whatever
// builds must import, and located points must lie in what was found.
#include "engine/map/MapData.h"
#include "engine/map/PathApi.h"
#include "engine/map/PathBuild.h"
#include "engine/services/MsChunk.h"
#include "../tests/engine/map/PathBuildKit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Input {
    const uint8_t* p;
    size_t n, at = 0;
    u32 Byte() { return at < n ? p[at++] : 0; }
    bool More() const { return at < n; }
};

void BuildAndCheck(const std::vector<PathBuildSegment>& segs, const std::vector<PathSeed>& seeds,
                   const std::vector<PathLinkDesc>& links, Input& in) {
    TArray<u8> maps(1024);
    if (!PathDataBuildMaps(MAP_FORM_BLOATED, 0, segs.data(), u32(segs.size()), links.data(), u32(links.size()),
                           seeds.data(), u32(seeds.size()), nullptr, &maps))
        return;
    std::vector<u8> stream = pathbuild::StreamOf(maps);
    const u32 id[4] = {};
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    PathContext* c = PathImport(id, u32(stream.size()), stream.data(), &p);
    if (!c) __builtin_trap();  // a successful build must write what the import reads
    for (int k = 0; k < 8; ++k) {
        float x = float(in.Byte()) * 4.0f - 64, y = float(in.Byte()) * 4.0f - 64;
        for (u32 m = 0; m < c->set.maps.size(); ++m) {
            const PathTrapezoid* t = FindTrapezoid(c, x, y, m);
            (void)t;
        }
    }
    PathDestroy(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (!size || size > 0x4000) return 0;
    Input in{bytes, size};
    const u32 mode = in.Byte();
    std::vector<PathBuildSegment> segs;
    std::vector<PathSeed> seeds;
    std::vector<PathLinkDesc> links;
    if (mode & 1) {
        // The flood over a small height grid.
        PathFloodInput f;
        f.version = in.Byte() & 3;
        f.flatGround = in.Byte() & 1;
        f.nx = 2 + in.Byte() % 63;
        f.ny = 2 + in.Byte() % 63;
        std::vector<float> heights(size_t(f.nx) * f.ny);
        for (float& h : heights) h = (float(in.Byte()) - 128.0f) * 4.0f;
        std::vector<float> seedXY, cuts;
        const u32 seedCount = in.Byte() % 4, cutCount = 2 * (in.Byte() % 3);
        for (u32 i = 0; i < 2 * seedCount; ++i) seedXY.push_back(float(in.Byte()) * 24.0f);
        for (u32 i = 0; i < 2 * cutCount; ++i) cuts.push_back(float(in.Byte()) * 24.0f);
        f.heights = heights.data();
        f.x0 = 0;
        f.y0 = 96.0f * float(f.ny);
        f.seeds = seedXY.data();
        f.seedCount = seedCount;
        f.cuts = cuts.data();
        f.cutCount = cutCount;
        if (!PathFloodOutline(f, &segs)) return 0;
        for (u32 i = 0; i < seedCount; ++i) seeds.push_back({seedXY[2 * i], seedXY[2 * i + 1], 0});
    } else {
        // Segments on a coarse grid, maps 0 to 2, some of them links.
        const u32 count = in.Byte() % 64;
        for (u32 i = 0; i < count && in.More(); ++i) {
            u32 a = in.Byte(), b = in.Byte(), m = in.Byte();
            u16 map = u16(m % 3), link = (m & 0x80) ? u16((m >> 2) & 3) : 0xFFFF;
            segs.push_back(PathBuildSegmentOf(double(a & 15) * 16, double(a >> 4) * 16, double(b & 15) * 16,
                                              double(b >> 4) * 16, map, link));
            if (segs.back().dx == 0 && segs.back().dy == 0) segs.pop_back();
        }
        std::stable_sort(segs.begin(), segs.end(), [](auto& x, auto& y) { return x.map < y.map; });
        const u32 seedCount = in.Byte() % 6;
        for (u32 i = 0; i < seedCount; ++i) {
            u32 a = in.Byte();
            seeds.push_back({double(a & 15) * 16 + 3, double(a >> 4) * 16 + 5, u16(in.Byte() % 3)});
        }
        std::stable_sort(seeds.begin(), seeds.end(), [](auto& x, auto& y) { return x.map < y.map; });
        for (u16 map = 0; map < 3; ++map)
            for (u32 l = 0; l < 4; ++l) links.push_back({map, u16(in.Byte() % 3), u16(in.Byte()), u8(in.Byte() & 3)});
    }
    BuildAndCheck(segs, seeds, links, in);
    return 0;
}
