// The map in a frame: a writer-made map driven frame by frame in the world
// view's order (clock, update, view, reflection, draw) and drawn by the
// Direct3D 9 back end on the software device, then read back. A solid sky
// over water at the horizon; a red ring on flat ground. With
// KORVANE_FRAME_DUMP naming a folder the presented frames are kept as PNGs.

#include "engine/map/Map.h"
#include "engine/map/MapData.h"
#include "engine/map/MapOverlay.h"
#include "engine/map/MapWater.h"
#include "terrain/TrnCreate.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/texture/GrImage.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostWin.h"
#include "image/ImgMem.h"
#include "mapwrite/EnvWrite.h"
#include "models/ModelApi.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"
#include "trnwrite/TwLayer.h"
#include "trnwrite/TwTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr u32 kSide = 256;
constexpr u32 kClear = 0xFFFF00FFu;  // magenta: neither sky, water nor ground
constexpr u32 kSky = 0xFF2050D0u;     // the sky texture's one colour
constexpr u32 kWaterTint = 0x00FF00u; // waterColor1's colour: green
const Vec3 kUp = {0, 0, -1};

struct Rgb {
    int r, g, b;
};
Rgb Split(u32 c) {
    return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
}
bool Near(u32 a, u32 b, int tolerance) {
    const Rgb x = Split(a), y = Split(b);
    return std::abs(x.r - y.r) <= tolerance && std::abs(x.g - y.g) <= tolerance && std::abs(x.b - y.b) <= tolerance;
}

// A square image of one colour, as the program's image writer stores it.
std::string SolidDds(u32 argb) {
    const ImgSize size = {64, 64};
    u8** image = ImgMemCreate(A8R8G8B8, size, 1, nullptr);
    u32* p = reinterpret_cast<u32*>(image[0]);
    for (u32 i = 0; i < size.width * size.height; ++i) p[i] = argb;
    TArray<u8> bytes;
    EXPECT_TRUE(GrImageSaveMemory(bytes, u"solid.dds", image, nullptr, A8R8G8B8, size, 1));
    MemFree(image);
    return std::string(bytes.Ptr(), bytes.Ptr() + bytes.Count());
}

trnwrite::Texture Grey() {
    trnwrite::Texture t;
    for (auto& q : t.quadrants) q = {0x8410, 0x8410, trnwrite::AlphaShape::Flat, 15, 0};
    return t;
}

