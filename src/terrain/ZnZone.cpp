/*
 * Turns zone outlines into a 2D binary space partition and uses it to answer inside/outside
 * questions for points, segments, discs and grid cells. Zones in a set share one node array, one
 * vertex array and one coverage byte array, so a zone holds only a root index and offsets into
 * them. Creating a zone builds its tree first, because the coverage grid is filled by walking that
 * tree. Coverage lookups afterwards read just the packed grid.
 */
#include "terrain/ZnZone.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Random.h"

#include <algorithm>
#include <cmath>

namespace {

// A coverage block above this many bytes is no zone a map can hold.
constexpr u64 kMaxCoverageBytes = u64(16) << 20;

struct Seg {
    float x0, y0, x1, y1;
};

// Cross product of the point's offset with the node's edge: positive is front, which counts as
// inside. For an edge running along +x, the point one unit below it in y gives a positive value,
// so the winding of the outline decides which side is inside. The result is scaled by the edge
// length, so only its sign and ratios within one node mean anything.
float Side(const ZnBspNode& n, float x, float y) {
    return (x - n.ox) * n.dy - (y - n.oy) * n.dx;
}

// Returns an index because the push may reallocate the array; references to nodes do not survive
// this call.
s32 NewNode(std::vector<ZnBspNode>* nodes, const Seg& s) {
    nodes->push_back({s.x0, s.y0, s.x1 - s.x0, s.y1 - s.y0, -1, -1});
    return s32(nodes->size() - 1);
}

// Pushes the segment down from an existing root until it reaches a missing child, where it becomes
// a node. A segment that crosses a node's line is cut in two, and each half goes down its own
// side.
void Insert(std::vector<ZnBspNode>* nodes, s32 root, const Seg& segment) {
    struct Pending {
        s32 node;
        Seg seg;
    };
    std::vector<Pending> stack = {{root, segment}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        // A copy, not a reference: NewNode below can move the array, which is also why the child
        // links are written through a fresh index.
        const ZnBspNode n = (*nodes)[size_t(p.node)];
        const Seg& s = p.seg;
        const float sa = Side(n, s.x0, s.y0), sb = Side(n, s.x1, s.y1);
        // Fraction along the segment where it meets the node's line, e.g. sides 3 and -1 give
        // 0.75. Equal sides mean a parallel segment, and -1 then avoids dividing by zero and fails
        // the range test. The margins stop an outline corner that lies on the line from producing
        // sliver nodes.
        const float t = sa != sb ? sa / (sa - sb) : -1.0f;
        if (t > 0.0001f && t < 0.9999f) {
            const float mx = s.x0 + t * (s.x1 - s.x0), my = s.y0 + t * (s.y1 - s.y0);
            const Seg first = {s.x0, s.y0, mx, my}, second = {mx, my, s.x1, s.y1};
            const bool firstFront = sa >= 0;
            const Seg& front = firstFront ? first : second;
            const Seg& back = firstFront ? second : first;
            if (n.front < 0) {
                const s32 c = NewNode(nodes, front);
                (*nodes)[size_t(p.node)].front = c;
            } else {
                stack.push_back({n.front, front});
            }
            if (n.back < 0) {
                const s32 c = NewNode(nodes, back);
                (*nodes)[size_t(p.node)].back = c;
            } else {
                stack.push_back({n.back, back});
            }
            continue;
        }
        // The midpoint decides for an uncut segment, since an end may lie on the line itself. A
        // collinear segment gives 0 and goes to the back.
        const bool front = Side(n, (s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2) > 0;
        const s32 child = front ? n.front : n.back;
        if (child < 0) {
            const s32 c = NewNode(nodes, s);
            if (front) (*nodes)[size_t(p.node)].front = c;
            else (*nodes)[size_t(p.node)].back = c;
        } else {
            stack.push_back({child, s});
        }
    }
}

}  // namespace

// Adds one zone's tree to the shared array and returns its root. The fixed seed makes the same
// outline always give the same tree. Only the count - 1 listed edges are shuffled; the edge from
// the last vertex to the first is inserted last.
s32 ZnBspBuild(std::vector<ZnBspNode>* nodes, const float* xy, u32 count) {
    KV_ASSERT(nodes && xy && count >= 3);
    std::vector<Seg> edges;
    for (u32 i = 0; i + 1 < count; ++i) edges.push_back({xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3]});
    RandomPm g;
    RandomPmSeed(&g, 0);
    const u32 open = count - 1;
    for (u32 p = 0; p < open; ++p) std::swap(edges[p], edges[RandomPmNext(&g) % open]);
    edges.push_back({xy[2 * (count - 1)], xy[2 * (count - 1) + 1], xy[0], xy[1]});
    const s32 root = NewNode(nodes, edges[0]);
    for (size_t i = 1; i < edges.size(); ++i) Insert(nodes, root, edges[i]);
    return root;
}

