// Fog, haze, lights, clip planes, viewport and gamma of the Direct3D 9 back end.

#include <gtest/gtest.h>

#include <cmath>

#include "Dx9Kit.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostDisplay.h"

using namespace host;
using IDx9::DxDevice;

namespace {

// Sends state commands to the Direct3D 9 back end and checks what it keeps in its device record
// and what it passes on to the software device. Most go through the command executor, while gamma
// and the clip transform are called directly. Kept values are read from the fixture's device
// pointer, and passed ones from the call log or the device's getters. Several tests change
// compatibility bits or settings halfway, so their later steps depend on the earlier ones.
constexpr u32 kDev = 1;

class Dx9StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dx9PrepareTestHost();
        table = core.Table();
        d = Dx9OpenTestDevice(kDev, core, &table, 800, 600);
        ASSERT_TRUE(d && d->device);
        // The viewport test expects pixel rectangles of an 800 x 600 back buffer, so another size
        // has to stop the test here.
        ASSERT_EQ(d->backBufferDesc.width, 800u);
        log().setEnabled(true);
        log().clear();
    }
    void TearDown() override {
        Dx9CloseTestDevice(kDev);
    }
    GpuCallLog& log() { return d->device->callLog(); }
    Dx9Core core;
    GrDdiCallbacks table{};
    DxDevice* d = nullptr;
};

GrDdiSetFog Fog(u32 colour, float start, float end) {
    GrDdiSetFog f = GrDdiMake<GrDdiSetFog>();
    f.color = colour, f.start = start, f.end = end;
    return f;
}