class MapPicture : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoEnsureStarted();
        host::GpuFaults::reset();
        host::HostReset();
        host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
        m_device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetDefault(m_device);
        GrDeviceSetSetting(m_device, 2, 10, kSide);
        GrDeviceSetSetting(m_device, 2, 11, kSide);
        GrDeviceSetModeCurrent(m_device, 2);
        GrDeviceApplySettings(m_device);
        m_dir.Write("sky.dds", SolidDds(kSky));
        m_dir.Write("cloud.dds", SolidDds(0xFFFFFFFFu));
        const std::vector<u8> grey = trnwrite::TextureDds(Grey());
        m_dir.Write("grey.dds", std::string(grey.begin(), grey.end()));
    }
    void TearDown() override {
        MapSetCurrent(nullptr);
        GrDeviceSetDefault(nullptr);
        HandleFree(m_device);
        Dx9BindResetForTests();
        DxBindResetForTests();
        host::HostReset();
    }

    // A 128 x 128-cell map of flat ground at the given height (z), its
    // north-east quarter at another when given, one default environment with
    // the solid sky, the given water and a white cloud when given, and the
    // water layer with its 32 frame names; stored Stripped, bloated as the
    // first entry does, and loaded.
    MapContext* Make(s32 groundHeight, const mapw::EnvWater& water, const mapw::EnvCloud* cloud = nullptr,
                     s32 northEastHeight = 0x7FFFFFFF) {
        mapw::Map m;
        m.form = mapw::kFormStripped;
        m.params->rect[0] = m.params->rect[1] = -6144;
        m.params->rect[2] = m.params->rect[3] = 6144;
        trnwrite::Layer ground;
        ground.width = ground.height = 128;
        ground.heights.assign(128 * 128, groundHeight);
        // Rows run from the north edge.
        if (northEastHeight != 0x7FFFFFFF)
            for (u32 y = 0; y < 64; ++y)
                for (u32 x = 64; x < 128; ++x) ground.heights[y * 128 + x] = northEastHeight;
        std::vector<u8> layer;
        EXPECT_TRUE(trnwrite::WriteLayer(ground, layer));
        m.chunks.push_back({mapw::DataId(mapw::kLayerTerrain, mapw::kFormStripped), layer});
        m.deps.push_back(mapw::Deps(mapw::kLayerTerrain, {m_dir.Path("grey.dds")}));
        mapw::Environment e;
        e.fogs[0].start = 60000;  // no fog within the picture
        e.fogs[0].end = 90000;
        e.skies[0].sky0 = 0;
        e.waters[0] = water;
        if (cloud) {
            e.clouds[0] = *cloud;
            e.clouds[0].texture = 1;
        }
        m.chunks.push_back({mapw::DataId(mapw::kLayerEnvironment, mapw::kFormStripped), mapw::EnvironmentStream(e)});
        m.deps.push_back(mapw::Deps(mapw::kLayerEnvironment, {m_dir.Path("sky.dds"), m_dir.Path("cloud.dds")}));
        m.chunks.push_back({mapw::DataId(mapw::kLayerWater, mapw::kFormStripped), mapw::WaterStream({})});
        m.deps.push_back(mapw::Deps(mapw::kLayerWater, mapw::WaterFrameNames()));
        const mapw::Bytes image = mapw::Write(m);
        EXPECT_FALSE(image.empty());
        MsProgress progress;
        MsProgressInit(&progress, nullptr, 0);
        TArray<u8> bloated;
        if (!MapBloat(u"picture", u32(image.size()), image.data(), 0, MAP_FORM_BLOATED, &progress, &bloated, nullptr,
                      0))
            return nullptr;
        MsProgressInit(&progress, nullptr, 0);
        MapContext* map = MapLoadImage(0, u"picture", 0, bloated.Count(), bloated.Ptr(), &progress);
        if (map) MapSetCurrent(map);
        return map;
    }

    // One frame in the world view's order, read back.
    std::vector<u32> Frame(const Vec3& eye, const Vec3& target) {
        ModelAdvanceClock(1.0f / 30.0f);
        const u32 clock = u32(ModelGetClock());
        const float e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z},
                    up[3] = {kUp.x, kUp.y, kUp.z};
        for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) GrTransIdentity(kind);
        GrTransMultPerspective(GR_TRANS_PROJECTION, 1.2f, 48000);
        GrTransLookAt(GR_TRANS_VIEW, e, t, up);
        Vec3 direction{0, 1, 0};
        MapUpdateView(eye, target, clock, kUp, &direction);
        ModelViewChanged(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
        ModelPushView();
        MapDrawReflection(0, nullptr, clock);
        ModelPopView();
        TArray<HHandle> list;
        u32 fog = 0;
        u8 fogColour[4] = {};
        MapDraw(&list, nullptr, MapDrawArgs{clock, &fog, fogColour});
        GrDeviceClear(m_device, 0x3, &kClear);
        GrDeviceRender(m_device, list.Count(), list.Ptr(), 0);
        std::vector<u32> px(kSide * kSide);
        const u32 size[2] = {kSide, kSide};
        GrDeviceCapture(m_device, A8R8G8B8, size, px.data());
        GrDevicePresent(m_device);
        return px;
    }

    // Where a world point lands in the picture, in pixels.
    static bool Project(const Vec3& p, float* x, float* y) {
        float v[3] = {p.x, p.y, p.z};
        GrTransTransformPoints(GR_TRANS_VIEW, 0, 1, v);
        float h[4] = {v[0], v[1], v[2], 1.0f};
        GrTransProjectPoints(1, h);
        if (!(h[3] > 0.0f)) return false;
        *x = (h[0] / h[3] + 1.0f) * 0.5f * float(kSide);
        *y = (1.0f - h[1] / h[3]) * 0.5f * float(kSide);
        return true;
    }

    filetest::TempFolder m_dir;
    HGrDevice m_device = nullptr;
};

