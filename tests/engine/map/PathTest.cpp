// The path layer on writer-made streams: the stream and its checks, point
// location, routes, walks and obstacles, and the map's path operations.

#include "base/rtl/Crc.h"
#include "engine/map/Map.h"
#include "engine/map/MapPath.h"
#include "engine/map/PathApi.h"
#include "engine/map/PeApi.h"
#include "mapwrite/LayerWrite.h"
#include "mapwrite/PathWrite.h"
#include "MapKit.h"
#include "terrain/TrnTex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using mapw::Bytes;
using mapw::PathStream;
using mapw::Rect;
using kvtest::LogCapture;

bool Has(const LogCapture& log, const char* text) {
    return log.Count(text) > 0;
}

// unique_ptr doesn't call its deleter on a null pointer, so a Path from a failed import is simply
// false and PathDestroy never sees null.
struct Destroy {
    void operator()(PathContext* c) const { PathDestroy(c); }
};
using Path = std::unique_ptr<PathContext, Destroy>;

// The fixed id comes back in log text: GetPropPastTheMapsFailsWithItsLines expects it as
// guid=00000001-00000002-00000003-00000004, so changing it here breaks that test. A stream that
// fails its checks gives an empty Path.
Path Import(const Bytes& b) {
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    const u32 id[4] = {1, 2, 3, 4};
    return Path(PathImport(id, u32(b.size()), b.data(), &p));
}

// Rect lists that can't be turned into a stream fail the test with EXPECT, since ASSERT needs a
// void function. The caller then goes on with an empty stream, which still imports as a set
// without maps.
PathStream Rects(const std::vector<std::vector<Rect>>& maps, const std::vector<u16>& closed = {}) {
    auto s = mapw::PathFromRects(maps, closed);
    EXPECT_TRUE(s.has_value());
    return s ? *s : PathStream{};
}

Path FromRects(const std::vector<std::vector<Rect>>& maps, const std::vector<u16>& closed = {}) {
    return Import(mapw::PathBloated(Rects(maps, closed)));
}

// One map of one trapezoid with a one-leaf DAG.
mapw::PathMapDesc OneTrap(float x0, float y0, float x1, float y1) {
    // Both sides are vertical, so each side's x is the same at the top and the bottom. y grows
    // from yLow to yHigh, and the default leaf refers to trapezoid 0, the one pushed here.
    mapw::PathMapDesc m;
    mapw::PathTrap t;
    t.yHigh = y1;
    t.yLow = y0;
    t.xLeftHigh = t.xLeftLow = x0;
    t.xRightHigh = t.xRightLow = x1;
    m.traps.push_back(t);
    mapw::PathDagNode leaf;
    m.nodes.push_back(leaf);
    return m;
}

std::vector<PathPoint> Route(PathContext* c, PathPoint s, PathPoint g, float limit = 1e6f, u32 n = 64) {
    std::vector<PathPoint> out(n);
    // 99 is more than the default 64 points, so a PathFindRoute that leaves the count unwritten
    // shows up as 99 points instead of passing for an empty route.
    u32 count = 99;
    PathFindRoute(c, s, g, limit, n, &count, out.data());
    out.resize(count);
    return out;
}

// The direction goes to PathWalk exactly as given, without being normalised. Mode 1 ends the walk
// at a wall and mode 0 slides along it. As in Route, the 99 exposes a count that was never
// written.
std::vector<PathPoint> Walk(PathContext* c, PathPoint s, float dx, float dy, float d, u32 mode, u32 n = 64) {
    std::vector<PathPoint> out(n);
    u32 count = 99;
    const float dir[2] = {dx, dy};
    PathWalk(c, s, dir, d, mode, n, &count, out.data());
    out.resize(count);
    return out;
}

// The start has to be passed separately because routes and walks don't include it among their
// points.
float Length(PathPoint s, const std::vector<PathPoint>& pts) {
    float d = 0;
    for (const PathPoint& p : pts) {
        d += std::hypot(p.x - s.x, p.y - s.y);
        s = p;
    }
    return d;
}

// ---------------------------------------------------------------------------
// Stream

TEST(PathStreamTest, NoMapsImportsAnEmptySet) {
    PathStream s;
    Path c = Import(mapw::PathBloated(s));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->set.maps.size(), 0u);
    PathPoint q;
    // Lookups, routes and prop searches have to cope with a set that has no map 0 to look in.
    EXPECT_EQ(PathLocate(c.get(), 0, 0, 0, &q), nullptr);
    EXPECT_EQ(FindBufferTrapezoid(c.get(), 0, 0, 0), nullptr);
    EXPECT_TRUE(Route(c.get(), {0, 0, 0, nullptr}, {5, 5, 0, nullptr}).empty());
    EXPECT_EQ(PathFindMapOfProp(c.get(), 1, 0), 0u);
}

TEST(PathStreamTest, NullDataCreatesNothing) {
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    const u32 id[4] = {};
    EXPECT_EQ(PathImport(id, 0, nullptr, &p), nullptr);
}

// The maps stand side by side, map m covering x from 10m to 10m+10. Each gets a one-entry
// trapezoid list because a link names a run of that list, and without the entry the links added by
// the tests would be rejected.
PathStream TwinMaps(u32 count) {
    PathStream s;
    for (u32 m = 0; m < count; ++m) {
        s.maps.push_back(OneTrap(float(10 * m), 0, float(10 * m + 10), 10));
        s.maps[m].list = {0};
    }
    return s;
}

TEST(PathStreamTest, TwinLinksPairInEitherOrderAndAThirdFails) {
    for (int order = 0; order < 2; ++order) {
        // The pair sits in maps 1 and 2 or in 0 and 1, and map 0 names the other first either way.
        PathStream s = TwinMaps(3);
        u32 a = order ? 1 : 0, b = order ? 2 : 1;
        // The first two link fields are the length and start of a run in the map's trapezoid list,
        // the third is the map on the other side, and the fourth is the key, 7 on both twins.
        // Twins match when they share the key and name each other's maps.
        s.maps[a].links.push_back({1, 0, u16(b), 7, 0});
        s.maps[b].links.push_back({1, 0, u16(a), 7, 0});
        Path c = Import(mapw::PathBloated(s));
        ASSERT_TRUE(c);
        const PathLink& la = c->set.maps[a].links[0];
        const PathLink& lb = c->set.maps[b].links[0];
        // partner points at the other map's link record itself, so the records must stay where
        // they are once they have been paired.
        EXPECT_EQ(la.partner, &lb);
        EXPECT_EQ(lb.partner, &la);
    }
    PathStream s = TwinMaps(3);
    s.maps[0].links.push_back({1, 0, 1, 7, 0});
    s.maps[1].links.push_back({1, 0, 0, 7, 0});
    s.maps[2].links.push_back({1, 0, 0, 7, 0});  // the same key as map 1's record
    EXPECT_FALSE(Import(mapw::PathBloated(s)));
}

