/*
 * Builds path descriptions from axis-aligned rectangles, serializes them, and answers geometric
 * questions about the same rectangles. PathFromRects cuts each map into trapezoids with a search
 * graph, then links maps that share a wall; PathBloated writes the result as sized sections, with
 * MapGroup producing each map's part. PathStripped writes a shorter form without maps. The
 * remaining functions derive floor from holes, test points and segments, and measure shortest
 * paths. No state is kept between calls.
 */
#include "mapwrite/PathWrite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace mapw {

namespace {

// The length counts the body alone, so an empty section still takes five bytes.
void Sized(Bytes& b, u8 id, const Bytes& body) {
    Put8(b, id);
    Put32(b, u32(body.size()));
    b.insert(b.end(), body.begin(), body.end());
}

// Nodes are renumbered before anything is written, because child references depend on the order of
// the walk. Nodes that cannot be reached from the root get no number and are left out.
Bytes MapGroup(const PathMapDesc& m) {
    // Depth-first numbering from the root, child A pushed first.
    const u32 n = u32(m.nodes.size());
    std::vector<u32> ref(n, kNone);
    std::vector<int> order[3];
    std::vector<int> stack;
    if (n) stack.push_back(m.root);
    std::vector<bool> seen(n, false);
    while (!stack.empty()) {
        int i = stack.back();
        stack.pop_back();
        // Skips absent and out-of-range children, and nodes reached by a second parent, so a
        // shared node is written once and a cycle cannot loop forever.
        if (i < 0 || u32(i) >= n || seen[i]) continue;
        seen[i] = true;
        const PathDagNode& d = m.nodes[i];
        u32 k = d.kind > 2 ? 2 : d.kind;
        u32 index = u32(order[k].size());
        order[k].push_back(i);
        // The top two bits carry the kind and the rest the position within that kind's section:
        // the third kind 2 node visited becomes 0x80000002.
        ref[i] = k == 0 ? index : k == 1 ? 0x40000000u + index : 0x80000000u + index;
        if (d.kind != 2) {
            stack.push_back(d.a);
            stack.push_back(d.b);
        }
    }
    // A raw reference wins over the computed one, which lets a description hold links the walk
    // would never produce.
    auto refOf = [&](int child, const std::optional<u32>& raw) {
        if (raw) return *raw;
        return child < 0 || u32(child) >= n ? kNone : ref[child];
    };
    std::array<u32, 8> counts = {u32(m.aux.size()),     u32(m.vertices.size()), u32(m.traps.size()),
                                 u32(order[0].size()),  u32(order[1].size()),   u32(order[2].size()),
                                 u32(m.links.size()),   u32(m.list.size())};
    // The override replaces all eight numbers at once, while the sections below keep their real
    // contents.
    if (m.counts) counts = *m.counts;
    Bytes g, body;
    for (u32 c : counts) Put32(body, c);
    Sized(g, 0, body);
    body.clear();
    for (auto& p : m.aux) PutF(body, p[0]), PutF(body, p[1]);
    Sized(g, 11, body);
    body.clear();
    for (auto& p : m.vertices) PutF(body, p[0]), PutF(body, p[1]);
    Sized(g, 1, body);
    body.clear();
    for (const PathTrap& t : m.traps) {
        Put32(body, t.high[0]);
        Put32(body, t.high[1]);
        Put32(body, t.low[0]);
        Put32(body, t.low[1]);
        Put16(body, t.leftLink);
        Put16(body, t.rightLink);
        PutF(body, t.yHigh);
        PutF(body, t.yLow);
        PutF(body, t.xLeftHigh);
        PutF(body, t.xRightHigh);
        PutF(body, t.xLeftLow);
        PutF(body, t.xRightLow);
    }
    Sized(g, 2, body);
    body.clear();
    // A negative root becomes a huge unsigned value, so it fails the range test and falls back to
    // kind 2, as an empty node list does.
    u8 rootKind = n && u32(m.root) < n ? m.nodes[m.root].kind : 2;
    Put8(body, m.rootKind ? *m.rootKind : rootKind);
    Sized(g, 3, body);
    body.clear();
    // Written in visiting order, so that a record's position equals the index stored in ref. The
    // same holds for the two other kinds.
    for (int i : order[0]) {
        const PathDagNode& d = m.nodes[i];
        Put32(body, d.va);
        Put32(body, d.vb);
        Put32(body, refOf(d.a, d.rawA));
        Put32(body, refOf(d.b, d.rawB));
    }
    Sized(g, 4, body);
    body.clear();
    for (int i : order[1]) {
        const PathDagNode& d = m.nodes[i];
        Put32(body, d.va);
        Put32(body, refOf(d.a, d.rawA));
        Put32(body, refOf(d.b, d.rawB));
    }
    Sized(g, 5, body);
    body.clear();
    for (int i : order[2]) Put32(body, m.nodes[i].trap);
    Sized(g, 6, body);
    body.clear();
    for (u32 v : m.list) Put32(body, v);
    Sized(g, 10, body);
    body.clear();
    for (const PathLinkRec& l : m.links) {
        Put16(body, l.count);
        Put16(body, l.first);
        Put16(body, l.otherMap);
        Put16(body, l.id);
        Put8(body, l.flags);
    }
    Sized(g, 9, body);
    return g;
}

}  // namespace

