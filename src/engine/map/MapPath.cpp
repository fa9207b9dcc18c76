// The map's path operations on the current map's path layer (or its NavKit
// adapter when that is active), and the agents' names for them. Without a
// current map the agents' queries answer as open ground.

#include "engine/map/MapPath.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/RtlMath.h"
#include "engine/map/Map.h"
#include "engine/map/PathApi.h"
#include "engine/map/PropsApi.h"
#include "engine/map/PeApi.h"
#include "terrain/TrnForMap.h"
#include "terrain/TrnTex.h"
#include "graphics/texture/GrTexture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Not owned and not copied, so the provider must stay alive while it is installed. Only the
// agents' queries look at it; the map API functions further down go straight to the current map.
const MapPathProvider* s_provider = nullptr;
const float kInf = std::numeric_limits<float>::infinity();

float Straight(const MapPos* a, const MapPos* b) {
    return std::sqrt((b->x - a->x) * (b->x - a->x) + (b->y - a->y) * (b->y - a->y));
}

bool Finite(const MapPos* p) {
    return std::isfinite(p->x) && std::isfinite(p->y);
}

// Callers use the result without a null test, so each map API function needs a current map.
MapContext* Need() {
    MapContext* map = MapGetCurrent();
    KV_ASSERTM(map, "MapPath: no current map");
    return map;
}

PathContext* PathOf(MapContext* map) {
    return map->path;
}

// A null result sends Walk and Route to the path layer. Distance and the point and obstacle
// queries use the path layer even while the adapter is active.
const PeObject* EngineOf(MapContext* map) {
    const PeObject* pe = map->pathEngine;
    return PeIsActive(pe) ? pe : nullptr;
}

// The trapezoid starts null because a MapPos has no field to carry it; ToMap drops it again on the
// way out.
PathPoint ToPath(const MapPos* p) {
    return {p->x, p->y, p->plane, nullptr};
}

MapPos ToMap(const PathPoint& p) {
    return {p.x, p.y, p.map, 0};
}

bool PropIndexOf(MapContext* map, u32 propId, u32* index) {
    const Props* props = map->props;
    if (!props) return false;
    *index = PropsFindById(props, propId);
    return *index != 0xFFFFFFFFu;
}

void Walk(MapContext* map, const MapPos* from, const float dir[2], u32 mode, u32 maxCount, u32* count, MapPos* out) {
    *count = 0;
    // The count is already 0 here, so a refused call reports no points. Infinite coordinates mean
    // no position and must not reach the path code.
    if (!maxCount || !Finite(from) || !std::isfinite(dir[0]) || !std::isfinite(dir[1])) return;
    std::vector<PathPoint> points(maxCount);
    if (const PeObject* pe = EngineOf(map)) {
        PeWalk(pe, ToPath(from), dir, mode, maxCount, count, points.data());
    } else {
        float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
        // A zero direction cannot be normalised, so the start itself is the one point reached.
        if (length == 0) {
            out[0] = *from;
            *count = 1;
            return;
        }
        PathContext* path = PathOf(map);
        if (!path) return;
        const float unit[2] = {dir[0] / length, dir[1] / length};
        // The path layer takes a unit direction and a length, while the adapter takes dir as it
        // is. For dir {30, 40} the length is 50, the unit {0.6, 0.8} and the length asked for
        // 50.5.
        PathWalk(path, ToPath(from), unit, length + 0.5f, mode, maxCount, count, points.data());
    }
    // Checked before the copy, since out has room for maxCount points only.
    KV_ASSERTM(*count <= maxCount, "MapPath: more points than room");
    for (u32 i = 0; i < *count; ++i) out[i] = ToMap(points[i]);
}