TEST(PathStreamTest, PropKeysFollowConsecutiveIds) {
    PathStream s = TwinMaps(4);
    // The position in propIds is the map index. The run 7, 7 at maps 1 and 2 makes them ordinals 0
    // and 1 of prop 7.
    s.propIds = {55, 7, 7, 9};
    Path c = Import(mapw::PathBloated(s));
    ASSERT_TRUE(c);
    EXPECT_EQ(PathFindMapOfProp(c.get(), 7, 0), 1u);
    EXPECT_EQ(PathFindMapOfProp(c.get(), 7, 1), 2u);
    EXPECT_EQ(PathFindMapOfProp(c.get(), 9, 0), 3u);
    // Map 0's entry is never matched, even though it holds 55. The result 0 therefore means "not
    // found", the same answer as for the unknown id 8.
    EXPECT_EQ(PathFindMapOfProp(c.get(), 55, 0), 0u);
    EXPECT_EQ(PathFindMapOfProp(c.get(), 8, 0), 0u);
    u32 prop = 0, ordinal = 0;
    // Asking for map 0's prop succeeds but gives all ones for both values, not the 55 in the
    // stream. Callers have to look at the values as well as the result.
    ASSERT_TRUE(PathGetProp(c.get(), 0, &prop, &ordinal));
    EXPECT_EQ(prop, 0xFFFFFFFFu);
    EXPECT_EQ(ordinal, 0xFFFFFFFFu);
    ASSERT_TRUE(PathGetProp(c.get(), 2, &prop, &ordinal));
    EXPECT_EQ(prop, 7u);
    EXPECT_EQ(ordinal, 1u);
    // Map 0 cannot be reached through a prop.
    u32 index = PathFindMapOfProp(c.get(), 0xFFFF, 0xFFFF);
    EXPECT_EQ(index, 0u);
    // A caller must test the index before using it, since 0 is both "not found" and a real map.
    // Without the test, a failed search would go on to disable map 0.
    if (index) PathDisableMap(c.get(), index);
    EXPECT_EQ(c->mapFlags[0], 0u);
}

TEST(PathStreamTest, GetPropPastTheMapsFailsWithItsLines) {
    PathStream s = TwinMaps(1);
    Path c = Import(mapw::PathBloated(s));
    ASSERT_TRUE(c);
    LogCapture log;
    u32 prop = 0, ordinal = 0;
    EXPECT_FALSE(PathGetProp(c.get(), 5, &prop, &ordinal));
    EXPECT_TRUE(Has(log, "PathGetProp: Map=5 (guid=00000001-00000002-00000003-00000004)"));
    EXPECT_TRUE(Has(log, "PathGetProp: mission="));
}

TEST(PathStreamTest, ImportChecksFailTheImport) {
    struct Case {
        const char* name;
        std::function<void(PathStream&)> breakIt;
    };
    // Each entry breaks one thing in a copy of a stream that imports, so a rejection can be put
    // down to that one change.
    const Case cases[] = {
        {"neighbour past the count", [](PathStream& s) { s.maps[0].traps[0].high[0] = 5; }},
        {"leaf past the count", [](PathStream& s) { s.maps[0].nodes[0].trap = 3; }},
        {"list entry past the count", [](PathStream& s) { s.maps[0].list = {4}; }},
        {"node reference past its array",
         [](PathStream& s) {
             // The new node becomes index 1 after the leaf, and the root moves to it. A valid
             // vertex is supplied so that the reference in rawB is what fails.
             mapw::PathDagNode p;
             p.kind = 1;
             p.va = 0;
             p.a = 0;
             p.rawB = 0x40000009u;
             s.maps[0].vertices = {{0, 0}};
             s.maps[0].nodes.push_back(p);
             s.maps[0].root = 1;
         }},
        {"vertex past the count",
         [](PathStream& s) {
             // This stream has no vertices at all, so va = 3 is out of range, while child a still
             // refers to the valid leaf.
             mapw::PathDagNode p;
             p.kind = 1;
             p.va = 3;
             p.a = 0;
             s.maps[0].nodes.push_back(p);
             s.maps[0].root = 1;
         }},
        {"root kind 3", [](PathStream& s) { s.maps[0].rootKind = 3; }},
        {"empty root array", [](PathStream& s) { s.maps[0].rootKind = 0; }},
        {"link past the list", [](PathStream& s) { s.maps[0].links.push_back({2, 0, 0, 1, 0}); }},
        {"link of 1024", [](PathStream& s) { s.maps[0].links.push_back({1024, 0, 0, 1, 0}); }},
        {"link to a map past the count", [](PathStream& s) { s.maps[0].links.push_back({1, 0, 4, 1, 0}); }},
        {"prop ids past the maps", [](PathStream& s) { s.propIds = {0, 1, 2}; }},
        {"carried 0xFFFFFFFF", [](PathStream& s) { s.carried = 0xFFFFFFFFu; }},
        {"non-finite coordinate", [](PathStream& s) { s.maps[0].traps[0].xLeftHigh = NAN; }},
        {"right below left", [](PathStream& s) { s.maps[0].traps[0].xRightLow = -1; }},
        {"high below low", [](PathStream& s) { s.maps[0].traps[0].yHigh = -1; }},
        {"counts unlike the bodies",
         [](PathStream& s) { s.maps[0].counts = std::array<u32, 8>{0, 0, 2, 0, 0, 1, 0, 1}; }},
        {"map count past the bytes", [](PathStream& s) { s.mapCount = 0x10000000u; }},
        {"obstacle cell past the circles", [](PathStream& s) { s.grid = {1, 1, {{2, 0}}, {{0, 0, 1}}}; }},
    };
    PathStream good = TwinMaps(1);
    good.maps[0].list = {0};
    // The unbroken stream has to import first. Otherwise the rejections below would prove nothing
    // about the individual changes.
    ASSERT_TRUE(Import(mapw::PathBloated(good)));
    for (const Case& k : cases) {
        // A fresh copy for each case keeps one break from leaking into the next.
        PathStream s = good;
        k.breakIt(s);
        EXPECT_FALSE(Import(mapw::PathBloated(s))) << k.name;
    }
    // A twin whose other map is not this link's own map.
    PathStream s = TwinMaps(3);
    // The three links form a ring under key 7: map 0 names 1, map 1 names 2 and map 2 names 0. No
    // two maps name each other, so no pair can be made and the import fails.
    s.maps[0].links.push_back({1, 0, 1, 7, 0});
    s.maps[1].links.push_back({1, 0, 2, 7, 0});
    s.maps[2].links.push_back({1, 0, 0, 7, 0});
    EXPECT_FALSE(Import(mapw::PathBloated(s)));
}