// Each section is gathered in body and then measured, so body must be cleared before the next one
// starts.
Bytes PathBloated(const PathStream& s) {
    Bytes b, body;
    Put32(b, kPathMagic);
    Put32(b, 12);
    Put32(b, s.carried);
    Put16(body, u32(s.points.size()));
    for (auto& p : s.points) PutF(body, p[0]), PutF(body, p[1]);
    Sized(b, 7, body);
    body.clear();
    Put32(body, s.mapCount ? *s.mapCount : u32(s.maps.size()));
    // Map groups follow each other with no length of their own; only their inner sections are
    // sized.
    for (const PathMapDesc& m : s.maps) {
        Bytes g = MapGroup(m);
        body.insert(body.end(), g.begin(), g.end());
    }
    Sized(b, 8, body);
    body.clear();
    std::vector<u16> props = s.propIds;
    // With no ids given, each map gets 0, which keeps this count equal to the number of maps.
    if (props.empty()) props.assign(s.maps.size(), 0);
    Put16(body, u32(props.size()));
    for (u16 p : props) Put16(body, p);
    Sized(b, 12, body);
    body.clear();
    Put16(body, s.grid.width);
    Put16(body, s.grid.height);
    Put16(body, u32(s.grid.circles.size()));
    // No cell count is written: width and height alone tell how many records come before the
    // circles, so cells must hold width x height entries.
    for (auto& c : s.grid.cells) Put8(body, c.first), Put16(body, c.second);
    for (auto& c : s.grid.circles) PutF(body, c[0]), PutF(body, c[1]), PutF(body, c[2]);
    Sized(b, 13, body);
    body.clear();
    Put32(body, s.checksum);
    Put8(body, s.mismatch);
    Sized(b, 14, body);
    Sized(b, 255, {});
    return b;
}

// Section ids stand bare here, with no lengths after them, and the version takes one byte instead
// of four. A reader has to know each section's layout to get past it.
Bytes PathStripped(u32 carried, const std::vector<std::array<float, 2>>& points, u32 checksum, u8 version) {
    Bytes b;
    Put32(b, kPathMagic);
    Put8(b, version);
    Put32(b, carried);
    Put8(b, 7);
    Put16(b, u32(points.size()));
    for (auto& p : points) PutF(b, p[0]), PutF(b, p[1]);
    Put8(b, 14);
    Put32(b, checksum);
    Put8(b, 0);
    Put8(b, 255);
    return b;
}

