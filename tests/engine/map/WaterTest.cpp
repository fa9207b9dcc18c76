// The water layer: its stream and frame names, the waves' surface, the
// desired mode and the reflection image's size.

#include "MapKit.h"
#include "engine/map/EnvApi.h"
#include "engine/map/MapDevice.h"
#include "engine/map/MapWater.h"
#include "graphics/RecordingBackEnd.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrModel.h"
#include "graphics/material/GrMatProgram.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/texture/GrTexture.h"
#include "mapwrite/EnvWrite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace maptest;

namespace {

// Each name carries its own terminator and one more ends the list. The letter wraps after 26
// names, so Frames(32) runs from frameA to frameZ and on to frameF, which makes names repeat while
// their positions stay distinct.
std::u16string Frames(u32 n) {
    std::u16string list;
    for (u32 k = 0; k < n; ++k) list += u"frame" + std::u16string(1, char16_t(u'A' + k % 26)) + u'\0';
    return list + u'\0';
}

// Everything not set here is 0, notably water[2] and water[7], so the tests can switch on one
// effect at a time. The two colours have alphas 0xC0 and 0x60, neither clear nor opaque, which is
// what lets a layer on a capable device ask for a reflection.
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
    // The second number is the stored quality: 7 still comes out as 1, so it acts as a switch and
    // not as a scale. With 2 in front of it, a stored 1 is not taken over and the quality stays 0.
    struct Case {
        mapw::Water stream;
        u32 quality;
    } cases[] = {{{1, 1, true}, 1}, {{1, 1}, 1}, {{1, 0}, 0}, {{2, 1}, 0}, {{1, 7, false, {9, 9}}, 1}};
    for (const Case& c : cases) {
        Bytes b = mapw::WaterStream(c.stream);
        MapWater* w = WaterImport(u32(b.size()), b.data(), names.c_str());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(WaterGetQuality(w), c.quality) << b.size();
        WaterDestroy(w);
    }
    // A stream shorter than its five bytes keeps quality 0.
    const Bytes cut = {1, 0, 0, 0};
    MapWater* shortStream = WaterImport(u32(cut.size()), cut.data(), names.c_str());
    ASSERT_NE(shortStream, nullptr);
    EXPECT_EQ(WaterGetQuality(shortStream), 0u);
    WaterDestroy(shortStream);
    // No stream at all still gives a layer, because only the names are compulsory. Index 31 is the
    // last of the 32 needed, and 31 % 26 = 5 makes it frameF.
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
    // The 7 is a value the update never gives, so the later check for 0 proves that the flag was
    // written and not merely left alone.
    u32 reflects = 7;
    const u8 sun[3] = {};
    WaterUpdate(w, {0, 0, 0}, 5.0f, {1, 0, 0}, sun, Values(120.0f, 0.0f), &reflects);
    EXPECT_EQ(WaterGetSurface(w), -120.0f) << "no waves: the surface stays at -level";
    EXPECT_EQ(reflects, 0u);
    // The reset takes no layer, so it clears state kept outside w. The phases expected below count
    // 5.49 seconds alone; without the reset the 5 seconds of the first update would still be in
    // them.
    WaterResetForTest();
    WaterUpdate(w, {0, 0, 0}, 21.96f / 4.0f, {1, 0, 0}, sun, Values(0.0f, 2.0f), &reflects);
    const float p1 = float(2 * 3.141592653589793 * (21.96 / 4) / 6.73), p2 = float(2 * 3.141592653589793 * (21.96 / 4) / 2.7);
    // At 21.96 / 4 = 5.49 seconds a wave of period 21.96 stands at its crest, which leaves the
    // plain 0.75. The other two sines are about -0.916 and 0.208, so the bracket is near 0.344 and
    // the surface near 1.376 for an amplitude of 2.
    const float want = 2.0f * 2.0f * (0.75f + 0.5f * std::sin(p1) + 0.25f * std::sin(std::fmod(p2, 6.2831855f)));
    EXPECT_NEAR(WaterGetSurface(w), want, 1e-3f);
    WaterDestroy(w);
}

