#pragma once
// Rebuilding the path maps when a map is bloated: the terrain flood and its
// outline, the BSP that clips each map's segments against each other, the
// trapezoidation with its search DAG, the links between maps, and writing
// the maps in the path stream's layout. One call builds everything from its
// inputs; nothing is shared between calls and nothing depends on addresses,
// so the same input gives the same bytes.

#include "base/rtl/Array.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "engine/map/CollApi.h"
#include "engine/services/MsProgress.h"

#include <map>
#include <vector>

struct Props;
struct TrnTerrain;

constexpr double kPathBuildEps = 0.01;

// An input segment: upper point (greater y, on equal y greater x), lower point,
// delta = lower - upper, the map and the link index within it.
struct PathBuildSegment {
    double px, py, qx, qy, dx, dy;
    u16 map;
    u16 link;  // 0xFFFF: not a link
};

struct PathSeed {
    double x, y;
    u16 map;
};

struct PathLinkDesc {
    u16 map, peer, id;
    u8 sides;  // bit 0, bit 1
};

// The extents that map 0 publishes for its links, read by the prop maps.
struct PathLinkExtent {
    double topX, topY, bottomX, bottomY;
};
struct PathLinkExtentTable {
    std::map<u32, PathLinkExtent> extents;  // link id | publishing map << 16
};

// Orders the two end points upper first.
PathBuildSegment PathBuildSegmentOf(double ax, double ay, double bx, double by, u16 map, u16 link);

// ---------------------------------------------------------------------------
// The BSP of one map's segments.

struct PathBspCut {
    double t;
    u32 isNew;  // 1: a new vertex; 0: an end point of an earlier segment
};

namespace IPath {
struct BspNode {
    double px, py, qx, qy, dx, dy;
    u8 link;
    s32 negative = -1, positive = -1;
};
struct RangeEntry {
    double lo, hi;
};
}  // namespace IPath

struct PathBsp {
    u32 map = 0;
    std::vector<IPath::BspNode> nodes;  // [0] is the root
    std::vector<IPath::RangeEntry> ranges;
    std::vector<s32> stack;
    std::vector<std::pair<s32, u32>> slots;  // (node, 0 negative / 1 positive); node -1: the root
    std::vector<PathBspCut> cuts;
};

PathBsp* PathBspCreate(u32 map);
// The cuts of S against the stored segments (empty: S is covered and dropped),
// S' the part from the first to the last cut; S' is stored.
void PathBspClip(PathBsp* bsp, const PathBuildSegment& s, PathBuildSegment* clipped, std::vector<PathBspCut>* out);
void PathBspDestroy(PathBsp* bsp);

// ---------------------------------------------------------------------------
// One path map.

// Builds map index `map` from its segments, link descriptors and seeds and
// appends its group of ten sub-chunks to out. False (logged) on any failure.
bool PathBuildMap(u32 form, u32 map, const PathBuildSegment* segments, u32 segmentCount, const PathLinkDesc* links,
                  u32 linkCount, const PathSeed* seeds, u32 seedCount, MsProgress* progress,
                  PathLinkExtentTable* extents, TArray<u8>* out);

// ---------------------------------------------------------------------------
// The terrain flood.

struct PathFloodInput {
    u32 version = 0;    // the map's parameter version
    u32 flatGround = 0; // bit 0 of the params word
    u32 nx = 0, ny = 0; // height samples
    const float* heights = nullptr;  // nx x ny, row by row, rows towards smaller y
    float x0 = 0, y0 = 0;            // the first sample
    const float* seeds = nullptr;    // x, y pairs
    u32 seedCount = 0;
    const float* cuts = nullptr;     // x, y points, taken in pairs
    u32 cutCount = 0;
};

// Appends the terrain outline as map-0 segments and shuffles the array.
// False (one log line) on an internal error.
bool PathFloodOutline(const PathFloodInput& in, std::vector<PathBuildSegment>* segments);
// The simplified loops of the last PathFloodOutline call on this thread, each
// ended by a point with flags bit 6 (for tests).
struct PathFloodPoint {
    float x, y;
    u32 flags;
};
const std::vector<PathFloodPoint>& PathFloodLastLoops();
// Writes 0 into every 96-unit cell (row 0 at the top, y0 the grid's top)
// covered by a trapezoid of path map 0; cells outside the grid are skipped.
struct PathContext;
bool PathFloodRasterise(const PathContext* context, float x0, float y0, u32 columns, u32 rows, u8* grid);

// ---------------------------------------------------------------------------
// Gathering and the loop over the maps.

struct PathBuildInput {
    std::vector<PathBuildSegment> segments;
    std::vector<PathSeed> seeds;
    std::vector<PathLinkDesc> links;
    std::vector<u16> propIndices;
};

void PathBuildInputInit(PathBuildInput* input);
void PathBuildInputFree(PathBuildInput* input);

struct PathGatherSources {
    u32 version = 0;
    u32 paramsWord = 0;
    float rect[4] = {};
    const float* seeds = nullptr;  // the layer's point list, x, y pairs
    u32 seedCount = 0;
    const TrnTerrain* terrain = nullptr;
    const MapCollision* collision = nullptr;
    const Props* props = nullptr;
    // Tests may give heights directly (used when terrain is null).
    u32 nx = 0, ny = 0;
    const float* heights = nullptr;
};

// False (one log line) on bad seeds, non-finite outline points or a flood error.
bool PathDataGather(const PathGatherSources& sources, PathBuildInput* out);
// Adds outline points (24-byte records or PathOutlinePoints) as segments,
// seeds and link descriptors.
void PathDataAddPoints(const PathOutlinePoint* points, u32 count, PathBuildInput* out);
// Builds map after map and writes the count first; false when a map failed
// or fewer maps than pathable props were built.
bool PathDataBuildMaps(u32 form, u32 propCount, const PathBuildSegment* segments, u32 segmentCount,
                       const PathLinkDesc* links, u32 linkCount, const PathSeed* seeds, u32 seedCount,
                       MsProgress* progress, TArray<u8>* out);
