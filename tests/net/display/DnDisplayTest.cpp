// The splash page of the downloader's native window on a virtual X display:
// the background pattern, the picture and the percent bar are read back from
// the X server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "host/win/HostDisplay.h"
#include "host/win/HostWin.h"
#include "host/win/display/XvfbKit.h"
#include "net/DnDlg.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace host;

namespace {

TEST(DnDisplay, TheSplashPageIsShownOnTheDisplay) {
    std::string display;
    pid_t xvfb = XvfbStart(display);
    if (xvfb < 0) GTEST_SKIP() << "no virtual display could be started (Xvfb missing or failed)";
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    if (!DisplayStart(DisplayKind::Sdl)) {
        XvfbStop(xvfb);
        GTEST_SKIP() << "SDL could not open the virtual display " << display;
    }
    {
        DnDlg splash("Korvane", 512, 360, true);
        const DnColour pattern[4] = {{115, 115, 115, 255}, {115, 115, 115, 255}, {125, 125, 125, 255},
                                     {125, 125, 125, 255}};
        const DnPicture* picture = DnSplashPicture();
        const s32 px = (512 - picture->width) / 2;
        splash.AddControls({DnCtlPattern({0, 0, 512, 360}, pattern, 4),
                            DnCtlPicture({px, 70, px + picture->width, 70 + picture->height}, picture, false),
                            DnCtlPercentBar(2, {28, 254, 484, 278}, {60, 160, 200, 255}, {255, 255, 255, 255})});
        splash.SetControlValue(2, 50);
        Display* x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        // Redraws until the server shows the page (once it has mapped the window), or 3 s passed.
        bool pattern_ok = false, bar_ok = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until && !(pattern_ok && bar_ok)) {
            splash.Redraw();
            DisplaySync();
            Point origin;
            if (!DisplayGetClientOrigin(OsWindowGetHandle(&splash), origin)) continue;
            XImage* img = XGetImage(x, DefaultRootWindow(x), origin.x, origin.y, 512, 360, AllPlanes, ZPixmap);
            if (!img) continue;
            auto grey = [&](int px2, int py) { return XGetPixel(img, px2, py) & 0xFF; };
            pattern_ok = grey(0, 5) == 115 && grey(1, 5) == 115 && grey(2, 5) == 125 && grey(3, 5) == 125;
            // Half the bar's inner width (226 of 452 pixels) carries its colour.
            const unsigned long inside = XGetPixel(img, 100, 266), outside = XGetPixel(img, 400, 266);
            bar_ok = inside == 0xC8A03Cul && (outside & 0xFF) == 115;
            XDestroyImage(img);
        }
        XCloseDisplay(x);
        EXPECT_TRUE(pattern_ok);
        EXPECT_TRUE(bar_ok);
    }
    DisplayStop();
    XvfbStop(xvfb);
}

}  // namespace
