// Agent shadows on the software device: strength and colour, permanent blobs,
// ranking with the focus agent first, fading swaps committed together, the
// pool rebuilt by quality, the rectangle's growth and shrinking, and a device
// without render targets.

#include "AvKit.h"

#include <algorithm>

#include "avatars/AvPrefs.h"
#include "avatars/AvShadow.h"
#include "engine/map/Map.h"
#include "engine/map/MapOverlay.h"
#include "graphics/core/GrTrans.h"
#include "graphics/material/GrMaterial.h"
#include "graphics/mesh/GrBuild.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostWin.h"
#include "net/LogCapture.h"

using namespace avtest;

namespace {

// Runs the agent shadows against a software D3D9 device with a 64 x 64 back buffer. The fixture
// creates the device first and then starts the shadow module, whose pool of textures depends on
// the quality and on what the device can do. A test makes shadows, lets AvShadowAssign queue
// texture changes, and passes frames that fade the shadows and commit the swaps. Pool size,
// pending count and the shadow's own fields show the result; one test draws a shadow's texture to
// the back buffer and inspects the pixels.
class AvShadowTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        host::GpuFaults::reset();
        host::HostReset();
        host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
        m_device = GrDeviceCreate(GR_API_D3D9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetDefault(m_device);
        GrDeviceSetSetting(m_device, 2, 10, 64);
        GrDeviceSetSetting(m_device, 2, 11, 64);
        GrDeviceSetModeCurrent(m_device, 2);
        GrDeviceApplySettings(m_device);
        // Comes last because the module builds its pool for the device that is in place; quality 3
        // is the level the tests start from.
        Restart(3);
    }
    void TearDown() override {
        // Shadows go before the module, and the module before the device. A shadow made without
        // Make is not in this list and has to be destroyed by its test.
        for (AgentShadow* s : shadows) AvShadowDestroy(s);
        AvShadowShutdown();
        GrDeviceSetDefault(nullptr);
        HandleFree(m_device);
        Dx9BindResetForTests();
        host::HostReset();
        AvTest::TearDown();
    }
    // The module started again at a quality, as on entering a map.
    void Restart(u32 quality) {
        AvShadowShutdown();
        // Set between shutdown and startup, so that the new pool is built for this quality.
        AvSetShadowQuality(quality);
        AvShadowStartup();
    }
    AgentShadow* Make(float x, float y, u32 priority = 0, float radius = 20, float height = 100) {
        // The model number grows with the list, which gives the shadows of one test different
        // models. A priority of 1 marks the focus agent's shadow in these tests.
        AgentShadow* s = AvShadowCreate(MakeModel(700 + u32(shadows.size()), radius, height), {x, y, 0}, priority);
        shadows.push_back(s);
        return s;
    }
    // Every shadow passes one frame of the given length near the camera.
    void Frame(float seconds) {
        u32 drew = 0;
        for (AgentShadow* s : shadows) AvShadowUpdate(s, nullptr, s->position, 0, seconds, 1.0f, 100.0f, &drew);
        // Committed after the loop, once the fades of all the shadows have moved on, so that
        // finished swaps happen together.
        AvShadowCommitSwaps();
    }
    // The 64 x 64 back buffer after drawing the texture over all of it.
    std::vector<u32> Show(HHandle texture) {
        // The texture goes onto a quad from 0 to 1, and an orthographic projection over the same
        // corners spreads it across the buffer. The transforms are pushed for this call and popped
        // in reverse order. The caller keeps ownership of the texture; the quad and the material
        // are closed here.
        const u32 op = 0, layer = 384;
        HHandle material = GrMaterialCreate(1, &texture, &op, &layer, nullptr, nullptr, 448, 1);
        const float corners[4] = {0, 0, 1, 1};
        HHandle quad = GrModelCreateQuad(corners, 1, 0, material);
        for (u32 kind : {GR_TRANS_PROJECTION, GR_TRANS_VIEW, GR_TRANS_MODEL}) {
            GrTransPush(kind);
            GrTransIdentity(kind);
        }
        GrTransMultOrthographic(GR_TRANS_PROJECTION, corners, 1);
        GrModelSetTransform(quad, 0);
        GrModelSetView(quad);
        for (u32 kind : {GR_TRANS_MODEL, GR_TRANS_VIEW, GR_TRANS_PROJECTION}) GrTransPop(kind, 1);
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        // Grey differs from the black of an empty texture, so a pixel the quad missed can be told
        // from one it drew black.
        const u32 grey = 0xFF404040;
        GrDeviceClear(nullptr, 3, &grey);
        GrDeviceRender(nullptr, 1, &quad, 0);
        GrDeviceFlush(nullptr);
        std::vector<u32> pixels(64 * 64);
        const u32 size[2] = {64, 64};
        GrDeviceCapture(nullptr, A8R8G8B8, size, pixels.data());
        HandleClose(quad);
        HandleClose(material);
        return pixels;
    }
    // The pixels that show white.
    static std::vector<u32> Lit(const std::vector<u32>& pixels) {
        std::vector<u32> out;
        // Both the grey clear colour, 0x404040, and black fall below this limit, so neither counts
        // as lit.
        for (u32 k = 0; k < pixels.size(); ++k)
            if ((pixels[k] & 0xFFFFFF) > 0x808080u) out.push_back(k);
        return out;
    }
    HGrDevice m_device = nullptr;
    std::vector<AgentShadow*> shadows;
};

