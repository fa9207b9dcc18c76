// The environment layer: its stream, the per-frame blend, tagged fades, the
// fireworks' night values, the light record and the map's calls on it.

#include "MapKit.h"
#include "engine/map/EnvApi.h"
#include "engine/map/MapDevice.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "engine/map/EnvLayer.h"
#include "engine/map/MapEnv.h"
#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/effects/GrEffect.h"
#include "base/rtl/Random.h"
#include "mapwrite/EnvWrite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace maptest;

namespace {

const float kRect[4] = {-3072, -3072, 3072, 3072};

std::vector<std::string>& EnvCalls() {
    static std::vector<std::string> calls;
    return calls;
}
void RecordEnv(const char* call) {
    EnvCalls().push_back(call);
}

// A NUL-separated name list ended by an empty name.
std::u16string NameList(const std::vector<std::u16string>& names) {
    std::u16string list;
    for (const auto& n : names) list += n + u'\0';
    list += u'\0';
    return list;
}

class EnvFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoEnsureStarted();
        EnvResetForTest();
        EnvCalls().clear();
        EnvSetHooksForTest(RecordEnv);
    }
    void TearDown() override {
        for (EnvLayer* l : m_layers) EnvDestroy(l);
        EnvSetHooksForTest(nullptr);
    }
    EnvLayer* Import(const mapw::Environment& e, const std::vector<std::u16string>& names = {}) {
        Bytes b = mapw::EnvironmentStream(e);
        std::u16string list = NameList(names);
        EnvLayer* l = EnvImport(kRect, u32(b.size()), b.data(), names.empty() ? nullptr : list.c_str(), nullptr);
        if (l) m_layers.push_back(l);
        return l;
    }
    static void Update(EnvLayer* l, float x, float y, float seconds = 0.1f) {
        EnvUpdate(l, seconds, {x, y, 0}, {0, 1, 0});
    }
    kvtest::LogCapture m_log;
    std::vector<EnvLayer*> m_layers;
};

// Two fog entries and regions that override every group with entry 1.
mapw::Environment TwoFogs() {
    mapw::Environment e;
    mapw::EnvFog f;
    f.colour = 0x102030;
    f.start = 100;
    f.end = 1100;
    f.hazeNear = -10;
    f.hazeFar = -20;
    e.fogs.push_back(f);
    e.clouds.push_back({128, 0, 900, 0, 0, 0xFFFF});
    e.posts.push_back({});
    e.lights.push_back({0x000000, 0, 0x000000, 0});
    e.lightTextures.push_back(0xFFFF);
    e.skies.push_back({});
    mapw::EnvWater w;
    w.level = -12.0f;
    w.kind = 2;
    e.waters.push_back(w);
    e.winds.push_back({});
    return e;
}

