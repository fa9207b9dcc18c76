// The zones on the map road: a Stripped map with a terrain and a zones
// source layer bloats through MapBloat and loads with its zones.

#include "MapKit.h"

#include "engine/map/MapData.h"
#include "mapwrite/ZoneWrite.h"
#include "terrain/ZnApi.h"

using namespace maptest;

class MapZones : public MapFixture {};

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

    mapw::Map m = ClientMap();
    m.form = mapw::kFormStripped;
    m.chunks = {{mapw::DataId(MAP_LAYER_TERRAIN, mapw::kFormStripped), TerrainBody()}};
    mapw::AddZones(&m, zones);
    const Bytes stripped = mapw::Write(m);
    TArray<u8> out;
    MsProgress p;
    MsProgressInit(&p, nullptr, 0);
    ASSERT_TRUE(MapBloat(u"x", u32(stripped.size()), stripped.data(), 0, MAP_FORM_BLOATED, &p, &out, nullptr, 0));
    MapContext* map = Load(Bytes(out.begin(), out.end()));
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