TEST(PathStreamTest, ALinkWithoutItsTwinIsAWall) {
    PathStream s = Rects({{{0, 0, 10, 10}}, {{10, 0, 20, 10}}});
    s.maps[1].links.clear();
    // 0xFFFF marks a side without a link. The trapezoid's index has to go together with the record
    // it pointed to, or it would refer past the emptied link array.
    s.maps[1].traps[0].leftLink = 0xFFFF;
    Path c = Import(mapw::PathBloated(s));
    ASSERT_TRUE(c);
    // A missing twin doesn't fail the import, unlike a twin that doesn't match. The link stays
    // with a null partner and is treated as closed.
    EXPECT_EQ(c->set.maps[0].links[0].partner, nullptr);
    auto r = Route(c.get(), {5, 5, 0, nullptr}, {15, 5, 1, nullptr});
    for (const PathPoint& p : r) EXPECT_EQ(p.map, 0u);
    // The slope brings the walk to x = 10 at y = 5 + 5 * 0.2 = 6, well inside the side's 0 to 10,
    // so it meets the unpaired link and not a corner. The length of 20 would otherwise carry it
    // into map 1.
    auto w = Walk(c.get(), {5, 5, 0, nullptr}, 1, 0.2f, 20, 1);
    ASSERT_FALSE(w.empty());
    EXPECT_FLOAT_EQ(w.back().x, 10);
    EXPECT_EQ(w.back().map, 0u);
}

TEST(PathStreamTest, BloatChecksTheVersionAndRecordsTheChecksum) {
    const float rect[4] = {-3072, -3072, 3072, 3072};
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    const u32 id[4] = {};
    TArray<u8> out(64);
    // The last argument sets the stripped stream's version. With 11 the rebuild is refused, while
    // the default used below is accepted.
    Bytes eleven = mapw::PathStripped(0, {}, 0, 11);
    EXPECT_FALSE(PathBloat(id, u32(eleven.size()), eleven.data(), rect, nullptr, &p, &out));
    // First pass: learn what the rebuild produces.
    Bytes first = mapw::PathStripped(3, {{1, 2}}, 0);
    out.SetCount(0);
    ASSERT_TRUE(PathBloat(id, u32(first.size()), first.data(), rect, nullptr, &p, &out));
    // The bodies of sub-chunks 8 and 13 give the checksum.
    const u8* at = out.Ptr() + 12;
    u32 crc = 0;
    while (at < out.Ptr() + out.Count()) {
        u8 sub = at[0];
        u32 size;
        // The size follows a single tag byte and so may be unaligned, hence the copy instead of a
        // cast.
        std::memcpy(&size, at + 1, 4);
        if (sub == 8 || sub == 13) crc ^= CrcCompute(0, at + 5, size);
        // Sub-chunk 14 carries the mismatch flag at byte 4 of its body. The comparison works
        // because 8 and 13 come earlier in the stream, so crc is complete by then. The claimed
        // checksum was 0, so the flag is 1 unless the computed one is also 0.
        if (sub == 14) {
            EXPECT_EQ(at[5 + 4], crc == 0 ? 0 : 1);
        }
        at += 5 + size;
    }
    // The same input with the right checksum must rebuild without the mismatch flag, which also
    // shows that the claimed value doesn't alter the bodies that are summed.
    Bytes second = mapw::PathStripped(3, {{1, 2}}, crc);
    out.SetCount(0);
    ASSERT_TRUE(PathBloat(id, u32(second.size()), second.data(), rect, nullptr, &p, &out));
    Path c = Import(Bytes(out.Ptr(), out.Ptr() + out.Count()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->set.checksumMismatch, 0u);
    // The stand-in builder's map 0 is the map rectangle.
    PathPoint q;
    EXPECT_NE(PathLocate(c.get(), 100, -200, 0, &q), nullptr);
}

TEST(PathStreamTest, ReachGridOfA6144Map) {
    Path c = FromRects({{{0, 0, 10, 10}}});
    const float rect[4] = {-3072, -3072, 3072, 3072};
    u32 w = 0, h = 0;
    TArray<u8> grid(16);
    // The rectangle is 6144 units on a side, so 64 cells make each one 96 units wide. The grid
    // covers the map rectangle, not the small 10 by 10 path area.
    PathBuildReachGrid(c.get(), rect, &w, &h, &grid);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 64u);
    EXPECT_EQ(grid.Count(), 64u * 64u);
}

TEST(PathReachImage, SquarePowerOfTwoSidesAndBilinearRed) {
    std::vector<u16> image;
    u32 side = 0;
    // Same sizes copy cell by cell.
    std::vector<u8> same(16, 0);
    same[5] = 1;
    // 7 must come out the same as 1: a cell counts as reached when it isn't zero, and its value
    // doesn't set the brightness.
    same[15] = 7;
    MapPathReachImage(same.data(), 4, 4, &image, &side);
    ASSERT_EQ(side, 4u);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(image[i], i == 5 || i == 15 ? 0x7800 : 0) << i;
    // 5 x 3 grows to 8 x 8; a reached left column fades towards the right.
    std::vector<u8> wide(15, 0);
    // Setting the whole left column makes the rows alike, so filtering between rows changes
    // nothing and just the horizontal fade is left to check. The side becomes 8, the next power of
    // two above the larger size, 5.
    for (u32 r = 0; r < 3; ++r) wide[r * 5] = 1;
    MapPathReachImage(wide.data(), 5, 3, &image, &side);
    ASSERT_EQ(side, 8u);
    ASSERT_EQ(image.size(), 64u);
    for (u32 y = 0; y < 8; ++y) {
        EXPECT_EQ(image[y * 8], 0x7800) << y;
        for (u32 x = 1; x < 8; ++x) {
            EXPECT_EQ(image[y * 8 + x] & 0x07FF, 0) << "only red";
            // The plain comparison of pixels works as a brightness test because the line above
            // shows that the bits below the red field are 0.
            EXPECT_LE(image[y * 8 + x], image[y * 8 + x - 1]) << x << ", " << y;
        }
        EXPECT_EQ(image[y * 8 + 7], 0);
        EXPECT_EQ(image[y * 8 + 1], image[1]);  // every row alike
    }
    EXPECT_GT(image[1], 0);
    EXPECT_LT(image[1], 0x7800);
    // A tiny grid still makes the smallest texture; a 64 x 64 one keeps its size.
    MapPathReachImage(same.data(), 1, 1, &image, &side);
    EXPECT_EQ(side, 4u);
    std::vector<u8> big(64 * 64, 1);
    MapPathReachImage(big.data(), 64, 64, &image, &side);
    EXPECT_EQ(side, 64u);
    // Filtering between equal neighbours must not lose brightness, so a fully reached grid has
    // full red in all 4096 pixels.
    EXPECT_EQ(std::count(image.begin(), image.end(), 0x7800), 64 * 64);
}

// ---------------------------------------------------------------------------
// Location and routes