const mapw::EnvRecord kAllOne = {1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

TEST_F(EnvFixture, StreamDecodesValuesAsStored) {
    mapw::Environment e;
    e.version = 16;
    e.skies[0].value1 = 77;  // not written with 15-byte records
    e.winds = {{0, 64, 0, 0}, {0, 65, 0, 255}};
    e.fogs.push_back({0x010203, 0xFFFFFFFF, 0xFFFFFFFF, -1, -1});
    e.regions = {{{0, 0, 1, 0, 0, 0, 0, 1}, 10, 20, 100, 200}};
    EnvLayer* l = Import(e);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(EnvGetDefault(l).sky.value1, 0.0f);
    EXPECT_EQ(EnvGetDefault(l).wind.elevation, 1.5707964f);  // pi/2 stays
    const EnvParams& r = EnvGetRegion(l, 0);
    EXPECT_NEAR(r.wind.elevation, -4.688f, 1e-3f);
    EXPECT_EQ(r.wind.strength, 996.09375f);
    EXPECT_EQ(r.fog.fogStart, 4294967295.0f);  // unsigned
    EXPECT_EQ(r.fog.hazeNear, -1.0f);          // signed
    EXPECT_EQ(r.fog.fogColor[0], 3);           // {b, g, r}
    EXPECT_EQ(r.fog.fogColor[2], 1);
    EXPECT_EQ(r.overrides, u32(ENV_OVERRIDE_FOG | ENV_OVERRIDE_WIND));
    EXPECT_EQ(r.inner, 10000.0f);
    EXPECT_EQ(r.outer, 40000.0f);
    EXPECT_EQ(r.light.sunAngle, EnvGetDefault(l).light.sunAngle);  // inherited
    EXPECT_EQ(EnvGetDefault(l).overrides, 0xFFFFFFFFu);

    e.version = 0x00010010;
    l = Import(e);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(EnvGetDefault(l).sky.value1, 77.0f / 256.0f);
}

TEST_F(EnvFixture, PolygonRecordsCollectPoints) {
    mapw::Environment e;
    e.regions = {{{}, 500, 500, 0, 50}, {{}, 900, 900, 0, 30}};
    EnvLayer* l = Import(e);
    ASSERT_NE(l, nullptr);
    const Vec2* pts = nullptr;
    EXPECT_EQ(EnvGetRegionPolygon(l, 0, &pts), 0u);  // no sub-chunk 12: circles

    e.polygons = std::vector<mapw::EnvPolygon>{{0, {{0, 0}, {100, 0}}},
                                               {1, {}},
                                               {0, {{100, 100}, {0, 100}}}};
    l = Import(e);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(EnvGetRegionPolygon(l, 0, &pts), 4u);
    EXPECT_EQ(pts[3].x, 0.0f);
    EXPECT_EQ(pts[3].y, 100.0f);
    EXPECT_EQ(EnvGetRegion(l, 0).x, 50.0f);
    EXPECT_EQ(EnvGetRegion(l, 0).outer, 5000.0f);
    // No points: the stored circle stays (no division by zero).
    EXPECT_EQ(EnvGetRegionPolygon(l, 1, &pts), 0u);
    EXPECT_EQ(EnvGetRegion(l, 1).x, 900.0f);
    EXPECT_EQ(EnvGetRegion(l, 1).outer, 900.0f);
}

TEST_F(EnvFixture, MalformedStreamsFail) {
    struct Case {
        const char* what;
        void (*make)(mapw::Environment&);
    };
    const Case cases[] = {
        {"magic", [](mapw::Environment& e) { e.magic = 0x92991031; }},
        {"version", [](mapw::Environment& e) { e.version = 15; }},
        {"missing table", [](mapw::Environment& e) { e.skipChunk = 3; }},
        {"missing regions", [](mapw::Environment& e) { e.skipChunk = 9; }},
        {"missing tags", [](mapw::Environment& e) { e.skipChunk = 11; }},
        {"group index", [](mapw::Environment& e) { e.defaults[2] = 1; }},
        {"region group index", [](mapw::Environment& e) { e.regions = {{{0, 0, 0, 0, 0, 0, 0, 3}}}; }},
        {"name index", [](mapw::Environment& e) { e.clouds[0].texture = 1; }},
        {"water kind", [](mapw::Environment& e) { e.waters[0].kind = 4; }},
        {"water level", [](mapw::Environment& e) { e.waters[0].level = NAN; }},
        {"water value", [](mapw::Environment& e) { e.waters[0].values[4] = INFINITY; }},
        {"tag region", [](mapw::Environment& e) { e.tags = {{7, 0, 0}}; }},
        {"polygon region", [](mapw::Environment& e) { e.polygons = std::vector<mapw::EnvPolygon>{{0, {{1, 1}}}}; }},
        {"polygon point", [](mapw::Environment& e) {
             e.regions = {{}};
             e.polygons = std::vector<mapw::EnvPolygon>{{0, {{1, NAN}}}};
         }},
        {"polygon count", [](mapw::Environment& e) {
             e.regions = {{}};
             e.polygons = std::vector<mapw::EnvPolygon>{{0, {{1, 1}}, 9}};
         }},
        {"region count", [](mapw::Environment& e) { e.regionCount = 3; }},
        {"tag count", [](mapw::Environment& e) { e.tagCount = 2; }},
        {"end marker", [](mapw::Environment& e) { e.end = false; }},
        {"empty table", [](mapw::Environment& e) { e.winds.clear(); }},
    };
    for (const Case& c : cases) {
        mapw::Environment e;
        c.make(e);
        Bytes b = mapw::EnvironmentStream(e);
        const std::u16string names = NameList({u"only"});
        EXPECT_EQ(EnvImport(kRect, u32(b.size()), b.data(), names.c_str(), nullptr), nullptr) << c.what;
    }
    // The names a failed import shared are all released.
    EXPECT_EQ(EnvNameRefCount(u"only"), 0u);
    mapw::Environment ok;
    Bytes b = mapw::EnvironmentStream(ok);
    for (u32 cut = 0; cut < b.size(); ++cut)
        EXPECT_EQ(EnvImport(kRect, cut, b.data(), nullptr, nullptr), nullptr) << cut;
}

TEST_F(EnvFixture, NoRegionGivesTheDefault) {
    EnvLayer* created = EnvCreate(kRect);
    m_layers.push_back(created);
    const EnvParams& d = EnvGetBlend(created);
    EXPECT_EQ(d.fog.fogStart, 5000.0f);
    EXPECT_EQ(d.fog.fogEnd, 15000.0f);
    EXPECT_EQ(d.fog.fogColor[2], 0x60);
    EXPECT_EQ(d.fog.fogColor[0], 0x80);

    mapw::Environment e = TwoFogs();
    e.regions = {{kAllOne, 1000, 1000, 10, 20}};
    EnvLayer* l = Import(e);
    ASSERT_NE(l, nullptr);
    Update(l, -2000, -2000);
    EnvParams blend = EnvGetBlend(l), def = EnvGetDefault(l);
    EXPECT_EQ(std::memcmp(&blend.fog, &def.fog, sizeof blend.fog), 0);
    EXPECT_EQ(std::memcmp(&blend.water.water, &def.water.water, sizeof def.water.water), 0);
    EXPECT_EQ(blend.water.waterColor0, def.water.waterColor0);
    const EnvListEntry* list = nullptr;
    ASSERT_EQ(EnvGetCloudList(l, &list), 1u);
    EXPECT_EQ(list[0].index, -1);
    EXPECT_EQ(list[0].weight, 1.0f);
}

TEST_F(EnvFixture, CircleWeights) {
    mapw::Environment e = TwoFogs();
    e.regions = {{{0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 100, 200}};
    EnvLayer* l = Import(e);
    ASSERT_NE(l, nullptr);
    // fogStart blends 5000 (default) and 100 (region): the weight is (5000 - start) / 4900.
    struct Case {
        float x, weight;
    } cases[] = {{50.0f, 1.0f}, {std::sqrt(25000.0f), 0.5f}, {200.0f, 0.0f}, {250.0f, 0.0f}};
    for (const Case& c : cases) {
        Update(l, c.x, 0);
        const float start = EnvGetBlend(l).fog.fogStart;
        EXPECT_NEAR((5000.0f - start) / 4900.0f, c.weight, 2e-3f) << c.x;
    }
    // Beyond the outer circle the region is not taken at all: exactly the default.
    Update(l, 250, 0);
    const EnvListEntry* list = nullptr;
    ASSERT_EQ(EnvGetSkyList(l, &list), 1u);
    EXPECT_EQ(list[0].weight, 1.0f);

    // Inner equal to outer: the closed disc, weight 1 on its circle.
    e.regions = {{{0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 200, 200}};
    l = Import(e);
    Update(l, 200, 0);
    EXPECT_EQ(EnvGetBlend(l).fog.fogStart, 100.0f);
}

TEST_F(EnvFixture, RegionsBlendByWeight) {
    mapw::Environment e = TwoFogs();
    // Weights 0.6 and 0.8 at the origin: inner 0, outer o gives (o^2 - d^2) / o^2 with d = 0 -> 1;
    // so place the position so that d^2 / o^2 is 0.4 and 0.2.
    e.regions = {{kAllOne, 0, 0, 0, 100}, {kAllOne, 0, 0, 0, 100}};
    // The second region uses fog entry 2.
    mapw::EnvFog f2;
    f2.colour = 0xFF0000;
    f2.start = 300;
    f2.end = 700;
    f2.hazeNear = 0;
    f2.hazeFar = 0;
    e.fogs.push_back(f2);
    e.regions[1].env[2] = 2;
    e.regions[0].outer = 100;
    e.regions[1].outer = 141;  // 19881: weight at d^2 = 4000 is 0.7988
    EnvLayer* l = Import(e);
    ASSERT_NE(l, nullptr);
    const float d2 = 4000.0f, w0 = (10000.0f - d2) / 10000.0f, w1 = (19881.0f - d2) / 19881.0f;
    Update(l, std::sqrt(d2), 0);
    const EnvParams& b = EnvGetBlend(l);
    const float total = w0 + w1;
    EXPECT_NEAR(b.fog.fogStart, (w0 * 100 + w1 * 300) / total, 1e-2f);
    EXPECT_NEAR(b.fog.fogEnd, (w0 * 1100 + w1 * 700) / total, 1e-2f);
    EXPECT_EQ(b.fog.fogColor[2], u8(std::lround((w0 * 0x10 + w1 * 0xFF) / total)));
    // The lists come sorted by weight, heaviest first.
    const EnvListEntry* list = nullptr;
    ASSERT_EQ(EnvGetCloudList(l, &list), 2u);
    EXPECT_EQ(list[0].index, 1);
    EXPECT_NEAR(list[0].weight, w1 / total, 1e-6f);
    EXPECT_NEAR(list[1].weight, w0 / total, 1e-6f);
    // The heavier region gives the whole cloud group and the water level.
    EXPECT_EQ(b.cloud.altitude, 900.0f);
    EXPECT_EQ(b.water.waterLevel, -12.0f);
    EXPECT_EQ(b.water.kind, 2u);

    // One region of 0.25 overriding clouds: the default makes up 0.75.
    e.regions = {{kAllOne, 0, 0, 0, 100}};
    l = Import(e);
    Update(l, std::sqrt(7500.0f), 0);
    ASSERT_EQ(EnvGetCloudList(l, &list), 2u);
    EXPECT_EQ(list[0].index, -1);
    EXPECT_NEAR(list[0].weight, 0.75f, 1e-6f);
    EXPECT_EQ(list[1].index, 0);
    EXPECT_NEAR(list[1].weight, 0.25f, 1e-6f);
    EXPECT_NEAR(EnvGetBlend(l).fog.fogStart, 0.25f * 100 + 0.75f * 5000, 0.05f);
}

// The sky and cloud lists keep their two heaviest entries (equal weights in
// collection order) renormalised, and a change of the kept indices rebuilds
// the sky and the clouds, also where packing the indices into one word would
// collide: [0, -1] and [-1] both pack to 0xFFFFFFFF.
TEST_F(EnvFixture, SkyAndCloudListsKeepTwoAndRebuildOnAnyChange) {
    mapw::Environment e = TwoFogs();
    e.regions = {{kAllOne, 0, 0, 0, 100}, {kAllOne, 0, 0, 0, 100}};
    EnvLayer* l = Import(e);
    ASSERT_NE(l, nullptr);
    Update(l, std::sqrt(7500.0f), 0);  // 0.25 each, the default 0.5
    const EnvListEntry* list = nullptr;
    ASSERT_EQ(EnvGetSkyList(l, &list), 2u);
    EXPECT_EQ(list[0].index, -1);
    EXPECT_NEAR(list[0].weight, 2 / 3.0f, 1e-6f);
    EXPECT_EQ(list[1].index, 0) << "the first of two equal weights stays";
    EXPECT_NEAR(list[1].weight, 1 / 3.0f, 1e-6f);
    ASSERT_EQ(EnvGetCloudList(l, &list), 2u);
    EXPECT_EQ(list[1].index, 0);
    EXPECT_EQ(l->skyBuilds, 1u);
    EXPECT_EQ(l->cloudBuilds, 1u);
    Update(l, std::sqrt(7500.0f), 0);
    EXPECT_EQ(l->skyBuilds, 1u) << "the same kept list";

    e.regions = {{kAllOne, 0, 0, 0, 100}};
    l = Import(e);
    struct Step {
        float x;
        std::vector<s32> kept;
        u32 builds;
    };
    const Step steps[] = {
            {50, {0, -1}, 1},   // weight 0.75
            {500, {-1}, 2},     // outside: one environment
            {500, {-1}, 2},     // unchanged
            {50, {0, -1}, 3},
    };
    for (const Step& s : steps) {
        Update(l, s.x, 0);
        EXPECT_EQ(l->skyKept, s.kept) << s.x;
        EXPECT_EQ(l->skyBuilds, s.builds) << s.x;
        EXPECT_EQ(l->cloudBuilds, s.builds) << s.x;
    }
    // A rebuild mark rebuilds the same list.
    EnvSkyMarkRebuild(l);
    Update(l, 50, 0);
    EXPECT_EQ(l->skyBuilds, 4u);
}

// The sky's two angles advance by the last blend's sky values 3 and 4; the
// clouds' texture offset by the wind, weighted by each kept cloud's speed.
TEST_F(EnvFixture, SkyAndCloudsScroll) {
    mapw::Environment e;
    e.skies[0].value3 = 49152;  // 0.5
    e.skies[0].value4 = 16384;  // -0.5
    e.clouds[0].scrollSpeed = 128;  // 0.5
    EnvLayer* l = Import(e);
    ASSERT_NE(l, nullptr);
    Update(l, 0, 0, 2.0f);  // the first update scrolls by the activation's blend
    const float sky0 = l->skyScroll[0], sky1 = l->skyScroll[1];
    Update(l, 0, 0, 2.0f);
    EXPECT_FLOAT_EQ(l->skyScroll[0] - sky0, 0.5f * 0.03125f * 2);
    EXPECT_FLOAT_EQ(l->skyScroll[1] - sky1, -0.5f * 0.03125f * 2);
    // No wind: the direction is east (azimuth 0, elevation 0).
    EXPECT_FLOAT_EQ(l->cloudScroll[0], 2 * (2.0f * 0.01f * 0.5f));
    EXPECT_FLOAT_EQ(l->cloudScroll[1], 0.0f);
}

// The dome: 264 vertices, 1380 indices inside them; the horizon ring's grey
// is raised to 1, the top ring's is 254; vertex 23 closes each ring.
// The cloud disk: 169 vertices, 900 indices, opaque centre, clear rim.
TEST(EnvSkyMesh, DomeAndDiskHaveTheirShape) {
    std::vector<IEnv::SkyVertex> v;
    std::vector<u16> ix;
    IEnv::SkyDomeMesh(1000.0f, &v, &ix);
    ASSERT_EQ(v.size(), 264u);
    ASSERT_EQ(ix.size(), 1380u);
    EXPECT_EQ(*std::max_element(ix.begin(), ix.end()), 263u);
    EXPECT_EQ(v[0].colour, 0xFF010101u);
    EXPECT_EQ(v[240].colour, 0xFFFEFEFEu);
    EXPECT_EQ(v[240].v, 0.001953125f);
    EXPECT_NEAR(v[23].x, v[0].x, 1e-2f);
    EXPECT_NEAR(v[23].y, v[0].y, 1e-2f);
    EXPECT_EQ(v[23].u, 0.0f);
    EXPECT_EQ(v[120].z, -1000.0f) << "ring 5 at the dome's full height";
    EXPECT_EQ(std::vector<u16>(ix.begin(), ix.begin() + 6), (std::vector<u16>{0, 25, 1, 0, 24, 25}));

    IEnv::CloudDiskMesh(&v, &ix);
    ASSERT_EQ(v.size(), 169u);
    ASSERT_EQ(ix.size(), 900u);
    EXPECT_EQ(*std::max_element(ix.begin(), ix.end()), 168u);
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(v[1].colour >> 24, 255u) << "ring 0 sits at the centre";
    EXPECT_EQ(v[1 + 24 * 6].colour >> 24, 0u);
    EXPECT_NEAR(v[1 + 24 * 6].x, 28072.0f, 1e-2f);
    EXPECT_FLOAT_EQ(v[1 + 24 * 6].u, 0.5f);
    EXPECT_EQ(std::vector<u16>(ix.begin() + 69, ix.begin() + 72), (std::vector<u16>{0, 24, 1}));
    EXPECT_EQ(std::vector<u16>(ix.begin() + 72, ix.begin() + 78), (std::vector<u16>{1, 26, 2, 1, 25, 26}));
}

TEST_F(EnvFixture, CloudsFromTheFirstHeaviestAndTagsOff) {
    mapw::Environment e = TwoFogs();
    e.clouds.push_back({10, 0, 2000, 0, 0, 0xFFFF});
    mapw::EnvRecord second = kAllOne;
    second[0] = 2;
    // Equal weights (both 1 inside their inner circle): the first collected wins.
    e.regions = {{kAllOne, 0, 0, 50, 60}, {second, 0, 0, 50, 60}};
    EnvLayer* l = Import(e);
    Update(l, 0, 0);
    EXPECT_EQ(EnvGetBlend(l).cloud.altitude, 900.0f);

    e.tags = {{7, 0, 1}};  // the first is off
    l = Import(e);
    Update(l, 0, 0);
    EXPECT_EQ(EnvGetBlend(l).cloud.altitude, 2000.0f);
    const EnvListEntry* list = nullptr;
    ASSERT_EQ(EnvGetCloudList(l, &list), 1u);
    EXPECT_EQ(list[0].index, 1);
}

TEST_F(EnvFixture, HandOversOnlyOnChange) {
    mapw::Environment e = TwoFogs();
    e.regions = {{{0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 100, 200}};
    EnvLayer* l = Import(e);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(EnvCalls(), (std::vector<std::string>{"fog", "haze"}));  // activation
    EnvCalls().clear();
    Update(l, 2000, 2000);
    Update(l, 2000, 2000);
    EXPECT_TRUE(EnvCalls().empty());
    Update(l, 0, 0);
    EXPECT_EQ(EnvCalls(), (std::vector<std::string>{"fog", "haze"}));
    EnvCalls().clear();

    // A gusting wind is handed over every frame.
    mapw::Environment g;
    g.winds[0] = {10, 0, 128, 40};
    l = Import(g);
    EnvCalls().clear();
    Update(l, 0, 0);
    Update(l, 0, 0);
    EXPECT_EQ(std::count(EnvCalls().begin(), EnvCalls().end(), "wind"), 2);
    EXPECT_NEAR(EnvGetWindFactor(l), 40 * 3.90625f * 0.00125f, 1e-6f);
}

TEST_F(EnvFixture, FadeCopiesGroupsAndKeepsTheHeader) {
    mapw::Environment e = TwoFogs();
    mapw::EnvRecord named = kAllOne;
    named[0] = 2;
    e.clouds.push_back({10, 0, 2000, 0, 0, 0});  // texture "Cloud"
    e.regions = {{{}, 100, 100, 10, 20}, {named, 900, 900, 30, 40}};
    e.tags = {{1, 0, 0}, {2, 1, 0}, {3, 0xFFFF, 1}};
    EnvLayer* l = Import(e, {u"Cloud"});
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(EnvNameRefCount(u"CLOUD"), 1u);
    const u32 marks = EnvGetRebuildMarks(l);

    EnvFade(l, 1, 2);
    const EnvParams& r = EnvGetRegion(l, 0);
    EXPECT_EQ(r.cloud.altitude, 2000.0f);
    EXPECT_EQ(r.fog.fogStart, 100.0f);
    EXPECT_EQ(r.x, 100.0f);  // header kept
    EXPECT_EQ(r.outer, 400.0f);
    EXPECT_EQ(r.overrides, 0u);
    EXPECT_EQ(EnvNameRefCount(u"Cloud"), 2u);
    EXPECT_EQ(EnvGetRebuildMarks(l), marks + 1);

    // Same tag: nothing copied, the rebuild marked.
    EnvFade(l, 3, 3);
    EXPECT_EQ(EnvGetDefault(l).cloud.altitude, 1600.0f);
    EXPECT_EQ(EnvGetRebuildMarks(l), marks + 2);
    // An unknown target is the default; an unknown source changes nothing.
    EnvFade(l, 99, 2);
    EXPECT_EQ(EnvGetDefault(l).cloud.altitude, 2000.0f);
    EXPECT_EQ(EnvNameRefCount(u"Cloud"), 3u);
    EnvFade(l, 1, 7);
    EXPECT_EQ(m_log.Count("EnvFade() could not find tagged environment 7"), 1u);
    EXPECT_EQ(EnvGetRebuildMarks(l), marks + 3);
    EnvDestroy(l);
    m_layers.clear();
    EXPECT_EQ(EnvNameRefCount(u"Cloud"), 0u);
}

TEST_F(EnvFixture, FireworksNightAndRestore) {
    mapw::Environment e;
    e.skies[0].sky1 = 0;
    e.skies[0].sky2 = 1;
    e.skies[0].value5 = 99;
    EnvLayer* l = Import(e, {u"SkyA", u"SkyB"});
    ASSERT_NE(l, nullptr);
    const EnvParams before = EnvGetDefault(l);
    const char16_t* particles[4] = {u"p0", u"p1", u"p2", u"p3"};
    EnvFireworksBegin(l, particles, u"night", nullptr, 0);
    EXPECT_EQ(EnvFireworksRunning(l), 1u);
    const EnvParams& n = EnvGetDefault(l);
    EXPECT_EQ(n.light.lightIntensity, 0.2f);
    EXPECT_EQ(n.light.lightColor[2], 0x69);
    EXPECT_EQ(n.light.secondColor[0], 0xFF);
    EXPECT_NEAR(n.light.secondIntensity, 0.896094f, 1e-6f);
    EXPECT_EQ(n.sky.value2, 1.0f);
    EXPECT_EQ(n.sky.value5, 0.0f);
    EXPECT_EQ(n.post.post0, 0.6f);
    EXPECT_EQ(n.fog.fogColor[0] | n.fog.fogColor[1] | n.fog.fogColor[2], 0);
    EXPECT_EQ(n.sky.sky1, nullptr);
    EXPECT_EQ(EnvNameRefCount(u"SkyA"), 1u);  // held by the saved copy only

    // A second begin changes nothing.
    EnvFireworksBegin(l, particles, u"other", nullptr, 1);
    EXPECT_EQ(EnvGetDefault(l).light.lightIntensity, 0.2f);

    EnvFireworksEnd(l);
    EXPECT_EQ(EnvFireworksRunning(l), 0u);
    EXPECT_EQ(std::memcmp(&EnvGetDefault(l), &before, sizeof before), 0);
    EXPECT_EQ(EnvNameRefCount(u"SkyA"), 1u);
    EXPECT_EQ(EnvNameRefCount(u"SkyB"), 1u);
}

TEST_F(EnvFixture, LightRecordAndFillDirection) {
    mapw::Environment e = TwoFogs();
    e.lights[1] = {0x112233, 128, 0x445566, 64};
    e.regions = {{kAllOne, 0, 0, 100, 200}};
    e.sunAngle = 64;  // pi/2
    EnvLayer* l = Import(e);
    Update(l, 0, 0);
    EnvLightParams g;
    EnvGetLight(l, &g);
    EXPECT_EQ(g.lightColor[0], 0x33);
    EXPECT_EQ(g.lightIntensity, 0.5f);
    EXPECT_EQ(g.secondColor[2], 0x44);
    EXPECT_EQ(g.secondIntensity, 0.25f);
    EXPECT_NEAR(g.sunAngle, 1.5707964f, 1e-6f);
    u8 bytes[20];
    std::memcpy(bytes, &g, 20);
    float angle;
    std::memcpy(&angle, bytes + 16, 4);
    EXPECT_EQ(angle, g.sunAngle);
    const Vec3 sun = EnvGetLightDirection(l);
    EXPECT_NEAR(sun.x, 0.0f, 1e-6f);
    EXPECT_NEAR(sun.z, 1.0f, 1e-6f);

    EXPECT_NE(EnvLightGetZone(l, 1), nullptr);
    EXPECT_NE(EnvLightGetZone(l, 2), EnvLightGetZone(l, 1));
    EXPECT_EQ(EnvLightGetZone(l, 0), nullptr);
}

TEST(EnvLightMath, FillFollowsTheView) {
    // Looking along +y: -v = (0, -1, 0) turned about (1, 0, 0) by -60 degrees.
    struct Case {
        Vec3 view, fill;
    } cases[] = {
        {{0, 1, 0}, {0, -0.5f, 0.8660254f}},
        {{1, 0, 0}, {-0.5f, 0, 0.8660254f}},
        {{0, 0, 1}, {0, 0, -1}},  // no axis: -v itself
    };
    for (const Case& c : cases) {
        const Vec3 f = IEnv::LightFillDirection(c.view);
        EXPECT_NEAR(f.x, c.fill.x, 1e-5f);
        EXPECT_NEAR(f.y, c.fill.y, 1e-5f);
        EXPECT_NEAR(f.z, c.fill.z, 1e-5f);
    }
}

// The sky and cloud models need materials, so these run with a device (the
// recording back end).
class EnvDrawFixture : public EnvFixture {
protected:
    void SetUp() override {
        EnvFixture::SetUp();
        m_device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
    }
    void TearDown() override {
        EnvFixture::TearDown();
        m_layers.clear();
        HandleFree(m_device);
    }
    static std::vector<HHandle> Drawn(EnvLayer* l, const Vec3& eye = {0, 0, -100}) {
        TArray<HHandle> list;
        EnvDraw(l, eye, &list);
        return std::vector<HHandle>(list.Ptr(), list.Ptr() + list.Count());
    }
    RecordingBackEnd m_back;
    HGrDevice m_device = nullptr;
};

// The dome takes one stage per texture of its one or two environments (sky1
// over sky0), with the identity transform; with two, the second's share
// darkens the dome's colour. A named sun of size above 0 is drawn after it.
TEST_F(EnvDrawFixture, TheDomeBlendsItsEnvironmentsAndTheSunFollows) {
    struct Case {
        bool sky1, twoEnvironments;
        u32 stages;
    };
    const Case cases[] = {{false, false, 1}, {true, false, 2}, {false, true, 2}, {true, true, 4}};
    for (const Case& c : cases) {
        mapw::Environment e = TwoFogs();
        e.skies = {mapw::EnvSky{}, mapw::EnvSky{}};
        e.skies[0].sky0 = 0;
        e.skies[1].sky0 = 1;
        if (c.sky1) e.skies[0].sky1 = e.skies[1].sky1 = 2;
        e.regions = {{{0, 0, 0, 0, 0, 1, 0, 0}, 0, 0, 0, 100}};
        EnvLayer* l = Import(e, {u"sky/a.tga", u"sky/b.tga", u"sky/c.tga"});
        ASSERT_NE(l, nullptr);
        // Inside the region: weight 0.25 at d^2 = 7500, the default 0.75.
        Update(l, c.twoEnvironments ? std::sqrt(7500.0f) : 500.0f, 0);
        const std::vector<HHandle> drawn = Drawn(l);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0], l->sky.dome);
        EXPECT_EQ(l->sky.stages, c.stages) << c.sky1 << c.twoEnvironments;
        EXPECT_EQ(l->sky.domeColour, c.twoEnvironments ? 0xBFBFBFBFu : 0xFFFFFFFFu);
        const GrMatrix* m = GrModelGetTransformSlot(GrModelFromHandle(l->sky.dome), 0);
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (u32 k = 0; k < 12; ++k) EXPECT_EQ(m->m[k], identity[k]) << k;
    }

    mapw::Environment e;
    e.skies[0].sky3 = 0;
    e.skies[0].value5 = 64;  // a quarter
    EnvLayer* l = Import(e, {u"sky/sun.tga"});
    Update(l, 0, 0);
    ASSERT_NE(l->sky.sun, nullptr);
    EXPECT_EQ(Drawn(l), (std::vector<HHandle>{l->sky.dome, l->sky.sun}));
}

namespace {
u32 ShaderCaps(u32 index) {
    return index == 18 ? 0x100000u | 0x1000u : 0u;
}
u32 PrepareAll(HHandle) {
    return 1;
}
float Constant(const char* name, u32 lane) {
    u32 words[4];
    GrDeviceGetConstant(nullptr, GrMatConstLookupVector(name), words);
    float v;
    std::memcpy(&v, &words[lane], 4);
    return v;
}
void SetConstant(const char* name, float v) {
    u32 words[4];
    std::memcpy(&words[0], &v, 4);
    words[1] = words[2] = words[3] = words[0];
    GrDeviceSetConstant(nullptr, GrMatConstLookupVector(name), words);
}
}  // namespace

// With pixel and vertex programs the dome draws through its programs: the
// haze scale saturates for a haze distance of 0, the blend weights are set
// only for two environments, and the cloud dome joins when a sky2 is named.
TEST_F(EnvDrawFixture, TheShaderPathSetsTheSkyConstantsAndDrawsTheCloudDome) {
    const MapDeviceOps ops = {ShaderCaps, PrepareAll};
    MapDeviceSetOpsForTest(&ops);
    struct Case {
        u8 value2;
        float hazeX;
    } cases[] = {{0, 1e8f}, {128, 4.0f}};
    for (const Case& c : cases) {
        mapw::Environment e;
        e.skies[0].sky0 = 0;
        e.skies[0].value2 = c.value2;
        EnvLayer* l = Import(e, {u"sky/a.tga"});
        SetConstant("skyBlendWeights0", 7.0f);
        Update(l, 0, 0);
        ASSERT_TRUE(l->sky.shaderPath);
        EXPECT_EQ(Drawn(l), std::vector<HHandle>{l->sky.dome}) << "no sky2: no cloud dome";
        EXPECT_EQ(Constant("skyHazeScale", 0), c.hazeX) << int(c.value2);
        EXPECT_EQ(Constant("skyBlendWeights0", 3), 7.0f) << "one environment leaves the weights";
        EXPECT_TRUE(l->sky.programMaterial);
    }
    // Two environments, the region naming a cloud dome texture.
    mapw::Environment e = TwoFogs();
    e.skies = {mapw::EnvSky{}, mapw::EnvSky{}};
    e.skies[0].sky0 = 0;
    e.skies[1].sky0 = 1;
    e.skies[1].sky2 = 2;
    e.regions = {{{0, 0, 0, 0, 0, 1, 0, 0}, 0, 0, 0, 100}};
    EnvLayer* l = Import(e, {u"sky/a.tga", u"sky/b.tga", u"sky/c.tga"});
    Update(l, std::sqrt(7500.0f), 0);  // the region at 0.25, the default at 0.75
    EXPECT_EQ(Constant("skyBlendWeights0", 3), 0.75f);
    EXPECT_EQ(Constant("skyBlendWeights1", 3), 0.25f);
    EXPECT_EQ(l->sky.domeColour, 0xFFFFFFFFu) << "the fixed path's darkening is not used";
    EXPECT_EQ(Drawn(l), (std::vector<HHandle>{l->sky.dome, l->sky.cloudDome}));
    MapDeviceSetOpsForTest(nullptr);
}

// The cache keeps one texture per exact name; a file that cannot be read
// shares the default texture.
TEST_F(EnvDrawFixture, SkyTexturesAreCachedByTheirExactName) {
    EnvLayer* l = Import(mapw::Environment{});
    Update(l, 0, 0);
    ASSERT_TRUE(l->sky.built);
    HHandle a = IEnv::SkyCacheTexture(l, u"Sky/None.tga"), b = IEnv::SkyCacheTexture(l, u"Sky/None.tga");
    HHandle c = IEnv::SkyCacheTexture(l, u"sky/none.tga");
    EXPECT_EQ(l->sky.cache.size(), 2u);
    EXPECT_EQ(HandleGetObject(a, FourCC("grtx")), HandleGetObject(b, FourCC("grtx")));
    EXPECT_EQ(HandleGetObject(a, FourCC("grtx")), HandleGetObject(l->sky.blank, FourCC("grtx"))) << "an unreadable file shows the default";
    EXPECT_EQ(IEnv::SkyCacheTexture(l, nullptr), nullptr);
    for (HHandle h : {a, b, c}) HandleClose(h);
}

// The clouds fade out as the camera nears their altitude: alpha = a^2 x
// opacity x weight x 255 with a = min(1, |height - altitude| x 0.002); at
// the altitude nothing is drawn.
TEST_F(EnvDrawFixture, CloudsFadeNearTheCameraHeight) {
    mapw::Environment e;
    e.clouds[0].texture = 0;
    e.clouds[0].altitude = 1600;
    e.clouds[0].opacity = 128;  // 0.5
    EnvLayer* l = Import(e, {u"sky/cloud.tga"});
    Update(l, 0, 0);
    ASSERT_NE(l->clouds.models[0], nullptr);
    struct Case {
        float height, alpha;
    };
    const Case cases[] = {{1100, 127}, {2600, 127}, {1350, 31}, {1600, 0}};
    for (const Case& c : cases) {
        const std::vector<HHandle> drawn = Drawn(l, {10, 20, -c.height});
        EXPECT_EQ(l->clouds.drawnAlpha[0], c.alpha) << c.height;
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), l->clouds.models[0]), c.alpha > 0 ? 1 : 0) << c.height;
    }
}

