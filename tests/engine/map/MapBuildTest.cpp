// A whole stored map through the bloat: the terrain with a ridge, a zone
// obstacle, a collision ring and two props, one with a floor of its own
// linked to the ground. Its path maps route onto the prop, its checksum
// holds on the second pass, its sight tree blocks at the props, and a
// second bloat gives the same bytes.

#include "PropKit.h"

#include "base/rtl/ByteLe.h"
#include "base/rtl/Crc.h"
#include "base/rtl/Riff.h"
#include "engine/map/PathApi.h"
#include "engine/map/StApi.h"
#include "mapwrite/LayerWrite.h"
#include "mapwrite/PathWrite.h"

#include <cmath>

namespace {

using namespace maptest;

class MapBuild : public PropFixture {};

// A box hull of half-size h as a collision group (kind 0: blocks both ways).
std::vector<u8> BoxGroup(float h, float height) {
    std::vector<u8> b;
    PutWord(b, 0);
    PutWord(b, 6);
    const float planes[6][4] = {{1, 0, 0, -h}, {-1, 0, 0, -h}, {0, 1, 0, -h},
                                {0, -1, 0, -h}, {0, 0, 1, 0}, {0, 0, -1, -height}};
    for (const auto& p : planes)
        for (float v : p) PutFloat(b, v);
    return b;
}

// The floor prop: its footprint on the ground is a wall ring whose east side
// is a link; on its own path map (group 1) the same square with the same
// link and a seed.
MwModel FloorModel() {
    MwModel m = WallModel(150, 100);
    m.bounds = Bounds(150, 100, 0);
    std::vector<CollRec> recs;
    for (u8 group : {u8(0), u8(1)}) {
        recs.push_back({0, group, 0, 0, -150, -150, 0});
        recs.push_back({0, group, 1, u8(group ? 0 : 1), 150, -150, 0});  // the east side: a link
        recs.push_back({0, group, 0, 0, 150, 150, 0});
        recs.push_back({0, group, 0, 0, -150, 150, 0});
        recs.push_back({2, group, 0, 0, -150, -150, 0});  // back to the start: closed
    }
    recs.push_back({1, 1, 0, 0, 0, 0, 0});  // the floor's seed
    m.collision = CollisionRecords(recs);
    m.collisionGroups = BoxGroup(150, 100);
    m.collisionGroupCount = 1;
    return m;
}

MwModel PillarModel() {
    MwModel m = WallModel(40, 200);
    m.bounds = Bounds(40, 200, 0);
    m.collisionGroups = BoxGroup(40, 200);
    m.collisionGroupCount = 1;
    return m;
}

struct Layers {
    u32 checksum = 0;
};

Bytes StoredMap(const std::u16string& floor, const std::u16string& pillar, u32 checksum) {
    mapw::Map m = ClientMap();
    m.form = mapw::kFormStripped;
    m.chunks.push_back({mapw::DataId(MAP_LAYER_TERRAIN, mapw::kFormStripped), TerrainBody()});
    mapw::PropsStripped p;
    p.props.resize(2);
    p.props[0].name = 0;
    p.props[0].position[0] = 1000;
    p.props[0].position[1] = 1000;
    p.props[1].name = 1;
    p.props[1].position[0] = -1500;
    p.props[1].position[1] = 500;
    m.chunks.push_back({mapw::DataId(MAP_LAYER_PROPS, mapw::kFormStripped), mapw::PropsStrippedStream(p)});
    mapw::Deps d(mapw::kLayerProps, {floor, pillar});
    d.form = mapw::kFormStripped;
    m.deps.push_back(d);
    mapw::Collision ring;
    ring.groups = {{{-2000, -2000}, {-1600, -2000}, {-1600, -1600}, {-2000, -1600}, {-2000, -2000}}};
    m.chunks.push_back({mapw::DataId(MAP_LAYER_COLLISION, mapw::kFormStripped), mapw::CollisionStream(ring)});
    m.chunks.push_back({mapw::DataId(MAP_LAYER_PATH, mapw::kFormStripped),
                        mapw::PathStripped(0, {{1500, -1500}}, checksum)});
    m.chunks.push_back({mapw::DataId(MAP_LAYER_SIGHT, mapw::kFormStripped), mapw::SightStrippedStream()});
    return mapw::Write(m);
}

// The checksum the path layer of a bloated image was built to.
u32 BuiltChecksum(const TArray<u8>& image) {
    HRiff riff = RiffOpen(RIFF_IN_PLACE, image.Count(), image.Ptr());
    u32 id = MapChunkId(MAP_LAYER_PATH, MAP_FORM_BLOATED), size = 0;
    const u8* body = static_cast<const u8*>(RiffGetChunk(riff, id, &size));
    u32 crc = 0;
    for (const u8* at = body + 12; body && at + 5 <= body + size;) {
        u32 sub = at[0], n = LeGet32(at + 1);
        if (sub == 8 || sub == 13) crc ^= CrcCompute(0, at + 5, n);
        at += 5 + n;
    }
    if (body) RiffReleaseChunk(riff, id);
    HandleClose(riff);
    return crc;
}

TEST_F(MapBuild, AStoredMapBloatsWithPathMapsAndSight) {
    const std::u16string floor = StoreModel(0x3300, FloorModel());
    const std::u16string pillar = StoreModel(0x3301, PillarModel());
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    // First pass: learn the checksum; second pass: store it.
    const Bytes first = StoredMap(floor, pillar, 0);
    TArray<u8> out1(4096);
    ASSERT_TRUE(MapBloat(u"stored.map", u32(first.size()), first.data(), 0, MAP_FORM_BLOATED, &p, &out1, nullptr, 0))
        << [&] { std::string s; for (auto& l : m_log.Lines()) s += l + "\n"; return s; }();
    const Bytes second = StoredMap(floor, pillar, BuiltChecksum(out1));
    TArray<u8> out2(4096), out3(4096);
    ASSERT_TRUE(MapBloat(u"stored.map", u32(second.size()), second.data(), 0, MAP_FORM_BLOATED, &p, &out2, nullptr, 0));
    ASSERT_TRUE(MapBloat(u"stored.map", u32(second.size()), second.data(), 0, MAP_FORM_BLOATED, &p, &out3, nullptr, 0));
    EXPECT_TRUE(std::equal(out2.begin(), out2.end(), out3.begin(), out3.end()));  // the same bytes twice
    MapContext* map = Load(Bytes(out2.begin(), out2.end()));
    ASSERT_NE(map, nullptr);
    PathContext* path = map->path;
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->set.checksumMismatch, 0u);
    ASSERT_EQ(path->set.maps.size(), 2u);  // the ground and the floor
    // Walls: the collision ring, the floor's footprint (but its linked side).
    EXPECT_NE(FindTrapezoid(path, 1500, -1500, 0), nullptr);
    EXPECT_EQ(FindTrapezoid(path, -1800, -1800, 0), nullptr);
    EXPECT_EQ(FindTrapezoid(path, 1000, 1000, 0), nullptr);
    EXPECT_NE(FindTrapezoid(path, 1000, 1000, 1), nullptr);
    // A route from the ground onto the floor crosses the link on its east side.
    PathPoint start, goal;
    ASSERT_NE(PathLocate(path, 1500, 1000, 0, &start), nullptr);
    ASSERT_NE(PathLocate(path, 1000, 1000, 1, &goal), nullptr);
    PathPoint wp[32];
    u32 count = 0;
    PathFindRoute(path, start, goal, 1e6f, 32, &count, wp);
    ASSERT_GT(count, 0u);
    bool portal = false;
    // The floor's east side lies at 1000 + 150 x the stored scale, rounded.
    for (u32 i = 0; i < count; ++i) portal = portal || (wp[i].map == 1 && std::fabs(wp[i].x - 1151) < 0.5f);
    EXPECT_TRUE(portal) << wp[0].x << "," << wp[0].y << " map " << wp[0].map << " of " << count;
    EXPECT_EQ(wp[count - 1].map, 1u);
    // Sight: the hulls of both props block; open ground does not.
    SightLayer* sight = map->sight;
    ASSERT_NE(sight, nullptr);
    EXPECT_EQ(sight->objectCount, 2u);
    float f = 1;
    const float a[3] = {700, 1000, -50}, b[3] = {1300, 1000, -50};
    EXPECT_EQ(SightQuerySegment(sight, a, b, 0, &f, 0), 1u);
    EXPECT_NEAR(f, 0.25f, 1e-3f);
    const float c[3] = {-1700, 500, -50}, e[3] = {-1300, 500, -50};
    EXPECT_EQ(SightQuerySegment(sight, c, e, 0, &f, 0), 1u);
    const float g[3] = {0, -2500, -50}, h[3] = {500, -2500, -50};
    EXPECT_EQ(SightQuerySegment(sight, g, h, 0, &f, 0), 0u);
    MapDestroy(map);
}

}  // namespace