TEST(PathFindTest, OneTrapezoidGivesTheLocatedGoal) {
    Path c = FromRects({{{0, 0, 100, 100}}});
    // Start and goal share a trapezoid, so the route is the goal alone. The start is not repeated
    // in the output.
    auto r = Route(c.get(), {10, 10, 0, nullptr}, {90, 80, 0, nullptr});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].x, 90);
    EXPECT_EQ(r[0].y, 80);
}

TEST(PathFindTest, GoalsOutsideTheMap) {
    // Two trapezoids so that the start and the goal differ.
    Path c = FromRects({{{0, 0, 100, 50}, {0, 50, 100, 100}, {0, 0, 40, 100}}});
    // The goal is 30 above the map, close enough to be moved onto the edge at y = 100 and then
    // routed to as usual.
    auto r = Route(c.get(), {10, 10, 0, nullptr}, {50, 130, 0, nullptr});
    ASSERT_FALSE(r.empty());
    EXPECT_NEAR(r.back().x, 50, 1e-3);
    EXPECT_NEAR(r.back().y, 100, 1e-3);
    // 60 outside: a straight walk, no farther than the goal.
    r = Route(c.get(), {50, 10, 0, nullptr}, {50, 160, 0, nullptr});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].y, 100, 0.01);
    // The limit also caps the straight walk. From y = 10 with a limit of 30 it ends at 40, well
    // before the edge at 100.
    r = Route(c.get(), {50, 10, 0, nullptr}, {50, 160, 0, nullptr}, 30);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].y, 40, 0.05);
}

TEST(PathFindTest, APointOnAPointNodeSearchesChildAFirst) {
    PathStream s;
    s.maps.push_back(OneTrap(0, 0, 10, 10));
    mapw::PathTrap t2 = s.maps[0].traps[0];
    t2.yHigh = 0;
    t2.yLow = -10;
    s.maps[0].traps.push_back(t2);
    mapw::PathDagNode leaf2;
    leaf2.trap = 1;
    s.maps[0].nodes.push_back(leaf2);
    mapw::PathDagNode p;
    p.kind = 1;
    p.va = 0;
    p.a = 0;
    p.b = 1;
    s.maps[0].vertices = {{5, 0}};
    s.maps[0].nodes.push_back(p);
    // The two leaves are nodes 0 and 1, so the point node is node 2 and must be the root for the
    // search to pass through it.
    s.maps[0].root = 2;
    Path c = Import(mapw::PathBloated(s));
    ASSERT_TRUE(c);
    // Both points lie on the line y = 0 shared by the two trapezoids, so the node's tie rule alone
    // decides. A point equal to the vertex goes to child a, the upper one. At the same y, a
    // smaller x goes to child b, the lower one.
    EXPECT_EQ(FindTrapezoid(c.get(), 5, 0, 0), &c->set.maps[0].trapezoids[0]);
    EXPECT_EQ(FindTrapezoid(c.get(), 4, 0, 0), &c->set.maps[0].trapezoids[1]);
}

TEST(PathFindTest, ACyclicDagStopsAtItsLimits) {
    PathStream s;
    s.maps.push_back(OneTrap(0, 0, 10, 10));
    mapw::PathDagNode a, b;
    a.kind = b.kind = 1;
    s.maps[0].vertices = {{5, 5}};
    // Nodes 1 and 2 name each other on both sides, so whichever way a point compares, the search
    // never gets to the leaf. The import accepts this because the references are in range, which
    // leaves the search itself to stop.
    a.a = 2;
    a.b = 2;
    b.a = 1;
    b.b = 1;
    s.maps[0].nodes.push_back(a);
    s.maps[0].nodes.push_back(b);
    s.maps[0].root = 1;
    Path c = Import(mapw::PathBloated(s));
    ASSERT_TRUE(c);
    LogCapture log;
    EXPECT_EQ(FindTrapezoid(c.get(), 1, 1, 0), nullptr);
    EXPECT_TRUE(Has(log, "Path: FindTrapezoid loop count exceeded"));
    // The buffer search gives up as well, but without a log line, so silence from it doesn't mean
    // that the structure is sound.
    EXPECT_EQ(FindBufferTrapezoid(c.get(), 1, 1, 0), nullptr);
    EXPECT_FALSE(Has(log, "Path: FindBufferTrapezoid loop count exceeded"));
}

// Map 0 on the left, the prop's map 1 on the right, linked at x = 100.
std::vector<std::vector<Rect>> TwoMaps() {
    return {{{0, 0, 100, 100}}, {{100, 20, 200, 80}}};
}

TEST(PathFindTest, RoutesCrossLinksOntoPropMaps) {
    Path c = FromRects(TwoMaps());
    auto r = Route(c.get(), {50, 50, 0, nullptr}, {150, 50, 1, nullptr});
    ASSERT_GE(r.size(), 2u);
    bool portal = false;
    for (const PathPoint& p : r)
        if (p.x == 100 && p.map == 1) portal = true;
    EXPECT_TRUE(portal);
    EXPECT_EQ(r.back().x, 150);
    EXPECT_EQ(r.back().map, 1u);
    // n = 1 writes the first point only.
    auto one = Route(c.get(), {50, 50, 0, nullptr}, {150, 50, 1, nullptr}, 1e6f, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, 100);
}

TEST(PathFindTest, ClosedLinksAndDisabledMapsAreNeverCrossed) {
    for (int way = 0; way < 2; ++way) {
        // Way 1 has the link closed in the stream itself. Way 0 builds it open and disables map 1
        // at run time. Both must keep the route on map 0.
        Path c = way ? FromRects(TwoMaps(), {0, 1}) : FromRects(TwoMaps());
        if (!way) PathDisableMap(c.get(), 1);
        auto r = Route(c.get(), {50, 50, 0, nullptr}, {150, 50, 1, nullptr});
        for (const PathPoint& p : r) EXPECT_EQ(p.map, 0u) << way;
        if (!way) {
            // The walk too meets a wall at the disabled map's link.
            auto w = Walk(c.get(), {50, 50, 0, nullptr}, 1, 0.2f, 100, 1);
            ASSERT_FALSE(w.empty());
            EXPECT_FLOAT_EQ(w.back().x, 100);
            // Enabling takes effect on the same context without a new import. The first point is
            // then the crossing, already marked as map 1.
            PathEnableMap(c.get(), 1);
            w = Walk(c.get(), {50, 50, 0, nullptr}, 1, 0, 100, 1);
            ASSERT_GE(w.size(), 2u);
            EXPECT_EQ(w[0].x, 100);
            EXPECT_EQ(w[0].map, 1u);
        }
    }
}

TEST(PathFindTest, ACostLimitBelowTheFirstPortalFallsBack) {
    Path c = FromRects({{{0, 0, 100, 10}, {0, 10, 10, 100}}});
    // The goal is in the upper trapezoid; the limit stops the search before its line.
    auto r = Route(c.get(), {90, 5, 0, nullptr}, {5, 90, 0, nullptr}, 20);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_LT(std::hypot(r[0].x - 90, r[0].y - 5), 20.01f);
}

