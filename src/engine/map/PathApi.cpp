// The path layer's context and the small operations on its map set.

#include "engine/map/PathApi.h"
#include "engine/map/PathBuild.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/RtlMath.h"
#include "engine/map/Map.h"

#include <cmath>
#include <cstring>

PathContext::PathContext() = default;

PathContext::~PathContext() {
    // The debug model may still be shown when the path goes, and the context holds its handle.
    HandleClose(debugModel);
}

// The points arrive as a flat x, y array, so count is the number of pairs and 2 * count floats are
// read. The new set has no maps yet.
PathContext* PathCreate(const u32 identity[4], u32 count, const float* points) {
    KV_ASSERTM(!count || points, "PathApi: points missing");
    KV_ASSERT(identity);
    PathContext* c = new PathContext;
    std::memcpy(c->set.identity, identity, 16);
    c->set.pointList.resize(count);
    for (u32 i = 0; i < count; ++i) c->set.pointList[i] = {points[2 * i], points[2 * i + 1]};
    IntSetInit(&c->visited, 512);
    return c;
}

void PathDestroy(PathContext* context) {
    KV_ASSERTM(context, "PathApi: no context");
    KV_ASSERTM(context->set.openHandles == 0, "PathApi: handles still open");
    delete context;
}

// Scans the keys in order and returns the first match. The ordinal must fit in 16 bits to stay
// clear of the prop id: prop 3, ordinal 2 gives 0x30002. A miss returns 0, which is also the
// terrain's map index.
u32 PathFindMapOfProp(const PathContext* context, u32 propId, u32 ordinal) {
    KV_ASSERT(context);
    const u32 key = propId << 16 | ordinal;
    for (const PathPropKey& k : context->set.propKeys)
        if (k.key == key) return k.map;
    return 0;
}

u32 PathMapNumber() {
    return MapGetCurrent() ? MapGetNumber() : 0;
}

bool PathGetProp(const PathContext* context, u32 map, u32* propId, u32* ordinal) {
    KV_ASSERTM(context && propId && ordinal, "PathApi: no output");
    // On failure the outputs are left untouched, so callers must test the result before using
    // them.
    if (map >= context->set.maps.size()) {
        const u32* g = context->set.identity;
        LogPrintA(2, "PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", map, g[0], g[1], g[2], g[3]);
        LogPrintA(2, "PathGetProp: mission=%d map=%d", PathMapNumber(), map);
        return false;
    }
    *propId = context->set.maps[map].propId;
    *ordinal = context->set.maps[map].ordinal;
    return true;
}

void PathDisableMap(PathContext* context, u32 map) {
    KV_ASSERT(context);
    // mapFlags has its own length, so the index is checked against it; an index past its end is
    // ignored.
    if (map < context->mapFlags.size()) context->mapFlags[map] |= kPathMapDisabled;
}

void PathEnableMap(PathContext* context, u32 map) {
    KV_ASSERT(context);
    if (map < context->mapFlags.size()) context->mapFlags[map] &= ~kPathMapDisabled;
}

// After the band test, the sign of a cross product tells which side of each slanted edge the point
// is on. For a square from 0 to 10, the point (3, 5) gives 30 on the left and -70 on the right, so
// it is inside; (12, 5) gives 20 on the right and is rejected.
bool PathPointInTrapezoid(const PathTrapezoid* t, float x, float y) {
    if (!(t->yLow < y && y < t->yHigh)) return false;
    float lx = t->xLeftLow - t->xLeftHigh, ly = t->yLow - t->yHigh;
    if (lx * (y - t->yHigh) - ly * (x - t->xLeftHigh) < 0) return false;
    float rx = t->xRightLow - t->xRightHigh, ry = t->yLow - t->yHigh;
    return rx * (y - t->yHigh) - ry * (x - t->xRightHigh) <= 0;
}

namespace {

float SegDistSq(float px, float py, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float len = dx * dx + dy * dy;
    float t = 0;
    // A segment of zero length keeps t at 0, so the distance is taken to its single point and no
    // reciprocal of zero is needed.
    if (len > 0) {
        float inv = len;
        MathRecipFast(inv);
        t = ((px - ax) * dx + (py - ay) * dy) * inv;
        // Clamping keeps the nearest point on the segment. From (0, 0) to (10, 0), the point (13,
        // 4) has t near 1.3, cut to 1, and the result is 9 + 16 = 25.
        t = t < 0 ? 0 : t > 1 ? 1 : t;
    }
    float qx = ax + t * dx - px, qy = ay + t * dy - py;
    return qx * qx + qy * qy;
}

}  // namespace

float PathTrapezoidDistSq(const PathTrapezoid* t, float x, float y) {
    // A point exactly on the high or low line fails this strict test and gets its distance from
    // the edges below instead.
    if (PathPointInTrapezoid(t, x, y)) return 0;
    float q = SegDistSq(x, y, t->xLeftHigh, t->yHigh, t->xRightHigh, t->yHigh);
    q = std::fmin(q, SegDistSq(x, y, t->xRightHigh, t->yHigh, t->xRightLow, t->yLow));
    q = std::fmin(q, SegDistSq(x, y, t->xRightLow, t->yLow, t->xLeftLow, t->yLow));
    q = std::fmin(q, SegDistSq(x, y, t->xLeftLow, t->yLow, t->xLeftHigh, t->yHigh));
    return q;
}

bool PathIsPointFree(PathContext* context, const float rect[4], float x, float y, u32 map) {
    KV_ASSERT(context && rect);
    // Rejects NaN and infinity before they reach the search or the obstacle grid.
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    PathPoint q;
    if (!PathLocate(context, x, y, map, &q)) return false;
    // The comparison is exact on purpose of the answer: a point counts as free only if PathLocate
    // hands it back unmoved, not when it settles on another position.
    if (q.x != x || q.y != y) return false;
    return !PathPointInObstacle(context->set.obstacles, rect, x, y);
}

void PathBuildReachGrid(PathContext* context, const float rect[4], u32* width, u32* height, TArray<u8>* out) {
    KV_ASSERTM(context && rect && width && height && out, "PathApi: no output");
    // This is 1/96, one cell per 96 units, and the sizes are rounded to the nearest cell: a
    // rectangle 9600 wide gives 100 columns.
    const float scale = 0.010416667f;
    *width = MathRoundU((rect[2] - rect[0]) * scale);
    *height = MathRoundU((rect[3] - rect[1]) * scale);
    out->SetCount(*width * *height);
    // A rectangle that rounds to no cells leaves an empty array, and there is nothing to fill.
    if (out->Count()) std::memset(out->Ptr(), 1, out->Count());
    // Cells under map 0's trapezoids become 0; without maps every cell stays 1.
    if (!context->set.maps.empty() && out->Count())
        PathFloodRasterise(context, rect[0], rect[3], *width, *height, out->Ptr());
}