namespace {
u32 PrepareNone(HHandle) {
    return 0;
}
u32 DeviceSetting(u32 index) {
    return GrDeviceGetSetting(nullptr, index);
}
}  // namespace

// A cloud at a masked altitude draws with two textures, the cloud's under
// the scroll of slot 0 and the mask's under the map mapping of slot 1; a
// device that cannot draw that material gets the cloud texture alone.
TEST_F(EnvDrawFixture, MaskedCloudsTakeTheTwoTextureMaterialWhenTheDeviceDrawsIt) {
    TrnTerrain* terrain = TrnCreate(TrnRect{-3072, -3072, 3072, 3072}, 0);
    mapw::Environment e;
    e.clouds[0].texture = 0;
    e.clouds[0].alphaFade = 64;
    const Bytes b = mapw::EnvironmentStream(e);
    const std::u16string names = NameList({u"sky/cloud.tga"});
    for (bool drawable : {true, false}) {
        const MapDeviceOps refusing = {DeviceSetting, PrepareNone};
        MapDeviceSetOpsForTest(drawable ? nullptr : &refusing);
        EnvLayer* l = EnvImport(kRect, u32(b.size()), b.data(), names.c_str(), terrain);
        ASSERT_NE(l, nullptr);
        ASSERT_NE(l->clouds.masks[0].texture, nullptr);
        Update(l, 0, 0);
        ASSERT_NE(l->clouds.models[0], nullptr);
        EXPECT_EQ(l->clouds.mask[0], drawable ? 0 : -1);
        const GrModel* model = GrModelFromHandle(l->clouds.models[0]);
        auto* material = static_cast<CIGrMaterial*>(model->parts[0].materialObject);
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->textureSet->Count(), drawable ? 2u : 1u);
        EXPECT_EQ(material->shading->transformCount, drawable ? 2u : 1u) << "the mask reads slot 1";
        if (drawable) {
            EXPECT_EQ(static_cast<CRefObject*>(material->textureSet->Textures()[1]),
                      HandleGetObject(l->clouds.masks[0].texture, FourCC("grtx")));
            Drawn(l, {100, 200, -100});
            const float* r = l->rect;
            ASSERT_GE(model->textureSlots.Count(), 2u);
            EXPECT_FLOAT_EQ(model->textureSlots[1].m[0], 56144.0f / (r[2] - r[0]));
        }
        EnvDestroy(l);
    }
    MapDeviceSetOpsForTest(nullptr);
    TrnDestroy(terrain);
}

