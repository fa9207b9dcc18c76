/*
 * Reads the collision stream into one flat array of points with groups as ranges over it, then
 * turns those rings into outline points and cut points for the path builder. The parser limits the
 * number of marked points so that CollToPathOutline can number them in 16 bits. A parsed or empty
 * collision belongs to the caller until CollDestroy.
 */
#include "engine/map/CollApi.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"

namespace {
constexpr u32 kCollFirstLink = 0x8000;
// 0x8000 ids, or 32768: the last marked point allowed gets 0xFFFF.
constexpr u32 kCollLinkCount = 0x10000 - kCollFirstLink;
}  // namespace

MapCollision* CollCreate() {
    return new MapCollision;
}

// The header takes 9 bytes: signature, a zero byte, then 16-bit group and point counts. Each group
// is a count byte followed by 9-byte points: two signed 32-bit coordinates and a flag byte.
MapCollision* CollCreateFromData(u32 size, const u8* data, u32 parse) {
    if (!parse) return CollCreate();
    if (!data || size < 9 || LeGet32(data) != kCollisionSignature || data[4] != 0) return nullptr;
    u32 groups = LeGet16(data + 5), total = LeGet16(data + 7);
    MapCollision* c = CollCreate();
    c->groups.reserve(groups);
    c->points.reserve(total);
    u32 at = 9;
    u32 marked = 0;
    for (u32 g = 0; g < groups; ++g) {
        // The declared total is an upper limit; groups that hold fewer points together are
        // accepted.
        if (at >= size || c->points.size() + data[at] > total) {
            CollDestroy(c);
            return nullptr;
        }
        u32 n = data[at++];
        c->groups.push_back({g, n, u32(c->points.size()), 1});
        for (u32 k = 0; k < n; ++k, at += 9) {
            // at never passes size, so this unsigned difference cannot wrap.
            if (size - at < 9) {
                CollDestroy(c);
                return nullptr;
            }
            c->points.push_back({float(s32(LeGet32(data + at))), float(s32(LeGet32(data + at + 4))), data[at + 8]});
            if (data[at + 8] & 3) ++marked;
        }
    }
    // Each marked point takes a 16-bit link id from 0x8000 up: more would
    // wrap onto the links of other points.
    if (marked > kCollLinkCount) {
        LogPrintA(2, "Collision: %u marked points, more than the %u link ids", marked, kCollLinkCount);
        CollDestroy(c);
        return nullptr;
    }
    return c;
}

void CollDestroy(MapCollision* collision) {
    delete collision;
}

// Appends to both vectors without clearing them. With A marked and B not, cuts gains A, then B;
// with A and B both marked before C, it gains A, B, B, C, so the cut points come in pairs.
void CollToPathOutline(const MapCollision* collision, std::vector<PathOutlinePoint>* outline,
                       std::vector<Vec2>* cuts) {
    if (!collision) return;
    KV_ASSERT(outline && cuts);
    u32 link = kCollFirstLink;
    bool marked = false;
    for (const CollisionGroup& g : collision->groups) {
        for (u32 k = 0; k < g.count; ++k) {
            const CollisionPoint& p = collision->points[g.first + k];
            PathOutlinePoint o = {p.x, p.y, 0.0f, 0, 0, 0, 0};
            if (marked) {
                cuts->push_back({p.x, p.y});
                marked = false;
            }
            if (p.flags & 3) {
                if (p.flags & 1) o.flags += 0x0C;
                if (p.flags & 2) o.flags += 0x14;
                o.link = u16(link++);
                cuts->push_back({p.x, p.y});
                marked = true;
            }
            outline->push_back(o);
        }
        // An empty group adds no point, and marking back() would then hit an earlier ring or an
        // empty vector.
        if (g.count) outline->back().flags |= 0x02;
    }
}

// Low edges are inside and high edges outside, so a point on the border of two adjoining
// rectangles is in just one.
bool PointInRect(const float rect[4], const Vec2& point) {
    return rect[0] <= point.x && point.x < rect[2] && rect[1] <= point.y && point.y < rect[3];
}