// Sorts circles into square cells of 1024 units. A circle is copied into each cell that its
// widened bounding box overlaps, so a cell's circles form one unbroken run in the output.
PathGrid PathGridOf(const float rect[4], const std::vector<std::array<float, 3>>& circles) {
    PathGrid g;
    // Rounding up keeps a partial cell at the edge: a side of 6144 gives 6 cells, 6145 gives 7.
    g.width = u16(std::ceil((rect[2] - rect[0]) / 1024.0f));
    g.height = u16(std::ceil((rect[3] - rect[1]) / 1024.0f));
    std::vector<std::vector<std::array<float, 3>>> cells(size_t(g.width) * g.height);
    for (auto& c : circles) {
        float r = c[2];
        if (r <= 0) continue;
        // The box is widened by 100 and clipped to the rectangle, which also keeps the unsigned
        // conversions below from seeing negative values.
        float bx0 = std::max(c[0] - r - 100, rect[0]), by0 = std::max(c[1] - r - 100, rect[1]);
        float bx1 = std::min(c[0] + r + 100, rect[2]), by1 = std::min(c[1] + r + 100, rect[3]);
        // Drops circles lying wholly outside the rectangle; the negated comparisons also catch
        // NaN.
        if (!(bx1 > bx0) || !(by1 > by0)) continue;
        // Rows count down from the high y edge. With rect[3] = 3072, a circle at y 2500 of radius
        // 200 spans 2200 to 2800, giving r0 = 0 and r1 = 1, so only row 0.
        u32 r0 = u32(std::floor((rect[3] - by1) / 1024)), r1 = u32(std::ceil((rect[3] - by0) / 1024));
        u32 c0 = u32(std::floor((bx0 - rect[0]) / 1024)), c1 = u32(std::ceil((bx1 - rect[0]) / 1024));
        for (u32 row = r0; row < r1 && row < g.height; ++row)
            for (u32 col = c0; col < c1 && col < g.width; ++col) cells[row * g.width + col].push_back(c);
    }
    for (auto& cell : cells) {
        // The start index is taken before the cell's circles are appended. Cells with 2, 0 and 3
        // circles get starts 0, 2 and 2.
        g.cells.push_back({u8(cell.size()), u16(g.circles.size())});
        g.circles.insert(g.circles.end(), cell.begin(), cell.end());
    }
    return g;
}

