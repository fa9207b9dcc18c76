// Open ground until the map's path data is built: nothing is in the way,
// every point is walkable and the paths are straight lines.
#include "engine/map/MapPath.h"

#include <cmath>

namespace {

const MapPathProvider* s_provider = nullptr;

float Straight(const MapPos* a, const MapPos* b) {
    return std::sqrt((b->x - a->x) * (b->x - a->x) + (b->y - a->y) * (b->y - a->y));
}

}  // namespace

float MapPathTrace(const MapPos* pos, const float vel[2], float radius, const float rect[4], MapPos* hit,
                   float* obstacleRadius) {
    if (s_provider) return s_provider->trace(pos, vel, radius, rect, hit, obstacleRadius);
    *hit = *pos;
    *obstacleRadius = 0;
    return kMapPathNoHit * 2;
}

u32 MapPointOnPath(const MapPos* pos) {
    return s_provider ? s_provider->pointOnPath(pos) : 1;
}

u32 MapIsOnPath(const MapPos* pos) {
    return MapPointOnPath(pos);
}

float MapPathDistance(const MapPos* from, const MapPos* to, float limit, u32) {
    const float d = s_provider ? s_provider->distance(from, to, limit) : Straight(from, to);
    return d > limit ? limit + 1 : d;
}

void MapPathProbe(const MapPos* pos, const float dir[2], u32, u32 maxCount, u32* outCount, MapPos* out) {
    if (s_provider) return s_provider->probe(pos, dir, maxCount, outCount, out);
    *outCount = 0;
    if (!maxCount) return;
    out[0] = {pos->x + dir[0], pos->y + dir[1], pos->plane, 0};
    *outCount = 1;
}

void MapPathApproach(const MapPos* from, const MapPos* to, float maxDistance, u32 maxCount, u32* outCount,
                     MapPos* out) {
    if (s_provider) return s_provider->approach(from, to, maxDistance, maxCount, outCount, out);
    *outCount = 0;
    if (!maxCount) return;
    const float d = Straight(from, to);
    if (d <= maxDistance) {
        out[0] = {to->x, to->y, from->plane, 0};
    } else {
        const float s = maxDistance / d;
        out[0] = {from->x + (to->x - from->x) * s, from->y + (to->y - from->y) * s, from->plane, 0};
    }
    *outCount = 1;
}

u32 MapPathDataMatches() {
    return 1;
}

void MapPathSetProvider(const MapPathProvider* provider) {
    s_provider = provider;
}
