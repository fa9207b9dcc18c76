/*
 * Redraws and grabs the screen in a loop until one grab matches completely, so a window that is
 * mapped late costs another pass rather than a failure.
 */
#include "DxShowKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/win/HostDisplay.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool DxShowsColour(_XDisplay* x, const std::function<bool()>& present, host::WinId window, bool screen, u32 w,
                   u32 h, u32 color) {
    u32 seen = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (!present()) return false;
        host::DisplaySync();
        host::Point origin;
        if (!screen && !host::DisplayGetClientOrigin(window, origin)) return false;
        // Grabbing the root window reads what is visible at that place; for the whole-screen case
        // the origin keeps its initial value.
        XImage* img = XGetImage(x, DefaultRootWindow(x), origin.x, origin.y, w, h, AllPlanes, ZPixmap);
        if (img) {
            u32 same = 0;
            for (u32 yy = 0; yy < h; yy++)
                for (u32 xx = 0; xx < w; xx++)
                    same += (XGetPixel(img, int(xx), int(yy)) & 0xFFFFFF) == (color & 0xFFFFFF);
            // Kept for the failure message; it stays 0 if no image could be grabbed.
            seen = u32(XGetPixel(img, 0, 0));
            XDestroyImage(img);
            if (same == w * h) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the server shows 0x" << std::hex << seen << " at the corner";
    return false;
}
