// The four small layers: map parameters with the rectangle rule and the keys,
// the mission lists, the lights and the visibility-data tiles.

#include "MapKit.h"

#include "base/rtl/Prop.h"

#include "engine/map/MapLight.h"
#include "engine/map/MapMission.h"
#include "engine/map/MapParams.h"
#include "engine/map/MapVis.h"
#include "engine/map/MapVisData.h"
#include "graphics/material/GrLight.h"
#include "models/MdlTex.h"

#include <cmath>

namespace maptest {
namespace {

// Writer-made streams go straight into a layer's import function, and the records it fills are
// read back; the rectangle rule alone goes through the whole loader. The material mode, the height
// bias and the property context table are shared by the process, so the tests that change them put
// them back before they end. An import that fails or refuses part of its data still leaves the
// caller owning the object it was given.
class MapLayers : public MapFixture {};

TEST_F(MapLayers, ParametersFromASizeAndFromAStream) {
    MapParams p;
    // The height is not split evenly, which would give -4608 to 4608. The low edge lies at -3072
    // and the high one at -3072 + 9216 = 6144, both multiples of 3072.
    MapParamsCreate(&p, 6144, 9216);
    EXPECT_EQ(p.rect[0], -3072.0f);
    EXPECT_EQ(p.rect[1], -3072.0f);
    EXPECT_EQ(p.rect[2], 3072.0f);
    EXPECT_EQ(p.rect[3], 6144.0f);
    EXPECT_EQ(p.word, 0x03000020u);

    struct Version {
        u32 word, want;
        u32 mode;
    };
    // The import changes some words: 0 becomes 0x01000000, and 0x03000000 gains 0x20, the same
    // word that a newly created map has. 0x02000004 stays as it is. Of the three, only the second
    // asks for material mode 1.
    for (const Version& v : {Version{0x00000000, 0x01000000, 0}, Version{0x03000000, 0x03000020, 1},
                             Version{0x02000004, 0x02000004, 0}}) {
        mapw::Params w;
        w.word = v.word;
        w.maskName = u"x";
        mapw::Bytes s = mapw::ParamsStream(w);
        ASSERT_TRUE(MapParamsImport(&p, u"x", u32(s.size()), s.data()));
        EXPECT_EQ(p.word, v.want);
        MapParamsApplyMode(&p);  // as a load applies it
        EXPECT_EQ(ModelGetMaterialMode(), v.mode);
    }

    // Keys: masked with the name the map loads under.
    mapw::Params w;
    w.keys[0] = 0x11111111;
    w.keys[3] = 0xDEADBEEF;
    w.maskName = u"maps/one.map";
    mapw::Bytes s = mapw::ParamsStream(w);
    ASSERT_TRUE(MapParamsImport(&p, u"maps/one.map", u32(s.size()), s.data()));
    EXPECT_EQ(p.keys[0], 0x11111111u);
    EXPECT_EQ(p.keys[3], 0xDEADBEEFu);
    MapParams q;
    // A wrong name is not an error. The import succeeds and the keys simply come out different, so
    // the caller must pass the name the stream was masked with.
    ASSERT_TRUE(MapParamsImport(&q, u"maps/two.map", u32(s.size()), s.data()));
    EXPECT_NE(q.keys[0], p.keys[0]);
    // Applying the mode above changed a setting that outlives these parameters.
    MapParamsResetMode();
}

TEST_F(MapLayers, TheRectangleRule) {
    struct Case {
        const char* name;
        float rect[4];
    };
    // A side must be finite, positive and a multiple of 3072. 3000 is no multiple, and 196608 is
    // 64 x 3072, one step too wide.
    const Case bad[] = {
        {"NaN", {NAN, 0, 3072, 3072}},       {"x0 = x1", {0, 0, 0, 3072}},
        {"3000 wide", {0, 0, 3000, 3072}},   {"196608 wide", {0, 0, 196608, 3072}},
        {"infinite", {0, 0, INFINITY, 3072}}, {"y1 < y0", {0, 3072, 3072, 0}},
    };
    for (const Case& c : bad) {
        mapw::Map m = ClientMap();
        for (int i = 0; i < 4; ++i) m.params->rect[i] = c.rect[i];
        EXPECT_TRUE(mapw::Write(m).empty()) << c.name;  // the writer keeps the rule too
        // Without this the writer returns no bytes, and the load would fail for the empty image
        // instead of the rectangle.
        m.allowBadRect = true;
        m_log.Clear();
        EXPECT_EQ(Load(mapw::Write(m), u"x"), nullptr) << c.name;
        EXPECT_EQ(m_log.Count("Map 'x' corrupt chunk 'Map Parameters Bloated Data'"), 1u) << c.name;
    }
    // 63 x 3072, the widest side below the refused 196608.
    const float widest[4] = {0, 0, 193536, 3072};
    EXPECT_TRUE(MapRectValid(widest));
}

TEST_F(MapLayers, MissionLists) {
    mapw::Mission w;
    w.eye[2] = -500;
    // The third value is a signed byte in which 127 means half a turn: 0x7F gives pi, and 0x81,
    // which is -127, gives -pi.
    w.list0 = {{10, -20, 0x7F, 1}, {30, 40, s8(0x81), 2}};
    w.list1 = {{5, 6, 0, 7}};
    w.list2 = {{1.5f, 2.5f}};
    mapw::Bytes s = mapw::MissionStream(w);
    MissionData m;
    ASSERT_TRUE(MissionImport(&m, u32(s.size()), s.data()));
    ASSERT_EQ(MissionGetCount(&m, 0), 2u);
    EXPECT_FLOAT_EQ(MissionGetPoint(&m, 0, 0)->angle, 3.1415927f);
    EXPECT_FLOAT_EQ(MissionGetPoint(&m, 0, 1)->angle, -3.1415927f);
    EXPECT_EQ(MissionGetPoint(&m, 0, 0)->y, -20.0f);
    EXPECT_EQ(MissionGetPoint(&m, 1, 0)->value, 7u);
    EXPECT_EQ(MissionGetPoint(&m, 2, 0)->x, 1.5f);
    // The list has one point, so index 1 is past its end and gives null.
    EXPECT_EQ(MissionGetPoint(&m, 2, 1), nullptr);
    Vec3 eye, target;
    MissionGetCamera(&m, &eye, &target);
    EXPECT_EQ(eye.z, -500.0f);

    // A list that does not fit is left as it was; the import succeeds.
    mapw::Mission shortList;
    shortList.count1 = 1000;
    // One record is present but 1000 are announced. Not even that one is taken: the count stays 0.
    shortList.list1 = {{1, 2, 0, 3}};
    s = mapw::MissionStream(shortList);
    MissionData n;
    ASSERT_TRUE(MissionImport(&n, u32(s.size()), s.data()));
    EXPECT_EQ(MissionGetCount(&n, 1), 0u);
    // Too short for the camera: the import fails.
    EXPECT_FALSE(MissionImport(&n, 20, s.data()));
    // Creating works on data that an import has already touched and sets the default camera and
    // one point in the third list.
    MissionCreate(&n);
    EXPECT_EQ(MissionGetCount(&n, 2), 1u);
    MissionGetCamera(&n, &eye, &target);
    EXPECT_EQ(eye.z, -7000.0f);
    EXPECT_EQ(target.y, 1.0f);
}

TEST_F(MapLayers, LightsAreCreatedWithTheirSecondColourPositionAndRange) {
    mapw::Lights w;
    w.lights = {{100, -200, -50, 300, 900, 10, 20, 30, 128}, {0, 0, 0, 1, 2, 0, 0, 0, 0}};
    mapw::Bytes s = mapw::LightStream(w);
    MapLights* lights = MapLightsCreate();
    ASSERT_TRUE(MapLightsImport(lights, u32(s.size()), s.data()));
    ASSERT_EQ(lights->records.Count(), 2u);
    // The last byte of a light is its intensity around a middle of 128: 128 gives 0, and 0 gives
    // -30.
    EXPECT_EQ(lights->records[0].intensity, 0.0f);
    EXPECT_EQ(lights->records[1].intensity, -30.0f);
    EXPECT_EQ(lights->records[0].y, -200.0f);
    // The record list holds handles, so the object has to be fetched. The cast gives null for
    // another type, and the assert stops the test before it is used.
    auto* light = dynamic_cast<CIGrLight*>(HandleGetObject(lights->lights[0], 0x67726c74));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->kind, u32(GR_LIGHT_POINT));
    EXPECT_EQ(light->vector[0], 100.0f);
    EXPECT_EQ(light->inner, 300.0f);
    EXPECT_EQ(light->outer, 900.0f);
    MapLightsDestroy(lights);

