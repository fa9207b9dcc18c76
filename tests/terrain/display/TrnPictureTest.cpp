// The ground in a frame: a writer terrain of 4 x 4 chunks with a ridge, a
// green and a grey writer texture split along x = 6144 and a shadowed chunk,
// built by the terrain's own update and drawn by the Direct3D 9 back end on
// the software device, then read back.

#include "graphics/core/GrDev.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostWin.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnTexLight.h"
#include "terrain/TrnTexMaterial.h"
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
        m_device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetDefault(m_device);
        GrDeviceSetSetting(m_device, 2, 10, kSide);
        GrDeviceSetSetting(m_device, 2, 11, kSide);
        GrDeviceSetModeCurrent(m_device, 2);
        GrDeviceApplySettings(m_device);
        const auto write = [&](const std::string& name, const std::vector<u8>& b) {
            m_dir.Write(name, std::string(b.begin(), b.end()));
        };
        write("green.dds", trnwrite::TextureDds(Look(0x07E0, 0x0400)));
        write("grey.dds", trnwrite::TextureDds(Look(0x8410, 0x6B4D)));
    }
    void TearDown() override {
        GrDeviceSetDefault(nullptr);
        HandleFree(m_device);
        Dx9BindResetForTests();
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
    Picture Draw(TrnTerrain* t, bool border, float ambient = 0.55f) {
        t->borderDisplay = border ? 1 : 0;
        // Looking north and down at 45 degrees onto the middle (z grows down).
        const Vec3 target = {6144, 6144, 0};
        const Vec3 eye = {6144, 6144 - 7000, -7000};
        for (u32 i = 0; i < 2000 && (i < 2 || t->tasks.total); ++i) TrnUpdate(t, eye, eye, 1);
        TrnUpdate(t, eye, eye, 1);
        const u8 white[4] = {255, 255, 255, 255};
        const float down[3] = {0, 0, 1};
        TrnSetLightConstants(white, 0.7f, white, ambient, down);
        TArray<HHandle> models;
        TrnCollectModels(t, 0, &models);
        EXPECT_GT(models.Count(), 0u);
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

}  // namespace