// Looking at the horizon over water: the upper band is the sky texture's
// colour, the lower band water tinted towards waterColor1, and no pixel is
// left at the clear colour. The host device has pixel and vertex programs
// but takes no program streams, so the default water values (pattern, no
// specular) take mode 3 through the stored material.
TEST_F(MapPicture, TheSkyAndTheWaterFillTheHorizon) {
    mapw::EnvWater water;
    water.level = 0;
    water.colour0 = 0xC0204060;
    water.colour1 = 0x60000000u | kWaterTint;
    MapContext* map = Make(300, water);  // the ground lies 300 below the water
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->water, nullptr);
    const Vec3 eye = {0, -2000, -400}, target = {0, 10000, 200};
    std::vector<u32> px;
    u32 band = kSide / 5, skyPixels = 0, frames = 0;
    const auto clearedIn = [](const std::vector<u32>& picture) {
        u32 n = 0;
        for (u32 c : picture) n += (c & 0xFFFFFF) == (kClear & 0xFFFFFF);
        return n;
    };
    // The sky texture arrives through the texture loader: wait for it, and
    // for a whole picture. A second run in one process finds the sky loaded
    // already, and its second frame still showed a few cleared pixels.
    for (; frames < 300; ++frames) {
        px = Frame(eye, target);
        skyPixels = 0;
        for (u32 i = 0; i < band * kSide; ++i) skyPixels += Near(px[i], kSky, 40);
        if (frames >= 2 && skyPixels >= band * kSide * 9 / 10 && !map->terrain->tasks.total && !clearedIn(px)) break;
    }
    EXPECT_EQ(WaterGetMode(map->water), 3u);
    float hx = 0, hy = 0;
    ASSERT_TRUE(Project({0, 30000, 0}, &hx, &hy));
    EXPECT_GT(hy, kSide * 0.3f) << "the horizon is inside the picture";
    EXPECT_LT(hy, kSide * 0.7f);
    EXPECT_GE(skyPixels, band * kSide * 9 / 10) << "the upper band shows the sky texture";
    EXPECT_EQ(clearedIn(px), 0u) << "every pixel is sky, water or ground; frames drawn: " << frames;
    // The lower band: water, not sky, each pixel drawn towards waterColor1
    // from what lies under it (the grey ground, or the clear colour where the
    // map ends short of the horizon).
    auto distance = [](u32 a, u32 b) {
        const Rgb x = Split(a), y = Split(b);
        return std::sqrt(double((x.r - y.r) * (x.r - y.r) + (x.g - y.g) * (x.g - y.g) + (x.b - y.b) * (x.b - y.b)));
    };
    const double clearToTint = distance(kClear, kWaterTint);
    u32 skyLike = 0, tinted = 0;
    for (u32 i = (kSide - band) * kSide; i < kSide * kSide; ++i) {
        skyLike += Near(px[i], kSky, 20);
        tinted += distance(px[i], kWaterTint) < clearToTint - 60.0;
    }
    EXPECT_EQ(skyLike, 0u) << "the lower band is not the sky";
    EXPECT_EQ(tinted, band * kSide) << "the water is tinted towards its colour";
}

// Looking down into clear water over grey ground 200 below its surface: the
// water is drawn over the ground, so the ground shows through it; the
// clear colour (magenta) shows nowhere, as it would if the water went
// first and hid the ground behind its depth.
TEST_F(MapPicture, TheGroundUnderTheWaterShowsThroughIt) {
    mapw::EnvWater water;
    water.level = 0;
    water.colour0 = 0x80204060;
    water.colour1 = 0x60000000u | kWaterTint;
    MapContext* map = Make(200, water);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->water, nullptr);
    const Vec3 eye = {0, -1200, -1500}, target = {0, 0, 0};
    std::vector<u32> px;
    for (u32 frame = 0; frame < 300; ++frame) {
        px = Frame(eye, target);
        if (frame >= 2 && !map->terrain->tasks.total) break;
    }
    ASSERT_EQ(WaterGetMode(map->water), 3u);
    // Under the water every pixel of the picture's middle lies between the
    // grey ground and the water's green, with no share of the magenta.
    u32 total = 0, magenta = 0;
    for (u32 y = kSide / 4; y < kSide * 3 / 4; ++y)
        for (u32 x = kSide / 4; x < kSide * 3 / 4; ++x) {
            const Rgb c = Split(px[y * kSide + x]);
            ++total;
            magenta += c.r > c.g + 16 || c.b > c.g + 16;
        }
    EXPECT_EQ(magenta, 0u) << magenta << " of " << total << " pixels show the clear colour through the water";
}