namespace {

struct Interval {
    float a, b;
};

// The union's intervals along x in the band (y0, y1).
std::vector<Interval> BandIntervals(const std::vector<Rect>& rects, float y0, float y1) {
    // Band limits come from the rectangles' own y edges, so a rectangle either spans the whole
    // band or stays out of it.
    std::vector<Interval> in;
    for (const Rect& r : rects)
        if (r.y0 <= y0 && r.y1 >= y1) in.push_back({r.x0, r.x1});
    std::sort(in.begin(), in.end(), [](const Interval& p, const Interval& q) { return p.a < q.a; });
    std::vector<Interval> out;
    for (const Interval& i : in) {
        // Touching intervals merge too: 0..10 and 10..20 become 0..20. The max keeps the longer
        // end when one interval lies inside another. What remains is sorted with real gaps
        // between.
        if (!out.empty() && i.a <= out.back().b) out.back().b = std::max(out.back().b, i.b);
        else out.push_back(i);
    }
    return out;
}

// Working state for one map. ys holds the distinct y edges in ascending order, bands[j] covers
// ys[j] to ys[j + 1], and trapOf runs parallel to bands with indices into desc.traps.
struct Built {
    PathMapDesc desc;
    std::vector<float> ys;
    std::vector<std::vector<Interval>> bands;
    std::vector<std::vector<u32>> trapOf;  // per band, per interval
};

// A parent can be added only after its children, since it stores their returned indices; the root
// therefore ends up last.
int AddNode(PathMapDesc& d, PathDagNode n) {
    d.nodes.push_back(n);
    return int(d.nodes.size() - 1);
}

u32 AddVertex(PathMapDesc& d, float x, float y) {
    d.vertices.push_back({x, y});
    return u32(d.vertices.size() - 1);
}

// Slots lo..hi of the band's split xs (slot i lies left of xs[i]).
int BandTree(Built& b, u32 band, const std::vector<float>& xs, const std::vector<int>& slotTrap, u32 lo, u32 hi) {
    // A single slot needs no further split. A gap yields -1 instead of a node, which is later
    // written as an absent child.
    if (lo == hi) {
        if (slotTrap[lo] < 0) return -1;
        PathDagNode leaf;
        leaf.kind = 2;
        leaf.trap = u32(slotTrap[lo]);
        return AddNode(b.desc, leaf);
    }
    // xs[mid] separates slots lo..mid from mid + 1..hi, so both halves are non-empty. For one
    // interval 0..10 the first split is at 10, and the second, at 0, tells the trapezoid from the
    // gap on its left.
    u32 mid = (lo + hi) / 2;
    PathDagNode s;
    s.kind = 0;
    s.va = AddVertex(b.desc, xs[mid], b.ys[band]);
    s.vb = AddVertex(b.desc, xs[mid], b.ys[band + 1]);
    int right = BandTree(b, band, xs, slotTrap, mid + 1, hi);
    int left = BandTree(b, band, xs, slotTrap, lo, mid);
    // Child a is the right side and b the left; the wall's vertices run from the lower band line
    // to the upper one.
    s.a = right;
    s.b = left;
    return AddNode(b.desc, s);
}

// Halves the band range lo..hi, where hi is exclusive, so the range must not be empty. Child a
// holds the bands above the line ys[mid] and b those below.
int LineTree(Built& b, const std::vector<int>& bandRoots, u32 lo, u32 hi, float vx) {
    if (hi - lo == 1) return bandRoots[lo];
    u32 mid = (lo + hi) / 2;
    PathDagNode p;
    p.kind = 1;
    p.va = AddVertex(b.desc, vx, b.ys[mid]);
    p.a = LineTree(b, bandRoots, mid, hi, vx);
    p.b = LineTree(b, bandRoots, lo, mid, vx);
    return AddNode(b.desc, p);
}

// Returns false when there are fewer than two distinct y values, or when a trapezoid would need
// more than two neighbours on one side. The description may then be partly filled and must not be
// used.
bool BuildMap(const std::vector<Rect>& rects, Built& b) {
    std::vector<float> ys;
    float minX = 0;
    for (const Rect& r : rects) {
        ys.push_back(r.y0);
        ys.push_back(r.y1);
        minX = std::min(minX, r.x0);
    }
    std::sort(ys.begin(), ys.end());
    // Repeated edges would create bands of zero height.
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    b.ys = ys;
    if (ys.size() < 2) return false;
    const u32 bandCount = u32(ys.size() - 1);
    b.bands.resize(bandCount);
    b.trapOf.resize(bandCount);
    for (u32 j = 0; j < bandCount; ++j) {
        b.bands[j] = BandIntervals(rects, ys[j], ys[j + 1]);
        for (const Interval& i : b.bands[j]) {
            PathTrap t;
            t.yLow = ys[j];
            t.yHigh = ys[j + 1];
            t.xLeftHigh = t.xLeftLow = i.a;
            t.xRightHigh = t.xRightLow = i.b;
            // The index is recorded before the push, so trapezoids are numbered from the lowest
            // band up and from left to right within it.
            b.trapOf[j].push_back(u32(b.desc.traps.size()));
            b.desc.traps.push_back(t);
        }
    }
    // Neighbours across each band line.
    for (u32 j = 0; j + 1 < bandCount; ++j) {
        for (u32 p = 0; p < b.bands[j].size(); ++p) {
            for (u32 q = 0; q < b.bands[j + 1].size(); ++q) {
                const Interval& lo = b.bands[j][p];
                const Interval& hi = b.bands[j + 1][q];
                // The overlap must have width; trapezoids meeting only at a corner are not
                // neighbours.
                if (!(std::min(lo.b, hi.b) > std::max(lo.a, hi.a))) continue;
                PathTrap& tl = b.desc.traps[b.trapOf[j][p]];
                PathTrap& th = b.desc.traps[b.trapOf[j + 1][q]];
                u32* slot = tl.high[0] == kNone ? &tl.high[0] : tl.high[1] == kNone ? &tl.high[1] : nullptr;
                u32* back = th.low[0] == kNone ? &th.low[0] : th.low[1] == kNone ? &th.low[1] : nullptr;
                // Each side has two slots. A wide trapezoid below three separate pieces finds none
                // left for the third, and the build fails.
                if (!slot || !back) return false;
                *slot = b.trapOf[j + 1][q];
                *back = b.trapOf[j][p];
            }
        }
    }
    // The search DAG: band lines by point nodes, walls by segment nodes.
    std::vector<int> bandRoots(bandCount);
    for (u32 j = 0; j < bandCount; ++j) {
        std::vector<float> xs;
        std::vector<int> slotTrap;
        // Slots alternate between gap and trapezoid, starting and ending with a gap: n intervals
        // give 2n walls and 2n + 1 slots.
        slotTrap.push_back(-1);
        for (u32 k = 0; k < b.bands[j].size(); ++k) {
            const Interval& i = b.bands[j][k];
            xs.push_back(i.a);
            slotTrap.push_back(int(b.trapOf[j][k]));
            xs.push_back(i.b);
            slotTrap.push_back(-1);
        }
        bandRoots[j] = xs.empty() ? -1 : BandTree(b, j, xs, slotTrap, 0, u32(xs.size()));
    }
    // minX starts at 0, so this x is at most -1 and lies left of every rectangle.
    const float vx = minX - 1;
    int inner = LineTree(b, bandRoots, 0, bandCount, vx);
    // LineTree splits only at inner lines. This node and the one after it close off the space
    // below the first line and above the last, where the answer is no trapezoid.
    PathDagNode bottom;
    bottom.kind = 1;
    bottom.va = AddVertex(b.desc, vx, ys.front());
    bottom.a = inner;
    bottom.b = -1;
    int bottomIndex = AddNode(b.desc, bottom);
    PathDagNode top;
    top.kind = 1;
    top.va = AddVertex(b.desc, vx, ys.back());
    top.a = -1;
    top.b = bottomIndex;
    b.desc.root = AddNode(b.desc, top);
    return true;
}

}  // namespace