// Follows one path down: a missing front child means inside, a missing back child outside. A point
// exactly on a line takes the back side.
bool ZnBspPointInside(const std::vector<ZnBspNode>& nodes, s32 root, float x, float y) {
    s32 at = root;
    for (;;) {
        const ZnBspNode& n = nodes[size_t(at)];
        if (Side(n, x, y) > 0) {
            if (n.front < 0) return true;
            at = n.front;
        } else {
            if (n.back < 0) return false;
            at = n.back;
        }
    }
}

// Splits the segment down the tree and notes which kinds of leaf its pieces reach. At least one
// leaf is always reached, so allInside implies someInside, and someInside without allInside means
// the segment is partly outside.
void ZnBspSegment(const std::vector<ZnBspNode>& nodes, s32 root, float x0, float y0, float x1, float y1,
                  bool* someInside, bool* allInside) {
    *someInside = false;
    *allInside = true;
    struct Pending {
        s32 node;
        Seg seg;
    };
    std::vector<Pending> stack = {{root, {x0, y0, x1, y1}}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        const ZnBspNode& n = nodes[size_t(p.node)];
        const Seg& s = p.seg;
        const float u = Side(n, s.x0, s.y0), v = Side(n, s.x1, s.y1);
        if (u > 0 && v >= 0) {
            if (n.front < 0) *someInside = true;
            else stack.push_back({n.front, s});
        } else if ((u < 0 && v > 0) || (u > 0 && v < 0)) {
            // The signs strictly differ here, so the divisor cannot be zero: sides 2 and -6 cut at
            // 0.25.
            const float t = u / (u - v);
            const float mx = s.x0 + t * (s.x1 - s.x0), my = s.y0 + t * (s.y1 - s.y0);
            const Seg first = {s.x0, s.y0, mx, my}, second = {mx, my, s.x1, s.y1};
            const Seg& front = u > 0 ? first : second;
            const Seg& back = u > 0 ? second : first;
            if (n.front < 0) *someInside = true;
            else stack.push_back({n.front, front});
            if (n.back < 0) *allInside = false;
            else stack.push_back({n.back, back});
        } else {
            if (n.back < 0) *allInside = false;
            else stack.push_back({n.back, s});
        }
    }
}

// Goes down both sides of each line closer to the centre than r, and fails if either child is
// missing there, even the front one. Otherwise only the centre's side is followed. A line at
// exactly r does not count as crossed.
bool ZnBspDiscInside(const std::vector<ZnBspNode>& nodes, s32 root, float x, float y, float r) {
    std::vector<s32> stack = {root};
    const float r2 = r * r;
    while (!stack.empty()) {
        const ZnBspNode& n = nodes[size_t(stack.back())];
        stack.pop_back();
        const float wx = x - n.ox, wy = y - n.oy;
        const float dd = n.dx * n.dx + n.dy * n.dy;
        // Projects the centre onto the node's line to get the squared distance; a zero-length edge
        // falls back to the distance from its origin.
        const float k = dd > 0 ? (wx * n.dx + wy * n.dy) / dd : 0.0f;
        const float ex = wx - k * n.dx, ey = wy - k * n.dy;
        if (ex * ex + ey * ey < r2) {
            if (n.front < 0 || n.back < 0) return false;
            stack.push_back(n.front);
            stack.push_back(n.back);
        } else if (Side(n, x, y) > 0) {
            if (n.front >= 0) stack.push_back(n.front);
        } else {
            if (n.back < 0) return false;
            stack.push_back(n.back);
        }
    }
    return true;
}

// Gives 0 for outside, 1 for partly covered and 3 for whole; 2 is never produced. One mixed edge
// settles it as 1, and four whole edges give 3. Otherwise the corner (x, y) chooses between 1 and
// 0.
u32 ZnCellCode(const std::vector<ZnBspNode>& nodes, s32 root, float x, float y) {
    const float c = ZN_COVER_CELL;
    const Seg edges[4] = {{x, y, x + c, y}, {x, y + c, x + c, y + c}, {x, y + c, x, y}, {x + c, y + c, x + c, y}};
    u32 whole = 0;
    for (const Seg& e : edges) {
        bool some, all;
        ZnBspSegment(nodes, root, e.x0, e.y0, e.x1, e.y1, &some, &all);
        if (some && !all) return 1;
        if (all) ++whole;
    }
    if (whole == 4) return 3;
    return ZnBspPointInside(nodes, root, x, y) ? 1 : 0;
}

