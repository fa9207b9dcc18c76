#pragma once
// The map's collision outlines: polygon rings that the path builder takes
// through CollToPathOutline. A loaded map keeps none; a bloat reads them.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

#include <vector>

constexpr u32 kCollisionSignature = 0xFA9A8550;

// The path builder's outline point (24 bytes in the props stream).
struct PathOutlinePoint {
    float x, y, z;
    u32 map;    // 0: the terrain's path map
    u32 flags;  // 0x01 seed, 0x02 end of a ring, 0x04 link edge, 0x08 / 0x10 its sides
    u16 link, peer;
};

struct CollisionPoint {
    float x, y;
    u8 flags;
};

struct CollisionGroup {
    u32 index, count, first, one;
};

struct MapCollision {
    std::vector<CollisionGroup> groups;
    std::vector<CollisionPoint> points;
};

MapCollision* CollCreate();
// parse 0: empty data whatever the bytes; 1: the stream parsed (null when bad).
MapCollision* CollCreateFromData(u32 size, const u8* data, u32 parse);
void CollDestroy(MapCollision* collision);
// Link points (flag bits 0 or 1) start link edges with ids from 0x8000; each
// adds its own and the next point's position to the cut points.
void CollToPathOutline(const MapCollision* collision, std::vector<PathOutlinePoint>* outline,
                       std::vector<Vec2>* cuts);
bool PointInRect(const float rect[4], const Vec2& point);
