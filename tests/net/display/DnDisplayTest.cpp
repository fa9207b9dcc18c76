// The start-up's splash on a virtual X display: the data start-up runs
// against the loopback file server, and while it fetches the start-up set the
// splash is read back from the X server: what the server shows is what the
// window drew (background pattern, picture, bar), and the percent bar grows
// to its end without going back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rtl/ByteLe.h"
#include "events/EvtTestUtil.h"
#include "host/win/HostDisplay.h"
#include "host/win/HostWin.h"
#include "host/win/display/XvfbKit.h"
#include "loopsrv/LsServer.h"
#include "net/DnStartKit.h"
#include "net/dn/DnApi.h"
#include "net/dn/DnDlg.h"
#include "platform/io/ExeIo.h"
#include "platform/storage/FileTestUtil.h"
#include "const/ConstManifest.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr u32 kTable = 0x9000;
constexpr u32 kFiles = 6;
constexpr u32 kFirstFile = 0x2001, kFirstBase = 0x3001;
constexpr u32 kBarColour = 0x3CA0C8;  // red 60, green 160, blue 200

struct Sample {
    bool same = false;     // the server showed exactly the window's surface
    bool pattern = false;  // the background's four greys from the left edge
    bool picture = false;  // the picture's area differs from the bare pattern
    u32 bar = 0;           // bar-coloured pixels across the bar's inside
};

Display* g_x = nullptr;
std::vector<Sample> g_samples;
u32 g_clock = 0;

u32 FakeClock() {
    // Every progress read is due: each pass may move the bar.
    return g_clock += 250;
}

