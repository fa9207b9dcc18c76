// The first UI frame drawn headless by the frame loop through the graphics
// core and the Direct3D 9 back end on the software device.

#include <gtest/gtest.h>

#include <cstdlib>

#include "FrFirstFrame.h"
#include "graphics/DrawKit.h"
#include "graphics/core/GrDev.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuFrameSink.h"
#include "host/win/HostDisplay.h"

namespace kvtest {
namespace {

// Gives each test a reset host with a 1920 x 1080 screen and a new temporary folder for the
// panel's texture. Tests call Build themselves, because the choice of back end belongs to the
// test.
class FirstFrameTest : public FirstFrameScene {
protected:
    void SetUp() override {
        FirstFrameScene::SetUp();
        host::GpuFaults::reset();
        host::HostReset();
        host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
        char tmpl[] = "/tmp/kvframeXXXXXX";
        // mkdtemp replaces the X characters in place, so the same buffer holds the real path
        // afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
    }
    void TearDown() override {
        // Does nothing if the test has already torn the scene down. It runs before the base
        // TearDown because it still enters the context.
        Tear();
        FirstFrameScene::TearDown();
        host::HostReset();
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    std::string folder;
};

TEST_F(FirstFrameTest, TheWindowWithPanelQuadAndTextIsPresented) {
    Build(folder);
    IDx9::DxDevice* d = IDx9::DeviceRecord(DeviceIndex());
    ASSERT_TRUE(d && d->device);
    host::GpuFrameBuffer frames;
    d->device->setFrameSink(&frames);
    // The panel's texture loads over the first frames.
    for (int i = 0; i < 4; ++i) Frame();
    ASSERT_GE(frames.frames, 1u);
    ASSERT_EQ(frames.width, kWidth);
    ASSERT_EQ(frames.height, kHeight);
    // Drops the top byte, so the comparisons below are on 0xRRGGBB alone.
    auto at = [&](u32 x, u32 y) { return frames.at(x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(5, 5), 0u) << "outside the window: the cleared black";
    u32 quad = 0, panelEdge = 0, panelInside = 0, white = 0;
    for (u32 y = 0; y < kHeight; ++y)
        for (u32 x = 0; x < kWidth; ++x) {
            const u32 c = at(x, y);
            // The material's 230, 60, 40 is 0xE63C28. The presented colour expected here is one
            // higher in red and blue, and the match is exact.
            quad += c == 0xE73C29;
            panelEdge += c == 0xD0C090;
            panelInside += c == 0x203050;
            // All three channels must exceed 0xB0. The panel's light edge, 0xD0C090, is not
            // counted because its blue is only 0x90.
            white += (c & 0xFF) > 0xB0 && ((c >> 8) & 0xFF) > 0xB0 && (c >> 16) > 0xB0;
        }
    // The quad covers 120 x 80 = 9600 pixels, so this lower bound leaves plenty of room.
    EXPECT_GT(quad, 1000u) << "the quad of one colour";
    EXPECT_GT(panelEdge, 100u) << "the panel's frame";
    EXPECT_GT(panelInside, 1000u) << "the panel's inside";
    EXPECT_GT(white, 10u) << "the line of text";
}

TEST_F(FirstFrameTest, Direct3D8DrawsTheFirstFrameAsDirect3D9Does) {
    // The frame each back end presents after the panel's texture has loaded.
    auto draw = [&](u32 api) {
        Build(folder, api);
        host::GpuFrameBuffer frames;
        if (api == GR_API_D3D8) {
            IDx8::DxDevice* d = IDx8::DxDdiRecord(DeviceIndex());
            EXPECT_TRUE(d && d->device);
            if (d && d->device) d->device->setFrameSink(&frames);
        } else {
            IDx9::DxDevice* d = IDx9::DeviceRecord(DeviceIndex());
            EXPECT_TRUE(d && d->device);
            if (d && d->device) d->device->setFrameSink(&frames);
        }
        for (int i = 0; i < 4; ++i) Frame();
        // The device is released while the local frame buffer it presents into still exists.
        Tear();
        return frames;
    };
    const host::GpuFrameBuffer nine = draw(GR_API_D3D9);
    // A whole fixture cycle separates the two draws, so the second starts with a reset host and a
    // new folder.
    TearDown();
    SetUp();
    const host::GpuFrameBuffer eight = draw(GR_API_D3D8);
    ASSERT_GE(nine.frames, 1u);
    ASSERT_GE(eight.frames, 1u);
    ASSERT_EQ(eight.width, nine.width);
    ASSERT_EQ(eight.height, nine.height);
    std::vector<u32> diff;
    const u32 beyond = drawkit::PixelsBeyond(eight.pixels, nine.pixels, 2, &diff);
    // One percent of 800 x 600 is 4800 pixels: 4800 differing pixels still pass, 4801 fail and
    // write the images.
    if (beyond * 100 > kWidth * kHeight) {
        host::GpuWritePng("first_frame_dx8.actual.png", kWidth, kHeight, eight.pixels.data(), kWidth, false);
        host::GpuWritePng("first_frame_dx9.png", kWidth, kHeight, nine.pixels.data(), kWidth, false);
        host::GpuWritePng("first_frame_dx8.diff.png", kWidth, kHeight, diff.data(), kWidth, false);
        ADD_FAILURE() << beyond << " pixels differ by more than 2; see first_frame_dx8.actual.png, "
                      << "first_frame_dx9.png and first_frame_dx8.diff.png";
    }
}

}  // namespace
}  // namespace kvtest