// Around a hole in the band 40..60: the ways left and right of it reach the
// band above with the same estimate when the start and the goal stand on the
// hole's axis, and the later of the two moves (the right one, expanded
// second) replaces the earlier; off the axis the shorter way wins.
TEST(PathFindTest, AnEqualEstimateReplacesTheEarlierMove) {
    Path c = FromRects({{{0, 0, 100, 40}, {0, 40, 30, 60}, {70, 40, 100, 60}, {0, 60, 100, 70}, {0, 70, 100, 100}}});
    // Tells which way round the hole a route went. The starts and goals used have x from 45 to 55,
    // so a point at 30 or less, or at 70 or more, can only come from a detour. Exactly one of the
    // two must occur.
    const auto side = [&](float x) {
        const auto r = Route(c.get(), {x, 10, 0, nullptr}, {x, 90, 0, nullptr});
        EXPECT_GE(r.size(), 2u) << x;
        bool left = false, right = false;
        for (const PathPoint& p : r) {
            left = left || p.x <= 30;
            right = right || p.x >= 70;
        }
        EXPECT_NE(left, right) << x;
        if (!r.empty()) EXPECT_EQ(r.back().x, x);
        return right ? 'r' : 'l';
    };
    EXPECT_EQ(side(50), 'r');
    // From 45 the left edge at 30 is 15 away and the right edge at 70 is 25 away, so left is
    // shorter. At 50 both are 20 away, and the tie goes to the right.
    EXPECT_EQ(side(45), 'l');
    EXPECT_EQ(side(55), 'r');
}

// ---------------------------------------------------------------------------
// Walk

TEST(PathWalkTest, StartsOutsideBeginOnTheBoundary) {
    Path c = FromRects({{{0, 0, 100, 100}}});
    // The start is moved to the edge at y = 100 and the whole length of 10 is spent from there,
    // ending at 90. The 20 units outside cost nothing.
    auto w = Walk(c.get(), {50, 120, 0, nullptr}, 0, -1, 10, 1);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NEAR(w[0].y, 90, 1e-3);
    EXPECT_NEAR(w[0].x, 50, 0.02);
}

TEST(PathWalkTest, AxisWalksUseTheGuardedDirection) {
    Path c = FromRects({{{0, 0, 100, 100}}});
    auto w = Walk(c.get(), {10, 10, 0, nullptr}, 1, 0, 50, 1);
    ASSERT_EQ(w.size(), 1u);
    // A direction along an axis gets a component of 0.001 in place of its zero, with the other
    // reduced to 0.999999. Over 50 units that drifts y by 0.05, so tests with axis walks need
    // tolerances that allow for it.
    EXPECT_NEAR(w[0].x, 10 + 50 * 0.999999f, 1e-3);
    EXPECT_NEAR(w[0].y, 10 + 50 * 0.001f, 1e-4);
}

TEST(PathWalkTest, ModeOneStopsAtTheWall) {
    Path c = FromRects({{{0, 0, 100, 100}}});
    const float k = std::sqrt(0.5f);
    auto w = Walk(c.get(), {30, 80, 0, nullptr}, k, k, 100, 1);
    ASSERT_EQ(w.size(), 1u);
    // On the diagonal the 20 units up to y = 100 also move x by 20, giving (50, 100). Mode 1 drops
    // the remaining length there.
    EXPECT_NEAR(w[0].x, 50, 1e-3);
    EXPECT_NEAR(w[0].y, 100, 1e-3);
}

TEST(PathWalkTest, ModeZeroSlidesAroundCornersAndStopsHeadOn) {
    // An L: the high wall steps up at x = 100.
    Path c = FromRects({{{0, 0, 200, 100}, {100, 100, 200, 200}}});
    const float k = std::sqrt(0.5f);
    PathPoint s{30, 80, 0, nullptr};
    auto w = Walk(c.get(), s, k, k, 100, 0);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_NEAR(w[0].x, 50, 1e-3);
    EXPECT_NEAR(w[0].y, 100, 1e-3);
    EXPECT_NEAR(w[1].x, 100, 1e-3);
    EXPECT_NEAR(w[1].y, 100, 1e-3);
    // The first leg to (50, 100) takes 28.3 and the slide to the corner at x = 100 takes 50,
    // leaving 21.7 for the third point. The sum must equal the requested 100, so sliding costs its
    // real length and nothing is lost at the turns.
    EXPECT_NEAR(Length(s, w), 100, 0.01);
    // Head-on into the high wall: the walk stops there.
    w = Walk(c.get(), {50, 50, 0, nullptr}, 0, 1, 100, 0);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_NEAR(w[0].y, 100, 1e-3);
    // The 0.05 is the drift of the guarded axis direction, 50 * 0.001, not a slide along the wall.
    EXPECT_NEAR(w[0].x, 50.05, 0.01);
}

TEST(PathWalkTest, APassLimitFailsAndLogsOnce) {
    std::vector<Rect> bands;
    // Bands one unit high make the walk enter a new trapezoid at every unit. Going 590 units needs
    // more than the 500 passes allowed, though nothing blocks the way.
    for (int i = 0; i < 600; ++i) bands.push_back({0, float(i), 10, float(i + 1)});
    Path c = FromRects({bands});
    LogCapture log;
    auto w = Walk(c.get(), {5, 0.5f, 0, nullptr}, 0, 1, 590, 1);
    // At the pass limit the walk returns no points at all, not the part it had covered.
    EXPECT_TRUE(w.empty());
    w = Walk(c.get(), {5, 0.5f, 0, nullptr}, 0, 1, 590, 1);
    EXPECT_TRUE(w.empty());
    EXPECT_EQ(log.Count("value < 500"), 1u);
    // Once per loaded path: the next map's walks are logged afresh.
    Path next = FromRects({bands});
    EXPECT_TRUE(Walk(next.get(), {5, 0.5f, 0, nullptr}, 0, 1, 590, 1).empty());
    EXPECT_EQ(log.Count("value < 500"), 2u);
}

// ---------------------------------------------------------------------------
// Obstacles

