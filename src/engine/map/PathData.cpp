// The path-map builder's input and the loop over the maps: the terrain's
// flood outline, the collision and prop outlines as oriented segments, the
// seeds and link descriptors, then one build per map index, the count first.
#include "engine/map/PathBuild.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "engine/map/PathApi.h"
#include "engine/map/PropsApi.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnMap.h"

#include <cmath>

void PathBuildInputInit(PathBuildInput* input) {
    KV_ASSERT(input);
    input->segments.clear();
    input->seeds.clear();
    input->links.clear();
    input->propIndices.clear();
}

// Assigning a fresh object lets go of the vectors' storage, whereas PathBuildInputInit only clears
// them and keeps their capacity for the next use.
void PathBuildInputFree(PathBuildInput* input) {
    KV_ASSERT(input);
    *input = PathBuildInput{};
}

namespace {

// Turns one outline edge into a segment and, for a link edge, adds its descriptor. A link's index
// counts from linkBase, the size of out->links where the current map's run began, so it is an
// index within that map.
void AddSegment(const PathOutlinePoint& a, const PathOutlinePoint& b, size_t linkBase, PathBuildInput* out) {
    // True when b is the upper end, so that PathBuildSegmentOf swaps the two points. The side bits
    // below need this, because they are given relative to the direction from a to b.
    bool reversed = a.y < b.y || (a.y == b.y && a.x <= b.x);
    PathBuildSegment s = PathBuildSegmentOf(a.x, a.y, b.x, b.y, u16(a.map), 0xFFFF);
    // Leaving before the link part means a dropped edge uses up no link index, so the descriptors
    // and the indices stored in the segments stay in step.
    if (s.dx == 0.0 && s.dy == 0.0) {
        LogPrintA(0, "Degenerate pathing segment at (%g, %g)", s.px, s.py);
        return;
    }
    if (a.flags & 4) {
        size_t index = out->links.size() - linkBase;
        // 0xFFFF marks a segment without a link, so it can't serve as an index. An edge past the
        // limit is still stored, as a plain segment.
        if (index >= 0xFFFF) {
            LogPrintA(2, "Path data: map %u has more than 65534 link edges", a.map);
        } else {
            s.link = u16(index);
            u8 sides = 0;
            // The two side flags trade places when the end points were swapped. For an edge from
            // (0, 0) to (0, 10), b is the upper end, so flag 8 gives sides value 2 and flag 0x10
            // gives value 1.
            if (a.flags & 8) sides |= reversed ? 2 : 1;
            if (a.flags & 0x10) sides |= reversed ? 1 : 2;
            out->links.push_back({u16(a.map), a.peer, a.link, sides});
        }
    }
    out->segments.push_back(s);
}

bool Finite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

}  // namespace

// Walks the points as polylines: each point is joined to its successor unless it is a seed,
// carries flag 2 or is the last one. No closing edge is added, so a closed loop has to repeat its
// first point at the end.
void PathDataAddPoints(const PathOutlinePoint* points, u32 count, PathBuildInput* out) {
    KV_ASSERT(out && (points || !count));
    size_t linkBase = out->links.size();
    for (u32 i = 0; i < count; ++i) {
        const PathOutlinePoint& p = points[i];
        // Link indices start again at 0 with each run of points of one map, so the points of a map
        // must lie next to each other.
        if (i == 0 || p.map != points[i - 1].map) linkBase = out->links.size();
        if (p.flags & 1) {
            out->seeds.push_back({p.x, p.y, u16(p.map)});
            continue;
        }
        if ((p.flags & 2) || i + 1 == count) continue;
        AddSegment(p, points[i + 1], linkBase, out);
    }
}

