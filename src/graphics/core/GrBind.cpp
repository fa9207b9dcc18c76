/*
 * Keeps one graphics device handle for the event system and works out which cells of a ground grid
 * the view frustum covers. Binding stores a duplicate handle and sets a quit hook that closes it
 * again. For the grid, the frustum's planes and five points are reduced to its outline seen from
 * above, as lines whose normals point outwards. Each grid row is then clipped against these lines,
 * starting from the box around the points, to give a span of columns.
 */
#include "graphics/core/GrBind.h"

#include "base/rtl/EdAssert.h"
#include "events/EvtApi.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrTrans.h"

namespace IGrBind {

HHandle s_bound = nullptr;

// The c pair is tested when plane p is vertical, the d pair when plane q is. A pair that repeats
// an index, such as 4, 4, has just one point to test.
struct Edge {
    u8 p, q, a, b, c1, c2, d1, d2;
};

// The frustum's eight edges: the planes that meet there, the edge's points,
// and the points that decide whether an edge on a vertical plane is outermost.
constexpr Edge kEdges[8] = {
    {0, 1, 0, 1, 4, 4, 2, 2}, {1, 2, 0, 2, 1, 1, 3, 3}, {2, 3, 0, 3, 2, 2, 4, 4},
    {3, 0, 0, 4, 3, 3, 1, 1}, {0, 4, 1, 4, 0, 0, 3, 2}, {1, 4, 2, 1, 0, 0, 4, 4},
    {2, 4, 3, 2, 0, 0, 1, 4}, {3, 4, 4, 3, 0, 0, 2, 1},
};

float DistSq(const Vec3& a, const Vec3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// An edge on a vertical plane is on the silhouette only when no test point
// lies farther from its ends than its length.
bool Outermost(const Vec3& a, const Vec3& b, const Vec3& c1, const Vec3& c2) {
    const float l = DistSq(a, b);
    return !(DistSq(a, c1) > l || DistSq(b, c1) > l || DistSq(a, c2) > l || DistSq(b, c2) > l);
}

}  // namespace IGrBind

using namespace IGrBind;

static void ReleaseOnQuit() {
    EvtGrReleaseDevice();
}

void EvtGrBindDevice(HHandle device) {
    KV_ASSERT(device != nullptr);
    KV_ASSERTM(s_bound == nullptr, "A graphics device is already bound");
    s_bound = HandleDuplicate(device);
    EvtSetQuitHook(ReleaseOnQuit);
    KV_ASSERTM(GrDeviceApplySettings(device), "Failed to validate Gr device");
}

void EvtGrReleaseDevice() {
    KV_ASSERT(s_bound != nullptr);
    HandleClose(s_bound);
    // Back to null, or the assertion in the next EvtGrBindDevice would fire.
    s_bound = nullptr;
}

// Hands out the stored handle itself, not a new duplicate, so it is good only until
// EvtGrReleaseDevice closes it.
HHandle EvtGrBoundDevice() {
    return s_bound;
}

u32 GrCullSilhouette(const GrPlane* planes, const Vec3* points, float (*lines)[3]) {
    u32 count = 0;
    for (const Edge& e : kEdges) {
        const Vec3& a = points[e.a];
        const Vec3& b = points[e.b];
        const GrPlane& p = planes[e.p];
        const GrPlane& q = planes[e.q];
        // Seen from above this edge is a single point and has no line; going on would also scale a
        // normal of length zero.
        if (a.x == b.x && a.y == b.y) continue;
        // Both planes face up or both face down, so the edge lies inside the outline, not on it.
        if ((p.nz < 0 && q.nz < 0) || (p.nz > 0 && q.nz > 0)) continue;
        if (p.nz == 0 && !Outermost(a, b, points[e.c1], points[e.c2])) continue;
        if (q.nz == 0 && !Outermost(a, b, points[e.d1], points[e.d2])) continue;
        Vec2 n = {a.y - b.y, b.x - a.x};
        float k = n.x * n.x + n.y * n.y;
        MathRsqrtFast(k);
        n = {n.x * k, n.y * k};
        float c = -(a.x * n.x + a.y * n.y);
        // A line along the x axis limits no column, and GrCullGrid divides by this component. The
        // rows are limited by the box around the points instead.
        if (n.x == 0) continue;
        const float dx = b.x - a.x, dy = b.y - a.y;
        // Turns the normal to the side the two planes' summed normals point to. For a = (0, 0), b
        // = (0, 2) n is (-1, 0); if the planes' sum is (1, 0), the signs differ and n becomes (1,
        // 0). Points inside then give a x + b y + c <= 0.
        if ((dy * (p.nx + q.nx) - (p.ny + q.ny) * dx > 0) != (dy * n.x - n.y * dx > 0)) {
            n = {-n.x, -n.y};
            c = -c;
        }
        bool seen = false;
        for (u32 i = 0; i < count && !seen; ++i)
            seen = lines[i][0] == n.x && lines[i][1] == n.y && lines[i][2] == c;
        if (seen) continue;
        KV_ASSERT(count <= 4);
        lines[count][0] = n.x;
        lines[count][1] = n.y;
        lines[count][2] = c;
        ++count;
    }
    return count;
}

void GrCullGrid(const float* cellSize, const s32* rows, GrGridSpan* spans, GrGridBounds* bounds) {
    const float sx = cellSize[0], sy = cellSize[1];
    KV_ASSERT(sx > 0 && sy > 0);
    const s32 first = rows[0], end = rows[1];
    if (!spans) KV_ASSERT(first == end && bounds != nullptr);
    const GrPlane* planes;
    const Vec3* points;
    GrViewGetFrustum(GrViewGetCurrent(), &planes, &points);

    float xmin = points[0].x, xmax = xmin, ymin = points[0].y, ymax = ymin;
    for (u32 i = 1; i < 5; ++i) {
        if (points[i].x < xmin) xmin = points[i].x;
        if (points[i].x > xmax) xmax = points[i].x;
        if (points[i].y < ymin) ymin = points[i].y;
        if (points[i].y > ymax) ymax = points[i].y;
    }
    // Rounded outwards, with the maximum one past the last cell: for sy = 4, ymin = -3 and ymax =
    // 9 the rows are -1 up to but not including 3.
    const GrGridBounds b = {MathFloor(xmin * (1 / sx)), MathFloor(ymin * (1 / sy)),
                            MathCeil(xmax * (1 / sx)), MathCeil(ymax * (1 / sy))};

    float lines[5][3];
    const u32 lineCount = GrCullSilhouette(planes, points, lines);
    if (spans) {
        const s32 below = end < b.minRow ? end : b.minRow;
        s32 r = first;
        for (; r < below; ++r) spans[r - first] = {0, 0};
        const s32 top = end < b.maxRow ? end : b.maxRow;
        for (r = first > b.minRow ? first : b.minRow; r < top; ++r) {
            const float y0 = float(r) * sy, y1 = y0 + sy;
            float left = xmin, right = xmax;
            for (u32 i = 0; i < lineCount; ++i) {
                const float a = lines[i][0], bb = lines[i][1], c = lines[i][2];
                KV_ASSERT(a != 0);
                // Takes the border of the row where the line lets most through, so the span covers
                // the whole height of the row and not just one of its borders.
                const float y = bb > 0 ? y0 : y1;
                const float x = (-(y * bb) - c) / a;
                if (a >= 0) {
                    if (x < right) right = x;
                } else if (x > left) {
                    left = x;
                }
            }
            KV_ASSERT(right + 0.1f >= left);
            spans[r - first] = {MathFloor(left * (1 / sx)), MathCeil(right * (1 / sx))};
        }
        if (r < first) r = first;
        for (; r < end; ++r) spans[r - first] = {0, 0};
    }
    if (bounds) *bounds = b;
}
