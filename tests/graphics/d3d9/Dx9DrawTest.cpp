// Draw batches of the Direct3D 9 back end on the software device: items
// regrouped by vertex buffer, passes over runs of items, the states an item
// sets, and golden frames.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>

#include "Dx9Kit.h"
#include "graphics/DrawKit.h"
#include "base/rtl/Log.h"
#include "graphics/core/GrFvf.h"
#include "graphics/material/GrStage.h"
#include "graphics/d3d9/Dx9Draw.h"
#include "graphics/d3d9/Dx9MatShader.h"
#include "graphics/d3d9/Dx9Shader.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuGolden.h"
#include "host/win/HostDisplay.h"
#include "image/ImgFmt.h"

using namespace host;
using IDx9::DxDevice;
using namespace drawkit;

namespace {

constexpr u32 kDev = 1;

// Lines written to the log since the fixture's SetUp. The sink appends to it, and tests clear it
// again when they count from a later point.
std::vector<std::u16string> gLog;
void LogSink(u32, const char16_t* text) { gLog.emplace_back(text); }
// Counts the lines that contain the text, not its occurrences: the comparison with npos adds 0 or
// 1 per line. The "logged once" checks rely on this.
u32 Logged(const std::u16string& part) {
    u32 n = 0;
    for (const auto& l : gLog) n += l.find(part) != std::u16string::npos;
    return n;
}

// Opens the device in SetUp with a callback table that InstallFakeCore has already filled, since
// the device is given a pointer to that table. The model-matrix hook and the log sink are global,
// so TearDown takes both out again before it closes the device. The call log is enabled and
// emptied last, which keeps the calls made while opening the device out of a test's counts.
class Dx9DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9PrepareTestHost();
        table = core.Table();
        InstallFakeCore(table);
        gLog.clear();
        LogAddSink(LogSink);
        Dx9DrawSetModelMatrices(ModelMatrices);
        d = Dx9OpenTestDevice(kDev, core, &table, kW, kH);
        ASSERT_TRUE(d && d->device);
        log().setEnabled(true);
        log().clear();
    }
    void TearDown() override {
        Dx9DrawSetModelMatrices(nullptr);
        LogRemoveSink(LogSink);
        Dx9CloseTestDevice(kDev);
    }
    GpuCallLog& log() { return d->device->callLog(); }
    // Serialises the batch and executes it in one call. The byte vector is a local that outlives
    // the call, so the pointer handed over stays valid while the commands are read.
    u32 Run(const Batch& b) {
        std::vector<u8> bytes = b.Bytes();
        return Dx9DdiExecute(kDev, u32(bytes.size()), bytes.data());
    }
    // Clears target and depth together, so a quad drawn afterwards is not rejected by depth left
    // from an earlier frame. ASSERT returns from this helper alone, which is why it has to be
    // void.
    void Clear(u32 colour) {
        GrDdiClear c = GrDdiMake<GrDdiClear>();
        c.flags = DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH;
        c.color = colour;
        ASSERT_EQ(Send(kDev, c), u32(DDI_OK));
    }
    // Reads the target back through the command path rather than from the device object. EXPECT is
    // used because ASSERT cannot appear in a function that returns a value.
    std::vector<u32> Frame() {
        ReadBack rb;
        EXPECT_EQ(Send(kDev, ReadPixelsCommand(&rb)), u32(DDI_OK));
        EXPECT_EQ(rb.width, kW);
        return rb.pixels;
    }
    Dx9Core core;
    GrDdiCallbacks table{};
    DxDevice* d = nullptr;
};

// Picks the items of one pass out of the last batch's draw order. An entry holds the pass in its
// top 8 bits and the item's index in the batch in the low 24, so 0x01000002 is item 2 in pass 1.
std::vector<u32> Order(u32 pass = 0) {
    std::vector<u32> out;
    for (u32 v : Dx9DrawLastOrder())
        if ((v >> 24) == pass) out.push_back(v & 0xFFFFFF);
    return out;
}