TEST(PathObstacleTest, GridAndQueries) {
    const float rect[4] = {-3072, -3072, 3072, 3072};
    PathStream s = Rects({{{-3000, -3000, 3000, 3000}}});
    // A circle 50 units left of the border x = -1024 (cell column 1|2), and one at the origin.
    s.grid = mapw::PathGridOf(rect, {{-1074, 500, 20}, {0, 0, 100}});
    Path c = Import(mapw::PathBloated(s));
    ASSERT_TRUE(c);
    // Six columns over 6144 units give cells of 1024. Rows are counted from the top edge, y =
    // 3072, downwards.
    EXPECT_EQ(c->set.obstacles.width, 6u);
    // Registered also in the neighbouring cell: row of y 500 is 2 (3072 - 500 = 2572).
    EXPECT_EQ(c->set.obstacles.cells[2 * 6 + 1].count, 1u);
    // The circle at the origin stands on a corner of four cells and reaches into this one as well,
    // so only a lower count is asked for. The circle at -1074 was given first and stays first.
    ASSERT_GE(c->set.obstacles.cells[2 * 6 + 2].count, 1u);
    EXPECT_EQ(c->set.obstacles.cells[2 * 6 + 2].first[0].x, -1074.0f);
    // On the rim is free, inside is not, the map rectangle's edge is free.
    EXPECT_TRUE(PathIsPointFree(c.get(), rect, 100, 0, 0));
    EXPECT_FALSE(PathIsPointFree(c.get(), rect, 99, 0, 0));
    EXPECT_FALSE(PathPointInObstacle(c->set.obstacles, rect, -3072, 0));
    float centre[2], r = 0;
    const float query[4] = {-3072, -3072, 3072, 3072};
    struct Case {
        const char* name;
        // t counts multiples of the direction vector, not units. In "ahead" the gap is 500 - (100
        // + 10) = 390, and with a direction of length 2 that makes 195. A miss gives infinity for
        // both t and the centre.
        float sx, sy, dx, dy, radius, t, cx;
    };
    const float inf = INFINITY;
    const Case cases[] = {
        {"overlapping at the start", -50, 0, 1, 0, 10, 0, 0},
        {"overlapping but leaving", 50, 0, 1, 0, 10, inf, inf},
        {"heading away", 300, 0, 1, 0, 10, inf, inf},
        {"ahead", -500, 0, 2, 0, 10, 195, 0},
        {"no direction", -500, 0, 0, 0, 10, inf, inf},
        {"passing by", -500, 300, 1, 0, 10, inf, inf},
    };
    for (const Case& k : cases) {
        const float p[2] = {k.sx, k.sy}, d[2] = {k.dx, k.dy};
        float t = PathQueryObstacles(c.get(), rect, p, d, k.radius, query, centre, &r);
        if (std::isinf(k.t)) EXPECT_TRUE(std::isinf(t)) << k.name;
        else EXPECT_NEAR(t, k.t, 1e-3) << k.name;
        EXPECT_EQ(centre[0], k.cx) << k.name;
    }
}

TEST(PathObstacleTest, TheQueryStopsAtTheFirstCellWithAHit) {
    const float rect[4] = {-3072, -3072, 3072, 3072};
    PathStream s = Rects({{{-3000, -3000, 3000, 3000}}});
    // The wide circle off the ray is registered in the first cell and touched
    // late; the small one of the next column would be touched earlier.
    s.grid = mapw::PathGridOf(rect, {{-1700, 500, 500}, {-1900, 0, 10}});
    Path c = Import(mapw::PathBloated(s));
    ASSERT_TRUE(c);
    float centre[2], r = 0;
    const float p[2] = {-3050, 0}, d[2] = {1, 0}, query[4] = {-3072, -3072, 3072, 3072};
    // The ray starts in column 0, where the wide circle, reaching left to -2200, is registered.
    // Contact comes at 1350 - sqrt(501² - 500²) = 1318.36. The small circle would be touched at
    // 1150 - 11 = 1139, but its cell is not visited once a hit is found.
    float t = PathQueryObstacles(c.get(), rect, p, d, 1, query, centre, &r);
    EXPECT_EQ(centre[0], -1700);
    EXPECT_NEAR(t, 1318.36, 0.01);
    PathObstacleSet empty;
    // Null items with a count of 0 are valid and still make the full 6 by 6 grid, so queries can
    // index cells without checking for an empty set.
    PathObstacleGridBuild(rect, nullptr, 0, &empty);
    EXPECT_EQ(empty.cells.size(), 36u);
    for (const PathObstacleCell& cell : empty.cells) EXPECT_EQ(cell.count, 0u);
}

TEST(PathObstacleTest, BuildSkipsNegativeRadiiAndKeepsTheCellLimit) {
    const float rect[4] = {-3072, -3072, 3072, 3072};
    std::vector<u8> items(300 * kPathZoneItemSize, 0);
    for (u32 i = 0; i < 300; ++i) {
        // An item holds x at byte 4, y at byte 8 and the radius at byte 40. Item 0 gets a negative
        // radius and the other 299 are valid.
        float v[3] = {float(i), 0, i == 0 ? -5.0f : 1.0f};
        std::memcpy(&items[i * kPathZoneItemSize + 4], &v[0], 4);
        std::memcpy(&items[i * kPathZoneItemSize + 8], &v[1], 4);
        std::memcpy(&items[i * kPathZoneItemSize + 40], &v[2], 4);
    }
    LogCapture log;
    PathObstacleSet set;
    PathObstacleGridBuild(rect, items.data(), 300, &set);
    EXPECT_TRUE(Has(log, "zone item 0"));
    EXPECT_TRUE(Has(log, "left out"));
    u32 row = 3, col = 3;  // the cell of (0..299, 0)
    // All 299 valid circles fall into this cell, which keeps 255, so the last 44 are dropped here
    // with a log line. Item 0 was skipped before that and takes no slot, so the first entry is x =
    // 1.
    EXPECT_EQ(set.cells[row * 6 + col].count, 255u);
    EXPECT_EQ(set.cells[row * 6 + col].first[0].x, 1.0f);
}

// ---------------------------------------------------------------------------
// Debug model

TEST(PathDebugTest, WallsAreSidesWithoutALinkAndBandPiecesNoNeighbourCovers) {
    // An L of two trapezoids on map 0; map 1 joins the foot's right side.
    Path c = FromRects({{{0, 0, 100, 10}, {0, 10, 10, 100}}, {{100, 0, 200, 10}}});
    ASSERT_TRUE(c);
    std::vector<PathDebugSegment> walls;
    PathDebugWalls(c.get(), &walls);
    using W = std::array<float, 4>;
    std::vector<W> got;
    for (const PathDebugSegment& w : walls) {
        W a{w.x0, w.y0, w.x1, w.y1};
        // A wall may be reported from either end. Putting the smaller endpoint first, then
        // sorting, makes the comparison independent of direction and order.
        if (std::make_pair(a[0], a[1]) > std::make_pair(a[2], a[3])) a = {a[2], a[3], a[0], a[1]};
        got.push_back(a);
    }
    std::sort(got.begin(), got.end());
    // The foot's top edge at y = 10 counts from x = 10 on, since the arm covers 0 to 10. None of
    // map 1's own sides is expected: the list holds the walls of map 0.
    std::vector<W> want = {
        {0, 0, 0, 10}, {0, 0, 100, 0}, {0, 10, 0, 100}, {0, 100, 10, 100}, {10, 10, 10, 100}, {10, 10, 100, 10},
    };
    EXPECT_EQ(got, want) << "the linked side x = 100 and the covered piece of y = 10 are no walls";
    // No maps: nothing.
    const u32 id[4] = {};
    Path empty(PathCreate(id, 0, nullptr));
    // walls still holds the six segments from above, so the empty result shows that the output is
    // cleared even when there are no maps.
    PathDebugWalls(empty.get(), &walls);
    EXPECT_TRUE(walls.empty());
}