    // A map read off the UI's context (no lights there) keeps its records
    // and makes no light, where the light module would have asserted.
    {
        m_log.Clear();
        PropContextTable* before = PropGetContextTable();
        PropContextTable* loader = PropCreateContextTable(kPropNoConstructors);
        PropSetContextTable(loader);
        lights = MapLightsCreate();
        const bool imported = MapLightsImport(lights, u32(s.size()), s.data());
        // Both counts are copied out now because the next call destroys the lights. The checks
        // wait until the former context table is back.
        const u32 records = lights->records.Count(), made = lights->lights.Count();
        MapLightsDestroy(lights);
        PropDestroyContextTable(loader);
        PropSetContextTable(before);
        EXPECT_TRUE(imported);
        EXPECT_EQ(records, 2u);
        EXPECT_EQ(made, 0u);
        // One line for each of the two records that got no light.
        EXPECT_EQ(m_log.Count("no lights outside an interactive context"), 2u);
    }

    // Unlike a mission list, a light count that is too high fails the whole import. The lights
    // still have to be destroyed.
    w.count = 3;  // more records than the stream holds
    s = mapw::LightStream(w);
    lights = MapLightsCreate();
    EXPECT_FALSE(MapLightsImport(lights, u32(s.size()), s.data()));
    MapLightsDestroy(lights);
}

TEST_F(MapLayers, VisDataTiles) {
    struct Case {
        const char* name;
        mapw::Bytes coded;
        u32 lowered;  // entries lowered from the start
    };
    // Two equal bytes are followed by a count of further repeats. 7 7 3 is five sevens, and the 9
    // makes six entries. 0 0 FE is 2 + 254 = 256 zeros, a full tile, and a coded 0 lowers nothing.
    // FF would make 257, one too many. 4 4 ends before its count, which leaves two entries.
    const Case cases[] = {
        {"07 07 03", {7, 7, 3, 9}, 6},
        {"00 00 FE", {0, 0, 0xFE}, 0},
        {"00 00 FF overflows", {0, 0, 0xFF, 5, 5, 5}, 0},
        {"runs out", {4, 4}, 2},
    };
    const float rect[4] = {-3072, -3072, 3072, 3072};
    for (const Case& c : cases) {
        mapw::VisData w;
        // The rectangle covers 2 x 2 tiles of 3072, stored row by row: tile 1 is column 1 of row
        // 0, and tile 3 is column 1 of row 1.
        w.tiles.resize(4);
        w.tiles[1].base = -100;
        w.tiles[1].scale = -2;
        w.tiles[1].raw = c.coded;
        w.tiles[0].present = false;
        mapw::Bytes s = mapw::VisDataStream(w);
        MapVisData* v = VisDataImport(rect, u32(s.size()), s.data());
        ASSERT_NE(v, nullptr) << c.name;
        float out[256][2];
        // The entries start at 0, so a value other than 0 marks one that was lowered.
        for (auto& e : out) e[0] = e[1] = 0.0f;
        VisDataLowerTile(v, 1, 0, out);
        u32 lowered = 0;
        while (lowered < 256 && out[lowered][0] != 0.0f) ++lowered;
        EXPECT_EQ(lowered, c.lowered) << c.name;
        if (c.lowered >= 5) {
            // Base plus scale times the coded value: -100 - 2 x 7 = -114. Entry 4 is the last of
            // the five sevens.
            EXPECT_EQ(out[0][0], -114.0f);
            EXPECT_EQ(out[4][0], -114.0f);
        }
        float untouched[256][2];
        for (auto& e : untouched) e[0] = e[1] = 0.0f;
        VisDataLowerTile(v, 0, 0, untouched);  // no data for this tile
        VisDataLowerTile(v, 5, 5, untouched);  // outside the map
        EXPECT_EQ(untouched[0][0], 0.0f);
        VisDataDestroy(v);
    }
    // Run-length coding as the reader lowers it, and the bias handed on.
    mapw::VisData w;
    w.heightBias = 99;
    w.tiles.resize(4);
    w.tiles[3].scale = -1;
    w.tiles[3].values.assign(256, 0);
    // Single threes between runs of six fives, so the coding has to switch between lone values and
    // runs; six fives are 5 5 4.
    for (u32 k = 0; k < 256; ++k) w.tiles[3].values[k] = u8(k % 7 == 0 ? 3 : 5);
    mapw::Bytes s = mapw::VisDataStream(w);
    MapVisData* v = VisDataImport(rect, u32(s.size()), s.data());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(MapVisGetHeightBias(), 99.0f);
    float out[256][2] = {};
    VisDataLowerTile(v, 1, 1, out);
    for (u32 k = 0; k < 256; ++k) EXPECT_EQ(out[k][0], k % 7 == 0 ? -3.0f : -5.0f) << k;
    VisDataDestroy(v);
    // The import handed the bias to a shared setting, which destroying the data does not stand in
    // for.
    MapVisReset();

    // An offset table that does not fit the data: no visibility data.
    w.size = 8;
    s = mapw::VisDataStream(w);
    EXPECT_EQ(VisDataImport(rect, u32(s.size()), s.data()), nullptr);
}

}  // namespace
}  // namespace maptest