TEST_F(Dx9DrawTest, ItemsSharingAVertexBufferFollowEachOtherWithinAGroup) {
    // Vertex data too large to share a buffer: each geoset gets one of its own.
    const u32 pad = 15000;
    for (u32 id = 1; id <= 4; ++id) AddGeoset(id, kPosColour, Quad(-1, -1, 1, 1, 0.5f), kQuad, pad);
    gScene.materials[7].passes = {{Stage(0x10, 0, 16, -1), Blend(0)}};
    // A B A C D in one group: A A B C D.
    Batch one;
    one.Material(7).Geoset(1).Geoset(2).Geoset(1).Geoset(3).Geoset(4);
    Clear(0);
    ASSERT_EQ(Run(one), u32(DDI_OK));
    // The numbers are positions in the batch, not geoset ids. Items 0 and 2 both use geoset 1, so
    // item 2 moves up behind item 0 and item 1 follows them.
    EXPECT_EQ(Order(), (std::vector<u32>{0, 2, 1, 3, 4}));
    // A group change after the second item keeps the groups' order: A B A C D.
    Batch two;
    two.Material(7).Geoset(1, 1, 0).Geoset(2, 1, 0).Geoset(1, 1, 1).Geoset(3, 1, 1).Geoset(4, 1, 1);
    ASSERT_EQ(Run(two), u32(DDI_OK));
    // Item 2 shares its buffer with item 0 but lies in the next group. Moving it up would carry it
    // across the group boundary, so submission order stands.
    EXPECT_EQ(Order(), (std::vector<u32>{0, 1, 2, 3, 4}));
    // Five buffers: the first three keep chains of their own, the rest share the fourth.
    AddGeoset(5, kPosColour, Quad(-1, -1, 1, 1, 0.5f), kQuad, pad);
    Batch three;
    three.Material(7).Geoset(5).Geoset(4).Geoset(1).Geoset(2).Geoset(3).Geoset(1).Geoset(2).Geoset(4);
    ASSERT_EQ(Run(three), u32(DDI_OK));
    // Geosets 5, 4 and 1 come first and get chains {0}, {1, 7} and {2, 5}. Geosets 2 and 3 fall
    // into the fourth chain, which keeps submission order {3, 4, 6} even though items 3 and 6
    // share a buffer. Joining the chains gives the expected list.
    EXPECT_EQ(Order(), (std::vector<u32>{0, 1, 7, 2, 5, 3, 4, 6}));
    // The counter runs on over the three batches of this test, hence the sum of 5, 5 and 8 items.
    EXPECT_EQ(core.counters[2], 5u + 5u + 8u) << "draws counted";
}

TEST_F(Dx9DrawTest, ATwoPassMaterialDrawsEachPassOverTheWholeRun) {
    AddGeoset(1, kPosColour, Quad(-1, -1, 0, 0, 0.5f), kQuad);
    AddGeoset(2, kPosColour, Quad(0, -1, 1, 0, 0.5f), kQuad);
    AddGeoset(3, kPosColour, Quad(-1, 0, 0, 1, 0.5f), kQuad);
    // Material 7 has two passes that differ in their blend record; material 8 has one pass and
    // serves below to end a run of material 7.
    gScene.materials[7].passes = {{Stage(0x10, 0, 16, -1), Blend(0)}, {Stage(0x10, 0, 16, -1), Blend(3)}};
    gScene.materials[8].passes = {{Stage(0x10, 0, 16, -1), Blend(0)}};
    Batch b;
    b.Material(7).Geoset(1).Geoset(2).Geoset(3);
    Clear(0);
    // Emptied again after the clear, so the entries examined below come from the batch alone.
    log().clear();
    ASSERT_EQ(Run(b), u32(DDI_OK));
    EXPECT_EQ(Order(0), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(Order(1), (std::vector<u32>{0, 1, 2}));
    // Two passes over three items make six entries, which rules out entries with a pass number the
    // two checks above would not see.
    EXPECT_EQ(Dx9DrawLastOrder().size(), 6u);
    // The second pass tests depth for equality; the first compares less-or-equal.
    const auto& e = log().entries();
    // The loop keeps the position of the last switch to an equality test and the number of draws
    // before it. Three draws before it and six in total mean that the first pass had covered the
    // whole run when the state changed.
    u32 equalAt = 0, draws = 0, drawsBeforeEqual = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i].call == GpuCall::DrawIndexed) ++draws;
        if (e[i].call == GpuCall::SetRenderState && e[i].a == GpuRs::DepthFunc && e[i].b == GpuCmp::Equal)
            equalAt = u32(i), drawsBeforeEqual = draws;
    }
    // Zero doubles as "not found", so the switch must also not be the very first call of the
    // batch.
    EXPECT_NE(equalAt, 0u);
    EXPECT_EQ(drawsBeforeEqual, 3u);
    EXPECT_EQ(draws, 6u);
    // Followed by another material: its pass 0 comes after both passes.
    Batch c;
    c.Material(7).Geoset(1).Geoset(2).Material(8).Geoset(3);
    ASSERT_EQ(Run(c), u32(DDI_OK));
    std::vector<u32> all;
    for (u32 v : Dx9DrawLastOrder()) all.push_back(v);
    // Items 0 and 1 go through pass 0 and then pass 1 before item 2 starts. Passes are nested
    // inside a run of one material, not spread over the whole batch.
    EXPECT_EQ(all, (std::vector<u32>{0, 1, 1u << 24, (1u << 24) | 1, 2}));
}

