// The first UI frame on a virtual X display: the frame loop draws the window
// with its panel, quad and text through the graphics core and the Direct3D 9
// back end, and the X server shows it in the device window.
// With KORVANE_FRAME_DUMP naming a folder, the presented frames are also
// written there as PNG files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "frames/FrFirstFrame.h"
#include "graphics/d3d9/Dx9Dev.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostDisplay.h"
#include "host/win/display/XvfbKit.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kvtest {
namespace {

class FirstFrameDisplay : public FirstFrameScene {
protected:
    // The device goes with the game context: the window layer and the display stay until then.
    void TearDown() override {
        Tear();
        FirstFrameScene::TearDown();
        if (displayStarted) host::DisplayStop();
        host::HostReset();
        unsetenv("DISPLAY");
        XvfbStop(xvfb);
        if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
    }
    pid_t xvfb = -1;
    bool displayStarted = false;
    std::string folder;
};

struct Counts {
    u32 quad = 0, panelEdge = 0, panelInside = 0, bright = 0, black = 0;
};

Counts Count(XImage* img, u32 w, u32 h) {
    Counts c;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u32 p = u32(XGetPixel(img, int(x), int(y))) & 0xFFFFFF;
            c.quad += p == 0xE73C29;
            c.panelEdge += p == 0xD0C090;
            c.panelInside += p == 0x203050;
            c.black += p == 0;
            c.bright += (p & 0xFF) > 0xB0 && ((p >> 8) & 0xFF) > 0xB0 && (p >> 16) > 0xB0;
        }
    return c;
}

TEST_F(FirstFrameDisplay, TheFirstUiFrameIsShownInTheDeviceWindow) {
    std::string display;
    xvfb = XvfbStart(display, "1024x768x24");
    if (xvfb < 0) GTEST_SKIP() << "no virtual display could be started (Xvfb missing or failed)";
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    host::GpuFaults::reset();
    host::HostReset();
    if (!host::DisplayStart(host::DisplayKind::Sdl)) GTEST_SKIP() << "SDL could not open the virtual display " << display;
    displayStarted = true;
    char tmpl[] = "/tmp/kvframeXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
    Build(folder);
    IDx9::DxDevice* d = IDx9::DeviceRecord(DeviceIndex());
    ASSERT_TRUE(d && d->device && d->window);
    EXPECT_EQ(d->backBufferDesc.width, kWidth);
    EXPECT_EQ(d->backBufferDesc.height, kHeight);

    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    // Frames until the server shows the scene over the client area (it shows a
    // window once it has mapped it and the panel's texture has loaded), or 20
    // seconds passed.
    Counts seen;
    bool shown = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shown && std::chrono::steady_clock::now() < until) {
        Frame();
        host::DisplaySync();
        host::Point origin;
        ASSERT_TRUE(host::DisplayGetClientOrigin(d->window, origin));
        XImage* img = XGetImage(x, DefaultRootWindow(x), origin.x, origin.y, kWidth, kHeight, AllPlanes, ZPixmap);
        if (img) {
            seen = Count(img, kWidth, kHeight);
            XDestroyImage(img);
            shown = seen.quad > 1000 && seen.panelEdge > 100 && seen.panelInside > 1000 && seen.bright > 10;
        }
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(shown) << "quad " << seen.quad << ", panel frame " << seen.panelEdge << ", panel inside "
                       << seen.panelInside << ", text " << seen.bright;
    EXPECT_GT(seen.black, kWidth * kHeight / 2) << "the cleared black around the window";
    XCloseDisplay(x);
}

}  // namespace
}  // namespace kvtest