// Fills out in the order PathDataBuildMaps relies on: the flood's map-0 segments and the stored
// map-0 seeds first, then the outline points. Outlines are collected before the flood because
// their cut points are an input to it, but added after it, because the flood shuffles the segment
// array and would mix the maps.
bool PathDataGather(const PathGatherSources& src, PathBuildInput* out) {
    KV_ASSERT(out && (src.seeds || !src.seedCount));
    // Seeds from the stored stream: finite and well inside the coordinate range.
    for (u32 i = 0; i < src.seedCount; ++i) {
        float x = src.seeds[2 * i], y = src.seeds[2 * i + 1];
        // The range test is written as a negated "inside" so that a NaN, for which every
        // comparison is false, is refused too.
        if (!(x > -131071.0f && x < 131071.0f && y > -131071.0f && y < 131071.0f)) {
            LogPrintA(2, "Path data: seed %u at (%g, %g) lies outside the map's range", i, x, y);
            return false;
        }
    }
    // Outlines of the collision layer and the props, with their cut points.
    std::vector<PathOutlinePoint> outline;
    std::vector<Vec2> cuts;
    CollToPathOutline(src.collision, &outline, &cuts);
    if (src.props) {
        TArray<u8> records(256);
        TArray<Vec2> points(64);
        PropsGetPathData(src.props, &records, &points);
        for (u32 at = 0; at + kPropOutlineRecordSize <= records.Count(); at += kPropOutlineRecordSize) {
            const u8* r = records.Ptr() + at;
            PathOutlinePoint o;
            o.x = IPath::GetF(r);
            o.y = IPath::GetF(r + 4);
            o.z = IPath::GetF(r + 8);
            o.map = u32(r[12]) | u32(r[13]) << 8 | u32(r[14]) << 16 | u32(r[15]) << 24;
            o.flags = u32(r[16]) | u32(r[17]) << 8 | u32(r[18]) << 16 | u32(r[19]) << 24;
            o.link = u16(r[20] | r[21] << 8);
            o.peer = u16(r[22] | r[23] << 8);
            // Segments, seeds and links store the map index in 16 bits; a larger value would be
            // cut down to the index of another map.
            if (o.map > 0xFFFF) {
                LogPrintA(2, "Path data: an outline names path map %u", o.map);
                return false;
            }
            outline.push_back(o);
        }
        for (const Vec2& p : points) cuts.push_back(p);
    }
    for (const PathOutlinePoint& p : outline)
        if (!Finite(p.x, p.y)) {
            LogPrintA(2, "Path data: an outline point is not finite");
            return false;
        }
    for (const Vec2& p : cuts)
        if (!Finite(p.x, p.y)) {
            LogPrintA(2, "Path data: a cut point is not finite");
            return false;
        }
    // The terrain's outline from the flood.
    TArray<float> heights(1024);
    PathFloodInput flood;
    flood.version = src.version;
    flood.flatGround = src.paramsWord & 1;
    if (src.terrain) {
        TrnMapCopyHeights(src.terrain, &flood.nx, &flood.ny, &heights);
        flood.heights = heights.Ptr();
        flood.x0 = src.terrain->rect.x0;
        // Height rows run towards smaller y, so the first sample lies on the rectangle's y1 edge,
        // just as rect[3] is used when heights are given directly.
        flood.y0 = src.terrain->rect.y1;
    } else {
        flood.nx = src.nx;
        flood.ny = src.ny;
        flood.heights = src.heights;
        flood.x0 = src.rect[0];
        flood.y0 = src.rect[3];
    }
    flood.seeds = src.seeds;
    flood.seedCount = src.seedCount;
    std::vector<float> cutValues;
    for (const Vec2& p : cuts) cutValues.insert(cutValues.end(), {p.x, p.y});
    flood.cuts = cutValues.data();
    // cutCount counts points, not floats: three cut points give six values in cutValues. Both
    // cutValues and heights must stay alive until the flood returns, since it gets bare pointers
    // into them.
    flood.cutCount = u32(cuts.size());
    if (!PathFloodOutline(flood, &out->segments)) return false;
    // The stored seeds on multiples of 4 units.
    for (u32 i = 0; i < src.seedCount; ++i) {
        // The integer division drops the remainder towards zero, so 11 becomes 8 and -11 becomes
        // -8. The flood above has already used the seeds unrounded.
        s32 x = MathRound(src.seeds[2 * i]), y = MathRound(src.seeds[2 * i + 1]);
        out->seeds.push_back({double(x / 4 * 4), double(y / 4 * 4), 0});
    }
    PathDataAddPoints(outline.data(), u32(outline.size()), out);
    if (src.props) {
        u32 count = 0;
        const u16* indices = PropsGetPathIndices(src.props, &count);
        out->propIndices.assign(indices, indices + count);
    }
    return true;
}