TEST_F(AvShadowTest, StrengthAndColour) {
    EXPECT_FLOAT_EQ(AvShadowStrength(1200), 0.6f);
    EXPECT_EQ(AvShadowStrength(800), 1.0f);
    EXPECT_EQ(AvShadowStrength(1500), 0.0f);
    // L = 0.072169 x 100 + 0.71516 x 200 + 0.212671 x 50; d = 1 - L / 255 + 0.1.
    const u8 first[4] = {40, 80, 120, 0}, second[4] = {100, 200, 50, 0};
    u8 c[4];
    AvShadowColour(first, 0.1f, second, 1.0f, 1.0f, c);
    // L comes to 160.9, so d = 1 - 0.631 + 0.1 = 0.469. The first channel is then 255 - 18.8,
    // rounded to 236, and the third 255 - 56.3, rounded to 199.
    const float l = 0.072169f * 100 + 0.71516f * 200 + 0.212671f * 50;
    const float d = 1 - l / 255 + 0.1f;
    // Below the cap of 0.75, so the checks that follow exercise the uncapped formula.
    ASSERT_LT(d, 0.75f);
    EXPECT_EQ(c[0], u8(std::lround(255 - d * 40)));
    EXPECT_EQ(c[2], u8(std::lround(255 - d * 120)));
    EXPECT_EQ(c[3], 255);
    AvShadowColour(first, 1.0f, second, 0.0f, 0.5f, c);  // d capped at 0.75
    // (255 - 60) x 0.5 = 97.5, which lround takes away from zero to 98; truncating would give 97.
    EXPECT_EQ(c[1], u8(std::lround((255 - 0.75f * 80) * 0.5f)));
}

TEST_F(AvShadowTest, LargeModelsAreAlwaysBlobsAndNeverRanked) {
    ASSERT_GT(AvShadowPoolSize(), 0u) << "the software device has render targets";
    // Either measure is enough: a radius of 150 or a height of 200 makes a permanent blob. The
    // model of 149 by 199 at the end stays just under both and is ranked.
    AgentShadow* wide = Make(0, 0, 0, 150, 10);
    AgentShadow* tall = Make(0, 0, 0, 10, 200);
    EXPECT_TRUE(wide->permanentBlob);
    EXPECT_TRUE(tall->permanentBlob);
    EXPECT_EQ(AvShadowRanked().Count(), 0u);
    // The focus agent's large character: nothing ranked, nothing to reassign.
    AgentShadow* focus = Make(0, 0, 1, 200, 300);
    EXPECT_EQ(focus->textureClass, -1);
    AvShadowAssign(0);
    EXPECT_EQ(AvShadowPendingCount(), 0u);
    Make(0, 0, 0, 149, 199);
    EXPECT_EQ(AvShadowRanked().Count(), 1u);
}

