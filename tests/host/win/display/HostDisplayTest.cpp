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
#include "host/win/HostPlace.h"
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

// A full-screen window whose picture is 1024 x 768, on displays of two other
// shapes: the picture is fitted between black bars, the X server's pointer
// reaches the window as the picture's pixel under it, a click on a bar reaches
// nothing, and a cursor the program places lands on its pixel on the screen.
class HostFullScreen : public ::testing::TestWithParam<const char*> {};

// The next pointer message of the window, or 0 within a bounded wait.
Msg NextPointerMessage(WinId w, Display* x) {
    Msg m{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        XSync(x, False);
        DisplaySync();
        while (MsgPeek(m, true))
            if (m.win == w && m.msg >= MsgMouseMove && m.msg <= MsgXButtonDouble) return m;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Msg{};
}

void SendButton(Display* x, int rootX, int rootY, bool down) {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask);
    if (!child) return;
    XEvent e{};
    e.xbutton.type = down ? ButtonPress : ButtonRelease;
    e.xbutton.display = x;
    e.xbutton.window = child;
    e.xbutton.root = root;
    e.xbutton.x = rootX;  // the window sits at the screen's corner
    e.xbutton.y = rootY;
    e.xbutton.x_root = rootX;
    e.xbutton.y_root = rootY;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    XSendEvent(x, child, True, down ? ButtonPressMask : ButtonReleaseMask, &e);
    XFlush(x);
}

TEST_P(HostFullScreen, PointerPositionsAreThePicturesPixels) {
    std::string display;
    pid_t xvfb = XvfbStart(display, GetParam());
    if (xvfb < 0) GTEST_SKIP() << "no virtual display could be started (Xvfb missing or failed)";
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    HostReset();
    if (!DisplayStart(DisplayKind::Sdl)) {
        XvfbStop(xvfb);
        GTEST_SKIP() << "SDL could not open the virtual display " << display;
    }
    ASSERT_TRUE(WinRegisterClass("FullClass", Proc));
    const Rect screen = ScreenGetRect();
    WinId w = WinCreate("FullClass", u"Korvane", StylePopup | StyleVisible, screen);
    ASSERT_NE(w, 0u);
    const s32 W = 1024, H = 768;
    std::vector<u8> px(size_t(W) * H * 3, 0x80);  // mid grey
    Picture pic{px.data(), W, H, W * 3, PixelFormat::Bgr24};
    const Placement place = PlacementFit(W, H, screen.width(), screen.height());
    ASSERT_TRUE(place.x > 0 || place.y > 0) << "the display's shape differs from the picture's";

    // Shown: grey on the picture, black on the bars.
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    const s32 barX = place.x > 0 ? place.x / 2 : screen.width() / 2, barY = place.y > 0 ? place.y / 2 : screen.height() / 2;
    bool shown = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !shown && std::chrono::steady_clock::now() < until;) {
        WinPresent(w, pic);
        DisplaySync();
        XImage* img = XGetImage(x, DefaultRootWindow(x), 0, 0, u32(screen.width()), u32(screen.height()), AllPlanes,
                                ZPixmap);
        if (img) {
            shown = (XGetPixel(img, screen.width() / 2, screen.height() / 2) & 0xFFFFFF) == 0x808080 &&
                    (XGetPixel(img, barX, barY) & 0xFFFFFF) == 0;
            XDestroyImage(img);
        }
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(shown) << "the picture between black bars";
    for (Msg old; MsgPeek(old, true);) {
    }

    // The pointer over picture pixel (300, 200): moves and a click report that pixel.
    s32 sx, sy;
    PlacementFromPicture(place, 300, 200, sx, sy);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, sx, sy);
    // Within a pixel: the window sits where the server put it. A move from
    // before the warp (the pointer starts on the screen's centre) may still
    // come first on a busy machine.
    const auto atTarget = [](const Msg& m) {
        return std::abs(s32(m.lp & 0xFFFF) - 300) <= 1 && std::abs(s32(m.lp >> 16 & 0xFFFF) - 200) <= 1;
    };
    Msg m, earlier{};
    while ((m = NextPointerMessage(w, x)).msg == u32(MsgMouseMove) && !atTarget(m)) earlier = m;
    ASSERT_EQ(m.msg, u32(MsgMouseMove)) << "no move to picture pixel (300, 200); the last was to ("
                                         << (earlier.lp & 0xFFFF) << ", " << (earlier.lp >> 16 & 0xFFFF) << ") "
                                         << GetParam();
    SendButton(x, sx, sy, true);
    m = NextPointerMessage(w, x);
    ASSERT_EQ(m.msg, u32(MsgLButtonDown));
    EXPECT_NEAR(s32(m.lp & 0xFFFF), 300, 1);
    EXPECT_NEAR(s32(m.lp >> 16 & 0xFFFF), 200, 1);
    SendButton(x, sx, sy, false);
    EXPECT_EQ(NextPointerMessage(w, x).msg, u32(MsgLButtonUp));

    // On a bar a press reaches nothing (its release still may, at the
    // picture's edge): no button-down comes before the move back.
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, barX, barY);
    SendButton(x, barX, barY, true);
    SendButton(x, barX, barY, false);
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, sx, sy);
    do {
        m = NextPointerMessage(w, x);
        EXPECT_NE(m.msg, u32(MsgLButtonDown)) << "a click on a bar";
    } while (m.msg && m.msg != u32(MsgMouseMove));
    EXPECT_EQ(m.msg, u32(MsgMouseMove));

    // The program puts the cursor on picture pixel (100, 600).
    ASSERT_TRUE(CursorSetPos(screen.left + 100, screen.top + 600));
    s32 ex, ey;
    PlacementFromPicture(place, 100, 600, ex, ey);
    bool placed = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !placed && std::chrono::steady_clock::now() < until;) {
        DisplaySync();
        Window root, child;
        int rx = 0, ry = 0, wx, wy;
        unsigned mask;
        XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask);
        placed = rx == ex && ry == ey;
        if (!placed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(placed) << "the cursor at " << ex << "," << ey;

    XCloseDisplay(x);
    WinDestroy(w);
    DisplayStop();
    HostReset();
    unsetenv("DISPLAY");
    XvfbStop(xvfb);
}

INSTANTIATE_TEST_SUITE_P(Displays, HostFullScreen, ::testing::Values("1280x1024x24", "1920x1080x24"));

}  // namespace