TEST_F(Dx9DrawTest, BatchesWithoutDrawsOrWhileLostTouchNothing) {
    gScene.materials[7].passes = {{Stage(0x10, 0, 16, -1), Blend(0)}};
    AddGeoset(1, kPosColour, Quad(-1, -1, 1, 1, 0.5f), kQuad);
    Batch empty;
    // A material and raw words but no geoset: the batch is valid and succeeds, yet has no item to
    // draw.
    empty.Material(7).Raw(DDI_SET_FOG).Raw(31);
    Clear(0);
    log().clear();
    EXPECT_EQ(Run(empty), u32(DDI_OK));
    EXPECT_EQ(log().count(GpuCall::DrawIndexed), 0u);
    EXPECT_EQ(log().count(GpuCall::SetStreamSource), 0u);
    Batch b;
    b.Material(7).Geoset(1);
    // The flag is set by hand after the clear, so the batch meets a lost device in the middle of a
    // frame.
    d->lost = 1;
    log().clear();
    EXPECT_EQ(Run(b), u32(DDI_OK)) << "skipped while lost with the scene open";
    // Not one device call is allowed here, state changes included, while the result still reads as
    // success.
    EXPECT_EQ(log().entries().size(), 0u);
    d->lost = 0;
    // No device: 4.
    std::vector<u8> bytes = b.Bytes();
    // The fixture opens a device under number 1, so number 9 has no record and the batch is
    // refused before its commands matter.
    EXPECT_EQ(Dx9DdiExecute(9, u32(bytes.size()), bytes.data()), u32(DDI_NO_DEVICE));
}

TEST_F(Dx9DrawTest, AnInternalErrorOfADrawStopsTheBatchForARecovery) {
    gScene.materials[7].passes = {{Stage(0x10, 0, 16, -1), Blend(0)}};
    AddGeoset(1, kPosColour, Quad(-1, -1, 1, 1, 0.5f), kQuad);
    Batch b;
    b.Material(7).Geoset(1).Geoset(1).Geoset(1);
    Clear(0);
    // Armed after the clear and just before the batch, so the first of the three draws is the one
    // that fails.
    GpuFaults::get().internalErrorOnNextDraw = true;
    std::vector<u8> bytes = b.Bytes();
    u32 advance = 0;
    log().clear();
    // Dispatch is called directly because it hands back the advance, which the execute call does
    // not show.
    EXPECT_EQ(Dx9DdiDispatch(kDev, d, bytes.data(), &advance), u32(DDI_RESULT_3));
    // The advance covers the whole batch although two draws were dropped, so the caller carries on
    // behind it and does not replay the items.
    EXPECT_EQ(advance, u32(bytes.size()));
    // The failed draw marks the device for recovery; the result code and this flag are both part
    // of the outcome.
    EXPECT_EQ(d->recover, 1u);
    EXPECT_EQ(log().count(GpuCall::DrawIndexed), 1u) << "the loop stops at the failed draw";
    EXPECT_EQ(d->drawState.stream0, nullptr) << "streams unbound after the batch";
}