TEST_F(AvShadowTest, NewShadowsStartAsBlobsAndSwapTogetherAfterTheFirstFadesOut) {
    AgentShadow* a = Make(10, 0);
    AgentShadow* b = Make(100, 0);
    EXPECT_EQ(a->textureClass, -1) << "right after a pool build every texture is reserved";
    AvShadowAssign(0);
    EXPECT_EQ(AvShadowPendingCount(), 2u);
    Frame(0.1f);
    EXPECT_EQ(AvShadowPendingCount(), 2u) << "still fading out";
    EXPECT_EQ(a->textureClass, -1);
    // The fade runs at 4 per second: 0.1 s takes off 0.4 and 0.15 s the remaining 0.6. A positive
    // rate lowers alpha, so the -4 seen after the swap raises it.
    Frame(0.15f);
    EXPECT_EQ(AvShadowPendingCount(), 0u);
    EXPECT_EQ(a->textureClass, 0);
    EXPECT_EQ(b->textureClass, 0);
    EXPECT_NE(a->textureIndex, b->textureIndex);
    EXPECT_EQ(a->fadeRate, -4.0f) << "fading in";
}

TEST_F(AvShadowTest, FromQuality3To2TheNearestKeepsTheSingleTexture) {
    // Created out of order of distance, so that ranking by creation would give a different winner.
    AgentShadow* far = Make(900, 0);
    AgentShadow* nearest = Make(10, 0);
    AgentShadow* middle = Make(300, 0);
    AvShadowAssign(0);
    Frame(0.25f);
    ASSERT_EQ(nearest->textureClass, 0);
    ASSERT_EQ(far->textureClass, 0);
    // The pool is rebuilt at once and the far shadow falls back to a blob without waiting for a
    // frame. With one texture in the pool, one swap is queued.
    AvSetShadowQuality(2);
    EXPECT_EQ(AvShadowPoolSize(), 1u);
    EXPECT_EQ(far->textureClass, -1);
    AvShadowAssign(0);
    EXPECT_EQ(AvShadowPendingCount(), 1u);
    Frame(0.25f);
    EXPECT_EQ(nearest->textureClass, 0);
    EXPECT_EQ(middle->textureClass, -1);
    EXPECT_EQ(far->textureClass, -1);
    // Back to 3 and ranked again: the far ones gain textures, nothing else moves.
    AvSetShadowQuality(3);
    AvShadowAssign(0);
    Frame(0.25f);
    EXPECT_EQ(far->textureClass, 0);
}

TEST_F(AvShadowTest, TheFocusAgentsShadowRanksFirstAtAnyDistance) {
    Restart(2);
    AgentShadow* near = Make(10, 0);
    // About 28000 away, yet it takes the pool's single texture on creation, without a call to
    // AvShadowAssign or a fade. The later assignment must not hand that texture to the nearer
    // shadow.
    AgentShadow* focus = Make(20000, 20000, 1);
    EXPECT_EQ(focus->textureClass, 0) << "reassigned at once";
    EXPECT_EQ(near->textureClass, -1);
    AvShadowAssign(0);
    EXPECT_EQ(AvShadowPendingCount(), 0u);
    EXPECT_EQ(AvShadowRanked()[0], focus);
}

TEST_F(AvShadowTest, FadesAndTheRectangle) {
    AgentShadow* s = Make(0, 0);
    u32 drew = 0;
    // A duration of 0 completes within the next update and leaves the rate at 0. With 5 seconds,
    // one second takes off 1 / 5, hence 0.8.
    AvShadowFade(s, 0.0f);
    AvShadowUpdate(s, nullptr, s->position, 0, 1.0f, 1.0f, 100.0f, &drew);
    EXPECT_EQ(s->alpha, 1.0f);
    EXPECT_EQ(s->fadeRate, 0.0f);
    AvShadowFade(s, 5.0f);
    AvShadowUpdate(s, nullptr, s->position, 0, 1.0f, 1.0f, 100.0f, &drew);
    EXPECT_FLOAT_EQ(s->alpha, 0.8f);

    AgentShadow r;
    AvShadowExtent(&r, 30, 80);
    EXPECT_EQ(r.reach, 40.0f) << "grows at once with a margin of 10";
    EXPECT_EQ(r.height, 90.0f);
    // These 499 smaller passes change nothing. The next is number 500: it takes the requested size
    // as it is, without the margin, and sets the count back to 0.
    for (u32 k = 0; k < 499; ++k) AvShadowExtent(&r, 20, 60);
    EXPECT_EQ(r.reach, 40.0f);
    AvShadowExtent(&r, 20, 60);
    EXPECT_EQ(r.reach, 20.0f) << "shrinks after 500 passes without growth";
    EXPECT_EQ(r.height, 60.0f);
    EXPECT_EQ(r.stableCount, 0u);
}