TEST(Water, DesiredModeAndReflectionSize) {
    WaterEnvParams p = Values(0, 1);
    EXPECT_EQ(WaterDesiredMode(p), 3u) << "the default values";
    // The parameters change step by step and keep earlier values. water[7] raises mode 3 to 4 only
    // while water[6] is above 0: once water[6] is 0, the 0.2 left in water[7] counts for nothing,
    // and water[2] alone decides between 2 and 1.
    p.water[7] = 0.2f;
    EXPECT_EQ(WaterDesiredMode(p), 4u);
    p.water[6] = 0.0f;
    p.water[2] = 0.1f;
    EXPECT_EQ(WaterDesiredMode(p), 2u);
    p.water[2] = 0.0f;
    EXPECT_EQ(WaterDesiredMode(p), 1u);
    // At quality 1 a 1280 x 1024 screen gives 1024 x 512, and quality 0 halves both sides. A
    // height of 600 also gives 512. A screen one pixel wide gives no image, reported as 0 x 0, and
    // a very flat screen has its width cut as well: 4096 x 64 gives 512 x 64.
    struct Case {
        u32 w, h, quality, ow, oh;
    } cases[] = {{1280, 1024, 1, 1024, 512}, {1280, 1024, 0, 512, 256}, {800, 600, 1, 512, 512},
                 {1, 600, 1, 0, 0},          {4096, 64, 1, 512, 64}};
    for (const Case& c : cases) {
        // Starting from 9 shows that the 0 x 0 result is really written.
        u32 ow = 9, oh = 9;
        WaterReflectionSize(c.w, c.h, c.quality, &ow, &oh);
        EXPECT_EQ(ow, c.ow) << c.w << "x" << c.h;
        EXPECT_EQ(oh, c.oh) << c.w << "x" << c.h;
    }
}

TEST_F(MapFixture, MapWaterLevelComesFromTheEnvironment) {
    mapw::Environment e;
    e.waters[0].level = 250.0f;
    // A first value of 0 keeps the waves flat, so the level can be compared exactly after the view
    // update. Heights grow towards negative z, hence -250 for a level of 250.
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
    // The environment was the last chunk added, so only its body is replaced and the rest of the
    // map stays loadable. Clearing the log first makes the count below belong to this load alone.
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
    // One centre vertex and 16 rings of 24 make 1 + 16 x 24 = 385, with six floats each. The last
    // float of a vertex is the z of its normal.
    ASSERT_EQ(v.size(), 385u * 6);
    // The fan round the centre takes 24 triangles, or 72 indices, and the 15 bands between rings
    // take 23 quads each: 15 x 23 x 6 = 2070, together 2142.
    ASSERT_EQ(ix.size(), 2142u);
    EXPECT_EQ(*std::max_element(ix.begin(), ix.end()), 384u);
    EXPECT_EQ(std::vector<u16>(ix.begin(), ix.begin() + 3), (std::vector<u16>{0, 2, 1}));
    // The 24th fan triangle, at index 69, joins the end of the first ring back to its start. Its
    // order 0, 1, 24 keeps the winding of the others, which run 0, k + 1, k.
    EXPECT_EQ(std::vector<u16>(ix.begin() + 69, ix.begin() + 72), (std::vector<u16>{0, 1, 24}));
    const float* ring1 = &v[6 * (1 + 24)];  // ring 1, vertex 0
    EXPECT_FLOAT_EQ(ring1[0], 1000.0f / 225.0f);
    // Vertex 384 is 1 + 15 x 24 + 23. It repeats the position of its ring's first vertex, so a
    // band needs no wrapped indices; sine and cosine of a full turn are inexact, hence the
    // tolerance.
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
    // 1.5 to the eighth is about 25.63 and 255 / 25.63 is about 9.95. Texels are cut down, not
    // rounded, so this one is 9.
    EXPECT_EQ(ramp[128], u8(std::floor(255.0 / std::pow(1.5, 8.0))));  // 9
    EXPECT_EQ(ramp[255], 1);
    std::vector<u8> glint;
    WaterGlintTexels(256, &glint);
    EXPECT_EQ(glint[128 * 256 + 128], 255);  // the centre
    // 64 texels from the centre is half the way to the edge, squared 0.25. The base is then about
    // 0.583, its eighth power about 0.0134, and the texel 3.
    EXPECT_EQ(glint[128 * 256 + 128 + 64], u8(std::floor(std::pow(1.0 - 0.25 * 1.6666666, 8.0) * 255.0)));
    // At the corner the base falls below 0, and an even power would make it large and positive
    // again. The expected 0 therefore needs the base clamped before it is raised.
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
    // Element 11 is the z translation of the surface's matrix. With no waves it is the negated
    // level, -12.
    EXPECT_EQ(m->m[11], -12.0f) << "the surface z";
    WaterEnvParams clear = Values(12, 0);
    // White with alpha 0 shows that visibility goes by the alpha and not by the colour.
    clear.waterColor0 = clear.waterColor1 = 0x00FFFFFF;
    WaterUpdate(w, {10, 20, -100}, 0.1f, {0, 0, 1}, sun, clear, &reflects);
    // The list is emptied so that the count below comes from the second draw alone.
    list.SetCount(0);
    WaterDraw(w, &list);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(reflects, 0u);
    WaterDestroy(w);
    HandleFree(device);
}