// The window as the X server shows it (false while it is not mapped yet).
bool ReadFromServer(host::WinId w, s32 width, s32 height, std::vector<u32>& out) {
    host::Point origin;
    if (!host::DisplayGetClientOrigin(w, origin)) return false;
    XImage* img = XGetImage(g_x, DefaultRootWindow(g_x), origin.x, origin.y, u32(width), u32(height), AllPlanes,
                            ZPixmap);
    if (!img) return false;
    out.resize(size_t(width) * height);
    for (s32 y = 0; y < height; ++y)
        for (s32 x = 0; x < width; ++x) out[size_t(y) * width + x] = u32(XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return true;
}

// Runs on every pass of the start-up loop, between the window's updates.
void SampleFromServer(OsWindow*) {
    const host::WinId w = DnSplashGetWindow();
    std::vector<u8> bgr;
    s32 width = 0, height = 0;
    if (!w || !host::WinReadPixels(w, bgr, width, height) || width != 512 || height != 360) return;
    std::vector<u32> drawn(size_t(width) * height);
    for (size_t i = 0; i < drawn.size(); ++i)
        drawn[i] = u32(bgr[i * 3]) | u32(bgr[i * 3 + 1]) << 8 | u32(bgr[i * 3 + 2]) << 16;
    // Bounded wait for the server to map the window and show the last frame.
    std::vector<u32> shown;
    bool same = false;
    for (int i = 0; i < 2000 && !same; ++i) {
        host::DisplaySync();
        same = ReadFromServer(w, width, height, shown) && shown == drawn;
        if (!same) ExeIoSleep(10);
    }
    Sample s;
    s.same = same;
    if (!shown.empty()) {
        auto at = [&](s32 x, s32 y) { return shown[size_t(y) * width + x]; };
        s.pattern = at(0, 5) == 0x737373 && at(1, 5) == 0x737373 && at(2, 5) == 0x7D7D7D && at(3, 5) == 0x7D7D7D;
        for (s32 y = 50; y < 186 && !s.picture; ++y)
            for (s32 x = 28; x < 488 && !s.picture; ++x)
                s.picture = at(x, y) != ((x & 3) < 2 ? 0x737373u : 0x7D7D7Du);
        // Above the percent text: the filled width.
        for (s32 x = 30; x < 482; ++x) s.bar += at(x, 257) == kBarColour;
    }
    g_samples.push_back(s);
}

class DnDisplayTest : public kvtest::GameContextTest {
protected:
    void SetUp() override {
        GameContextTest::SetUp();
        xvfb = XvfbStart(display);
        if (xvfb < 0) GTEST_SKIP() << "no virtual display could be started (Xvfb missing or failed)";
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        if (!host::DisplayStart(host::DisplayKind::Sdl)) GTEST_SKIP() << "SDL could not open " << display;
        g_x = XOpenDisplay(display.c_str());
        ASSERT_NE(g_x, nullptr);
        started = true;
        std::string why;
        server = dnkit::Begin(folder.Native(""), folder.Path("Kv.dat"), &why);
        ASSERT_NE(server, nullptr) << why;
        // A table of six files, sent a byte at a time, so that the bar has
        // steps to take.
        loopsrv::FileScenario scenario;
        scenario.depTableId = kTable;
        std::vector<u8> table(4);
        for (u32 i = 0; i < kFiles; ++i) {
            for (u32 word : {kFirstBase + i, kFirstFile + i, 0u}) {
                table.resize(table.size() + 4);
                LePut32(table.data() + table.size() - 4, word);
            }
            std::vector<u8> data(12000);
            for (size_t k = 0; k < data.size(); ++k) data[k] = u8((k * 13 + i) ^ (k >> 7));
            scenario.files[kFirstBase + i] = {data, loopsrv::FileMode::Stored};
            manifest.push_back(kFirstFile + i);
        }
        scenario.files[kTable] = {table, loopsrv::FileMode::Compressed};
        loopsrv::ServerSetFileScenario(server, scenario);
        loopsrv::Faults slow;
        slow.byteAtATime = true;
        loopsrv::ServerSetFaults(server, loopsrv::Role::File, 0, slow);
        ConstManifestSetForTest(0, manifest.data(), u32(manifest.size()));
        g_samples.clear();
    }
    void TearDown() override {
        if (started) {
            DnTrackSetClockForTest(nullptr);
            dnkit::End(server);
        }
        if (g_x) XCloseDisplay(g_x);
        g_x = nullptr;
        host::DisplayStop();
        if (xvfb >= 0) XvfbStop(xvfb);
        GameContextTest::TearDown();
    }

    std::string display;
    pid_t xvfb = -1;
    bool started = false;
    filetest::TempFolder folder;
    loopsrv::Server* server = nullptr;
    std::vector<u32> manifest;
};

TEST_F(DnDisplayTest, TheStartUpShowsItsSplashAndTheBarGrowsOnTheDisplay) {
    DnSetEnabled(1);
    ASSERT_EQ(DnStartup(), 1u);
    Start();
    Enter();
    DnTrackSetClockForTest(FakeClock);
    DnDlgSetModalHooksForTest(SampleFromServer);
    ASSERT_EQ(DnInitData(0, 0, 0, 0, 0), 1u);
    DnDlgSetModalHooksForTest(nullptr);

    ASSERT_GE(g_samples.size(), 3u);
    std::string bars;
    for (size_t i = 0; i < g_samples.size(); ++i) {
        const Sample& s = g_samples[i];
        bars += std::to_string(s.bar) + " ";
        EXPECT_TRUE(s.same) << "sample " << i << ": the server does not show what the window drew";
        EXPECT_TRUE(s.pattern) << i;
        EXPECT_TRUE(s.picture) << i;
        if (i) {
            EXPECT_GE(s.bar, g_samples[i - 1].bar) << "the bar went back at sample " << i;
        }
    }
    // Empty while the version is checked (nothing is asked for yet), full when done.
    EXPECT_EQ(g_samples.front().bar, 0u) << bars;
    EXPECT_EQ(g_samples.back().bar, 452u) << bars;

    // Done: the splash stays, hidden, until the game's window takes over.
    const host::WinId w = DnSplashGetWindow();
    ASSERT_NE(w, 0u);
    host::DisplaySync();
    EXPECT_FALSE(host::WinIsVisible(w));
    DnCloseSplash();
    EXPECT_EQ(DnSplashGetWindow(), 0u);
}

}  // namespace