TEST(PathDebugTest, QuadsAndPrismsComeInBatchesOfAtMost60000Indices) {
    // Without a map the ground lies at 0.
    std::vector<PathDebugSegment> walls;
    for (u32 k = 0; k < 6000; ++k) walls.push_back({float(k), 0, float(k), 50});
    const std::vector<PathObstacleCircle> circles = {{500, 500, 40}, {0, 0, -1}, {NAN, 0, 5}, {-500, 0, 10}};
    std::vector<PathDebugBatch> batches;
    PathDebugBatches(walls, circles, &batches);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].kind, 0u);
    // A quad drawn from both sides takes 4 triangles, or 12 indices, so 5000 walls fill a batch of
    // 60000. The other 1000 give the 12000 of the second. At 4 vertices a quad, 20000 vertices
    // stay within 16-bit indices.
    EXPECT_EQ(batches[0].indices.size(), 60000u) << "5000 quads, both faces";
    EXPECT_EQ(batches[1].kind, 0u);
    EXPECT_EQ(batches[1].indices.size(), 12000u);
    EXPECT_EQ(batches[2].kind, 1u);
    // The negative radius and the NaN centre are dropped. Each prism left has 16 rim positions
    // with 2 vertices of 3 floats, and circles never share a batch with walls.
    EXPECT_EQ(batches[2].positions.size(), 2u * 16 * 2 * 3) << "two prisms: the bad circles are left out";
    for (const PathDebugBatch& b : batches)
        for (u16 i : b.indices) ASSERT_LT(i, b.positions.size() / 3);
    // A wall reaches 100 either side of the ground at both ends.
    const std::vector<float>& q = batches[0].positions;
    EXPECT_EQ(std::vector<float>(q.begin(), q.begin() + 12),
              (std::vector<float>{0, 0, -100, 0, 50, -100, 0, 0, 100, 0, 50, 100}));
    // A prism's rim lies on the circle, from the ground down to 100 below it.
    const std::vector<float>& p = batches[2].positions;
    // The first 32 vertices belong to the first circle, alternating between ground and lower end.
    // z grows downwards, so 100 is below the ground.
    for (u32 v = 0; v < 32; ++v) {
        EXPECT_NEAR(std::hypot(p[3 * v] - 500, p[3 * v + 1] - 500), 40, 1e-3) << v;
        EXPECT_EQ(p[3 * v + 2], v % 2 ? 100.0f : 0.0f) << v;
    }
}

// ---------------------------------------------------------------------------
// The map's path operations

class MapPathFixture : public maptest::MapFixture {
protected:
    // Loads a map with the given path stream and makes it current, which the Map functions in
    // these tests rely on. The ASSERT leaves only this function when loading fails, so a test
    // would carry on after it.
    void Enter(const PathStream& s, bool navKit = false, const mapw::PropsBloated* props = nullptr) {
        mapw::Map m = maptest::ClientMap();
        m.chunks.push_back({mapw::DataId(mapw::kLayerPath, mapw::kFormBloated), mapw::PathBloated(s)});
        if (props) {
            m.chunks.push_back({mapw::DataId(mapw::kLayerProps, mapw::kFormBloated), mapw::PropsBloatedStream(*props)});
            m.deps.push_back(mapw::Deps(mapw::kLayerProps, {u"prop.mdl"}));
        }
        if (navKit) m.chunks.push_back({mapw::DataId(22, mapw::kFormBloated), {1, 2, 3, 4}});
        MapContext* map = maptest::Load(mapw::Write(m));
        ASSERT_NE(map, nullptr);
        MapSetCurrent(map);
    }
};

TEST_F(MapPathFixture, DistancesRoutesAndPropMaps) {
    PathStream s = Rects({{{0, 0, 100, 10}, {0, 10, 10, 100}}, {{100, 0, 200, 10}}});
    s.propIds = {0, 2};  // path map 1 is prop 2's, whose id is 42
    mapw::PropsBloated props;
    props.props.resize(3);
    // Two steps lead from the id to the path map: 42 stands for prop 2 here, and propIds places
    // prop 2 at path map 1.
    props.ids = {{42, 2}};
    Enter(s, false, &props);
    MapPos a{5, 5, 0, 0}, b{5, 5.5f, 0, 0};
    EXPECT_NEAR(MapPathDistance(&a, &b, 10, 0), 0.5f, 0.005f);
    // No route within the limit: limit + 1, either way round.
    MapPos far{5, 95, 0, 0}, cut{500, 500, 0, 0};
    // The result limit + 1 is a marker, not a distance, so callers compare it with their limit. A
    // NaN position below gives the same 11.
    EXPECT_EQ(MapPathDistance(&a, &cut, 10, 0), 11.0f);
    EXPECT_EQ(MapPathDistance(&cut, &a, 10, 0), 11.0f);
    float d1 = MapPathDistance(&a, &far, 1000, 0), d2 = MapPathDistance(&far, &a, 1000, 0);
    // Exact equality is meant: swapping the ends must not change the result even by rounding.
    EXPECT_EQ(d1, d2);
    EXPECT_NEAR(d1, 90, 0.5);
    // A free goal reached straight ends exactly there.
    MapPos out[8];
    u32 n = 0;
    MapPos goal{90, 5, 0, 0};
    MapPathRoute(&a, &goal, 1000, 8, &n, out);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(out[0].x, 90);
    EXPECT_EQ(out[0].y, 5);
    // Around the corner: a route.
    MapPathRoute(&goal, &far, 1000, 8, &n, out);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(out[n - 1].y, 95);
    // The prop's map closes and opens.
    MapPos onProp{150, 5, 1, 0};
    MapPos start{50, 5, 0, 0};
    // Closing acts on path map 1, so the route ends on plane 0 instead of failing. Opening it
    // again restores the crossing on the loaded map.
    MapSetPropPathOpen(42, 0, 0);
    MapPathRoute(&start, &onProp, 1000, 8, &n, out);
    ASSERT_GE(n, 1u);
    EXPECT_EQ(out[n - 1].plane, 0u);
    MapSetPropPathOpen(42, 0, 1);
    MapPathRoute(&start, &onProp, 1000, 8, &n, out);
    ASSERT_GE(n, 1u);
    EXPECT_EQ(out[n - 1].plane, 1u);
    EXPECT_EQ(out[n - 1].x, 150);
    EXPECT_EQ(MapPathDataValid(), 1u);
    EXPECT_EQ(MapLocatePoint(&a), 1u);
    MapPos nan{NAN, 0, 0, 0};
    // A NaN position is reported both as not located and as not free, so "not free" doesn't always
    // mean an obstacle.
    EXPECT_EQ(MapLocatePoint(&nan), 0u);
    EXPECT_EQ(MapIsPointFree(&nan), 0u);
    EXPECT_EQ(MapPathDistance(&nan, &a, 10, 0), 11.0f);
    // The altitude of a plane past the path maps answers as the terrain.
    MapPos past{5, 5, 9, 0};
    float alt = 1;
    LogCapture log;
    MapQueryAltitude(&past, &alt, 1, nullptr);
    // Plane 9 is past the two path maps, so the prop lookup fails and logs its line while the
    // query still returns.
    EXPECT_TRUE(Has(log, "PathGetProp: Map=9"));
}