// Gives nothing if a map cannot be built or one trapezoid side would need two links. The values in
// closed are link ids, which count up from 0 in the order the groups are found.
std::optional<PathStream> PathFromRects(const std::vector<std::vector<Rect>>& maps, const std::vector<u16>& closed) {
    PathStream s;
    std::vector<Built> built(maps.size());
    for (size_t m = 0; m < maps.size(); ++m)
        if (!BuildMap(maps[m], built[m])) return std::nullopt;
    // Links: a right side of one map on the left side of another's trapezoids.
    struct Group {
        u32 mapL, mapR;
        float x;
        std::vector<u32> left, right;  // trapezoids of mapL (right sides) and of mapR (left sides)
    };
    std::vector<Group> groups;
    for (u32 ml = 0; ml < maps.size(); ++ml) {
        // Both orders of each pair are tried, because either map may lie to the left of the other.
        for (u32 mr = 0; mr < maps.size(); ++mr) {
            if (ml == mr) continue;
            // Grouping by x makes one link per shared wall line, and the ordered map makes the ids
            // repeatable.
            std::map<float, Group> byX;
            const auto& tl = built[ml].desc.traps;
            const auto& tr = built[mr].desc.traps;
            for (u32 i = 0; i < tl.size(); ++i) {
                for (u32 k = 0; k < tr.size(); ++k) {
                    // The comparison is exact, so linked maps must be given the very same x for
                    // their common wall.
                    if (tl[i].xRightLow != tr[k].xLeftLow) continue;
                    if (!(std::min(tl[i].yHigh, tr[k].yHigh) > std::max(tl[i].yLow, tr[k].yLow))) continue;
                    Group& g = byX[tl[i].xRightLow];
                    g.mapL = ml;
                    g.mapR = mr;
                    g.x = tl[i].xRightLow;
                    // A trapezoid facing several on the other side matches more than once but may
                    // be listed only once.
                    if (std::find(g.left.begin(), g.left.end(), i) == g.left.end()) g.left.push_back(i);
                    if (std::find(g.right.begin(), g.right.end(), k) == g.right.end()) g.right.push_back(k);
                }
            }
            for (auto& [x, g] : byX) groups.push_back(g);
        }
    }
    u16 linkId = 0;
    for (Group& g : groups) {
        u8 flags = std::find(closed.begin(), closed.end(), linkId) != closed.end() ? 4 : 0;
        // Writes one end of a link. The record points at a run of trapezoids in the map's list,
        // and each of them points back at the record.
        auto add = [&](u32 own, u32 other, const std::vector<u32>& traps, bool rightSide) {
            PathMapDesc& d = built[own].desc;
            PathLinkRec l;
            l.count = u16(traps.size());
            l.first = u16(d.list.size());
            l.otherMap = u16(other);
            l.id = linkId;
            l.flags = flags;
            u16 index = u16(d.links.size());
            d.links.push_back(l);
            for (u32 t : traps) {
                d.list.push_back(t);
                u16& side = rightSide ? d.traps[t].rightLink : d.traps[t].leftLink;
                // 0xFFFF means the side has no link yet; a second link on the same side ends the
                // build.
                if (side != 0xFFFF) return false;
                side = index;
            }
            return true;
        };
        // Both ends carry the same id: mapL is joined by its right sides, mapR by its left ones.
        if (!add(g.mapL, g.mapR, g.left, true) || !add(g.mapR, g.mapL, g.right, false)) return std::nullopt;
        ++linkId;
    }
    for (Built& b : built) s.maps.push_back(std::move(b.desc));
    s.propIds.assign(maps.size(), 0);
    // Map 0 keeps id 0, map 1 gets 101, map 2 gets 102.
    for (u32 m = 1; m < maps.size(); ++m) s.propIds[m] = u16(100 + m);
    s.grid.width = 6;
    s.grid.height = 6;
    // 36 empty cells match the 6 x 6 grid, as the stream writer needs.
    s.grid.cells.assign(36, {0, 0});
    return s;
}