TEST_F(Dx9DrawTest, NineDirectionalLightsBindTheHighestSevenOfTheEightCollected) {
    AddGeoset(1, GR_FVF_POSITION | GR_FVF_NORMAL, Quad(-1, -1, 1, 1, 0.5f), kQuad);
    gScene.materials[7].passes = {{Stage(0x10, 0, 16, -1), Blend(0)}};
    for (u32 slot = 0; slot < 9; ++slot) {
        GrDdiSetLights l = GrDdiMake<GrDdiSetLights>();
        l.slot = slot;
        // Word 6 holds 0.01 times the slot and word 7 the slot itself. The checks below recognise
        // a light by these two values after it has reached the shader constants.
        const float v[12] = {0, 0.1f, 0.1f, 0.1f, 0, 0, 0.01f * float(slot), float(slot), 0, -1, 0, 100};
        std::memcpy(l.words, v, sizeof v);
        l.words[0] = 0;
        Send(kDev, l);
    }
    Batch b;
    // The mask 0x1FF has nine bits set, one for each of the slots 0 to 8.
    b.Material(7, 0x80000).Geoset(1, 1, 0, 0x1FF);
    Clear(0);
    ASSERT_EQ(Run(b), u32(DDI_OK));
    ASSERT_EQ(log().count(GpuCall::DrawIndexed), 1u);
    // Entries 15 to 21 of the register map belong to the directional lights. They are filled from
    // the highest slot down: entry 15 gets slot 8 and entry 21 gets slot 2. 0xFFFFFFFF marks an
    // entry without a register; otherwise the low 16 bits are the register number.
    for (u32 i = 0; i < 7; ++i) {
        const u32 entry = d->vsRegisters[15 + i];
        ASSERT_NE(entry, 0xFFFFFFFFu) << i;
        float v[4];
        d->device->getVertexShaderConstantF(entry & 0xFFFF, v, 1);
        EXPECT_FLOAT_EQ(v[0], float(8 - i)) << "light " << i << " is slot " << 8 - i;
    }
    EXPECT_EQ(d->vsRegisters[22], 0xFFFFFFFFu) << "seven directional lights at most";
    // The ambient sums the ambient of every light in the mask.
    float ambient[4];
    d->device->getVertexShaderConstantF(d->vsRegisters[6] & 0xFFFF, ambient, 1);
    // The slots 0 to 8 add up to 36, so the red ambient is 0.36. Slots 0 and 1 count here although
    // neither is bound as a directional light.
    EXPECT_NEAR(ambient[0], 0.01f * 36, 1e-5);
}

TEST_F(Dx9DrawTest, FoldingAClipPlaneLimitsTheNearPlane) {
    // The plane z = 0.25 in world space: after folding, the clip-space z of a point on it is 0.
    const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float plane[4] = {0, 0, 1, -0.25f};
    // Rewrites the projection in place, so the matrix must hold the unfolded projection on entry.
    Dx9DrawFoldPlane(projection, view, plane);
    const float p[4] = {0.3f, -0.2f, 0.25f, 1};
    float z = 0;
    // Points are row vectors, so clip z is the point times the third column, elements 2, 6, 10 and
    // 14. The plane equation gives 0.25 - 0.25 = 0 for this point, whatever its x and y.
    for (u32 r = 0; r < 4; ++r) z += p[r] * projection[r * 4 + 2];
    EXPECT_NEAR(z, 0, 1e-6);
    // A singular matrix inverts to zero.
    const float singular[16] = {};
    float out[16];
    // A determinant of zero has no reciprocal. The result is defined as all zeros, so no infinity
    // or NaN reaches later products.
    DxMatrixInvert(out, singular);
    for (float v : out) EXPECT_EQ(v, 0);
}

// ---- golden frames ----

