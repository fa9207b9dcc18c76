// The zones on the map road: a Stripped map with a terrain and a zones
// source layer bloats through MapBloat and loads with its zones.

#include "MapKit.h"

#include "engine/map/MapData.h"
#include "mapwrite/ZoneWrite.h"
#include "engine/map/PathApi.h"
#include "platform/storage/File.h"
#include "terrain/ZnApi.h"

#include <cmath>
#include <cstring>

using namespace maptest;

class MapZones : public MapFixture {
protected:
    // A Stripped map of a terrain and the zones, through MapBloat, loaded.
    MapContext* BloatAndLoad(const znwrite::Layer& zones) {
        mapw::Map m = ClientMap();
        m.form = mapw::kFormStripped;
        m.chunks = {{mapw::DataId(MAP_LAYER_TERRAIN, mapw::kFormStripped), TerrainBody()}};
        mapw::AddZones(&m, zones);
        const Bytes stripped = mapw::Write(m);
        TArray<u8> out;
        MsProgress p;
        MsProgressInit(&p, nullptr, 0);
        if (!MapBloat(u"x", u32(stripped.size()), stripped.data(), 0, MAP_FORM_BLOATED, &p, &out, nullptr, 0))
            return nullptr;
        return Load(Bytes(out.begin(), out.end()));
    }
};

TEST_F(MapZones, AStrippedMapBloatsAndLoadsItsZones) {
    znwrite::Layer zones;
    znwrite::Def def;
    def.id = 1;
    def.name = u"Plants";
    znwrite::Entry plants;
    plants.radiusSelf = 12;
    plants.models = {{u"plant.mdl", 1.0f, 0}};
    def.entries = {plants};
    zones.defs = {def};
    znwrite::Zone z;
    z.defId = 1;
    z.seed = 3;
    z.levelHeight = 100;
    z.xy = {-500, -500, -500, 500, 500, 500, 500, -500};
    zones.zones = {z};

    MapContext* map = BloatAndLoad(zones);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->zones, nullptr);
    ASSERT_EQ(map->zones->zones.zones.size(), 1u);
    const IZones::Zone& zone = map->zones->zones.zones[0];
    EXPECT_EQ(zone.seed, 3);
    EXPECT_EQ(zone.levelHeight, 100.0f);
    ASSERT_NE(zone.def, nullptr);
    EXPECT_EQ(zone.def->modelNames[0], u"plant.mdl");
    EXPECT_EQ(map->zones->terrain, map->terrain);
    EXPECT_EQ(ZnZoneCoverage(map->zones->zones, zone, 1, 0, 0), 3u);
    EXPECT_EQ(ZnZoneCoverage(map->zones->zones, zone, 1, 3, 0), 0u);
    MapDestroy(map);
}

namespace {

u32 s_created = 0, s_closed = 0;
const ZnModelOps kCounting = {
    [](const char16_t*, const float*, u32) { return reinterpret_cast<HHandle>(uintptr_t(++s_created)); },
    [](HHandle) { ++s_closed; },
    [](HHandle, const Vec3&, const Vec3&, const Vec3&, float, float, u32) {},
    [](HHandle, u32) {},
    [](HHandle, TArray<HHandle>*, float, u32) { return 0u; },
    [](const HHandle*, u32, const Vec3&, const Vec3&, float) { return false; },
    [](const char16_t*, ZnModelInfo* out) {
        out->sizeA = 25;
        return true;
    },
};

}  // namespace