// Covers the square 0..size minus the holes with columns cut at each hole's x edges. A size of 10
// with a hole from (4, 4) to (6, 6) gives four rectangles: two full columns, and one piece above
// and one below the hole. Holes are expected to lie inside the square.
std::vector<Rect> FloorRects(float size, const std::vector<Rect>& holes) {
    std::vector<Rect> rects;
    std::vector<float> xs = {0, size};
    for (const Rect& h : holes) xs.push_back(h.x0), xs.push_back(h.x1);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        std::vector<std::pair<float, float>> cut;
        for (const Rect& h : holes)
            if (h.x0 <= xs[i] && h.x1 >= xs[i + 1]) cut.push_back({h.y0, h.y1});
        std::sort(cut.begin(), cut.end());
        float y = 0;
        for (auto& c : cut) {
            if (c.first > y) rects.push_back({xs[i], y, xs[i + 1], c.first});
            // y is the height already dealt with; the max stops a hole nested in a taller one from
            // moving it back.
            y = std::max(y, c.second);
        }
        if (y < size) rects.push_back({xs[i], y, xs[i + 1], size});
    }
    return rects;
}

// Edges count as inside, with a tolerance of 0.01 for rounding in computed points.
bool InRects(const std::vector<Rect>& rects, float x, float y) {
    const float e = 0.01f;
    for (const Rect& r : rects)
        if (x >= r.x0 - e && x <= r.x1 + e && y >= r.y0 - e && y <= r.y1 + e) return true;
    return false;
}

// Tolerance aside, a segment can enter or leave the union only where it crosses an edge line.
// Testing each crossing and the midpoint between neighbouring crossings therefore settles the
// whole segment, ends included.
bool SegmentInRects(const std::vector<Rect>& rects, float ax, float ay, float bx, float by) {
    std::vector<float> ts = {0, 1};
    float dx = bx - ax, dy = by - ay;
    for (const Rect& r : rects) {
        for (float x : {r.x0, r.x1})
            if (dx != 0) ts.push_back((x - ax) / dx);
        for (float y : {r.y0, r.y1})
            if (dy != 0) ts.push_back((y - ay) / dy);
    }
    std::sort(ts.begin(), ts.end());
    for (size_t i = 0; i < ts.size(); ++i) {
        float t = ts[i];
        if (t < 0 || t > 1) continue;
        if (!InRects(rects, ax + t * dx, ay + t * dy)) return false;
        // Equal crossings have nothing between them, so no midpoint is tested.
        if (i + 1 < ts.size() && ts[i + 1] <= 1 && ts[i + 1] > t) {
            float m = (t + ts[i + 1]) / 2;
            if (!InRects(rects, ax + m * dx, ay + m * dy)) return false;
        }
    }
    return true;
}

