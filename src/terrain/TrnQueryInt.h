#pragma once
// Where a segment first meets the terrain: the chunk grid is walked along the
// segment's ground track, chunks are rejected by their height boxes, and the
// cells of the others are walked front to back, each tested as its two fixed
// triangles. Planes are one-sided: only a segment coming down onto the
// ground (or the sea-level plane) hits it.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

struct TrnTerrain;

// Segments are cut to this length before the walk.
constexpr float TRN_SEGMENT_REACH = 40000.0f;

// The plane n . p + d = 0 against the segment from..to: its fraction when
// the segment comes down onto the plane's upper side at a fraction of at
// least minFraction. A segment lying in the plane hits at 0.
bool TrnPlaneCrossing(const Vec3& n, float d, const Vec3& from, const Vec3& to, float minFraction,
                      float* fraction);

// The segment against triangle A ((gx, gy), (gx + 1, gy), (gx, gy + 1)) or B
// ((gx + 1, gy), (gx + 1, gy + 1), (gx, gy + 1)) of cell (gx, gy): the
// fraction of the hit when it lies in the triangle.
bool TrnQueryCellTriSegmentA(const TrnTerrain* terrain, u32 gx, u32 gy, const Vec3& from, const Vec3& to,
                             float minFraction, float* fraction);
bool TrnQueryCellTriSegmentB(const TrnTerrain* terrain, u32 gx, u32 gy, const Vec3& from, const Vec3& to,
                             float minFraction, float* fraction);

// The first hit of the segment on the terrain's triangles (no sea level):
// true with its fraction of from..to. A segment that is not finite misses.
bool TrnQueryLineOfSight(const TrnTerrain* terrain, const Vec3& from, const Vec3& to, float* fraction);

// The ray from start along direction (unit length) for *distance, cut to
// TRN_SEGMENT_REACH: true with *distance the length to the first hit, on the
// ground or, with the sea-level flag, on the plane z = 0 over the terrain.
u32 TrnIntersectSegment(const TrnTerrain* terrain, const Vec3& start, const Vec3& direction, float* distance);
