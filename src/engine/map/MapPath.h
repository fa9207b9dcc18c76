#pragma once
// The path queries that the agents ask of the current map: obstacles in the
// way of a moving circle, points on the walkable area, distances and points
// along the path data. Until the map's path data is built, the answers are
// those of open ground; tests install a map of their own. Game thread only.

#include "base/rtl/Types.h"

// A map position: x and y, the plane, and a word that is always 0. x and y of
// +infinity mean no position.
struct MapPos {
    float x;
    float y;
    u32 plane;
    u32 reserved;
};

// Seconds above this from MapPathTrace mean no obstacle.
constexpr float kMapPathNoHit = 536870.9375f;

// Seconds (>= 0) until a circle of the radius at pos moving with vel (units per
// second) first touches an obstacle inside rect {min x, min y, max x, max y};
// above kMapPathNoHit when there is none. hit and obstacleRadius tell where.
float MapPathTrace(const MapPos* pos, const float vel[2], float radius, const float rect[4], MapPos* hit,
                   float* obstacleRadius);
// 1 when the point lies on the path data.
u32 MapPointOnPath(const MapPos* pos);
// 1 when the position lies on the walkable area.
u32 MapIsOnPath(const MapPos* pos);
// The distance along the path data; above limit when farther or not connected.
float MapPathDistance(const MapPos* from, const MapPos* to, float limit, u32 flags);
// Points reached from pos along dir, in order (at most maxCount).
void MapPathProbe(const MapPos* pos, const float dir[2], u32 flag, u32 maxCount, u32* outCount, MapPos* out);
// Points from `from` towards `to` within maxDistance (at most maxCount).
void MapPathApproach(const MapPos* from, const MapPos* to, float maxDistance, u32 maxCount, u32* outCount,
                     MapPos* out);
// 0 when the loaded path data is marked as not matching the server's.
u32 MapPathDataMatches();

// A map of a test's own in place of open ground (null: open ground again).
struct MapPathProvider {
    float (*trace)(const MapPos* pos, const float vel[2], float radius, const float rect[4], MapPos* hit,
                   float* obstacleRadius);
    u32 (*pointOnPath)(const MapPos* pos);
    float (*distance)(const MapPos* from, const MapPos* to, float limit);
    void (*probe)(const MapPos* pos, const float dir[2], u32 maxCount, u32* outCount, MapPos* out);
    void (*approach)(const MapPos* from, const MapPos* to, float maxDistance, u32 maxCount, u32* outCount,
                     MapPos* out);
};
void MapPathSetProvider(const MapPathProvider* provider);