TEST_F(Dx9DrawTest, ContentFaultsAreClampedOrSkippedAndLoggedOnce) {
    AddGeoset(1, kPosTex, Quad(-1, -1, 1, 1, 0.5f), kQuad);
    Checker(100, 0xFFFF0000, 0xFF0000FF);
    gScene.textureSets[50] = {100};
    // A stage naming texture 1 of a one-texture list: drawn without it.
    gScene.materials[7].passes = {{Stage(0x3, 0, 0, 0), Stage(0x3, 13, 13, 1), Blend(0)}};
    Batch b;
    // Two items with the same fault, run twice below, give four chances to log and one expected
    // line.
    b.Material(7).Textures(50).Geoset(1).Geoset(1);
    Clear(0);
    log().clear();
    ASSERT_EQ(Run(b), u32(DDI_OK));
    EXPECT_EQ(log().count(GpuCall::DrawIndexed), 2u);
    EXPECT_EQ(log().count(GpuCall::SetTexture, 1, 1), 0u) << "nothing bound for the bad index";
    ASSERT_EQ(Run(b), u32(DDI_OK));
    EXPECT_EQ(Logged(u"Texture index 1 past"), 1u) << "logged once";

    // Bump-environment values outside -1..1 are clamped (NaN becomes 0).
    GrStageRecord bump = Stage(0x1, 23, 16, 0, 0x800000);
    bump.transform = 0;
    gScene.materials[8].passes = {{bump, Stage(0x3, 0, 0, 0), Blend(0)}};
    // One value per case: above the range, below it, inside it and not a number.
    gBump = {3.0f, -7.0f, 0.5f, std::nanf("")};
    Batch c;
    c.Material(8).Textures(50).Geoset(1);
    log().clear();
    ASSERT_EQ(Run(c), u32(DDI_OK));
    EXPECT_EQ(log().count(GpuCall::DrawIndexed), 1u);
    const float expect[4] = {1, -1, 0.5f, 0};
    for (u32 k = 0; k < 4; ++k) {
        u32 v = 0;
        // The four matrix states have consecutive numbers, so k walks through them. The state is
        // stored as a 32-bit word holding the bits of a float, hence the memcpy before comparing.
        d->device->getTextureStageState(0, GpuTss::BumpEnvMat00 + k, v);
        float f;
        std::memcpy(&f, &v, 4);
        EXPECT_EQ(f, expect[k]) << k;
    }
    ASSERT_EQ(Run(c), u32(DDI_OK));
    EXPECT_EQ(Logged(u"outside -1..1"), 1u);

    // Two clip planes while planes are folded: the first is folded, the draw goes on.
    std::vector<u8> planes(sizeof(GrDdiSetClipPlanes) + 32);
    GrDdiSetClipPlanes cp = GrDdiMake<GrDdiSetClipPlanes>(32);
    cp.applyNow = 1, cp.count = 2;
    std::memcpy(planes.data(), &cp, sizeof cp);
    const float two[8] = {0, 0, 1, -0.25f, 1, 0, 0, 0};
    std::memcpy(planes.data() + sizeof cp, two, 32);
    ASSERT_EQ(Dx9DdiExecute(kDev, u32(planes.size()), planes.data()), u32(DDI_OK));
    gScene.materials[9].passes = {{Stage(0x10, 0, 16, -1), Blend(0)}};
    Batch e;
    e.Material(9).Geoset(1);
    log().clear();
    ASSERT_EQ(Run(e), u32(DDI_OK));
    ASSERT_EQ(Run(e), u32(DDI_OK));
    EXPECT_EQ(log().count(GpuCall::DrawIndexed), 2u);
    EXPECT_EQ(Logged(u"2 clip planes enabled"), 1u);
    // The plane z = 0.25 becomes the projection's third column: clip z = z - 0.25.
    EXPECT_FLOAT_EQ(d->drawCache.projection[3 * 4 + 2], -0.25f);
    EXPECT_FLOAT_EQ(d->drawCache.projection[2 * 4 + 2], 1.0f);
}

TEST_F(Dx9DrawTest, ADeviceMadeAfterTheLastOneWentLogsContentFaultsAgain) {
    AddGeoset(1, kPosTex, Quad(-1, -1, 1, 1, 0.5f), kQuad);
    Checker(100, 0xFFFF0000, 0xFF0000FF);
    gScene.textureSets[50] = {100};
    gScene.materials[7].passes = {{Stage(0x3, 0, 0, 0), Stage(0x3, 13, 13, 1), Blend(0)}};
    Batch b;
    b.Material(7).Textures(50).Geoset(1);
    // The same batch runs twice on each of two devices. Within one device the second run must stay
    // silent; after the device has been replaced the message must come once more.
    for (u32 device = 0; device < 2; ++device) {
        if (device) {
            Send(kDev, GrDdiMake<GrDdiDestroyDevice>());
            // The use count has to reach zero, because the renewed logging is tied to the last
            // device being gone and not merely to a new one being opened.
            ASSERT_EQ(Dx9BindUseCount(), 0u);
            d = Dx9OpenTestDevice(kDev, core, &table, kW, kH);
            ASSERT_TRUE(d && d->device);
            // Drops the first device's line, so the count of one below belongs to the second
            // device.
            gLog.clear();
        }
        ASSERT_EQ(Run(b), u32(DDI_OK));
        ASSERT_EQ(Run(b), u32(DDI_OK));
        EXPECT_EQ(Logged(u"Texture index 1 past"), 1u) << "device " << device;
    }
}