// The sign of the end doesn't matter: -20 to -10 turns fog on, while -5 to 0 is off because its
// end is zero.
TEST_F(Dx9StateTest, FogIsOnOnlyForAnEndThatIsNotZeroAndNotBeforeTheStart) {
    struct Case {
        float start, end;
        u32 on;
    } cases[] = {{10, 100, 1}, {-5, 0, 0}, {0, 0, 0}, {50, 0, 0}, {100, 10, 0}, {40, 40, 1}, {-20, -10, 1}};
    for (const Case& c : cases) {
        // 7 is neither on nor off, so a command that left the field untouched would fail both
        // kinds of case.
        d->fogOn = 7;
        EXPECT_EQ(Send(kDev, Fog(0x00336699, c.start, c.end)), u32(DDI_OK));
        EXPECT_EQ(d->fogOn, c.on) << c.start << " " << c.end;
    }
    // With start 10 and end 110 the range is 100, which gives the factors 1 / 100 = 0.01 and 110 /
    // 100 = 1.1. The colour is split as red, green, blue, and its alpha becomes 1 although the top
    // byte is 0.
    Send(kDev, Fog(0x00FF8000, 10, 110));
    EXPECT_EQ(d->fogColor, 0x00FF8000u);
    EXPECT_FLOAT_EQ(d->fogColorF[0], 1.0f);
    EXPECT_FLOAT_EQ(d->fogColorF[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(d->fogColorF[2], 0.0f);
    EXPECT_FLOAT_EQ(d->fogColorF[3], 1.0f);
    EXPECT_FLOAT_EQ(d->hazeParams[0], 10);
    EXPECT_FLOAT_EQ(d->hazeParams[1], 110);
    EXPECT_FLOAT_EQ(d->hazeParams[2], 0.01f);
    EXPECT_FLOAT_EQ(d->hazeParams[3], 1.1f);
    // Off keeps what was there.
    Send(kDev, Fog(0x00123456, 0, 0));
    EXPECT_EQ(d->fogColor, 0x00FF8000u);
    // End equal to start: on, with infinite factors.
    Send(kDev, Fog(0, 40, 40));
    EXPECT_TRUE(std::isinf(d->hazeParams[2]));
    EXPECT_TRUE(std::isinf(d->hazeParams[3]));
}

// For 10 to 30 the span is 20: the third value is 1 / 20 and the fourth 30 / 20 = 1.5. A span of
// zero turns haze off, so these divisions don't meet it.
TEST_F(Dx9StateTest, HazeNeedsNearBeforeFarAndIsIgnoredUnderCompatibilityBit8) {
    GrDdiSetHaze h = GrDdiMake<GrDdiSetHaze>();
    h.nearDistance = 10, h.farDistance = 30;
    Send(kDev, h);
    EXPECT_EQ(d->hazeOn, 1u);
    EXPECT_FLOAT_EQ(d->hazeHeight[0], 10);
    EXPECT_FLOAT_EQ(d->hazeHeight[1], 1.0f / 40);
    EXPECT_FLOAT_EQ(d->hazeHeight[2], 1.0f / 20);
    EXPECT_FLOAT_EQ(d->hazeHeight[3], 1.5f);
    h.farDistance = 10;
    Send(kDev, h);
    EXPECT_EQ(d->hazeOn, 0u) << "near equal to far";
    d->adapter.compatibility |= 0x8;
    // 10 to 50 is a valid range that would turn haze on without the bit.
    h.farDistance = 50;
    Send(kDev, h);
    EXPECT_EQ(d->hazeOn, 0u);
}

// Words 1 to 3 and 4 to 6 are stored in reverse: 0.3, 0.2, 0.1 arrive as 0.1, 0.2, 0.3. Words 7 to
// 9 keep their order, and word 11 is the range.
TEST_F(Dx9StateTest, LightsTakeTheirVectorsFromTheWordsOfTheCommand) {
    GrDdiSetLights l = GrDdiMake<GrDdiSetLights>();
    l.slot = 31;
    const float words[12] = {0, 0.3f, 0.2f, 0.1f, 0.6f, 0.5f, 0.4f, 7, 8, 9, 99, 64};
    std::memcpy(l.words, words, sizeof words);
    // The type is an integer among float bits, so it is written after the copy. A float 1 would
    // read as 0x3F800000.
    l.words[0] = 1;
    Send(kDev, l);
    // A reference into the device's own array, so the check after the second command sees the
    // updated light.
    const IDx9::DxLight& x = d->lights[31];
    EXPECT_EQ(x.type, 1u);
    const float expect[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 7, 8, 9};
    const float got[9] = {x.b[0], x.b[1], x.b[2], x.c[0], x.c[1], x.c[2], x.a[0], x.a[1], x.a[2]};
    for (u32 i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(got[i], expect[i]) << i;
    EXPECT_FLOAT_EQ(x.rangeFactor, 0.5f);
    EXPECT_FLOAT_EQ(x.range, 64);
    // Ranges are capped at 1e19, so 3e20 is cut down.
    const float huge = 3e20f;
    std::memcpy(&l.words[11], &huge, 4);
    Send(kDev, l);
    EXPECT_FLOAT_EQ(x.range, 1e19f);
}

// The top edge in pixels is (1 - y1) * 600 and the height (y1 - y0) * 600. For the last case that
// is 0.8 * 600 = 480 and 0.1 * 600 = 60, with x = 0.25 * 800 = 200 and width 0.5 * 800 = 400.
TEST_F(Dx9StateTest, ViewportsAreFractionsWithYCountedFromTheBottom) {
    struct Case {
        float x0, y0, x1, y1;
        u32 x, y, w, h;
    } cases[] = {
        {0, 0, 1, 1, 0, 0, 800, 600},
        {0, 0.5f, 1, 1, 0, 0, 800, 300},
        {0, 0, 1, 0.5f, 0, 300, 800, 300},
        {0.25f, 0.1f, 0.75f, 0.2f, 200, 480, 400, 60},
    };
    for (const Case& c : cases) {
        GrDdiSetViewport v = GrDdiMake<GrDdiSetViewport>();
        v.x0 = c.x0, v.y0 = c.y0, v.x1 = c.x1, v.y1 = c.y1, v.applyNow = 1;
        log().clear();
        EXPECT_EQ(Send(kDev, v), u32(DDI_OK));
        GpuViewport vp;
        d->device->getViewport(vp);
        EXPECT_EQ(vp.x, c.x);
        EXPECT_EQ(vp.y, c.y);
        EXPECT_EQ(vp.width, c.w);
        EXPECT_EQ(vp.height, c.h);
    }
    // Kept without applying; without a device the command answers 4.
    GrDdiSetViewport v = GrDdiMake<GrDdiSetViewport>();
    v.x1 = v.y1 = 0.5f;
    log().clear();
    Send(kDev, v);
    EXPECT_EQ(log().count(GpuCall::SetViewport), 0u);
    EXPECT_FLOAT_EQ(d->viewport[2], 0.5f);
    v.applyNow = 1;
    // No device was opened under number 7.
    EXPECT_EQ(Send(7, v), u32(DDI_NO_DEVICE));
}

TEST_F(Dx9StateTest, SettingTheSameGammaTwiceTogglesTheLastEntries) {
    ASSERT_TRUE(d->adapter.capabilities & DXCAPS_GAMMA);
    Dx9StateSetGamma(d);
    EXPECT_EQ(log().count(GpuCall::SetGammaRamp), 0u) << "setting 4 unset";
    // The upper half of the setting holds the whole part, so 2 << 16 is gamma 2.0 and the exponent
    // becomes 1 / 2. Entry 64 is then floor(sqrt(64 / 255) * 65535) = 32831.
    core.Set(2, 4, 2 << 16);
    Dx9StateSetGamma(d);
    GpuGammaRamp first;
    d->device->getGammaRamp(0, first);
    EXPECT_EQ(first.red[0], 0);
    EXPECT_EQ(first.green[255], 65535);
    EXPECT_EQ(first.blue[64], u16(std::floor(std::pow(64 / 255.0, 0.5) * 65535)));
    // The repeat lowers entry 255 of all three channels from 65535 to 65534, so the device is
    // handed a ramp that differs from the previous one. Entry 254 is unchanged.
    Dx9StateSetGamma(d);
    GpuGammaRamp second;
    d->device->getGammaRamp(0, second);
    EXPECT_EQ(log().count(GpuCall::SetGammaRamp), 2u);
    EXPECT_EQ(second.red[255], 65534);
    EXPECT_EQ(second.green[255], 65534);
    EXPECT_EQ(second.blue[255], 65534);
    EXPECT_EQ(second.red[254], first.red[254]);
    // 0 means 1.0.
    core.Set(2, 4, 0);
    Dx9StateSetGamma(d);
    d->device->getGammaRamp(0, first);
    EXPECT_EQ(first.red[128], u16(std::floor(128 / 255.0 * 65535)));
}

// Builds a command of variable length: the header, then 16 bytes per plane, so three planes add 48
// bytes. The extra size is also passed to GrDdiMake. Plane i has i as its first coefficient, which
// lets a test tell the planes apart.
std::vector<u8> ClipPlanes(u32 apply, u32 count) {
    GrDdiSetClipPlanes c = GrDdiMake<GrDdiSetClipPlanes>(count * 16);
    c.applyNow = apply, c.count = count;
    std::vector<u8> bytes(sizeof c + count * 16);
    std::memcpy(bytes.data(), &c, sizeof c);
    for (u32 i = 0; i < count; ++i) {
        const GrDdiPlane p{float(i), 1, 0, -2};
        std::memcpy(bytes.data() + sizeof c + i * 16, &p, 16);
    }
    return bytes;
}

// Both paths store the planes in the device record. The compatibility bit decides whether the
// device hears of them as well.
TEST_F(Dx9StateTest, ClipPlanesAreKeptForFoldingOrGivenToTheDevice) {
    std::vector<u8> three = ClipPlanes(1, 3);
    // Compatibility bit 0x1: the draw path folds the planes; the device sees none.
    ASSERT_TRUE(d->adapter.compatibility & 0x1);
    EXPECT_EQ(Dx9DdiExecute(kDev, u32(three.size()), three.data()), u32(DDI_OK));
    EXPECT_EQ(d->clipPlaneCount, 3u);
    ASSERT_EQ(d->clipPlanes.size(), 3u);
    EXPECT_FLOAT_EQ(d->clipPlanes[2].v[0], 2);
    EXPECT_EQ(log().count(GpuCall::SetRenderState, GpuRs::ClipPlaneEnable), 0u);
    // Without it the three planes are enabled as bits 0 to 2; this device has no user planes, so 7.
    d->adapter.compatibility &= ~0x1u;
    EXPECT_EQ(Dx9DdiExecute(kDev, u32(three.size()), three.data()), u32(DDI_NOT_POSSIBLE));
    EXPECT_EQ(log().count(GpuCall::SetRenderState, GpuRs::ClipPlaneEnable, 7), 1u);
    // New planes leave 0xFFFFFFFF here, and applying them for a transform records that transform's
    // number, 12 below.
    EXPECT_EQ(d->clipTransform, 0xFFFFFFFFu);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Dx9StateApplyClipPlanesFor(d, identity, 12);
    EXPECT_EQ(d->clipTransform, 12u);
    // Not applied: only kept.
    std::vector<u8> kept = ClipPlanes(0, 1);
    log().clear();
    EXPECT_EQ(Dx9DdiExecute(kDev, u32(kept.size()), kept.data()), u32(DDI_OK));
    // The single plane replaces the three kept before; it isn't added to them.
    EXPECT_EQ(d->clipPlanes.size(), 1u);
    EXPECT_EQ(log().count(GpuCall::SetRenderState, GpuRs::ClipPlaneEnable), 0u);
    EXPECT_EQ(Dx9DdiExecute(9, u32(kept.size()), kept.data()), u32(DDI_NO_DEVICE));
}

}  // namespace