// Without visible water (both colours' alphas 0), a solid red ring at the
// target on flat ground: red at its projected centre, not beyond its
// projected radius.
TEST_F(MapPicture, TheReachOverlayLiesRedOnFlatGround) {
    mapw::EnvWater water;
    water.colour0 = 0x00204060;
    water.colour1 = 0x00000000u | kWaterTint;
    MapContext* map = Make(0, water);
    ASSERT_NE(map, nullptr);
    const u8 solidRed[4] = {255, 0, 0, 255};
    HHandle texture = GrTextureCreateColorEx(solidRed, 0);
    const u32 flags = 0;
    constexpr float kRadius = 400;
    HMapOverlay ring = MapOverlayCreateCircle(kRadius, 1, &texture, &flags);
    ASSERT_NE(ring, nullptr);
    const u8 opaque[4] = {255, 255, 255, 255};
    MapOverlaySetColor(ring, opaque);
    const float rotation[2] = {1, 0};
    MapOverlaySetPlacement(ring, {0, 0, 0, 0}, rotation);
    const Vec3 eye = {0, -3000, -3000}, target = {0, 0, 0};
    auto isRed = [](u32 c) {
        const Rgb x = Split(c);
        return x.r > 180 && x.g < 60 && x.b < 60;
    };
    std::vector<u32> px;
    float cx = 0, cy = 0;
    for (u32 frame = 0; frame < 300; ++frame) {
        px = Frame(eye, target);
        ASSERT_TRUE(Project(target, &cx, &cy));
        if (frame >= 2 && isRed(px[u32(cy) * kSide + u32(cx)]) && !map->terrain->tasks.total) break;
    }
    EXPECT_NEAR(cx, kSide / 2.0f, 1.0f);
    EXPECT_NEAR(cy, kSide / 2.0f, 1.0f);
    // A small block about the centre is red.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            EXPECT_TRUE(isRed(px[u32(int(cy) + dy) * kSide + u32(int(cx) + dx)])) << dx << "," << dy;
    // Beyond the projected radius, in each of four directions on the ground,
    // the ground shows.
    u32 red = 0, outside = 0;
    for (u32 y = 0; y < kSide; ++y)
        for (u32 x = 0; x < kSide; ++x) {
            const u32 c = px[y * kSide + x];
            red += isRed(c);
        }
    const Vec3 beyond[4] = {{kRadius * 1.3f, 0, 0}, {-kRadius * 1.3f, 0, 0}, {0, kRadius * 1.3f, 0}, {0, -kRadius * 1.3f, 0}};
    for (const Vec3& p : beyond) {
        float x = 0, y = 0;
        ASSERT_TRUE(Project(p, &x, &y));
        ASSERT_LT(u32(x), kSide);
        ASSERT_LT(u32(y), kSide);
        const u32 c = px[u32(y) * kSide + u32(x)];
        outside += !isRed(c) && (c & 0xFFFFFF) != (kClear & 0xFFFFFF);
    }
    EXPECT_EQ(outside, 4u) << "ground, not red, beyond the radius";
    // Every red pixel lies within the projected radius (a little margin).
    float rx = 0, ry = 0;
    ASSERT_TRUE(Project({kRadius, 0, 0}, &rx, &ry));
    const float across = std::fabs(rx - cx);
    u32 stray = 0;
    for (u32 y = 0; y < kSide; ++y)
        for (u32 x = 0; x < kSide; ++x)
            if (isRed(px[y * kSide + x]) && std::fabs(float(x) - cx) > across * 1.1f + 1.0f) ++stray;
    EXPECT_EQ(stray, 0u);
    EXPECT_GT(red, 100u);
    HandleClose(ring);
    HandleClose(texture);
}

// White clouds at height 1600 seen from above, over flat ground whose
// north-east quarter rises to 1500: the altitude mask (opaque up to 800,
// clear from 1600) hides the clouds over that quarter only (upper right of
// the picture, the camera looking north), where the ground shows through.
TEST_F(MapPicture, CloudsAreMaskedWhereTheGroundRisesIntoThem) {
    mapw::EnvWater water;
    water.colour0 = 0x00204060;
    water.colour1 = 0x00000000u | kWaterTint;
    mapw::EnvCloud cloud;
    cloud.altitude = 1600;
    cloud.alphaFade = 64;  // 0.25: G = 400, F = 800
    MapContext* map = Make(0, water, &cloud, -1500);
    ASSERT_NE(map, nullptr);
    const Vec3 eye = {0, -1500, -4500}, target = {0, 0, 0};
    std::vector<u32> px;
    for (u32 frame = 0; frame < 300; ++frame) {
        px = Frame(eye, target);
        if (frame >= 2 && !map->terrain->tasks.total) break;
    }
    // The mask's border lies in the clouds' plane: the quarters meet where
    // the map's centre at the clouds' height is seen.
    float cx = 0, cy = 0;
    ASSERT_TRUE(Project({0, 0, -1600}, &cx, &cy));
    // White pixels per quarter of the picture about that point, a band of 12
    // pixels along the borders left out.
    u32 white[2][2] = {};  // [lower][right]
    for (u32 y = 0; y < kSide; ++y)
        for (u32 x = 0; x < kSide; ++x) {
            if (std::fabs(float(x) - cx) < 12 || std::fabs(float(y) - cy) < 12) continue;
            const Rgb c = Split(px[y * kSide + x]);
            white[y > cy][x > cx] += c.r > 220 && c.g > 220 && c.b > 220;
        }
    const u32 left = u32(cx - 12), right = kSide - u32(cx + 12), upper = u32(cy - 12), lower = kSide - u32(cy + 12);
    EXPECT_GT(white[0][0], left * upper * 9 / 10) << "clouds north-west";
    EXPECT_GT(white[1][0], left * lower * 9 / 10) << "clouds south-west";
    EXPECT_GT(white[1][1], right * lower * 9 / 10) << "clouds south-east";
    EXPECT_LT(white[0][1], right * upper / 20) << "the risen north-east shows its ground";
}

}  // namespace