// A segment may touch a hole or run along its wall, but may not pass through the interior. The
// seam between two adjoining holes counts as interior, because the union is judged, not each hole
// alone.
bool SegmentAvoidsHoles(const std::vector<Rect>& holes, float ax, float ay, float bx, float by) {
    const double d[2] = {double(bx) - ax, double(by) - ay}, p[2] = {ax, ay};
    // The holes whose closed box the segment meets.
    std::vector<const Rect*> near;
    for (const Rect& h : holes) {
        const double lo[2] = {h.x0, h.y0}, hi[2] = {h.x1, h.y1};
        double t0 = 0, t1 = 1;
        bool apart = false;
        for (int k = 0; k < 2 && !apart; ++k) {
            // A segment parallel to this axis would divide by zero; it meets the hole only if its
            // fixed coordinate lies within the hole's range.
            if (d[k] == 0) {
                apart = p[k] < lo[k] || p[k] > hi[k];
                continue;
            }
            double a = (lo[k] - p[k]) / d[k], b = (hi[k] - p[k]) / d[k];
            // Going in the negative direction reaches the far edge first, so the two crossings are
            // put in order.
            if (a > b) std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
        }
        if (!apart && t0 <= t1) near.push_back(&h);
    }
    if (near.empty()) return true;
    // Between crossings of their edge lines, a midpoint decides: it is in the
    // holes' union's interior when all four diagonal neighbours are covered.
    std::vector<double> ts = {0, 1};
    for (const Rect* h : near) {
        if (d[0] != 0) ts.push_back((h->x0 - p[0]) / d[0]), ts.push_back((h->x1 - p[0]) / d[0]);
        if (d[1] != 0) ts.push_back((h->y0 - p[1]) / d[1]), ts.push_back((h->y1 - p[1]) / d[1]);
    }
    std::sort(ts.begin(), ts.end());
    const double e = 1e-3;
    for (size_t i = 0; i + 1 < ts.size(); ++i) {
        double t = (std::max(ts[i], 0.0) + std::min(ts[i + 1], 1.0)) / 2;
        // Skips stretches that are empty or lie wholly before or after the segment; the others are
        // clipped to 0..1 for their midpoint.
        if (ts[i + 1] <= 0 || ts[i] >= 1 || ts[i + 1] <= ts[i]) continue;
        double x = p[0] + t * d[0], y = p[1] + t * d[1];
        bool inside = true;
        for (int q = 0; q < 4 && inside; ++q) {
            // On a lone hole's wall the two points on the outer side are uncovered, so the segment
            // passes. On a seam each hole covers two of the four, and it is blocked.
            double qx = x + (q & 1 ? e : -e), qy = y + (q & 2 ? e : -e);
            bool covered = false;
            for (const Rect* h : near)
                if (qx >= h->x0 && qx <= h->x1 && qy >= h->y0 && qy <= h->y1) covered = true;
            inside = covered;
        }
        if (inside) return false;
    }
    return true;
}

// Dijkstra's search over the start (node 0), the goal (node 1) and the usable hole corners, as a
// shortest path around such holes bends only at corners. The result is infinite when the goal
// cannot be reached. With size 10 and a hole from (4, 4) to (6, 6), going from (0, 5) to (10, 5)
// passes two corners and measures about 10.25.
double GeodesicAmong(float size, const std::vector<Rect>& holes, float sx, float sy, float gx, float gy) {
    std::vector<std::pair<float, float>> nodes = {{sx, sy}, {gx, gy}};
    // The strict comparisons keep a hole's own corners and drop those buried inside another hole
    // or outside the square.
    auto free = [&](float x, float y) {
        if (x < 0 || y < 0 || x > size || y > size) return false;
        for (const Rect& h : holes)
            if (x > h.x0 && x < h.x1 && y > h.y0 && y < h.y1) return false;
        return true;
    };
    for (const Rect& h : holes)
        for (auto c : {std::pair{h.x0, h.y0}, std::pair{h.x1, h.y0}, std::pair{h.x0, h.y1}, std::pair{h.x1, h.y1}})
            if (free(c.first, c.second)) nodes.push_back(c);
    const size_t n = nodes.size();
    std::vector<double> dist(n, INFINITY);
    std::vector<bool> done(n, false);
    dist[0] = 0;
    for (;;) {
        size_t u = n;
        for (size_t i = 0; i < n; ++i)
            if (!done[i] && dist[i] < INFINITY && (u == n || dist[i] < dist[u])) u = i;
        // Once the goal is the nearest open node its distance is final; u == n means nothing
        // reachable is left.
        if (u == n || u == 1) break;
        done[u] = true;
        for (size_t v = 0; v < n; ++v) {
            if (done[v]) continue;
            double d = std::hypot(double(nodes[v].first - nodes[u].first), double(nodes[v].second - nodes[u].second));
            // The cheap length test comes first, so the costly segment test runs only for a real
            // improvement.
            if (dist[u] + d >= dist[v]) continue;
            if (SegmentAvoidsHoles(holes, nodes[u].first, nodes[u].second, nodes[v].first, nodes[v].second))
                dist[v] = dist[u] + d;
        }
    }
    return dist[1];
}

}  // namespace mapw