TEST_F(MapPathFixture, TheDebugModelIsDrawnWhileItIsShown) {
    const float rect[4] = {-3072, -3072, 3072, 3072};
    PathStream s = Rects({{{-3000, -3000, 3000, 3000}}});
    s.grid = mapw::PathGridOf(rect, {{0, 0, 100}});
    Enter(s);
    Vec3 dir;
    MapUpdateView({0, -1000, -300}, {0, 0, 0}, 5, {0, 0, -1}, &dir);
    auto drawn = [] {
        TArray<HHandle> list;
        u32 fog = 0;
        u8 colour[4] = {};
        // Collects the handles drawn for a single call, so the lists before and after a toggle can
        // be compared. The view has to be set first, as done above.
        MapDraw(&list, nullptr, {5, &fog, colour});
        return std::vector<HHandle>(list.begin(), list.end());
    };
    auto model = [] { return MapGetCurrent()->path->debugModel; };
    // The ground's chunks are drawn too; the debug model comes and goes on top.
    const std::vector<HHandle> ground = drawn();
    MapPathDebugToggle();
    ASSERT_NE(model(), nullptr);
    std::vector<HHandle> shown = drawn();
    ASSERT_EQ(shown.size(), ground.size() + 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), model()), 1);
    MapPathDebugToggle();
    EXPECT_EQ(model(), nullptr);
    // Hiding must leave the list exactly as it was, order included, not merely one entry shorter.
    EXPECT_EQ(drawn(), ground);
    MapPathDebugToggle();  // shown when the map closes: freed with the path layer
}

TEST_F(MapPathFixture, TheReachTextureGoesToTheTerrainWhenShown) {
    Enter(Rects({{{-3000, -3000, 3000, 3000}}}));
    MapContext* map = MapGetCurrent();
    ASSERT_NE(map->terrain, nullptr);
    EXPECT_EQ(map->terrain->tex.overlay, nullptr);
    // Shown: the terrain draws in its overlay mode and says so.
    EXPECT_EQ(MapPathReachTextureToggle(), 1u);
    EXPECT_EQ(map->reachShown, 1u);
    EXPECT_NE(map->terrain->tex.overlay, nullptr);
    EXPECT_EQ(map->terrain->tex.mode, 1u);
    EXPECT_EQ(MapPathReachTextureToggle(), 0u);
    EXPECT_EQ(map->reachShown, 0u);
    EXPECT_EQ(map->terrain->tex.mode, 0u);
    // Without an overlay texture the terrain shows nothing.
    TrnSetOverlayTexture(map->terrain, nullptr);
    // The return value is what is really shown, not what was asked for. Without a texture the
    // request is turned down and the mode stays 0.
    EXPECT_EQ(TrnSetOverlayShown(map->terrain, 1), 0u);
    EXPECT_EQ(map->terrain->tex.mode, 0u);
}

TEST_F(MapPathFixture, TheAgentsTraceInSeconds) {
    PathStream s = Rects({{{-3000, -3000, 3000, 3000}}});
    const float rect[4] = {-3072, -3072, 3072, 3072};
    s.grid = mapw::PathGridOf(rect, {{0, 0, 10}});
    Enter(s);
    MapPos p{-100, 0, 0, 0}, hit{};
    const float vel[2] = {45, 0};  // units per second
    const float query[4] = {-3072, -3072, 3072, 3072};
    float r = 0;
    float t = MapPathTrace(&p, vel, 0, query, &hit, &r);
    // Velocity is in units per second, so the result is in seconds: (100 - 10) / 45 = 2. hit
    // receives the circle's centre, not the point of contact, and r its radius.
    EXPECT_NEAR(t, 2.0f, 1e-4);
    EXPECT_EQ(hit.x, 0);
    EXPECT_EQ(r, 10);
    const float away[2] = {-45, 0};
    // A miss is recognised by a value above kMapPathNoHit, so callers must compare with that
    // constant and not look at hit.
    EXPECT_GT(MapPathTrace(&p, away, 0, query, &hit, &r), kMapPathNoHit);
    MapPos mismatch{0, 0, 0, 0};
    (void)mismatch;
}

TEST_F(MapPathFixture, AMismatchedChecksumIsNotValid) {
    PathStream s = Rects({{{0, 0, 10, 10}}});
    s.mismatch = 1;
    // The flag doesn't stop the map from loading. It only turns the two queries below to 0, so
    // callers must ask before relying on the path data.
    Enter(s);
    EXPECT_EQ(MapPathDataValid(), 0u);
    EXPECT_EQ(MapPathDataMatches(), 0u);
}

TEST_F(MapPathFixture, ANavKitLayerLoadsInactiveAndChangesNoRoute) {
    PathStream s = Rects({{{0, 0, 100, 10}, {0, 10, 10, 100}}});
    MapPos a{90, 5, 0, 0}, b{5, 95, 0, 0};
    MapPos out1[8], out2[8];
    u32 n1 = 0, n2 = 0;
    Enter(s);
    ASSERT_FALSE(PeIsActive(MapGetCurrent()->pathEngine));
    MapPathRoute(&a, &b, 1000, 8, &n1, out1);
    // The second load becomes the current map, and its path chunk is the same as the first. Any
    // difference in the route could only come from the added layer.
    Enter(s, true);
    MapContext* map = MapGetCurrent();
    ASSERT_NE(map->pathEngine, nullptr);
    // The four bytes in the layer still create an engine object, so a non-null pathEngine doesn't
    // mean it is in use. PeIsActive is the test for that.
    EXPECT_FALSE(PeIsActive(map->pathEngine));
    MapPathRoute(&a, &b, 1000, 8, &n2, out2);
    // The counts must match before the points are compared, since the loop reads both arrays up to
    // n1.
    ASSERT_EQ(n1, n2);
    for (u32 i = 0; i < n1; ++i) {
        EXPECT_EQ(out1[i].x, out2[i].x);
        EXPECT_EQ(out1[i].y, out2[i].y);
    }
}

}  // namespace
