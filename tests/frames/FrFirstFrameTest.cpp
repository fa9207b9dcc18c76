// The first UI frame drawn headless by the frame loop through the graphics
// core and the Direct3D 9 back end on the software device.

#include <gtest/gtest.h>

#include <cstdlib>

#include "FrFirstFrame.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuDiag.h"
#include "host/gpu/GpuFrameSink.h"
#include "host/win/HostDisplay.h"

namespace kvtest {
namespace {

class FirstFrameTest : public FirstFrameScene {
protected:
    void SetUp() override {
        FirstFrameScene::SetUp();
        host::GpuFaults::reset();
        host::HostReset();
        host::ScreenSet({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
        char tmpl[] = "/tmp/kvframeXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        folder = tmpl;
    }
    void TearDown() override {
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
    auto at = [&](u32 x, u32 y) { return frames.at(x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(5, 5), 0u) << "outside the window: the cleared black";
    u32 quad = 0, panelEdge = 0, panelInside = 0, white = 0;
    for (u32 y = 0; y < kHeight; ++y)
        for (u32 x = 0; x < kWidth; ++x) {
            const u32 c = at(x, y);
            quad += c == 0xE73C29;
            panelEdge += c == 0xD0C090;
            panelInside += c == 0x203050;
            white += (c & 0xFF) > 0xB0 && ((c >> 8) & 0xFF) > 0xB0 && (c >> 16) > 0xB0;
        }
    EXPECT_GT(quad, 1000u) << "the quad of one colour";
    EXPECT_GT(panelEdge, 100u) << "the panel's frame";
    EXPECT_GT(panelInside, 1000u) << "the panel's inside";
    EXPECT_GT(white, 10u) << "the line of text";
}

}  // namespace
}  // namespace kvtest
