/*
 * Answers the engine's path queries from a flat rectangle with round obstacles, so that movement
 * can be worked out by hand. Install hooks the provider table into the map code, and its functions
 * read the shared map when they are called, so a change to the obstacles takes effect at once.
 * Uninstall removes the hooks and restores the default map, which keeps obstacles out of the next
 * test.
 */
#include "AgFakeMap.h"

#include <cmath>

namespace agfake {

namespace {

bool Touches(const Obstacle& o, const float rect[4]) {
    return o.x + o.r >= rect[0] && o.x - o.r <= rect[2] && o.y + o.r >= rect[1] && o.y - o.r <= rect[3];
}

float Trace(const MapPos* p, const float v[2], float radius, const float rect[4], MapPos* hit, float* obstacleRadius) {
    // This starting value is what a caller gets when nothing is hit, with the hit point left at
    // the start.
    float best = 2 * kMapPathNoHit;
    *hit = *p;
    *obstacleRadius = 0;
    for (const Obstacle& o : Current().obstacles) {
        if (!Touches(o, rect)) continue;
        const double dx = p->x - o.x, dy = p->y - o.y, reach = radius + o.r;
        const double c = dx * dx + dy * dy - reach * reach;
        double t;
        // A circle that already touches the obstacle hits it at time 0, whichever way it moves.
        if (c <= 0) {
            t = 0;
        } else {
            const double a = double(v[0]) * v[0] + double(v[1]) * v[1];
            const double b = 2 * (dx * v[0] + dy * v[1]);
            const double disc = b * b - 4 * a * c;
            // No hit if the circle stands still, moves away or passes by. From the origin at speed
            // 100 with radius 10, an obstacle of radius 50 at x = 200 gives a = 10000, b = -40000
            // and c = 36400, so t = (40000 - 12000) / 20000 = 1.4.
            if (a == 0 || b >= 0 || disc < 0) continue;
            t = (-b - std::sqrt(disc)) / (2 * a);
        }
        if (t < best) {
            best = float(t);
            *hit = {o.x, o.y, p->plane, 0};
            *obstacleRadius = o.r;
        }
    }
    return best;
}

u32 OnPath(const MapPos* p) {
    const Map& m = Current();
    if (p->x < m.rect[0] || p->x > m.rect[2] || p->y < m.rect[1] || p->y > m.rect[3]) return 0;
    for (const Obstacle& o : m.obstacles)
        if ((p->x - o.x) * (p->x - o.x) + (p->y - o.y) * (p->y - o.y) < o.r * o.r) return 0;
    return 1;
}

float Distance(const MapPos* a, const MapPos* b, float) {
    return std::sqrt((b->x - a->x) * (b->x - a->x) + (b->y - a->y) * (b->y - a->y));
}

void Probe(const MapPos* p, const float dir[2], u32 maxCount, u32* outCount, MapPos* out) {
    *outCount = 0;
    if (!maxCount) return;
    out[0] = {p->x + dir[0], p->y + dir[1], p->plane, 0};
    *outCount = 1;
}

void Approach(const MapPos* from, const MapPos* to, float maxDistance, u32 maxCount, u32* outCount, MapPos* out) {
    *outCount = 0;
    if (!maxCount) return;
    const float d = Distance(from, to, 0);
    // The fraction of the way that maxDistance allows; a zero distance counts as arrived, which
    // avoids dividing by 0.
    const float s = d <= maxDistance || d == 0 ? 1 : maxDistance / d;
    out[0] = {from->x + (to->x - from->x) * s, from->y + (to->y - from->y) * s, from->plane, 0};
    *outCount = 1;
}

const MapPathProvider kProvider = {Trace, OnPath, Distance, Probe, Approach};

}  // namespace

Map& Current() {
    static Map map;
    return map;
}

void Install() {
    MapPathSetHooksForTest(&kProvider);
}

void Uninstall() {
    MapPathSetHooksForTest(nullptr);
    Current() = Map{};
}

}  // namespace agfake