void Route(MapContext* map, const MapPos* from, const MapPos* to, float limit, u32 maxCount, u32* count,
           MapPos* out) {
    *count = 0;
    if (!maxCount || !Finite(from) || !Finite(to)) return;
    std::vector<PathPoint> points(maxCount);
    // The adapter does its own search from end to end; limit is used only by PathFindRoute below.
    if (const PeObject* pe = EngineOf(map)) {
        PeFindPath(pe, ToPath(from), ToPath(to), maxCount, count, points.data());
        for (u32 i = 0; i < *count; ++i) out[i] = ToMap(points[i]);
        return;
    }
    PathContext* path = PathOf(map);
    if (!path) return;
    // A straight walk first: when it reaches a free goal, the goal ends it.
    float dx = to->x - from->x, dy = to->y - from->y;
    float length = std::sqrt(dx * dx + dy * dy);
    // When start and goal coincide there is no direction to walk, and the search below handles the
    // case.
    if (length > 0) {
        const float unit[2] = {dx / length, dy / length};
        u32 n = 0;
        // Mode 1 stops at walls instead of sliding, so the walk keeps to the line towards the
        // goal. The extra half unit lets the test on reached succeed despite rounding. The
        // separate n keeps count at 0 if this attempt is dropped.
        PathWalk(path, ToPath(from), unit, length + 0.5f, 1, maxCount, &n, points.data());
        if (n) {
            const PathPoint& last = points[n - 1];
            float reached = std::sqrt((last.x - from->x) * (last.x - from->x) + (last.y - from->y) * (last.y - from->y));
            // All three must hold: far enough, on the goal's plane, and the goal clear of
            // obstacles. For a goal at {30, 40} from the origin, the last point must be at least
            // 50 away.
            if (reached >= length && last.map == to->plane &&
                PathIsPointFree(path, map->params.rect, to->x, to->y, to->plane)) {
                while (n > 1 && points[n - 2].x == last.x && points[n - 2].y == last.y) --n;
                // The walk may end up to half a unit past the goal, so its last point is replaced
                // by the exact goal. Repeats of that last point were dropped first, so the goal is
                // not preceded by near copies of itself.
                points[n - 1] = {to->x, to->y, to->plane, points[n - 1].trapezoid};
                *count = n;
                for (u32 i = 0; i < n; ++i) out[i] = ToMap(points[i]);
                return;
            }
        }
    }
    PathFindRoute(path, ToPath(from), ToPath(to), limit, maxCount, count, points.data());
    for (u32 i = 0; i < *count; ++i) out[i] = ToMap(points[i]);
}

float Distance(MapContext* map, const MapPos* a, const MapPos* b, float limit, u32 straight) {
    // The one answer for too far, not connected and no position.
    const float over = limit + 1;
    if (!Finite(a) || !Finite(b)) return over;
    // The same answer whichever point comes first.
    const MapPos* first = a;
    const MapPos* second = b;
    // The point on the higher plane number goes first, and on the same plane the one with the
    // larger y.
    if (b->plane > a->plane || (b->plane == a->plane && b->y > a->y)) std::swap(first, second);
    float dx = second->x - first->x, dy = second->y - first->y;
    float s = dx * dx + dy * dy;
    float d;
    // s is still the squared distance here, so on one plane points at most one unit apart skip the
    // search.
    if ((first->plane == second->plane && s <= 1) || straight) {
        MathSqrtFast(s);
        d = s;
    } else {
        PathContext* path = PathOf(map);
        PathPoint points[20];
        u32 n = 0;
        // The search gets 500 units of slack, and the cut to the limit comes at the end. With
        // limit 1000 it may look as far as 1500, and a route of 1200 is returned as 1001.
        if (path) PathFindRoute(path, ToPath(first), ToPath(second), limit + 500, 20, &n, points);
        if (!n) return over;
        d = 0;
        float px = first->x, py = first->y;
        // The sum starts at first and is closed by a leg to second after the loop, so it is
        // complete whether or not the route repeats its end points; a repeated point adds 0.
        for (u32 i = 0; i < n; ++i) {
            d += std::sqrt((points[i].x - px) * (points[i].x - px) + (points[i].y - py) * (points[i].y - py));
            px = points[i].x;
            py = points[i].y;
        }
        d += std::sqrt((second->x - px) * (second->x - px) + (second->y - py) * (second->y - py));
    }
    return std::fmin(d, over);
}

}  // namespace

// ---------------------------------------------------------------------------
// The agents' queries

float MapPathTrace(const MapPos* pos, const float vel[2], float radius, const float rect[4], MapPos* hit,
                   float* obstacleRadius) {
    if (s_provider) return s_provider->trace(pos, vel, radius, rect, hit, obstacleRadius);
    if (!MapGetCurrent()) {
        *hit = *pos;
        *obstacleRadius = 0;
        // Twice the threshold, so that the result lies strictly above it, as callers test for.
        return kMapPathNoHit * 2;
    }
    // The velocity is the direction, so the parameter comes out in seconds.
    return MapPathObstacleHit(pos, vel, radius, rect, hit, obstacleRadius);
}

u32 MapPointOnPath(const MapPos* pos) {
    if (s_provider) return s_provider->pointOnPath(pos);
    return MapGetCurrent() ? MapLocatePoint(pos) : 1;
}

u32 MapIsOnPath(const MapPos* pos) {
    // The provider has a single point callback, so under a provider this and MapPointOnPath give
    // the same answer.
    if (s_provider) return s_provider->pointOnPath(pos);
    return MapGetCurrent() ? MapIsPointFree(pos) : 1;
}

