// The Direct3D 8 back end's device window on a virtual X display: the cleared
// colour is read back from the X server and through the back end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/d3d8/DxDdi.h"
#include "graphics/d3d8/DxDev.h"
#include "graphics/d3d9/Dx9Kit.h"
#include "host/gpu/GpuDiag.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostWin.h"
#include "host/win/display/XvfbKit.h"
#include "DxShowKit.h"
#include "image/ImgFmt.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace host;

namespace {

// Device commands below use this id; the enumeration goes to id 0, as it is sent before the device
// is created.
constexpr u32 kDev = 1;

// Passes the command's own bytes as the buffer, so T must be a plain record whose size is the
// whole command.
template <typename T>
u32 Send8(u32 device, const T& cmd) {
    return DxDdiExecute(device, u32(sizeof cmd), &cmd);
}

TEST(DxDisplay, TheClearedColourIsShownInTheDeviceWindow) {
    std::string display;
    pid_t xvfb = XvfbStart(display);
    if (xvfb < 0) GTEST_SKIP() << "no virtual display could be started (Xvfb missing or failed)";
    // SDL finds the X server through DISPLAY, so both variables must be set before DisplayStart;
    // the second keeps SDL's window surface off the accelerated renderer.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    GpuFaults::reset();
    HostReset();
    if (!DisplayStart(DisplayKind::Sdl)) {
        // GTEST_SKIP returns from the test at once, so the server has to be stopped first.
        XvfbStop(xvfb);
        GTEST_SKIP() << "SDL could not open the virtual display " << display;
    }
    Dx9Core core;
    GrDdiCallbacks table = core.Table();
    const u32 W = 160, H = 80, color = 0xFF2080E0;
    // Numbers 10 and 11 are width and height: under 2 they size the window, while the later calls
    // under 0 size the full-screen back buffer.
    core.Set(2, 6, 40), core.Set(2, 7, 30), core.Set(2, 10, W), core.Set(2, 11, H);

    u32 caps = 0;
    GrDdiEnumerate e = GrDdiMake<GrDdiEnumerate>();
    e.caps = &caps;
    ASSERT_EQ(Send8(0, e), u32(DDI_OK));
    GrDdiCreateDevice create = GrDdiMake<GrDdiCreateDevice>();
    create.callbacks = &table;
    ASSERT_EQ(Send8(kDev, create), u32(DDI_OK));
    GrDdiReset reset = GrDdiMake<GrDdiReset>();
    reset.dirtyFlags = 0x2B85;
    ASSERT_EQ(Send8(kDev, reset), u32(DDI_OK));
    IDx8::DxDevice* d = IDx8::DxDdiRecord(kDev);
    ASSERT_TRUE(d && d->device && d->window);

    GrDdiClear clear = GrDdiMake<GrDdiClear>();
    clear.flags = DDI_CLEAR_TARGET;
    clear.color = color;
    // Clear and present travel in one buffer, so a single execute call redraws the frame on each
    // poll.
    CmdRun frame;
    frame.Add(clear).Add(GrDdiMake<GrDdiPresent>());

    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    auto shows = [&](bool screen, u32 w, u32 h) {
        return DxShowsColour(x, [&] { return DxDdiExecute(kDev, u32(frame.bytes.size()), frame.bytes.data()) == DDI_OK; }, d->window, screen, w, h, color);
    };
    EXPECT_TRUE(shows(false, W, H));

    // Alt+Enter: the window becomes a borderless popup covering the screen.
    Rect screen = ScreenGetRect();
    // 13 is the Enter key's code; the same message sent again below toggles back to the window.
    WinSend(d->window, MsgSysCommand, CmdKeyMenu, 13);
    ASSERT_EQ(d->windowMode, u32(IDx8::MODE_FULL_SCREEN));
    EXPECT_EQ(d->backBufferDesc.width, u32(screen.width()));
    EXPECT_TRUE(shows(true, u32(screen.width()), u32(screen.height())));
    // A full-screen back buffer of another size is scaled to the screen.
    core.Set(0, 10, 800), core.Set(0, 11, 600);
    // The device is already full screen, so the reset is what makes it take up the new 800 x 600
    // size.
    ASSERT_EQ(Send8(kDev, reset), u32(DDI_OK));
    EXPECT_EQ(d->backBufferDesc.width, 800u);
    EXPECT_TRUE(shows(true, u32(screen.width()), u32(screen.height())));
    WinSend(d->window, MsgSysCommand, CmdKeyMenu, 13);
    ASSERT_EQ(d->windowMode, u32(IDx8::MODE_WINDOWED));
    EXPECT_TRUE(shows(false, W, H));
    XCloseDisplay(x);

    ReadBack rb;
    ASSERT_EQ(Send8(kDev, ReadPixelsCommand(&rb)), u32(DDI_OK));
    ASSERT_TRUE(rb.gotPixels);
    EXPECT_EQ(rb.format, u32(A8R8G8B8));
    EXPECT_EQ(std::vector<u32>({rb.width, rb.height}), std::vector<u32>({W, H}));
    // Masks off the top byte, so 0xFF2080E0 is compared as 0x2080E0.
    EXPECT_EQ(rb.pixels[0] & 0xFFFFFF, color & 0xFFFFFF);

    EXPECT_EQ(Send8(kDev, GrDdiMake<GrDdiDestroyDevice>()), u32(DDI_OK));
    DxBindResetForTests();
    // The display is stopped before the server, because Xlib ends the process when its server
    // disappears.
    DisplayStop();
    HostReset();
    unsetenv("DISPLAY");
    XvfbStop(xvfb);
}

}  // namespace