TEST_F(Dx9DrawTest, FogWithItsEndAtItsStartFogsTheWholeDraw) {
    AddGeoset(1, kPosColour, Quad(-1, -1, 1, 1, 0.5f, 0xFFFF0000), kQuad);
    gScene.materials[7].passes = {{Stage(0x10, 0, 16, -1), Blend(0)}};
    struct Case {
        float start, end;
        u32 colour;
    } cases[] = {{100, 200, 0xFF0000}, {3, 3, 0x00FF00}};
    // With fog from 100 to 200 the quad lies in front of the start and stays red. With start and
    // end both 3 the range is zero, which a linear fog factor would divide by; the draw must come
    // out fully in the fog colour, green.
    for (const Case& c : cases) {
        GrDdiSetFog fog = GrDdiMake<GrDdiSetFog>();
        fog.color = 0xFF00FF00, fog.start = c.start, fog.end = c.end;
        Send(kDev, fog);
        ASSERT_EQ(d->fogOn, 1u);
        Batch b;
        b.Material(7).Geoset(1);
        Clear(0);
        ASSERT_EQ(Run(b), u32(DDI_OK));
        std::vector<u32> px = Frame();
        // Row 24, column 32 lies inside the full-screen quad. The mask drops alpha, which this
        // test does not define.
        EXPECT_EQ(px[24 * kW + 32] & 0xFFFFFF, c.colour) << c.start << " " << c.end;
    }
}




// Sends one prepared command, checking for success at the point of sending so that a refused setup
// command is not mistaken for a wrong picture.
void SendBytes(u32 device, const std::vector<u8>& bytes) {
    ASSERT_EQ(Dx9DdiExecute(device, u32(bytes.size()), bytes.data()), u32(DDI_OK));
}

TEST_F(Dx9DrawTest, GoldenTexturedQuad) {
    SceneRun r = TexturedQuadScene();
    Clear(r.clear);
    ASSERT_EQ(Run(r.batch), u32(DDI_OK));
    std::vector<u32> px = Frame();
    const u32 inside = px[24 * kW + 32] & 0xFFFFFF, corner = px[0] & 0xFFFFFF;
    // These checks state the basic facts of the frame apart from the stored picture, so they still
    // hold a meaning when the golden is remade.
    EXPECT_EQ(inside & 0x00FF00, 0u) << "red and blue only";
    EXPECT_NE(inside, 0x202020u);
    EXPECT_EQ(corner, 0x202020u);
    host::test::ExpectGolden("dx9_textured_quad", px, kW, kH);
    EXPECT_EQ(core.counters[7], 1u) << "one texture change";
}

TEST_F(Dx9DrawTest, GoldenLitModel) {
    SceneRun r = LitModelScene(0x80000);
    // The scene's setup commands go out before the clear and the batch, since the draw uses the
    // state they leave behind.
    for (const auto& c : r.setup) SendBytes(kDev, c);
    Clear(r.clear);
    ASSERT_EQ(Run(r.batch), u32(DDI_OK));
    std::vector<u32> px = Frame();
    // Two pixels of the same row, columns 16 and 48, one on each face. Equal values would mean
    // that the lighting ignores the normals.
    EXPECT_NE(px[24 * kW + 16], px[24 * kW + 48]) << "the two faces are lit differently";
    host::test::ExpectGolden("dx9_lit_model", px, kW, kH);
}

TEST_F(Dx9DrawTest, GoldenTwoPassMaterial) {
    SceneRun r = TwoPassScene();
    Clear(r.clear);
    ASSERT_EQ(Run(r.batch), u32(DDI_OK));
    std::vector<u32> px = Frame();
    host::test::ExpectGolden("dx9_two_pass", px, kW, kH);
    // Counter 7 counts the texture changes of both passes and counter 6 those of first passes, so
    // the difference of one belongs to the second pass.
    EXPECT_EQ(core.counters[6], 1u) << "texture changes of first passes";
    EXPECT_EQ(core.counters[7], 2u);
}

}  // namespace
