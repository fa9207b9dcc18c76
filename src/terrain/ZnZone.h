#pragma once
// Ground-cover zones: polygons on the ground plane, each with a BSP of its
// edges for point, segment and disc tests, and a block of 2-bit codes over
// the 192-unit cells of its bounding box that tells placement at once
// whether a cell lies outside (0), across the boundary (1) or wholly inside
// (3). The inside of a zone lies on the right of each edge as it runs from
// vertex i to vertex i + 1 (clockwise with x to the right and y up).

#include "base/rtl/Types.h"
#include "engine/services/Partition.h"

#include <vector>

struct ZnZoneDef;

constexpr u32 ZN_MAX_VERTICES = 100;
constexpr float ZN_COVER_CELL = 192.0f;

struct ZnBspNode {
    float ox, oy;  // origin
    float dx, dy;  // direction
    s32 front;     // -1: empty (inside)
    s32 back;      // -1: empty (outside)
};

namespace IZones {

struct Zone {
    u32 coverageOffset = 0;
    s32 coverage[4] = {};  // first column, first row, end column, end row (192-unit cells)
    s32 root = -1;
    ZnZoneDef* def = nullptr;
    u32 defId = 0;
    u8 seed = 0;
    float levelHeight = 0.0f;
    u32 vertexCount = 0;
    u32 firstVertex = 0;
    float bounds[4] = {};  // x0, y0, x1, y1 of the vertices
    PartitionObjectRecord cells;  // the zone partition's bookkeeping
};

}  // namespace IZones

struct ZnZoneSet {
    std::vector<IZones::Zone> zones;  // in creation order
    std::vector<float> vertices;      // x, y pairs
    std::vector<ZnBspNode> nodes;
    std::vector<u8> coverage;
};

// The BSP of the polygon (count >= 3) appended to nodes; its root.
s32 ZnBspBuild(std::vector<ZnBspNode>* nodes, const float* xy, u32 count);
bool ZnBspPointInside(const std::vector<ZnBspNode>& nodes, s32 root, float x, float y);
// Whether some and whether all of the segment lies inside.
void ZnBspSegment(const std::vector<ZnBspNode>& nodes, s32 root, float x0, float y0, float x1, float y1,
                  bool* someInside, bool* allInside);
// Whether the whole disc lies inside.
bool ZnBspDiscInside(const std::vector<ZnBspNode>& nodes, s32 root, float x, float y, float r);

// The code of the 192-unit cell with lower corner (x, y).
u32 ZnCellCode(const std::vector<ZnBspNode>& nodes, s32 root, float x, float y);

// Appends a zone: its vertices, its BSP, and either the given coverage
// (offset and rectangle) or, with coverage null, a coverage block computed
// over its bounding box clamped to the map's rectangle. False (nothing
// appended) for fewer than three vertices, a value that is not finite, or a
// computed block too large to hold.
bool ZnZoneCreate(ZnZoneSet* set, const float mapRect[4], u32 defId, const float* xy, u32 count, u8 seed,
                  float levelHeight, const u32* offset, const s32* coverage);

// The coverage of placement cell (cx, cy) of level 0..4 (cells of 96 x 2^level
// units): 0 outside, 1 across the boundary, 3 wholly inside.
u32 ZnZoneCoverage(const ZnZoneSet& set, const IZones::Zone& zone, u32 level, s32 cx, s32 cy);
