// A native window shown through the SDL host on a virtual X display, its
// pixels read back from the X server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "XvfbKit.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostWin.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace host;

namespace {

intptr_t Proc(WinId w, u32 msg, uintptr_t wp, intptr_t lp) { return WinDefaultProc(w, msg, wp, lp); }

// Writes a picture for a person to look at when KV_SHOT_DIR names a folder.
void MaybeSave(const std::vector<u8>& rgb, int w, int h) {
    const char* dir = std::getenv("KV_SHOT_DIR");
    if (!dir) return;
    std::string path = std::string(dir) + "/native-window.ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
}

TEST(HostDisplay, NativeWindowPixelsReadBackFromTheServer) {
    std::string display;
    pid_t xvfb = XvfbStart(display);
    if (xvfb < 0) GTEST_SKIP() << "no virtual display could be started (Xvfb missing or failed)";
    setenv("DISPLAY", display.c_str(), 1);
    // The window's surface stays a plain framebuffer: no GL driver is loaded
    // (Mesa's software driver keeps blocks the leak checker reports once it is
    // unloaded, where no suppression can name it).
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    HostReset();
    if (!DisplayStart(DisplayKind::Sdl)) {
        XvfbStop(xvfb);
        GTEST_SKIP() << "SDL could not open the virtual display " << display;
    }
    ASSERT_TRUE(WinRegisterClass("ShotClass", Proc));
    const s32 W = 160, H = 80;
    Rect r{40, 30, 40 + W, 30 + H};
    WinId w = WinCreate("ShotClass", u"Korvane", StylePopup | StyleVisible, r);
    ASSERT_NE(w, 0u);

    // Left half green, right half blue, dark text across.
    std::vector<u8> px(size_t(W) * H * 3);
    for (s32 y = 0; y < H; y++)
        for (s32 x = 0; x < W; x++) {
            u8* p = &px[(size_t(y) * W + x) * 3];
            p[0] = x < W / 2 ? 0x20 : 0xE0;
            p[1] = x < W / 2 ? 0xC0 : 0x40;
            p[2] = 0x20;
        }
    Picture pic{px.data(), W, H, W * 3, PixelFormat::Bgr24};
    HFont f = FontCreate(24, true, false);
    ASSERT_NE(f, 0u);
    TextDraw(pic, f, W / 2, H - 4, TextCenter | TextBottom, 0xFFFFFF, "Korvane", 7, nullptr);
    ASSERT_TRUE(WinPresent(w, pic));
    DisplaySync();

    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    Point origin;
    std::vector<u8> rgb(size_t(W) * H * 3);
    bool match = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!match && std::chrono::steady_clock::now() < until) {
        WinPresent(w, pic);
        DisplaySync();
        ASSERT_TRUE(DisplayGetClientOrigin(w, origin));
        XImage* img = XGetImage(x, DefaultRootWindow(x), origin.x, origin.y, W, H, AllPlanes, ZPixmap);
        if (img) {
            int same = 0;
            for (s32 yy = 0; yy < H; yy++)
                for (s32 xx = 0; xx < W; xx++) {
                    unsigned long v = XGetPixel(img, xx, yy);
                    u8* o = &rgb[(size_t(yy) * W + xx) * 3];
                    o[0] = u8(v >> 16), o[1] = u8(v >> 8), o[2] = u8(v);
                    const u8* p = &px[(size_t(yy) * W + xx) * 3];
                    same += o[0] == p[2] && o[1] == p[1] && o[2] == p[0];
                }
            XDestroyImage(img);
            match = same == W * H;
        }
        if (!match) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(match) << "the server shows other pixels than the window presented";
    MaybeSave(rgb, W, H);
    XCloseDisplay(x);

    WinDestroy(w);
    DisplayStop();
    HostReset();
    unsetenv("DISPLAY");
    XvfbStop(xvfb);
}

}  // namespace
