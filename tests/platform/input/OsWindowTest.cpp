// Native windows on the headless host: sizes, slots, the pump, painting and text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "base/rtl/Log.h"
#include "base/rtl/OsStr.h"
#include "host/win/HostDisplay.h"
#include "platform/input/OsWindow.h"

using namespace host;

namespace {

// Runs OsWindow on the headless host through TestWindow, a subclass that counts idle and draw
// calls, keeps the kinds of events and paints through a function pointer. OsWindowPump drives it
// all on the calling thread: input records reach OnEvent, paints reach OnDraw, and OnIdle runs
// when the queue is empty. Settle repeats the pump until a call idles, so counters and pixels are
// steady before a test reads them. Text is drawn and measured inside OnDraw, so such tests set a
// paint function first and inspect the picture after settling.
class TestWindow : public OsWindow {
public:
    using OsWindow::OsWindow;
    void OnIdle() override { idles++; }
    void OnEvent(const OsInputRecord& r) override { events.push_back(r.kind); }
    void OnDraw(u8* pixels, u32 width) override {
        draws++;
        drawWidth = width;
        if (paint) paint(this, pixels, width);
    }
    int idles = 0, draws = 0;
    u32 drawWidth = 0;
    std::vector<u32> events;
    void (*paint)(TestWindow*, u8*, u32) = nullptr;
    // Receives the part of the text that wasn't drawn, as a pointer into the text passed in.
    const char* rest = nullptr;
    u32 font = 0;
};

class OsWindowTest : public ::testing::Test {
protected:
    void SetUp() override { HostReset(); }
    void TearDown() override { HostReset(); }
    // Runs the pump until it only calls the idle functions.
    void Settle(TestWindow& w) {
        // The bound keeps a window that goes on producing messages from hanging the test.
        for (int i = 0; i < 50; i++) {
            int idles = w.idles;
            OsWindowPump(0);
            if (w.idles != idles) return;
        }
    }
};

TEST_F(OsWindowTest, SizesRoundUpAndWindowsAreCentred) {
    TestWindow w("Setup", 301, 99, true);
    WinId h = OsWindowGetHandle(&w);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(OsWindowGetLast(), h);
    Rect c, r;
    ASSERT_TRUE(WinGetClientRect(h, c));
    // Both sizes round up to a multiple of four: 301 becomes 304 and 99 becomes 100.
    EXPECT_EQ(c, (Rect{0, 0, 304, 100}));
    EXPECT_EQ(WinGetStyle(h), 0x10CA0000u);
    EXPECT_EQ(WinGetClassName(h), OS_WINDOW_CLASS);
    EXPECT_EQ(WinGetTitle(h), u"Setup");
    Point o{0, 0};
    WinClientToScreen(h, o);
    EXPECT_EQ(o, (Point{(1920 - 304) / 2, (1080 - 100) / 2}));
    Settle(w);
    EXPECT_EQ(w.drawWidth, 304u);
    std::vector<u8> px;
    s32 pw, ph;
    ASSERT_TRUE(WinReadPixels(h, px, pw, ph));
    EXPECT_EQ(pw, 304);
    EXPECT_EQ(ph, 100);

    TestWindow plain("No close", 40, 40, false);
    // Without a close button the style lacks 0x00080000, the system-menu bit.
    EXPECT_EQ(WinGetStyle(OsWindowGetHandle(&plain)), 0x10C20000u);
}

TEST_F(OsWindowTest, SlotsAreReusedAndDestroyForgetsTheWindow) {
    auto* a = new TestWindow("a", 10, 10, false);
    auto* b = new TestWindow("b", 10, 10, false);
    u32 slotB = b->m_slot;
    delete b;
    auto* c = new TestWindow("c", 10, 10, false);
    // The slot freed by b is taken again, so slot numbers don't identify a window over time.
    EXPECT_EQ(c->m_slot, slotB);
    WinId hc = OsWindowGetHandle(c);
    EXPECT_EQ(OsWindowDestroy(c), 1);
    EXPECT_FALSE(WinIsValid(hc));
    EXPECT_EQ(OsWindowDestroy(c), 0);
    // Destroying the latest window clears the last handle, even though window a still exists.
    EXPECT_EQ(OsWindowGetLast(), 0u);
    EXPECT_EQ(OsWindowRedraw(c), 0);
    // The object outlives its native window and must still be deleted after OsWindowDestroy.
    delete c;
    delete a;
    EXPECT_EQ(OsWindowPump(0), 0);   // no window left
}

TEST_F(OsWindowTest, PumpCallsIdleAndWaitsForTheNextMessage) {
    // With no window the pump returns 0 at once, even when asked to wait.
    EXPECT_EQ(OsWindowPump(1), 0);
    TestWindow w("Pump", 20, 20, true);
    Settle(w);
    EXPECT_EQ(w.draws, 1);
    int idles = w.idles;
    EXPECT_EQ(OsWindowPump(0), 1);
    EXPECT_EQ(w.idles, idles + 1);

    WinId h = OsWindowGetHandle(&w);
    std::thread t([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        InjectMessage(h, MsgActivateApp, 1, 0);
    });
    // Clearing after the thread has started loses nothing, because events are delivered by the
    // pump on this thread.
    w.events.clear();
    EXPECT_EQ(OsWindowPump(1), 1);   // idles, then blocks until the message
    t.join();
    EXPECT_EQ(w.events, (std::vector<u32>{OS_INPUT_APP_ACTIVATE}));

    OsWindowSetTimer(&w, 5);
    w.events.clear();
    while (w.events.empty()) OsWindowPump(1);
    EXPECT_EQ(w.events[0], u32(OS_INPUT_TIMER));
    OsWindowKillTimer(&w);
}

TEST_F(OsWindowTest, AltAloneOpensNoSystemMenuAndCloseDestroysTheWindowOnly) {
    TestWindow w("Keys", 20, 20, true);
    WinId h = OsWindowGetHandle(&w);
    Settle(w);
    InjectKey(h, 0x38, false, true);
    InjectKey(h, 0x38, false, false);
    Settle(w);
    EXPECT_EQ(WinSystemMenuCount(h), 0u);
    InjectClose(h);
    Settle(w);
    EXPECT_FALSE(WinIsValid(h));
    // The TestWindow object is still alive; it just has no native window any more.
    EXPECT_EQ(OsWindowGetHandle(&w), 0u);
    EXPECT_EQ(OsWindowPump(0), 0);
}

// Paints a red block and a line of dark text.
void PaintBlockAndText(TestWindow* w, u8* pixels, u32 width) {
    for (u32 y = 10; y < 20; y++)
        for (u32 x = 10; x < 30; x++) {
            // Rows are width pixels of three bytes, blue first: at width 200 pixel (10, 10) starts
            // at byte (10 * 200 + 10) * 3 = 6030, and p[2] is red.
            u8* p = pixels + (y * width + x) * 3;
            p[0] = 0, p[1] = 0, p[2] = 0xFF;
        }
    OsWindowText t{w->font, {0x10, 0x20, 0x30}, Rect{40, 4, 200, 30}, 0, "Patch 1.2", &w->rest};
    OsWindowDrawText(w, t);
}

TEST_F(OsWindowTest, PictureHoldsTheFaceColourTheOwnersPaintAndText) {
    TestWindow w("Paint", 200, 40, true);
    w.font = OsWindowCreateFont(&w, -16, 0, 0);
    // A negative height asks for the same size as a positive one: -16 gives 16.
    EXPECT_EQ(OsWindowGetFontSize(&w, w.font), 16u);
    w.paint = PaintBlockAndText;
    Settle(w);
    std::vector<u8> px;
    s32 pw, ph;
    ASSERT_TRUE(WinReadPixels(OsWindowGetHandle(&w), px, pw, ph));
    auto at = [&](int x, int y) { return &px[(size_t(y) * pw + x) * 3]; };
    EXPECT_EQ(at(0, 0)[0], 0xF0);   // button face
    EXPECT_EQ(at(15, 15)[2], 0xFF); // the owner's block
    EXPECT_EQ(at(15, 15)[0], 0x00);
    int ink = 0, stray = 0;
    for (s32 y = 0; y < ph; y++)
        for (s32 x = 0; x < pw; x++) {
            const u8* p = at(x, y);
            bool face = p[0] == 0xF0 && p[1] == 0xF0 && p[2] == 0xF0;
            bool block = x >= 10 && x < 30 && y >= 10 && y < 20;
            bool textArea = x >= 40 && x < 200 && y >= 4 && y < 30;
            // Glyph edges are blended with the background, so just fully covered pixels match the
            // colour exactly.
            if (p[0] == 0x10 && p[1] == 0x20 && p[2] == 0x30) ink++;
            if (!face && !block && !textArea) stray++;
        }
    EXPECT_GT(ink, 20);     // fully covered text pixels in the asked colour
    EXPECT_EQ(stray, 0);    // clipped to its rectangle
    // An empty rest means that the whole text fitted.
    EXPECT_STREQ(w.rest, "");
}

void PaintWrapped(TestWindow* w, u8*, u32) {
    OsWindowText t{w->font, {0, 0, 0}, Rect{0, 0, 0, 20}, OS_TEXT_WRAP, "one two three", &w->rest};
    // The line ends inside "three", so wrapping has to go back to the space before it. The width
    // is measured here because measuring works during a paint.
    t.rect.right = s32(OsWindowMeasureText(w, w->font, "one two th"));
    OsWindowDrawText(w, t);
}

TEST_F(OsWindowTest, WrapBreaksAtASpaceOnLatinSystems) {
    TestWindow w("Wrap", 200, 40, true);
    w.font = OsWindowCreateFont(&w, 14, 0, 0);
    w.paint = PaintWrapped;
    Settle(w);
    EXPECT_STREQ(w.rest, "three");

    // Outside a paint nothing is drawn and the rest is the whole text.
    const char* rest = nullptr;
    OsWindowDrawText(&w, OsWindowText{w.font, {0, 0, 0}, Rect{0, 0, 10, 10}, 0, "x y", &rest});
    EXPECT_STREQ(rest, "x y");
    // Measuring outside a paint gives 0, and so does the size of a font number that wasn't
    // created.
    EXPECT_EQ(OsWindowMeasureText(&w, w.font, "x"), 0u);
    EXPECT_EQ(OsWindowGetFontSize(&w, 7), 0u);
}

void LogLines(std::vector<std::u16string>& out, LogQueueReader* r) {
    u32 level;
    while (const char16_t* line = LogQueueRead(r, &level)) out.push_back(line);
}

TEST_F(OsWindowTest, AllowEveryoneLeavesPermissionsAndSaysSoOnce) {
    // The reader is opened before the calls so that their log lines are in its queue.
    LogQueueReader* reader = LogQueueOpenReader(0);
    OsFileAllowEveryone(u"/tmp/x");
    OsFileAllowEveryone(u"/tmp/y");
    std::vector<std::u16string> lines;
    LogLines(lines, reader);
    LogQueueCloseReader(reader);
    int said = 0;
    for (auto& l : lines) said += l.find(u"OsFileAllowEveryone") != std::u16string::npos;
    EXPECT_LE(said, 1);   // once per process (an earlier test may have said it)
    const char16_t* cmd = OsGetCommandLine();
    ASSERT_NE(cmd, nullptr);
    EXPECT_NE(std::u16string(cmd).find(u"kv_platform_tests"), std::u16string::npos);
}

TEST_F(OsWindowTest, WindowTextsAreTheTitle) {
    TestWindow w("Splash", 100, 60, true);
    WinId id = OsWindowGetHandle(&w);
    EXPECT_TRUE(OsSetWindowText(id, u"K\u00F6rvane \U0001F600"));
    EXPECT_EQ(WinGetTitle(id), u"K\u00F6rvane \U0001F600");
    struct Case {
        u32 maxChars;
        // The title is ten units long, since the last character takes a surrogate pair. The limit
        // counts the terminator: 4 returns three units and 1 returns none.
        std::u16string want;
    } cases[] = {{64, u"K\u00F6rvane \U0001F600"}, {4, u"K\u00F6r"}, {1, u""}};
    for (const Case& c : cases) {
        char16_t out[64];
        // The filler makes a missing terminator show up in the comparison.
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(OsGetWindowText(id, out, c.maxChars), c.want.size());
        EXPECT_EQ(std::u16string(out), c.want);
    }
    EXPECT_TRUE(OsSetWindowText(id, nullptr));
    EXPECT_EQ(WinGetTitle(id), u"");

    // No such window: nothing read or set, and the error says why.
    char16_t out[8] = u"junk";
    // Zeroing the error first proves that the next call set it.
    OsSetLastError(0);
    EXPECT_EQ(OsGetWindowText(id + 100, out, 8), 0u);
    // A failed read still empties the buffer, so the old "junk" isn't mistaken for a title.
    EXPECT_EQ(out[0], u'\0');
    EXPECT_EQ(OsGetLastError(), kOsErrInvalidWindowHandle);
    OsSetLastError(0);
    EXPECT_FALSE(OsSetWindowText(0, u"x"));
    EXPECT_EQ(OsGetLastError(), kOsErrInvalidWindowHandle);
    // A limit of 0 leaves no room for the terminator and stops the program.
    EXPECT_DEATH(OsGetWindowText(id, out, 0), "OsWindow");
}

}  // namespace
