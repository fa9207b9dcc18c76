// A Bloated path stream into the import; on success, locations, routes,
// walks in both modes, obstacle and free-point queries at points taken from
// the input and from the trapezoids it describes.
#include "engine/map/PathApi.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads four bytes in the machine's own order through memcpy, since the offset need not be
// aligned. Gives 0 when fewer than four remain; the bits may also form a NaN or an infinity.
float FloatAt(const uint8_t* bytes, size_t size, size_t at) {
    float f = 0;
    if (at + 4 <= size) std::memcpy(&f, bytes + at, 4);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 0x40000) return 0;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, 0);
    const u32 id[4] = {1, 2, 3, 4};
    PathContext* c = PathImport(id, u32(size), size ? bytes : nullptr, &progress);
    if (!c) return 0;
    std::vector<PathPoint> points;
    // The limit is tested only between maps. Points come in pairs, up to six a map, so a map begun
    // at 10 can end at 16.
    for (u32 m = 0; m < c->set.maps.size() && points.size() < 12; ++m) {
        const PathMap& map = c->set.maps[m];
        for (u32 t = 0; t < map.trapezoidCount && t < 3; ++t) {
            const PathTrapezoid& z = map.trapezoids[t];
            points.push_back({(z.xLeftLow + z.xRightHigh) / 2, (z.yLow + z.yHigh) / 2, m, nullptr});
            points.push_back({z.xLeftHigh, z.yHigh, m, nullptr});
        }
    }
    // The stride allows at most five offsets: 100 bytes give a stride of 21 and points at 0, 21,
    // 42, 63 and 84. The map number, 0 to 3, may exceed the maps present.
    for (size_t at = 0; at + 8 <= size && points.size() < 16; at += size / 5 + 1)
        points.push_back({FloatAt(bytes, size, at), FloatAt(bytes, size, at + 4), u32(bytes[at] & 3), nullptr});
    const float rect[4] = {-6144, -6144, 6144, 6144};
    PathPoint out[16];
    for (size_t i = 0; i < points.size(); ++i) {
        const PathPoint& p = points[i];
        // The last point pairs with the first.
        const PathPoint& q = points[(i + 1) % points.size()];
        PathPoint located;
        PathLocate(c, p.x, p.y, p.map, &located);
        u32 n = 0;
        PathFindRoute(c, p, q, 5000, 16, &n, out);
        const float dir[2] = {q.x - p.x, q.y - p.y};
        float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
        // Coinciding points, or a NaN length, fail the test and take the direction (1, 0), which
        // avoids dividing by zero.
        const float unit[2] = {len > 0 ? dir[0] / len : 1, len > 0 ? dir[1] / len : 0};
        PathWalk(c, p, unit, 300, 0, 16, &n, out);
        PathWalk(c, p, unit, 300, 1, 16, &n, out);
        float centre[2], radius = 0;
        const float start[2] = {p.x, p.y};
        PathQueryObstacles(c, rect, start, unit, 20, rect, centre, &radius);
        PathIsPointFree(c, rect, p.x, p.y, p.map);
    }
    PathDestroy(c);
    return 0;
}
