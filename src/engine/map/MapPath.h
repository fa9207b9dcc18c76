#pragma once
// The path queries of the current map: obstacles in the way of a moving
// circle, points on the walkable area, distances, walks and routes along the
// path maps. The agents' names at the top answer from the current map's path
// layer (open ground without a map); tests of the agents install a map of
// their own, which takes precedence. Game thread only.

#include "base/rtl/Types.h"

#include <vector>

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
// 1 when the point lies on the path maps or within 50 units of them (MapLocatePoint).
u32 MapPointOnPath(const MapPos* pos);
// 1 when the position lies on the path maps and in no obstacle (MapIsPointFree).
u32 MapIsOnPath(const MapPos* pos);
// The walking distance, at most limit + 1 (limit + 1: farther or not
// connected). flags 1: the straight distance.
float MapPathDistance(const MapPos* from, const MapPos* to, float limit, u32 flags);
// Points reached from pos along dir for its length, in order (at most
// maxCount); flag 0 slides along walls, 1 stops at them (MapPathWalk).
void MapPathProbe(const MapPos* pos, const float dir[2], u32 flag, u32 maxCount, u32* outCount, MapPos* out);
// Way points from `from` towards `to`, the search bounded by maxDistance of
// walking (MapPathRoute; at most maxCount).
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
void MapPathSetHooksForTest(const MapPathProvider* provider);

// The map API's path operations (the current map is required).
// The parameter along dir of the first contact with an obstacle (infinity: none).
float MapPathObstacleHit(const MapPos* start, const float dir[2], float radius, const float rect[4], MapPos* centre,
                         float* obstacleRadius);
u32 MapIsPointFree(const MapPos* point);
u32 MapLocatePoint(const MapPos* point);
void MapPathWalk(const MapPos* from, const float dir[2], u32 mode, u32 maxCount, u32* count, MapPos* out);
void MapPathRoute(const MapPos* from, const MapPos* to, float limit, u32 maxCount, u32* count, MapPos* out);
u32 MapPathDataValid();
void MapPathDebugToggle();
u32 MapPathReachTextureToggle();
// The reach grid (one byte per cell, non-zero reached) as a square RGB 565
// image: each side a power of two (at least 4) holding the larger grid side,
// reached cells red, scaled bilinearly (same sizes copy cell by cell).
void MapPathReachImage(const u8* grid, u32 width, u32 height, std::vector<u16>* image, u32* side);
// Closes (open 0) or opens the path map `ordinal` of the prop.
void MapSetPropPathOpen(u32 propId, u32 ordinal, u32 open);