// Every rejection comes before the first write to the set, so a false return leaves it unchanged.
// When coverage is given, offset is read too and must be valid, and no grid is computed.
bool ZnZoneCreate(ZnZoneSet* set, const float mapRect[4], u32 defId, const float* xy, u32 count, u8 seed,
                  float levelHeight, const u32* offset, const s32* coverage) {
    KV_ASSERT(set && mapRect && (xy || !count));
    if (count < 3 || !std::isfinite(levelHeight)) return false;
    IZones::Zone z;
    z.bounds[0] = z.bounds[1] = INFINITY;
    z.bounds[2] = z.bounds[3] = -INFINITY;
    for (u32 i = 0; i < count; ++i) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        z.bounds[0] = std::fmin(z.bounds[0], x);
        z.bounds[1] = std::fmin(z.bounds[1], y);
        z.bounds[2] = std::fmax(z.bounds[2], x);
        z.bounds[3] = std::fmax(z.bounds[3], y);
    }
    z.defId = defId;
    z.seed = seed;
    z.levelHeight = levelHeight;
    z.vertexCount = count;
    // Counted in vertices, not floats, and taken before this zone's own are appended.
    z.firstVertex = u32(set->vertices.size() / 2);
    if (coverage) {
        z.coverageOffset = *offset;
        for (u32 i = 0; i < 4; ++i) z.coverage[i] = coverage[i];
    } else {
        const float x0 = std::fmax(z.bounds[0], mapRect[0]), y0 = std::fmax(z.bounds[1], mapRect[1]);
        const float x1 = std::fmin(z.bounds[2], mapRect[2]), y1 = std::fmin(z.bounds[3], mapRect[3]);
        s64 c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        if (x0 <= x1 && y0 <= y1) {
            c0 = s64(std::floor(x0 / ZN_COVER_CELL));
            r0 = s64(std::floor(y0 / ZN_COVER_CELL));
            c1 = s64(std::ceil(x1 / ZN_COVER_CELL));
            r1 = s64(std::ceil(y1 / ZN_COVER_CELL));
            // Rounds the width up to a multiple of 4 so that each row fills whole bytes at 2 bits
            // a cell: columns 2 to 7 become 2 to 10, two bytes a row.
            c1 = c0 + (c1 - c0 + 3) / 4 * 4;
        }
        const u64 bytes = u64(c1 - c0) * u64(r1 - r0) / 4;
        // Checked in 64 bits before narrowing, because the rectangle is stored as s32 and the byte
        // offset as u32.
        if (c0 < INT32_MIN || c1 > INT32_MAX || r0 < INT32_MIN || r1 > INT32_MAX || bytes > kMaxCoverageBytes ||
            set->coverage.size() + bytes > UINT32_MAX)
            return false;
        z.coverageOffset = u32(set->coverage.size());
        z.coverage[0] = s32(c0), z.coverage[1] = s32(r0), z.coverage[2] = s32(c1), z.coverage[3] = s32(r1);
    }
    z.root = ZnBspBuild(&set->nodes, xy, count);
    if (!coverage) {
        std::vector<u8>& grid = set->coverage;
        u32 bit = 0;
        for (s32 r = z.coverage[1]; r < z.coverage[3]; ++r)
            for (s32 c = z.coverage[0]; c < z.coverage[2]; ++c) {
                // The first cell of a byte takes its top two bits, so codes 3, 1, 0, 0 pack to
                // 0xD0. ZnZoneCoverage unpacks with the same order.
                if (bit % 8 == 0) grid.push_back(0);
                const u32 code = ZnCellCode(set->nodes, z.root, float(c) * ZN_COVER_CELL, float(r) * ZN_COVER_CELL);
                grid.back() |= u8(code << (6 - bit % 8));
                bit += 2;
            }
    }
    set->vertices.insert(set->vertices.end(), xy, xy + 2 * count);
    set->zones.push_back(z);
    return true;
}

// Combines the stored codes under one cell of the given level. A level-0 cell is a quarter of a
// coverage cell and takes its code; level 1 matches one cell, and level 4 spans 8 x 8.
u32 ZnZoneCoverage(const ZnZoneSet& set, const IZones::Zone& zone, u32 level, s32 cx, s32 cy) {
    KV_ASSERT(level <= 4);
    s64 x0, y0, x1, y1;
    if (level == 0) {
        // Floor halving: cell -1 lies in 192-unit cell -1, not 0.
        x0 = cx >> 1, y0 = cy >> 1;
        x1 = x0 + 1, y1 = y0 + 1;
    } else {
        const s64 span = s64(1) << (level - 1);
        x0 = s64(cx) * span, y0 = s64(cy) * span;
        x1 = x0 + span, y1 = y0 + span;
    }
    const s64 ix0 = std::max<s64>(x0, zone.coverage[0]), iy0 = std::max<s64>(y0, zone.coverage[1]);
    const s64 ix1 = std::min<s64>(x1, zone.coverage[2]), iy1 = std::min<s64>(y1, zone.coverage[3]);
    if (ix0 >= ix1 || iy0 >= iy1) return 0;
    const s64 width = s64(zone.coverage[2]) - zone.coverage[0];
    bool any3 = false;
    for (s64 r = iy0; r < iy1; ++r)
        for (s64 c = ix0; c < ix1; ++c) {
            const u64 cell = u64(r - zone.coverage[1]) * u64(width) + u64(c - zone.coverage[0]);
            const u64 byte = zone.coverageOffset + cell / 4;
            if (byte >= set.coverage.size()) return 0;  // the import checked every block
            const u32 code = (set.coverage[byte] >> (6 - 2 * (cell % 4))) & 3;
            if (code == 1) return 1;
            if (code == 3) any3 = true;
        }
    if (!any3) return 0;
    // Cells beyond the coverage rectangle have no code, so a block that sticks out of it is at
    // most partly covered.
    return (ix1 - ix0 < x1 - x0 || iy1 - iy0 < y1 - y0) ? 1 : 3;
}