TEST_F(AvShadowTest, ATexturedShadowDrawsTheModelsSilhouetteIntoItsTexture) {
    ASSERT_EQ(MapOpen(u"(null)", 0, nullptr, 0), 1u);
    // Two 1 x 1 quads lying on the ground at x 0 and x 5, facing up to the sun.
    MwModel m = mdltest::InstModel();
    // The corner order of the two triangles decides which way the quads face.
    for (auto& part : m.parts) part.indices = {0, 2, 1, 2, 3, 1};
    HModel model = ModelCreateSimple(Store(720, m).c_str(), nullptr);
    models.push_back(model);
    // Made directly, because Make has no way to pass this model in. The priority of 1 gets it a
    // texture without waiting for an assignment.
    AgentShadow* s = AvShadowCreate(model, {3, 0, 0}, 1);
    ASSERT_GE(s->textureIndex, 0) << "the focus agent's shadow takes a texture at once";
    ASSERT_NE(s->overlay, nullptr);
    HHandle texture = MapOverlayGetTexture(s->overlay, 0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Lit(Show(texture)).size(), 0u);

    u32 drew = 0;
    // Zero seconds: drawing the silhouette does not depend on time passing, and drew counts the
    // one shadow drawn.
    AvShadowUpdate(s, model, s->position, 0, 0.0f, 1.0f, 100.0f, &drew);
    EXPECT_EQ(drew, 1u);
    const std::vector<u32> after = Show(texture);
    const std::vector<u32> lit = Lit(after);
    ASSERT_GT(lit.size(), 0u) << "the silhouette shows in white";
    EXPECT_LT(lit.size(), after.size() / 16) << "two small quads, not the whole texture";
    // Two separate shapes along the sun's direction, on clear black.
    std::vector<u32> columns(64, 0);
    for (u32 k : lit) ++columns[k % 64];
    const auto first = std::find_if(columns.begin(), columns.end(), [](u32 n) { return n != 0; });
    const auto last = std::find_if(columns.rbegin(), columns.rend(), [](u32 n) { return n != 0; }).base();
    EXPECT_NE(std::find(first, last, 0u), last) << "an empty column between the two quads";
    // The four corners must be pure black, not the grey of the clear: the quad reaches the edges
    // of the buffer and the silhouette stays clear of the corners.
    for (u32 k : {0u, 63u, 63u * 64, 64u * 64 - 1}) EXPECT_EQ(after[k] & 0xFFFFFF, 0u) << k;
    HandleClose(texture);
    // Destroyed while the map is still open, since the shadow holds an overlay on it.
    AvShadowDestroy(s);
    MapClose();
}

TEST_F(AvShadowTest, WithoutRenderTargetsEveryShadowIsABlob) {
    const u32 caps = GrDeviceGetSetting(m_device, GR_SETTING_CAPS);
    ASSERT_TRUE(caps & 0x10000);
    // The bit stands for render targets here. It has to be cleared before Restart, which builds
    // the pool anew; with an empty pool even the focus agent's shadow stays a blob.
    GrDeviceSetSetting(m_device, 2, GR_SETTING_CAPS, caps & ~0x10000u);
    ASSERT_FALSE(GrDeviceGetSetting(m_device, GR_SETTING_CAPS) & 0x10000);
    Restart(3);
    EXPECT_EQ(AvShadowPoolSize(), 0u);
    AgentShadow* focus = Make(0, 0, 1);
    Make(10, 0);
    AvShadowAssign(0);
    EXPECT_EQ(focus->textureClass, -1);
    EXPECT_EQ(AvShadowPendingCount(), 0u);
}

TEST_F(AvShadowTest, AQualityAbove3IsLoggedAndIgnored) {
    kvtest::LogCapture log;
    AvSetShadowQuality(2);
    AvSetShadowQuality(7);
    // The preference reaches the same range check as the direct call and gives the same log line,
    // and the quality stays at the last valid value, 2.
    AvPrefSet(0, 4);
    EXPECT_EQ(log.Count("shadow quality 7 is out of range"), 1u);
    EXPECT_EQ(log.Count("shadow quality 4 is out of range"), 1u);
    EXPECT_EQ(AvGetShadowQuality(), 2u);
}

}  // namespace