// The shaded modes, with the device's word faked: what it can do (setting 18),
// the screen (10, 11), its memory (23) and which materials it draws.
namespace {

struct FakeDevice {
    // Going by the mode cases below, 0x10000 stands for render targets, 0x1000 for pixel programs
    // and 0x100000 for vertex programs. The default device has all three.
    u32 caps = 0x10000 | 0x1000 | 0x100000;
    u32 width = 1280, height = 1024, memory = 0x8000000;
    bool programs = true;  // draws materials with programs
    u32 prepared = 0;
};
// The callbacks are plain functions without a context argument, so they reach the running test's
// device through this pointer. It must be set for as long as they are installed.
FakeDevice* s_fake = nullptr;

u32 FakeSetting(u32 index) {
    switch (index) {
        case 18: return s_fake->caps;
        case 10: return s_fake->width;
        case 11: return s_fake->height;
        case 23: return s_fake->memory;
        default: return 0;
    }
}

// Counts every attempt, refused ones too, so a test can tell whether the layer tried a material
// again. Materials without a program are accepted whatever `programs` says, which leaves the
// simpler modes open when the shaded ones are refused.
u32 FakePrepare(HHandle material) {
    ++s_fake->prepared;
    return !GrMatHasProgram(HandleGetObject(material, FourCC("grmt"))) || s_fake->programs;
}

class WaterModes : public MapFixture {
protected:
    void SetUp() override {
        MapFixture::SetUp();
        m_device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        // The pointer is set before the callbacks go in, and TearDown takes the callbacks out
        // before it clears the pointer, so neither callback can run on a null device.
        s_fake = &m_fake;
        const MapDeviceOps ops = {FakeSetting, FakePrepare};
        MapDeviceSetOpsForTest(&ops);
        WaterResetForTest();
    }
    void TearDown() override {
        MapDeviceSetOpsForTest(nullptr);
        s_fake = nullptr;
        HandleFree(m_device);
        MapFixture::TearDown();
    }
    // The caller owns the layer and destroys it inside the test, while the device still exists.
    MapWater* Make(u32 quality = 1) {
        const std::u16string names = Frames(32);
        const Bytes stream = mapw::WaterStream({1, u8(quality)});
        return WaterImport(u32(stream.size()), stream.data(), names.c_str());
    }
    // Returns the flag as the update wrote it; a 7 coming back would mean it was never written.
    // The view direction is a unit vector, 0.36 + 0.64 = 1, and view and sun stay fixed so that
    // only the values and the time vary between calls.
    u32 Update(MapWater* w, const WaterEnvParams& p, float seconds = 0.1f) {
        u32 reflects = 7;
        const u8 sun[3] = {255, 255, 255};
        WaterUpdate(w, {10, 20, -100}, seconds, {0.6f, 0.0f, 0.8f}, sun, p, &reflects);
        return reflects;
    }
    RecordingBackEnd m_back;
    HGrDevice m_device = nullptr;
    FakeDevice m_fake;
};

}  // namespace