float MapPathDistance(const MapPos* from, const MapPos* to, float limit, u32 flags) {
    if (s_provider) {
        const float d = s_provider->distance(from, to, limit);
        // Brings the provider's distance to the same form as Distance: with limit 100, a distance
        // of 250 becomes 101.
        return d > limit ? limit + 1 : d;
    }
    MapContext* map = MapGetCurrent();
    if (!map) {
        const float d = Straight(from, to);
        return d > limit ? limit + 1 : d;
    }
    return Distance(map, from, to, limit, flags & 1);
}

void MapPathProbe(const MapPos* pos, const float dir[2], u32 flag, u32 maxCount, u32* outCount, MapPos* out) {
    // The provider's probe has no flag parameter, so sliding or stopping is up to the provider.
    if (s_provider) return s_provider->probe(pos, dir, maxCount, outCount, out);
    if (MapGetCurrent()) return MapPathWalk(pos, dir, flag, maxCount, outCount, out);
    *outCount = 0;
    if (!maxCount) return;
    // Open ground has no walls: the whole of dir is covered in one step, on the same plane.
    out[0] = {pos->x + dir[0], pos->y + dir[1], pos->plane, 0};
    *outCount = 1;
}

void MapPathApproach(const MapPos* from, const MapPos* to, float maxDistance, u32 maxCount, u32* outCount,
                     MapPos* out) {
    if (s_provider) return s_provider->approach(from, to, maxDistance, maxCount, outCount, out);
    if (MapGetCurrent()) return MapPathRoute(from, to, maxDistance, maxCount, outCount, out);
    *outCount = 0;
    if (!maxCount) return;
    const float d = Straight(from, to);
    // The division below runs only when d is larger than maxDistance. From the origin to {300,
    // 400} with maxDistance 100, s is 0.2 and the point {60, 80}. Both branches keep the start's
    // plane, not the goal's.
    if (d <= maxDistance) {
        out[0] = {to->x, to->y, from->plane, 0};
    } else {
        const float s = maxDistance / d;
        out[0] = {from->x + (to->x - from->x) * s, from->y + (to->y - from->y) * s, from->plane, 0};
    }
    *outCount = 1;
}

u32 MapPathDataMatches() {
    // A provider is not asked here; without a map there is no data that could fail to match.
    return MapGetCurrent() ? MapPathDataValid() : 1;
}

void MapPathSetHooksForTest(const MapPathProvider* provider) {
    s_provider = provider;
}

// ---------------------------------------------------------------------------
// The map API

float MapPathObstacleHit(const MapPos* start, const float dir[2], float radius, const float rect[4], MapPos* centre,
                         float* obstacleRadius) {
    KV_ASSERTM(start && dir && rect && centre && obstacleRadius, "MapPath: no output");
    MapContext* map = Need();
    *centre = {kInf, kInf, start->plane, 0};
    *obstacleRadius = 0;
    PathContext* path = PathOf(map);
    // Without a path layer nothing is in the way: the centre stays at infinity, which means no
    // position, and the radius at 0.
    if (!path) return kInf;
    const float p[2] = {start->x, start->y};
    float c[2];
    // The result counts in lengths of dir: with dir {100, 0}, a contact after 250 units of travel
    // gives 2.5.
    float t = PathQueryObstacles(path, map->params.rect, p, dir, radius, rect, c, obstacleRadius);
    centre->x = c[0];
    centre->y = c[1];
    return t;
}

u32 MapIsPointFree(const MapPos* point) {
    KV_ASSERT(point);
    MapContext* map = Need();
    PathContext* path = PathOf(map);
    // A map without a path layer answers 0, unlike the agents' query without any map, which
    // answers 1.
    return path && PathIsPointFree(path, map->params.rect, point->x, point->y, point->plane) ? 1 : 0;
}

u32 MapLocatePoint(const MapPos* point) {
    KV_ASSERT(point);
    PathContext* path = PathOf(Need());
    if (!path || !Finite(point)) return 0;
    // PathLocate needs somewhere to write the point it finds; only its yes or no is used here.
    PathPoint scratch;
    return PathLocate(path, point->x, point->y, point->plane, &scratch) ? 1 : 0;
}

void MapPathWalk(const MapPos* from, const float dir[2], u32 mode, u32 maxCount, u32* count, MapPos* out) {
    KV_ASSERTM(from && dir && count && out, "MapPath: no output");
    Walk(Need(), from, dir, mode, maxCount, count, out);
}

void MapPathRoute(const MapPos* from, const MapPos* to, float limit, u32 maxCount, u32* count, MapPos* out) {
    KV_ASSERTM(from && to && count && out, "MapPath: no output");
    Route(Need(), from, to, limit, maxCount, count, out);
}

