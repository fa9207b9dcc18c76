#include "MapKit.h"

#include "engine/map/CollApi.h"
#include "engine/map/CubeMapApi.h"
#include "engine/map/OccludersApi.h"
#include "mapwrite/LayerWrite.h"

#include <cmath>

using namespace maptest;

TEST(Collision, ParseAndPathOutline) {
    mapw::Collision c;
    c.groups = {{{0, 0, 0}, {10, 0, 1}, {10, 10, 0}}, {{100, 100, 2}, {110, 100, 0}}};
    Bytes b = mapw::CollisionStream(c);
    MapCollision* coll = CollCreateFromData(u32(b.size()), b.data(), 1);
    ASSERT_NE(coll, nullptr);
    std::vector<PathOutlinePoint> outline;
    std::vector<Vec2> cuts;
    CollToPathOutline(coll, &outline, &cuts);
    ASSERT_EQ(outline.size(), 5u);
    EXPECT_EQ(outline[1].flags, 0x0Cu);
    EXPECT_EQ(outline[1].link, 0x8000u);
    EXPECT_EQ(outline[2].flags, 0x02u);  // the ring's end
    EXPECT_EQ(outline[3].flags, 0x14u);
    EXPECT_EQ(outline[3].link, 0x8001u);
    EXPECT_EQ(outline[4].flags, 0x02u);
    // One pair per link point: its own and the next point's position.
    ASSERT_EQ(cuts.size(), 4u);
    EXPECT_EQ(cuts[0].x, 10.0f);
    EXPECT_EQ(cuts[1].y, 10.0f);
    EXPECT_EQ(cuts[2].x, 100.0f);
    EXPECT_EQ(cuts[3].x, 110.0f);
    CollDestroy(coll);
    CollToPathOutline(nullptr, &outline, &cuts);  // nothing for no data

    // Link ids are 16 bits from 0x8000: 32768 marked points fit, one more is
    // refused rather than wrapped onto the first links.
    mapw::Collision many;
    for (u32 g = 0; g < 128; ++g) many.groups.push_back(std::vector<mapw::CollisionPoint>(255, {0, 0, 1}));
    many.groups.push_back(std::vector<mapw::CollisionPoint>(128, {0, 0, 1}));
    b = mapw::CollisionStream(many);
    coll = CollCreateFromData(u32(b.size()), b.data(), 1);
    ASSERT_NE(coll, nullptr);
    CollToPathOutline(coll, &outline, &cuts);
    EXPECT_EQ(outline.back().link, 0xFFFFu);
    CollDestroy(coll);
    many.groups.push_back({{0, 0, 2}});
    b = mapw::CollisionStream(many);
    EXPECT_EQ(CollCreateFromData(u32(b.size()), b.data(), 1), nullptr);

    // More points than the header's total fail; 9 bytes with no group give empty data.
    c.total = 4;
    b = mapw::CollisionStream(c);
    EXPECT_EQ(CollCreateFromData(u32(b.size()), b.data(), 1), nullptr);
    mapw::Collision none;
    b = mapw::CollisionStream(none);
    ASSERT_EQ(b.size(), 9u);
    coll = CollCreateFromData(9, b.data(), 1);
    ASSERT_NE(coll, nullptr);
    EXPECT_TRUE(coll->groups.empty());
    CollDestroy(coll);
    EXPECT_EQ(CollCreateFromData(8, b.data(), 1), nullptr);
    coll = CollCreateFromData(3, b.data(), 0);  // not parsed: empty whatever the bytes
    ASSERT_NE(coll, nullptr);
    CollDestroy(coll);
}

class CubeMaps : public MapFixture {};

