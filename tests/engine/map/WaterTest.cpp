// The water layer: its stream and frame names, the waves' surface, the
// desired mode and the reflection image's size.

#include "MapKit.h"
#include "engine/map/EnvApi.h"
#include "engine/map/MapWater.h"
#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "mapwrite/EnvWrite.h"

#include <algorithm>
#include <cmath>

using namespace maptest;

namespace {

std::u16string Frames(u32 n) {
    std::u16string list;
    for (u32 k = 0; k < n; ++k) list += u"frame" + std::u16string(1, char16_t(u'A' + k % 26)) + u'\0';
    return list + u'\0';
}

WaterEnvParams Values(float level, float amplitude) {
    WaterEnvParams p = {};
    p.waterLevel = level;
    p.far = 33941.0f;
    p.water[0] = amplitude;
    p.water[6] = 0.5f;
    p.waterColor0 = 0xC080B0D0;
    p.waterColor1 = 0x60808080;
    return p;
}

}  // namespace

TEST(Water, StreamQualityAndFrameNames) {
    const std::u16string names = Frames(32);
    struct Case {
        Bytes stream;
        u32 quality;
    } cases[] = {{{}, 1}, {{1, 0, 0, 0, 1}, 1}, {{1, 0, 0, 0, 0}, 0}, {{2, 0, 0, 0, 1}, 0}, {{1, 0, 0, 0}, 0}};
    for (const Case& c : cases) {
        MapWater* w = WaterImport(u32(c.stream.size()), c.stream.data(), names.c_str());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(WaterGetQuality(w), c.quality) << c.stream.size();
        WaterDestroy(w);
    }
    MapWater* w = WaterImport(0, nullptr, names.c_str());
    EXPECT_EQ(std::u16string(WaterFrameName(w, 31)), u"frameF");
    WaterDestroy(w);
    // Fewer than 32 frame names: the layer is broken.
    EXPECT_EQ(WaterImport(0, nullptr, Frames(31).c_str()), nullptr);
    EXPECT_EQ(WaterImport(0, nullptr, nullptr), nullptr);
}

TEST(Water, SurfaceFollowsLevelAndWaves) {
    WaterResetForTest();
    MapWater* w = WaterCreate();
    u32 reflects = 7;
    const u8 sun[3] = {};
    WaterUpdate(w, {0, 0, 0}, 5.0f, {1, 0, 0}, sun, Values(120.0f, 0.0f), &reflects);
    EXPECT_EQ(WaterGetSurface(w), -120.0f) << "no waves: the surface stays at -level";
    EXPECT_EQ(reflects, 0u);
    WaterResetForTest();
    WaterUpdate(w, {0, 0, 0}, 21.96f / 4.0f, {1, 0, 0}, sun, Values(0.0f, 2.0f), &reflects);
    const float p1 = float(2 * 3.141592653589793 * (21.96 / 4) / 6.73), p2 = float(2 * 3.141592653589793 * (21.96 / 4) / 2.7);
    const float want = 2.0f * 2.0f * (0.75f + 0.5f * std::sin(p1) + 0.25f * std::sin(std::fmod(p2, 6.2831855f)));
    EXPECT_NEAR(WaterGetSurface(w), want, 1e-3f);
    WaterDestroy(w);
}

TEST(Water, DesiredModeAndReflectionSize) {
    WaterEnvParams p = Values(0, 1);
    EXPECT_EQ(WaterDesiredMode(p), 3u) << "the default values";
    p.water[7] = 0.2f;
    EXPECT_EQ(WaterDesiredMode(p), 4u);
    p.water[6] = 0.0f;
    p.water[2] = 0.1f;
    EXPECT_EQ(WaterDesiredMode(p), 2u);
    p.water[2] = 0.0f;
    EXPECT_EQ(WaterDesiredMode(p), 1u);
    struct Case {
        u32 w, h, quality, ow, oh;
    } cases[] = {{1280, 1024, 1, 1024, 512}, {1280, 1024, 0, 512, 256}, {800, 600, 1, 512, 512},
                 {1, 600, 1, 0, 0},          {4096, 64, 1, 512, 64}};
    for (const Case& c : cases) {
        u32 ow = 9, oh = 9;
        WaterReflectionSize(c.w, c.h, c.quality, &ow, &oh);
        EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h;
    }
}

