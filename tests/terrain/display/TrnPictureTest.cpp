// The ground in a frame: a writer terrain of 4 x 4 chunks with a ridge, a
// green and a grey writer texture split along x = 6144 and a shadowed chunk,
// built by the terrain's own update and drawn by the Direct3D 9 back end on
// the software device, then read back; and the ground cover of a zone on it.

#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostWin.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnTexLight.h"
#include "terrain/TrnTexMaterial.h"
#include "terrain/ZnApi.h"
#include "terrain/ZnMap.h"
#include "terrain/ZnMapCluster.h"
#include "terrain/ZnZonePop.h"
#include "znwrite/ZwLayer.h"
#include "trnwrite/TwTexture.h"

#include <gtest/gtest.h>

namespace {

constexpr u32 kSide = 256;
constexpr u32 kClear = 0xFF202060u;  // dark blue

trnwrite::Texture Look(u16 c0, u16 c1) {
    trnwrite::Texture t;
    for (auto& q : t.quadrants) q = {c0, c1, trnwrite::AlphaShape::Flat, 15, 0};
    // Transition shapes for the cells along the split.
    t.quadrants[1].shape = trnwrite::AlphaShape::RampX;
    t.quadrants[2].shape = trnwrite::AlphaShape::RampY;
    return t;
}

struct Picture {
    std::vector<u32> pixels;
    u32 ground = 0, green = 0, grey = 0, dark = 0;
    u32 greenLeft = 0, greenRight = 0, greyLeft = 0, greyRight = 0;
};

class TrnPicture : public ::testing::Test {
protected:
    void SetUp() override {
        ExeIoEnsureStarted();
        host::GpuFaults::reset();
        host::HostReset();
        host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
        OpenDevice(GR_API_D3D9);
        const auto write = [&](const std::string& name, const std::vector<u8>& b) {
            m_dir.Write(name, std::string(b.begin(), b.end()));
        };
        write("green.dds", trnwrite::TextureDds(Look(0x07E0, 0x0400)));
        write("grey.dds", trnwrite::TextureDds(Look(0x8410, 0x6B4D)));
    }
    void OpenDevice(u32 api) {
        if (m_device) {
            GrDeviceSetDefault(nullptr);
            HandleFree(m_device);
        }
        m_device = GrDeviceCreate(api, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetDefault(m_device);
        GrDeviceSetSetting(m_device, 2, 10, kSide);
        GrDeviceSetSetting(m_device, 2, 11, kSide);
        GrDeviceSetModeCurrent(m_device, 2);
        GrDeviceApplySettings(m_device);
    }
    void TearDown() override {
        ZnSetClusterOps(nullptr);
        ZnSetModelOps(nullptr);
        GrDeviceSetDefault(nullptr);
        HandleFree(m_device);
        Dx9BindResetForTests();
        DxBindResetForTests();
        host::HostReset();
    }

    // The terrain, with or without its shadowed chunk (1, 2).
    TrnTerrain* Ground(bool shadow) {
        trnwrite::Layer l;
        l.width = l.height = 128;
        l.heights = trnwrite::RidgeHeights(128, 128, 900);
        l.materials.assign(128 * 128, 0);
        for (u32 y = 0; y < 128; ++y)
            for (u32 x = 64; x < 128; ++x) l.materials[y * 128 + x] = 1;
        l.materialBytes = {0, 1};
        l.surfaceCodes = {0, 0};
        l.viewChunks = 5;
        if (shadow) {
            std::vector<u8> clear(TRN_SHADOW_BYTES, 0), full(TRN_SHADOW_BYTES, 0xFF);
            for (u32 k = 0; k < 16; ++k) l.shadows.push_back(trnkit::ShadowEntryFrom(k == 2 * 4 + 1 ? full : clear));
        }
        float rect[4];
        trnkit::Rect(l, rect);
        std::u16string names = m_dir.Path("green.dds") + u'\0' + m_dir.Path("grey.dds") + u'\0' + u'\0';
        return trnkit::Import(trnkit::Bloat(trnkit::Compact(l), rect), rect, 0, names);
    }

    // ambient: the level of the light constants' white ambient colour.
    // Looking north and down at 45 degrees onto the middle (z grows down),
    // unless another view is given; with zones, their cover is drawn too.
    Picture Draw(TrnTerrain* t, bool border, float ambient = 0.55f, Vec3 eye = {6144, 6144 - 7000, -7000},
                 Vec3 target = {6144, 6144, 0}, ZnZones* zones = nullptr) {
        t->borderDisplay = border ? 1 : 0;
        for (u32 i = 0; i < 2000 && (i < 2 || t->tasks.total); ++i) TrnUpdate(t, eye, eye, 1);
        TrnUpdate(t, eye, eye, 1);
        const u8 white[4] = {255, 255, 255, 255};
        const float down[3] = {0, 0, 1};
        TrnSetLightConstants(white, 0.7f, white, ambient, down);
        TArray<HHandle> models;
        TrnCollectModels(t, 0, &models);
        EXPECT_GT(models.Count(), 0u);
        if (zones) {
            ZnSetTerrain(zones, t);
            ZnUpdate(zones, eye, target);
            ZnDraw(zones, 0, 0, 1.0f, 1, &models);
        }
        const float e[3] = {eye.x, eye.y, eye.z}, g[3] = {target.x, target.y, target.z}, up[3] = {0, 0, -1};
        for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) GrTransIdentity(kind);
        GrTransMultPerspective(GR_TRANS_PROJECTION, 1.2f, 40000);
        GrTransLookAt(GR_TRANS_VIEW, e, g, up);
        GrModelsSetView(models.Count(), models.Ptr());
        GrDeviceClear(m_device, 0x3, &kClear);
        GrDeviceRender(m_device, models.Count(), models.Ptr(), 0);
        std::vector<u32> px(kSide * kSide);
        const u32 size[2] = {kSide, kSide};
        GrDeviceCapture(m_device, A8R8G8B8, size, px.data());
        Picture p;
        p.pixels = px;
        for (u32 y = 0; y < kSide; ++y)
            for (u32 x = 0; x < kSide; ++x) {
                const u32 c = px[y * kSide + x] & 0xFFFFFF;
                if (c == (kClear & 0xFFFFFF)) continue;
                ++p.ground;
                const s32 r = s32(c >> 16), gg = s32((c >> 8) & 0xFF), b = s32(c & 0xFF);
                const bool green = gg > r + 30 && gg > b + 30;
                const bool grey = std::abs(r - gg) < 30 && std::abs(gg - b) < 30 && r > 20;
                p.green += green;
                p.grey += grey;
                p.dark += r + gg + b < 40;
                (x < kSide / 2 ? p.greenLeft : p.greenRight) += green;
                (x < kSide / 2 ? p.greyLeft : p.greyRight) += grey;
            }
        return p;
    }