// Masks: one per distinct altitude of a named cloud with a fade, five at
// most; a sixth altitude logs its line once and goes without.
TEST_F(EnvFixture, CloudMasksShareAltitudesAndHoldFive) {
    mapw::Environment e;
    const u32 altitudes[] = {100, 100, 200, 300, 400, 500, 600};
    for (u32 a : altitudes) {
        mapw::EnvCloud c;
        c.altitude = a;
        c.alphaFade = 64;
        c.texture = 0;
        e.clouds.push_back(c);
        e.regions.push_back({{u16(e.clouds.size() - 1), 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 100});
    }
    EnvLayer* l = Import(e, {u"sky/cloud.tga"});
    ASSERT_NE(l, nullptr);
    std::vector<float> held;
    for (const IEnv::CloudMask& m : l->clouds.masks)
        if (m.used) held.push_back(m.altitude);
    EXPECT_EQ(held, (std::vector<float>{100, 200, 300, 400, 500}));
    EXPECT_EQ(m_log.Count("Maps can have a maximum of 5 cloud alpha textures."), 1u);
}

// A mask texel samples the height grid (33 columns into 32 texels) and is
// opaque up to F = A - 2G, clear from A on, with G = A x alphaFade.
TEST(EnvCloudMask, TexelsFollowTheGroundHeight) {
    TrnTerrain* t = TrnCreate(TrnRect{0, 0, 96 * 32, 96 * 32}, 0);
    ASSERT_EQ(t->width, 32u);
    SetTerrainHeights(t, [](float x, float) { return -x / 96.0f * 100.0f; });  // height 100 per column
    std::vector<u32> texels;
    u32 side[2];
    IEnv::CloudMaskTexels(t, 1600.0f, 0.25f, &texels, side);
    EXPECT_EQ(side[0], 32u);
    EXPECT_EQ(side[1], 32u);
    const struct {
        u32 column, alpha;
    } cases[] = {{0, 255}, {8, 255}, {12, 127}, {16, 0}, {31, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(texels[5 * 32 + c.column], c.alpha << 24 | 0xFFFFFFu) << c.column;
    }
    TrnDestroy(t);
}

// Fireworks without a device: the shells and particles alone. Both
// generators are seeded.
class FireworksTest : public ::testing::Test {
protected:
    void SetUp() override {
        EffectRandSetStateForTest(1);
        RandomSeed(7, 11);
        ASSERT_EQ(IEnv::FireworksShellCount(), 0u);
    }
    void TearDown() override {
        for (IEnv::FireworksShow* s : m_shows) IEnv::FireworksDestroy(s);
        EXPECT_EQ(IEnv::FireworksShellCount(), 0u);
    }
    IEnv::FireworksShow* Show() {
        const char16_t* const textures[4] = {u"a.dds", u"b.dds", u"c.dds", u"d.dds"};
        m_shows.push_back(IEnv::FireworksCreate(textures, nullptr, 0));
        return m_shows.back();
    }
    std::vector<IEnv::FireworksShow*> m_shows;
};

// The first update launches one shell of each kind; the flash shell lights
// its particle at once and the two rising shells stay until they burst.
// With twenty shells alive a new one launches nothing.
TEST_F(FireworksTest, TheFirstUpdateLaunchesEachKindAndTwentyIsTheMost) {
    IEnv::FireworksShow* show = Show();
    IEnv::FireworksUpdate(show, {0, 0, 0}, 0.01f, {0, 1, 0});
    EXPECT_EQ(show->shells.size(), 2u) << "the flash shell is done after its first update";
    ASSERT_EQ(show->groups[0].size(), 1u);
    EXPECT_EQ(show->groups[0][0].light, 1u);
    EXPECT_EQ(show->groups[0][0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(IEnv::FireworksShellCount(), 2u);

    // Eight further shows bring the process to eighteen rising shells. The
    // ninth's flash and ring make twenty, so its sphere goes at once (its
    // flash then burns out: nineteen).
    for (u32 k = 0; k < 8; ++k) IEnv::FireworksUpdate(Show(), {0, 0, 0}, 0.0f, {0, 1, 0});
    ASSERT_EQ(IEnv::FireworksShellCount(), 18u);
    IEnv::FireworksShow* ninth = Show();
    IEnv::FireworksUpdate(ninth, {0, 0, 0}, 0.0f, {0, 1, 0});
    ASSERT_EQ(ninth->shells.size(), 1u);
    EXPECT_EQ(IEnv::FireworksShellKind(ninth->shells[0]), IEnv::FireworksKind::Ring);
    EXPECT_EQ(IEnv::FireworksShellCount(), 19u);
    // The next show's flash makes twenty: both rising shells go at once.
    IEnv::FireworksShow* late = Show();
    IEnv::FireworksUpdate(late, {0, 0, 0}, 0.0f, {0, 1, 0});
    EXPECT_TRUE(late->shells.empty());
    EXPECT_EQ(IEnv::FireworksShellCount(), 19u);
}

// A sphere burst: 100 particles, the still last one holding the light only
// when it is free; the rest fly at 2000.
TEST_F(FireworksTest, OneParticleAtATimeDrivesTheFlashLight) {
    IEnv::FireworksShow* show = Show();
    IEnv::FireworksUpdate(show, {0, 0, 0}, 0.01f, {0, 1, 0});  // the flash holds the light
    IEnv::FireworksUpdate(show, {0, 0, 0}, 1.0f, {0, 1, 0});    // both rising shells burst
    ASSERT_EQ(show->groups[1].size(), 100u);
    u32 lit = 0;
    for (const auto& group : show->groups)
        for (const IEnv::FireworksParticle& p : group) lit += p.light;
    EXPECT_EQ(lit, 1u);
    for (u32 k = 0; k < 99; ++k) {
        const Vec3& v = show->groups[1][k].velocity;
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 2000.0f, 0.5f) << k;
    }
    EXPECT_EQ(show->groups[1][99].endSize, 0.0f);
    EXPECT_FALSE(show->groups[2].empty()) << "the rise left a trail";
}

// Fade-in 0.1 and hold 0.3: rising to opaque at t = 0.1, opaque to 0.4,
// then falling linearly to 0 at the end of life.
TEST(Fireworks, ParticlesFadeInHoldAndFadeOut) {
    IEnv::FireworksParticle p = {};
    p.life = 2.0f;
    p.fadeIn = 0.1f;
    p.hold = 0.3f;
    const struct {
        float t, fade;
    } cases[] = {{0.0f, 0.0f}, {0.05f, 0.5f}, {0.1f, 1.0f}, {0.25f, 1.0f}, {0.4f, 1.0f}, {0.7f, 0.5f}, {1.0f, 0.0f}};
    for (const auto& c : cases) {
        p.age = c.t * p.life;
        EXPECT_NEAR(IEnv::FireworksFade(p), c.fade, 1e-5f) << c.t;
    }
}