// Cuts the three arrays into runs of equal map index and hands each run to PathBuildMap. Segments,
// links and seeds must therefore all be sorted by ascending map, and the segment maps must run 0,
// 1, 2 without a gap.
bool PathDataBuildMaps(u32 form, u32 propCount, const PathBuildSegment* segments, u32 segmentCount,
                       const PathLinkDesc* links, u32 linkCount, const PathSeed* seeds, u32 seedCount,
                       MsProgress* progress, TArray<u8>* out) {
    KV_ASSERT(out && (segments || !segmentCount) && (links || !linkCount) && (seeds || !seedCount));
    const u32 countAt = out->Count();
    // Holds the place of the map count, which is known only after the loop and is patched in at
    // countAt.
    IPath::Put32(out, 0);
    // Shared by all the PathBuildMap calls: map 0 publishes its link extents here and the prop
    // maps read them, so map 0 has to be built first.
    PathLinkExtentTable extents;
    u32 built = 0, s = 0, l = 0, e = 0;
    bool ok = true;
    // Maps come in ascending index: the last segment names the last map.
    const u32 mapsGiven = segmentCount ? u32(segments[segmentCount - 1].map) + 1 : 0;
    while (s < segmentCount) {
        const u32 k = built;
        if (segments[s].map != k) {
            LogPrintA(2, "Path data: no segments for map index %u", k);
            LogPrintA(2, "Failed to build path map for map index %d", int(k));
            ok = false;
            break;
        }
        u32 s1 = s;
        while (s1 < segmentCount && segments[s1].map == k) ++s1;
        while (l < linkCount && links[l].map < k) ++l;
        u32 l1 = l;
        while (l1 < linkCount && links[l1].map == k) ++l1;
        while (e < seedCount && seeds[e].map < k) ++e;
        u32 e1 = e;
        while (e1 < seedCount && seeds[e1].map == k) ++e1;
        // A link to a map that has no segments would name a map the stream lacks.
        bool peersOk = true;
        for (u32 i = l; i < l1 && peersOk; ++i) {
            if (links[i].peer >= mapsGiven) {
                LogPrintA(2, "Path data: a link of map index %u names map index %u, which has no pathing segments", k,
                          u32(links[i].peer));
                peersOk = false;
            }
        }
        if (!peersOk) {
            LogPrintA(2, "Failed to build path map for map index %d", int(k));
            ok = false;
            break;
        }
        // Map 0 takes the whole weight of the progress range; the later maps add nothing to it.
        if (progress) MsProgressPush(progress, k == 0 ? 1.0f : 0.0f);
        const u32 before = out->Count();
        bool mapOk = PathBuildMap(form, k, segments + s, s1 - s, links + l, l1 - l, seeds + e, e1 - e, progress,
                                  &extents, out);
        if (progress) MsProgressPop(progress);
        if (!mapOk) {
            // Cuts off whatever the failed map has appended, so that the output holds exactly as
            // many groups as the count says.
            out->SetCount(before);
            LogPrintA(2, "Failed to build path map for map index %d", int(k));
            ok = false;
            break;
        }
        ++built;
        s = s1, l = l1, e = e1;
    }
    // Written after a failure as well, lowest byte first: 258 built maps give the bytes 2, 1, 0,
    // 0.
    for (int i = 0; i < 4; ++i) (*out)[countAt + i] = u8(built >> (8 * i));
    // Tested only when no map failed, so a failed build isn't also reported as a lack of maps.
    if (ok && built < propCount) {
        LogPrintA(2,
                  "This map has %u pathable props but only %u pathing maps were built. This can happen when there "
                  "are props that have nothing but degenerate pathing segments. Check for props that have been "
                  "placed in ways that would invalidate their pathing.  For example a horizontal walkable plane "
                  "that has been rotated making it vertical would cause this error.Check DovOvoz.log for the "
                  "locations of the degenerate pathing data.",
                  propCount, built);
        ok = false;
    }
    return ok;
}