    filetest::TempFolder m_dir;
    HGrDevice m_device = nullptr;
};

TEST_F(TrnPicture, TheGroundShowsItsTexturesShadowAndBorders) {
    TrnTerrain* plain = Ground(false);
    ASSERT_NE(plain, nullptr);
    const Picture a = Draw(plain, false);
    EXPECT_GT(a.ground, kSide * kSide / 3) << "the terrain covers the lower part of the frame";
    // Each texture's hue on its own side of the split.
    EXPECT_GT(a.greenLeft, 20 * a.greenRight + 50);
    EXPECT_GT(a.greyRight, 20 * a.greyLeft + 50);
    // The quad-mode chunks near the camera and the low-quality ones further off
    // both drew.
    u32 quad = 0, low = 0;
    for (const TrnChunk* c : plain->chunks.slots)
        if (c && c->model) (c->flags & TRN_CHUNK_MODEL_QUAD ? quad : low) += 1;
    EXPECT_GT(quad, 0u);
    EXPECT_GT(low, 0u);
    const Picture bordered = Draw(plain, true);
    // The strips along the chunk borders: greener where they differ.
    u32 changed = 0, greener = 0;
    for (u32 i = 0; i < kSide * kSide; ++i) {
        if (a.pixels[i] == bordered.pixels[i]) continue;
        ++changed;
        greener += ((bordered.pixels[i] >> 8) & 0xFF) > ((a.pixels[i] >> 8) & 0xFF);
    }
    EXPECT_GT(changed, 100u) << "the green strips along the chunk borders";
    EXPECT_GT(greener, changed / 2);
    TrnDestroy(plain);

    TrnTerrain* shaded = Ground(true);
    ASSERT_NE(shaded, nullptr);
    const Picture s = Draw(shaded, false);
    // The device has no program bit: the stored description, whose effect
    // mixes the two light colours by the light map.
    EXPECT_EQ(shaded->tex.rung, TRN_RUNG_STORED);
    // Full shadow takes the ambient colour (0.55) where full light took
    // diffuse + ambient (held to 1).
    u64 lit = 0, shadowed = 0, differing = 0;
    for (u32 i = 0; i < kSide * kSide; ++i) {
        if (a.pixels[i] == s.pixels[i]) continue;
        ++differing;
        lit += (a.pixels[i] >> 8) & 0xFF;
        shadowed += (s.pixels[i] >> 8) & 0xFF;
    }
    EXPECT_GT(differing, 1000u) << "the shadowed chunk differs";
    EXPECT_NEAR(double(shadowed) / double(lit), 0.55, 0.08) << "the shadow is the ambient light";
    // The light constants set the picture: without ambient light the shadow is black.
    const Picture black = Draw(shaded, false, 0.0f);
    EXPECT_GT(black.dark, s.dark + 1000) << "the shadowed chunk without ambient light";
    TrnDestroy(shaded);
}

// The Direct3D 8 back end takes program streams: the ground draws with the
// program materials, in the same colours and with the same shadow.
TEST_F(TrnPicture, TheDirect3D8DeviceDrawsTheProgramMaterials) {
    OpenDevice(GR_API_D3D8);
    ASSERT_NE(m_device, nullptr);
    TrnTerrain* plain = Ground(false);
    ASSERT_NE(plain, nullptr);
    const Picture a = Draw(plain, false);
    EXPECT_EQ(plain->tex.rung, TRN_RUNG_PROGRAMS);
    EXPECT_GT(a.ground, kSide * kSide / 3);
    EXPECT_GT(a.greenLeft, 20 * a.greenRight + 50);
    EXPECT_GT(a.greyRight, 20 * a.greyLeft + 50);
    TrnDestroy(plain);
    TrnTerrain* shaded = Ground(true);
    ASSERT_NE(shaded, nullptr);
    const Picture s = Draw(shaded, false);
    u64 lit = 0, shadowed = 0, differing = 0;
    for (u32 i = 0; i < kSide * kSide; ++i) {
        if (a.pixels[i] == s.pixels[i]) continue;
        ++differing;
        lit += (a.pixels[i] >> 8) & 0xFF;
        shadowed += (s.pixels[i] >> 8) & 0xFF;
    }
    EXPECT_GT(differing, 1000u) << "the shadowed chunk differs";
    EXPECT_NEAR(double(shadowed) / double(lit), 0.55, 0.08) << "the shadow is the ambient light";
    TrnDestroy(shaded);
}

// Level-0 cover never reaches the model services here: each of its models
// is the placeholder, an upright white quad 32 units square.
void NoClusterModels(u32 count, const char16_t* const*, HHandle* meshes, u32* slotCount, u32*, HHandle*, u32* flags) {
    *slotCount = 0;
    for (u32 i = 0; i < count; ++i) meshes[i] = nullptr, flags[i] = 0;
}

// Grass of level 0 in a zone east of the eye, across the border of the
// shadowed chunk (x 3072..6144, y 3072..6144), seen looking north: drawn in
// clusters with the stored lit material (the device takes no program
// streams), only on the right of the frame, and darker in the shadow.
TEST_F(TrnPicture, GroundCoverStandsInItsZoneAndTakesTheShadow) {
    ZnClusterOps ops = ZnGetClusterOpsForTest();
    ops.load = NoClusterModels;
    ZnSetClusterOps(&ops);
    ZnModelOps models = ZnGetModelOps();
    models.info = [](const char16_t*, ZnModelInfo*) { return false; };
    ZnSetModelOps(&models);
    znwrite::Layer layer;
    znwrite::Def def;
    def.id = 1;
    znwrite::Entry grass;
    grass.radiusSelf = 5;
    grass.density = 1.0f;
    grass.models = {{u"grass", 1.0f, 0}};
    def.entries = {grass};
    layer.defs = {def};
    layer.textures = {{u"grass", 5, {}}};
    znwrite::Zone zone;
    zone.defId = 1;
    zone.seed = 5;
    zone.levelHeight = 100;  // below the flat ground (z grows down): no water
    zone.xy = {3300, 2000, 3300, 5800, 4400, 5800, 4400, 2000};  // clockwise
    layer.zones = {zone};
    const float rect[4] = {0, 0, 12288, 12288};
    const std::vector<u8> source = znwrite::WriteSource(layer);
    TArray<u8> bloated;
    ASSERT_TRUE(ZnBloat(rect, 0, u32(source.size()), source.data(), &bloated));
    const std::u16string names = znwrite::NameBlock(layer);

    const Vec3 eye = {3200, 1900, -1300}, target = {3200, 3600, -300};
    Picture frames[2][2];  // [shadow][cover]
    for (bool shadow : {false, true}) {
        TrnTerrain* t = Ground(shadow);
        ASSERT_NE(t, nullptr);
        frames[shadow][0] = Draw(t, false, 0.55f, eye, target);
        ZnZones* zones = ZnImport(rect, 0, bloated.Count(), bloated.Ptr(), names.c_str());
        ASSERT_NE(zones, nullptr);
        frames[shadow][1] = Draw(t, false, 0.55f, eye, target, zones);
        ASSERT_FALSE(zones->clusters.blocks.empty());
        for (const auto& [key, cluster] : zones->clusters.blocks) EXPECT_EQ(cluster.flags, 2) << "the stored lit material";
        ZnDestroy(zones);
        TrnDestroy(t);
    }
    const std::vector<u32>&lit = frames[0][0].pixels, &litCover = frames[0][1].pixels;
    const std::vector<u32>&shaded = frames[1][0].pixels, &shadedCover = frames[1][1].pixels;
    auto green = [](u32 c) { return (c >> 8) & 0xFF; };
    u32 left = 0, right = 0, changed = 0, darker = 0;
    u64 litSum = 0, shadedSum = 0;
    for (u32 y = 0; y < kSide; ++y)
        for (u32 x = 0; x < kSide; ++x) {
            const u32 i = y * kSide + x;
            if (litCover[i] == lit[i]) continue;
            (x < kSide / 2 ? left : right) += 1;
            // Cover in both frames whose colour the shadow changed.
            if (shadedCover[i] == shaded[i] || shadedCover[i] == litCover[i]) continue;
            ++changed;
            darker += green(shadedCover[i]) < green(litCover[i]);
            litSum += green(litCover[i]);
            shadedSum += green(shadedCover[i]);
        }
    EXPECT_EQ(left, 0u) << "no cover west of the zone";
    EXPECT_GT(right, 300u) << "cover in the zone";
    ASSERT_GT(changed, 50u) << "cover in the shadowed chunk";
    EXPECT_EQ(darker, changed);
    EXPECT_NEAR(double(shadedSum) / double(litSum), 0.55, 0.1) << "the shadow is the ambient light";
}

}  // namespace