TEST_F(CubeMaps, SamplesNearestAndFallbacks) {
    mapw::CubeMaps c;
    const Bytes image = mapw::DdsCube(4, 3, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF808080});
    c.samples = {{100, 0, 0, 1, image}, {-100, 0, 0, 0, image}, {0, 500, 0, 0, Bytes(40, 7)}};
    Bytes b = mapw::CubeMapStream(c);
    m_log.Clear();
    MapCubeMapSet* set = CubeMapCreateFromStream(u32(b.size()), b.data(), nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(CubeMapCount(set), 3u);
    EXPECT_EQ(m_log.Count("Failed to load cubeMap sample cube texture data."), 1u);
    EXPECT_NE(CubeMapSampleAt(set, 2)->texture, nullptr);  // the white cube stands in
    const float origin[3] = {0, 0, 0};
    EXPECT_EQ(CubeMapFindNearest(set, origin), CubeMapSampleAt(set, 0));  // equal: the earlier
    const float west[3] = {-90, 0, 0};
    EXPECT_EQ(CubeMapFindNearest(set, west), CubeMapSampleAt(set, 1));
    EXPECT_EQ(CubeMapGetTexture(set, 0), nullptr);
    HHandle t = CubeMapGetTexture(set, 1);
    EXPECT_NE(t, nullptr);
    HandleClose(t);
    CubeMapDestroy(set);

    // Faces the cube cannot take (a side under 4, or not a power of two)
    // fall back to the white cube, where they once reached an assertion.
    for (u32 side : {2u, 6u}) {
        mapw::CubeMaps odd;
        odd.samples = {{0, 0, 0, 0, mapw::DdsCube(side, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                                            0xFF000000, 0xFF808080})}};
        b = mapw::CubeMapStream(odd);
        m_log.Clear();
        set = CubeMapCreateFromStream(u32(b.size()), b.data(), nullptr);
        ASSERT_NE(set, nullptr) << side;
        EXPECT_EQ(m_log.Count("Failed to load cubeMap sample cube texture data."), 1u) << side;
        EXPECT_NE(CubeMapSampleAt(set, 0)->texture, nullptr) << side;
        CubeMapDestroy(set);
    }

    // N = 0: an empty set whose texture is the grey cube.
    mapw::CubeMaps empty;
    b = mapw::CubeMapStream(empty);
    set = CubeMapCreateFromStream(u32(b.size()), b.data(), nullptr);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(CubeMapFindNearest(set, origin), nullptr);
    HHandle grey = CubeMapTextureNear(set, origin);
    EXPECT_NE(grey, nullptr);
    EXPECT_EQ(CubeMapTextureNear(set, west), grey);  // made once
    CubeMapDestroy(set);

    // Stream failures.
    mapw::CubeMaps bad = c;
    bad.end = false;
    b = mapw::CubeMapStream(bad);
    EXPECT_EQ(CubeMapCreateFromStream(u32(b.size()), b.data(), nullptr), nullptr);
    bad = c;
    bad.version = 3;
    b = mapw::CubeMapStream(bad);
    EXPECT_EQ(CubeMapCreateFromStream(u32(b.size()), b.data(), nullptr), nullptr);
    b = mapw::CubeMapStream(c);
    EXPECT_EQ(CubeMapCreateFromStream(u32(b.size() - 10), b.data(), nullptr), nullptr);  // a cut sample
}

TEST(Occluders, TreeQueriesAndLoad) {
    Occluders* o = OccludersCreate();
    std::vector<Vec3> points;
    u32 count = 9;
    OccludersCollect(o, {0, 0, 0}, &points, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(points.empty());
    // Centres at 0, 100 and (on a tie) 50 along x: the third goes below the second pivot.
    auto quad = [](float x) {
        return std::vector<Vec3>{{x - 1, 0, 0}, {x + 1, 0, 0}, {x + 1, 0, -2}, {x - 1, 0, -2}};
    };
    for (float x : {0.0f, 100.0f, 50.0f}) OccludersAdd(o, quad(x).data(), 4, u32(x));
    OccludersCollect(o, {20000, 0, -1}, &points, &count);  // the first centre is exactly 20000 away
    EXPECT_EQ(count, 3u);
    OccludersCollect(o, {-20000, 0, -1}, &points, &count);
    EXPECT_EQ(count, 1u);
    points.clear();
    OccludersCollect(o, {50, 0, -1}, &points, &count);
    ASSERT_EQ(count, 3u);
    ASSERT_EQ(points.size(), 12u);
    EXPECT_EQ(points[0].x, -1.0f);  // pivot 1, pivot 2, then the one below pivot 2
    EXPECT_EQ(points[4].x, 99.0f);
    EXPECT_EQ(points[8].x, 49.0f);
    OccludersDestroy(o);

    kvtest::LogCapture log;
    mapw::OccluderSet s;
    s.occluders = {{1, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
                   {2, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}}},
                   {3, {}},
                   {4, {{0, 0, 0}, {1, 0, 0}, {1, 0, NAN}, {0, 0, 1}}}};
    Bytes b = mapw::OccluderStream(s);
    o = OccludersLoad(u32(b.size()), b.data(), nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(OccludersCount(o), 1u);
    EXPECT_EQ(log.Count("occluders without four finite points skipped"), 1u);
    OccludersDrawDebug(o);
    OccludersDrawDebug(o);
    EXPECT_EQ(log.Count("Occlusion plane rendering is only enabled for Dev. build versions."), 2u);
    OccludersDestroy(o);
    s.end = false;
    b = mapw::OccluderStream(s);
    EXPECT_EQ(OccludersLoad(u32(b.size()), b.data(), nullptr), nullptr);
}