TEST_F(MapZones, CoverStandsInItsZoneAndItsLargerModelsBecomeObstacles) {
    s_created = s_closed = 0;
    ZnSetModelOps(&kCounting);
    char16_t bush[4];
    FileIdToName(14001, bush);
    znwrite::Layer zones;
    znwrite::Def def;
    def.id = 1;
    znwrite::Entry bushes;
    bushes.radiusSelf = 30;  // level 2
    bushes.models = {{bush, 1.0f, 0}};
    def.entries = {bushes};
    zones.defs = {def};
    znwrite::Zone z;
    z.defId = 1;
    z.levelHeight = 2000;  // far below the ground
    z.xy = {-900, -900, -900, 900, 900, 900, 900, -900};
    zones.zones = {z};
    MapContext* map = BloatAndLoad(zones);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->zones, nullptr);
    ZnUpdate(map->zones, {0, 0, -500}, {100, 0, 0});
    const ZnLevel& l2 = map->zones->place.levels[2];
    u32 placed = 0;
    for (s32 y = l2.window[1]; y < l2.window[3]; ++y)
        for (s32 x = l2.window[0]; x < l2.window[2]; ++x) {
            ZnInstance* in = nullptr;
            u32 mask = 0;
            const u32 n = ZnPlacementCell(map->zones, 2, x, y, &in, &mask);
            for (u32 k = 0; k < n; ++k, ++placed) {
                EXPECT_LE(std::fabs(in[k].position.x), 900 - 30 + 0.2f * 384) << in[k].position.x;
                EXPECT_LE(std::fabs(in[k].position.y), 900 - 30 + 0.2f * 384) << in[k].position.y;
            }
        }
    EXPECT_GT(placed, 3u);
    EXPECT_EQ(s_created, placed);
    // The path bloat's question: every level-2 instance, as a 48-byte record.
    TArray<u8> items;
    ZnCollect(map->zones, 2, 1, &items);
    ASSERT_EQ(items.Count(), placed * kPathZoneItemSize);
    u32 id;
    std::memcpy(&id, items.Ptr(), 4);
    EXPECT_EQ(id, 14001u);
    PathObstacleSet grid;
    PathObstacleGridBuild(map->params.rect, items.Ptr(), placed, &grid);
    EXPECT_GE(grid.circles.size(), placed);  // a circle is listed in every grid cell it touches
    MapDestroy(map);
    EXPECT_EQ(s_created, s_closed);
    ZnSetModelOps(nullptr);
}

TEST_F(MapZones, AFirstCameraThatIsNotFiniteStillDrawsTheZones) {
    s_created = s_closed = 0;
    ZnSetModelOps(&kCounting);
    znwrite::Layer zones;
    znwrite::Def def;
    def.id = 1;
    znwrite::Entry bushes;
    bushes.radiusSelf = 30;
    bushes.models = {{u"bush.mdl", 1.0f, 0}};
    def.entries = {bushes};
    zones.defs = {def};
    znwrite::Zone z;
    z.defId = 1;
    z.levelHeight = 2000;
    z.xy = {-900, -900, -900, 900, 900, 900, 900, -900};
    zones.zones = {z};
    MapContext* map = BloatAndLoad(zones);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->zones, nullptr);
    MapSetCurrent(map);
    // A freshly loaded map's lists are stale until a view: a refused camera
    // must not leave them so for the draw.
    Vec3 dir;
    MapUpdateView({NAN, 0, 0}, {0, 0, 0}, 9, {0, 0, -1}, &dir);
    TArray<HHandle> list;
    MapDraw(&list, nullptr, {9, nullptr, nullptr});  // no view yet: nothing drawn
    EXPECT_FALSE(map->zones->place.dirty);
    MapUpdateView({0, 0, -500}, {100, 0, 0}, 10, {0, 0, -1}, &dir);
    MapDraw(&list, nullptr, {10, nullptr, nullptr});
    // A placement since the last view (the cover refilled), then a refused camera.
    ZnPlacementRefill(map->zones);
    MapUpdateView({0, INFINITY, -500}, {100, 0, 0}, 11, {0, 0, -1}, &dir);
    list.SetCount(0);
    MapDraw(&list, nullptr, {11, nullptr, nullptr});
    EXPECT_FALSE(map->zones->place.dirty);
    MapSetCurrent(nullptr);  // the current map is destroyed with it
    ZnSetModelOps(nullptr);
}