TEST_F(WaterModes, TheModeFollowsTheValuesAndWhatTheDeviceCanDo) {
    // Missing either kind of program, or having them refused, takes modes 3 and 4 down to 2.
    // Missing render targets goes straight to 0, the only case here with neither a reflection nor
    // an image, though a model is still built.
    struct Case {
        const char* name;
        u32 caps;
        bool programs;
        float water2, water6, water7;
        u32 mode;
    } cases[] = {
        {"default values", 0x10000 | 0x1000 | 0x100000, true, 1.0f, 0.5f, 0.0f, 3},
        {"specular", 0x10000 | 0x1000 | 0x100000, true, 1.0f, 0.5f, 0.2f, 4},
        {"no pixel programs", 0x10000 | 0x100000, true, 1.0f, 0.5f, 0.0f, 2},
        {"no vertex programs", 0x10000 | 0x1000, true, 1.0f, 0.5f, 0.2f, 2},
        {"programs refused", 0x10000 | 0x1000 | 0x100000, false, 1.0f, 0.5f, 0.2f, 2},
        {"no render targets", 0x1000 | 0x100000, true, 1.0f, 0.5f, 0.0f, 0},
        {"bump only", 0x10000 | 0x1000 | 0x100000, true, 1.0f, 0.0f, 0.0f, 2},
        {"frames", 0x10000 | 0x1000 | 0x100000, true, 0.0f, 0.0f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        m_fake.caps = c.caps;
        m_fake.programs = c.programs;
        // A fresh layer for each case is necessary, since a layer remembers the modes it has given
        // up and would carry that into the next case.
        MapWater* w = Make();
        WaterEnvParams p = Values(0, 0);
        p.water[2] = c.water2;
        p.water[6] = c.water6;
        p.water[7] = c.water7;
        const u32 reflects = Update(w, p);
        EXPECT_EQ(WaterGetMode(w), c.mode) << c.name;
        EXPECT_EQ(reflects, c.mode != 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(WaterGetReflectionTarget(w) != nullptr, c.mode != 0) << c.name;
        EXPECT_NE(WaterGetModel(w), nullptr) << c.name;
        WaterDestroy(w);
    }
}

// A mode given up stays given up; a change of the values to a mode still
// possible rebuilds.
TEST_F(WaterModes, ARefusedModeIsNotTriedAgain) {
    m_fake.programs = false;
    MapWater* w = Make();
    WaterEnvParams p = Values(0, 0);
    Update(w, p);
    // The values ask for mode 3 and the refusal gives 2, although water[2] is 0. Falling back thus
    // follows what the device can do, not what the values would choose next.
    ASSERT_EQ(WaterGetMode(w), 2u);
    // Programs would be accepted from here on, but the values have not changed, so the layer must
    // stay at 2 without even asking.
    m_fake.programs = true;
    const u32 before = m_fake.prepared;
    Update(w, p);
    EXPECT_EQ(WaterGetMode(w), 2u);
    EXPECT_EQ(m_fake.prepared, before) << "no new material while the mode holds";
    p.water[6] = 0.0f;
    p.water[2] = 0.0f;  // desires frames
    Update(w, p);
    EXPECT_EQ(WaterGetMode(w), 1u);
    WaterDestroy(w);
}

TEST_F(WaterModes, TheReflectionImageFollowsTheScreenAndTheQuality) {
    // A memory of 0x2000000 brings quality 1 down to the size of quality 0, 512 x 256. The screen
    // one pixel wide has no image, and then the flag is 0 too.
    struct Case {
        u32 quality, width, height, memory;
        u32 w, h;
    } cases[] = {{1, 1280, 1024, 0x8000000, 1024, 512}, {0, 1280, 1024, 0x8000000, 512, 256},
                 {1, 1280, 1024, 0x2000000, 512, 256},  {1, 800, 600, 0x8000000, 512, 512},
                 {1, 1, 600, 0x8000000, 0, 0}};
    for (const Case& c : cases) {
        m_fake.width = c.width;
        m_fake.height = c.height;
        m_fake.memory = c.memory;
        MapWater* w = Make(c.quality);
        const u32 reflects = Update(w, Values(0, 0));
        HHandle target = WaterGetReflectionTarget(w);
        if (c.w == 0) {
            EXPECT_EQ(target, nullptr);
            EXPECT_EQ(reflects, 0u) << "no image, nothing to reflect";
        } else {
            ASSERT_NE(target, nullptr) << c.width;
            GrDdiSize size;
            u32 levels = 0, flags = 0;
            GrTextureGetData(target)->GetUploadInfo(&size, &levels, &flags);
            EXPECT_EQ(size.width, c.w) << c.width << " q" << c.quality;
            EXPECT_EQ(size.height, c.h) << c.width << " q" << c.quality;
            EXPECT_EQ(reflects, 1u);
        }
        WaterDestroy(w);
    }
    // A new screen size makes a new image and new materials naming it.
    m_fake.width = 1280;
    m_fake.height = 1024;
    MapWater* w = Make();
    Update(w, Values(0, 0));
    const HHandle first = WaterGetReflectionTarget(w);
    // The change from 1280 x 1024 to 800 x 600 moves the image from 1024 x 512 to 512 x 512. The
    // unchanged count shows that this replaces the image without testing the mode's materials
    // again.
    const u32 before = m_fake.prepared;
    Update(w, Values(0, 0));
    EXPECT_EQ(WaterGetReflectionTarget(w), first) << "the same size keeps its image";
    m_fake.width = 800;
    m_fake.height = 600;
    Update(w, Values(0, 0));
    EXPECT_NE(WaterGetReflectionTarget(w), first);
    EXPECT_EQ(WaterGetMode(w), 3u);
    EXPECT_EQ(m_fake.prepared, before) << "the mode stays chosen";
    WaterDestroy(w);
}

// Reflects only with a visible surface colour that lets some through.
TEST_F(WaterModes, ReflectionFlagAndConstantsFollowTheColours) {
    MapWater* w = Make();
    // The alpha of colour0 reaches the constant held within 1 to 254: 0xFF gives 254 / 255 and 0
    // gives 1 / 255. An expected 0 can therefore never occur, and the last case uses it to mean
    // that the constants are not checked. That case has an opaque colour1, which alone turns the
    // reflection off.
    struct Case {
        u32 colour0, colour1, reflects;
        float absorptionAlpha;
    } cases[] = {{0xFF102030, 0x60808080, 1, 254.0f / 255.0f},
                 {0x00102030, 0x60808080, 0, 1.0f / 255.0f},
                 {0xC0102030, 0xFF808080, 0, 0.0f}};
    for (const Case& c : cases) {
        WaterEnvParams p = Values(0, 0);
        p.waterColor0 = c.colour0;
        p.waterColor1 = c.colour1;
        EXPECT_EQ(Update(w, p), c.reflects) << std::hex << c.colour0;
        ASSERT_EQ(WaterGetMode(w), 3u);
        if (c.absorptionAlpha == 0.0f) continue;
        // Constants are read back as raw 32-bit words, and copying the bytes turns them into
        // floats without converting their values.
        u32 words[4];
        GrDeviceGetConstant(nullptr, GrMatConstLookupVector("waterAbsorption"), words);
        float v[4];
        std::memcpy(v, words, sizeof v);
        EXPECT_FLOAT_EQ(v[0], float(0x10) / 255.0f);
        EXPECT_FLOAT_EQ(v[2], float(0x30) / 255.0f);
        EXPECT_FLOAT_EQ(v[3], c.absorptionAlpha) << std::hex << c.colour0;
        GrDeviceGetConstant(nullptr, GrMatConstLookupVector("waterPattern"), words);
        std::memcpy(v, words, sizeof v);
        EXPECT_FLOAT_EQ(v[1], 0.5f);
    }
    // Both colours clear: not drawn, no reflection and no texture transform touched.
    GrModel* model = GrModelFromHandle(WaterGetModel(w));
    ASSERT_GE(model->textureSlots.Count(), 3u);
    GrMatrix before[3];
    for (u32 k = 0; k < 3; ++k) before[k] = model->textureSlots[k];
    WaterEnvParams clear = Values(0, 0);
    clear.waterColor0 = clear.waterColor1 = 0x00FFFFFF;
    // Wind and five seconds of time give the textures a reason to move, so unchanged slots show
    // that the update skips them and not that there was nothing to do.
    clear.wind[0] = 1.0f;
    EXPECT_EQ(Update(w, clear, 5.0f), 0u);
    for (u32 k = 0; k < 3; ++k)
        EXPECT_EQ(std::memcmp(before[k].m, model->textureSlots[k].m, sizeof before[k].m), 0) << "slot " << k;
    TArray<HHandle> list;
    WaterDraw(w, &list);
    EXPECT_EQ(list.Count(), 0u);
    WaterDestroy(w);
}

// The image: the target, a clip plane one unit above the surface, a clear to
// black, then the screen again and no plane.
TEST_F(WaterModes, TheReflectionRendersIntoItsImageAboveTheSurface) {
    MapWater* w = Make();
    Update(w, Values(12, 0));
    ASSERT_NE(WaterGetReflectionTarget(w), nullptr);
    // Flushing before the clear gets the update's own commands out of the recording. The second
    // flush delivers the reflection's commands before they are searched.
    GrDeviceFlush(nullptr);
    m_back.Clear();
    WaterRenderReflection(w, 0, nullptr);  // the models' drawing is the renderer's
    GrDeviceFlush(nullptr);
    const auto targets = m_back.Find(DDI_SET_RENDER_TARGET);
    ASSERT_EQ(targets.size(), 2u);
    // The texture id 0xFFFFFFFF means the screen, so the first command must name a real image and
    // the last must go back.
    EXPECT_NE(targets[0].As<GrDdiSetRenderTarget>().textureId, 0xFFFFFFFFu);
    EXPECT_EQ(targets[1].As<GrDdiSetRenderTarget>().textureId, 0xFFFFFFFFu);
    const auto planes = m_back.Find(DDI_SET_CLIP_PLANES);
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0].As<GrDdiSetClipPlanes>().count, 1u);
    GrDdiPlane plane;
    // The plane's numbers follow the command's header in the same bytes. With the surface at -12,
    // d is -11, so -z - 11 is 0 at z = -11.
    std::memcpy(&plane, planes[0].bytes.data() + sizeof(GrDdiSetClipPlanes), sizeof plane);
    EXPECT_EQ(plane.c, -1.0f);
    EXPECT_EQ(plane.d, WaterGetSurface(w) + 1.0f);
    EXPECT_EQ(planes[1].As<GrDdiSetClipPlanes>().count, 0u);
    const auto clears = m_back.Find(DDI_CLEAR);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].As<GrDdiClear>().color, 0u);
    WaterDestroy(w);
    // Without an image nothing is sent.
    m_fake.width = 1;
    MapWater* none = Make();
    Update(none, Values(12, 0));
    GrDeviceFlush(nullptr);
    m_back.Clear();
    WaterRenderReflection(none, 0, nullptr);
    GrDeviceFlush(nullptr);
    EXPECT_TRUE(m_back.Find(DDI_SET_RENDER_TARGET).empty());
    WaterDestroy(none);
}