u32 MapPathDataValid() {
    PathContext* path = PathOf(Need());
    // Reads as (path && mismatch) ? 0 : 1, so a map without a path layer counts as valid.
    return path && path->set.checksumMismatch ? 0 : 1;
}

void MapPathDebugToggle() {
    PathContext* path = PathOf(Need());
    if (path) PathDebugModelToggle(path, path->debugModel ? 0 : 1);
}

void MapPathReachImage(const u8* grid, u32 width, u32 height, std::vector<u16>* image, u32* side) {
    // Red 15 in the top five bits of RGB 565 (15 << 11), the same red that the blend below uses
    // for a reached cell.
    constexpr u16 kReached = 0x7800;
    // Doubling from 4 gives the side: a grid of 100 x 60 becomes 128 x 128.
    u32 n = 4;
    while (n < width || n < height) n <<= 1;
    *side = n;
    image->assign(size_t(n) * n, 0);
    // The image is already sized and black, so a missing or empty grid still gives a usable
    // texture.
    if (!grid || !width || !height) return;
    if (width == n && height == n) {
        for (size_t i = 0; i < size_t(n) * n; ++i) (*image)[i] = grid[i] ? kReached : 0;
        return;
    }
    // Red is 5 bits; the reached red (15) is blended by the four nearest cells.
    auto red = [&](u32 c, u32 r) { return grid[size_t(r) * width + c] ? 15.0f : 0.0f; };
    // Maps a pixel's centre to the two cells around it and the weight of the second. With 2 cells
    // over 4 pixels, pixel 0 falls at -0.25 and is clamped to cell 0, while pixel 1 falls at 0.25,
    // between cells 0 and 1. The clamp keeps both indices inside the grid.
    auto source = [](u32 p, u32 cells, u32 pixels, u32* a, u32* b, float* t) {
        float u = (float(p) + 0.5f) * float(cells) / float(pixels) - 0.5f;
        u = std::clamp(u, 0.0f, float(cells - 1));
        *a = u32(u);
        *b = std::min(*a + 1, cells - 1);
        *t = u - float(*a);
    };
    for (u32 py = 0; py < n; ++py) {
        u32 r0, r1;
        float ty;
        source(py, height, n, &r0, &r1, &ty);
        for (u32 px = 0; px < n; ++px) {
            u32 c0, c1;
            float tx;
            source(px, width, n, &c0, &c1, &tx);
            const float top = red(c0, r0) + (red(c1, r0) - red(c0, r0)) * tx;
            const float bottom = red(c0, r1) + (red(c1, r1) - red(c0, r1)) * tx;
            // Blending keeps the value within 0 to 15, so it fits the red bits. A quarter of the
            // way from a reached to an unreached cell gives 11.25, rounded to 11.
            const u32 value = u32(std::lround(top + (bottom - top) * ty));
            (*image)[size_t(py) * n + px] = u16(value << 11);
        }
    }
}

u32 MapPathReachTextureToggle() {
    MapContext* map = Need();
    PathContext* path = PathOf(map);
    // A second call hides the image again, and so does any call without a path layer.
    if (map->reachShown || !path) {
        map->reachShown = 0;
    } else {
        u32 w = 0, h = 0;
        TArray<u8> grid(64);
        PathBuildReachGrid(path, map->params.rect, &w, &h, &grid);
        std::vector<u16> image;
        u32 side = 0;
        // A grid shorter than w x h is passed as null, which gives a black image instead of a read
        // past its end.
        MapPathReachImage(grid.Count() >= size_t(w) * h ? grid.Ptr() : nullptr, w, h, &image, &side);
        if (map->terrain) {
            u8* levels[1] = {reinterpret_cast<u8*>(image.data())};
            const u32 size[2] = {side, side};
            HHandle texture = GrTextureCreate(levels, R5G6B5, size, 1, 0);
            TrnSetOverlayTexture(map->terrain, texture);
            HandleClose(texture);
        }
        map->reachShown = 1;
    }
    // reachShown keeps the state between calls and changes even without a terrain; the result is
    // then 0.
    return map->terrain ? TrnSetOverlayShown(map->terrain, map->reachShown) : 0;
}

void MapSetPropPathOpen(u32 propId, u32 ordinal, u32 open) {
    MapContext* map = Need();
    PathContext* path = PathOf(map);
    u32 prop = 0;
    if (!path || !PropIndexOf(map, propId, &prop)) return;
    u32 index = PathFindMapOfProp(path, prop, ordinal);
    // Index 0 is the terrain's own path map, so it can stand for no match, and the terrain is
    // never opened or closed here.
    if (!index) return;
    if (open) PathEnableMap(path, index);
    else PathDisableMap(path, index);
}
