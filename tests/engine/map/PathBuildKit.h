/*
 * Turns point rings into builder segments, runs the map builder on them and imports the result, so
 * that tests inspect the maps as the importer sees them. Build drives this: it calls
 * PathDataBuildMaps, keeps the raw bytes and, on success, has StreamOf add the surrounding chunks
 * that PathImport reads. The resulting context is owned by a smart pointer that destroys it.
 */
#pragma once
// Building path maps in tests: segments from rings, the built maps wrapped in
// a Bloated path stream and imported.

#include "engine/map/MapData.h"
#include "engine/map/PathApi.h"
#include "engine/map/PathBuild.h"
#include "engine/services/MsChunk.h"

#include <memory>
#include <vector>

namespace pathbuild {

struct Deleter {
    void operator()(PathContext* c) const {
        if (c) PathDestroy(c);
    }
};
using Path = std::unique_ptr<PathContext, Deleter>;

struct P2 {
    double x, y;
};
using Ring = std::vector<P2>;

// The modulo joins the last point to the first, so a ring is given without repeating its start.
// Its edges carry 0xFFFF, which means no link.
inline void AddRing(const Ring& ring, std::vector<PathBuildSegment>* out, u16 map = 0) {
    for (size_t i = 0; i < ring.size(); ++i) {
        const P2& a = ring[i];
        const P2& b = ring[(i + 1) % ring.size()];
        out->push_back(PathBuildSegmentOf(a.x, a.y, b.x, b.y, map, 0xFFFF));
    }
}

// The maps of PathDataBuildMaps (count first) as a whole Bloated stream.
inline std::vector<u8> StreamOf(const TArray<u8>& maps) {
    TArray<u8> out(256);
    IPath::Put32(&out, kPathStreamMagic);
    IPath::Put32(&out, kPathStreamVersion);
    IPath::Put32(&out, 0);
    MsChunkWrite(MAP_FORM_BLOATED, 7, 2, nullptr, &out);
    IPath::Put16(&out, 0);
    MsChunkWrite(MAP_FORM_BLOATED, 8, maps.Count(), nullptr, &out);
    for (u8 v : maps) out.Add(v);
    // The first two bytes of the maps hold their count, low byte first. A count of 3 makes the
    // next chunk 2 + 2 * 3 = 8 bytes long: the count and the indices 0, 1, 2.
    u32 count = maps.Count() >= 4 ? u32(maps[0]) | u32(maps[1]) << 8 : 0;
    MsChunkWrite(MAP_FORM_BLOATED, 12, 2 + 2 * count, nullptr, &out);
    IPath::Put16(&out, count);
    for (u32 i = 0; i < count; ++i) IPath::Put16(&out, i);
    TArray<u8> grid(16);
    PathObstacleGridWrite(PathObstacleSet{}, &grid);
    MsChunkWrite(MAP_FORM_BLOATED, 13, grid.Count(), nullptr, &out);
    for (u8 v : grid) out.Add(v);
    MsChunkWrite(MAP_FORM_BLOATED, 14, 5, nullptr, &out);
    IPath::Put32(&out, 0);
    out.Add(0);
    MsChunkWrite(MAP_FORM_BLOATED, MS_CHUNK_END, 0, nullptr, &out);
    return std::vector<u8>(out.begin(), out.end());
}

// The bytes are kept even when the build fails. The path is null if either the build or the import
// failed, so tests check ok and path separately.
struct Built {
    bool ok = false;
    std::vector<u8> maps;  // the sub-chunk 8 body
    Path path;
};

inline Built Build(const std::vector<PathBuildSegment>& segments, const std::vector<PathSeed>& seeds,
                   const std::vector<PathLinkDesc>& links = {}, u32 propCount = 0) {
    Built b;
    TArray<u8> maps(1024);
    b.ok = PathDataBuildMaps(MAP_FORM_BLOATED, propCount, segments.data(), u32(segments.size()), links.data(),
                             u32(links.size()), seeds.data(), u32(seeds.size()), nullptr, &maps);
    b.maps.assign(maps.begin(), maps.end());
    if (b.ok) {
        std::vector<u8> stream = StreamOf(maps);
        const u32 id[4] = {};
        MsProgress p;
        MsProgressInit(&p, nullptr, 0);
        b.path.reset(PathImport(id, u32(stream.size()), stream.data(), &p));
    }
    return b;
}

// Averages the top and bottom widths and multiplies by the height: widths 100 and 60 at height 10
// give 800. A trapezoid of zero height adds nothing.
inline double TrapezoidArea(const PathTrapezoid& t) {
    return 0.5 * (double(t.xRightHigh - t.xLeftHigh) + double(t.xRightLow - t.xLeftLow)) * double(t.yHigh - t.yLow);
}

}  // namespace pathbuild