TEST_F(MapFixture, MapWaterLevelComesFromTheEnvironment) {
    mapw::Environment e;
    e.waters[0].level = 250.0f;
    e.waters[0].values[0] = 0.0f;
    mapw::Map m = ClientMap();
    m.chunks.push_back({mapw::DataId(mapw::kLayerEnvironment, mapw::kFormBloated), mapw::EnvironmentStream(e)});
    MapContext* map = Load(mapw::Write(m));
    ASSERT_NE(map, nullptr);
    MapSetCurrent(map);
    MapUpdateView({0, -1000, -300}, {0, 0, 0}, 5, {0, 0, -1}, nullptr);
    EXPECT_EQ(MapGetWaterLevel(), -250.0f);

    // A broken environment stream is a corrupt chunk.
    e.end = false;
    m.chunks.back().body = mapw::EnvironmentStream(e);
    m_log.Clear();
    EXPECT_EQ(Load(mapw::Write(m), u"bad"), nullptr);
    EXPECT_EQ(m_log.Count("Map 'bad' corrupt chunk 'Environment Bloated Data'"), 1u);
}

// The mesh: 385 vertices, 2142 indices inside them, rings at (i/15)^2 x far,
// every normal down the z axis towards the sky.
TEST(Water, MeshHasItsShape) {
    std::vector<float> v;
    std::vector<u16> ix;
    WaterMesh(1000.0f, &v, &ix);
    ASSERT_EQ(v.size(), 385u * 6);
    ASSERT_EQ(ix.size(), 2142u);
    EXPECT_EQ(*std::max_element(ix.begin(), ix.end()), 384u);
    EXPECT_EQ(std::vector<u16>(ix.begin(), ix.begin() + 3), (std::vector<u16>{0, 2, 1}));
    EXPECT_EQ(std::vector<u16>(ix.begin() + 69, ix.begin() + 72), (std::vector<u16>{0, 1, 24}));
    const float* ring1 = &v[6 * (1 + 24)];  // ring 1, vertex 0
    EXPECT_FLOAT_EQ(ring1[0], 1000.0f / 225.0f);
    const float* last = &v[6 * 384];  // ring 15, vertex 23 closes on vertex 0
    EXPECT_NEAR(last[0], 1000.0f, 1e-2f);
    EXPECT_NEAR(last[1], 0.0f, 1e-2f);
    for (size_t k = 0; k < v.size(); k += 6) EXPECT_EQ(v[k + 5], -1.0f);
}

// Texels of the computed textures against their formulas.
TEST(Water, ComputedTexturesFollowTheirFormulas) {
    std::vector<u8> ramp;
    WaterFresnelRow(256, &ramp);
    EXPECT_EQ(ramp[0], 255);
    EXPECT_EQ(ramp[128], u8(std::floor(255.0 / std::pow(1.5, 8.0))));  // 9
    EXPECT_EQ(ramp[255], 1);
    std::vector<u8> glint;
    WaterGlintTexels(256, &glint);
    EXPECT_EQ(glint[128 * 256 + 128], 255);  // the centre
    EXPECT_EQ(glint[128 * 256 + 128 + 64], u8(std::floor(std::pow(1.0 - 0.25 * 1.6666666, 8.0) * 255.0)));
    EXPECT_EQ(glint[0], 0);
    std::vector<s8> bump;
    WaterBumpTexels(4, 0.75f, &bump);
    // Row 2, column 2: c = d = 0, every angle 0: du = 0.75 x 112, dv = 0.
    EXPECT_EQ(bump[(2 * 4 + 2) * 2], 84);
    EXPECT_EQ(bump[(2 * 4 + 2) * 2 + 1], 0);
}

// With a device the water builds its model in the plain mode (the shaded
// modes have no material here) and draws it while a colour is visible; no
// reflection image is asked for. Both alphas 0: nothing drawn.
TEST_F(MapFixture, WaterDrawsItsSurfaceWhileVisible) {
    RecordingBackEnd back;
    HGrDevice device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    WaterResetForTest();
    const std::u16string names = Frames(32);
    MapWater* w = WaterImport(0, nullptr, names.c_str());
    ASSERT_NE(w, nullptr);
    const u8 sun[3] = {255, 255, 255};
    u32 reflects = 7;
    WaterUpdate(w, {10, 20, -100}, 0.1f, {0, 0, 1}, sun, Values(12, 0), &reflects);
    EXPECT_EQ(WaterGetMode(w), 0u);
    EXPECT_EQ(reflects, 0u);
    ASSERT_NE(WaterGetModel(w), nullptr);
    TArray<HHandle> list;
    WaterDraw(w, &list);
    ASSERT_EQ(list.Count(), 1u);
    const GrMatrix* m = GrModelGetTransformSlot(GrModelFromHandle(WaterGetModel(w)), 0);
    EXPECT_EQ(m->m[11], -12.0f) << "the surface z";
    WaterEnvParams clear = Values(12, 0);
    clear.waterColor0 = clear.waterColor1 = 0x00FFFFFF;
    WaterUpdate(w, {10, 20, -100}, 0.1f, {0, 0, 1}, sun, clear, &reflects);
    list.SetCount(0);
    WaterDraw(w, &list);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(reflects, 0u);
    WaterDestroy(w);
    HandleFree(device);
}
