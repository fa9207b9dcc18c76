// The window layer's model: windows, queues, input messages, cursor, pictures.

#include <gtest/gtest.h>

#include <thread>

#include "host/win/HostDisplay.h"
#include "host/win/HostWin.h"

using namespace host;

namespace {

// One call of the window procedure. The window itself is not kept, so a test with several windows
// can check the order of messages but not which window got which.
struct Seen {
    u32 msg;
    uintptr_t wp;
    intptr_t lp;
};
// Filled by RecordProc alone, so it holds messages that were sent or dispatched. A message that
// Drain takes from the queue does not show up here.
std::vector<Seen> g_seen;
bool g_failCreate = false;

// Records before it answers, so a refused creation is still seen. The -1 for MsgCreate makes
// WinCreate return 0; the rest goes on to the default procedure, whose behaviour several tests
// rely on.
intptr_t RecordProc(WinId w, u32 msg, uintptr_t wp, intptr_t lp) {
    g_seen.push_back({msg, wp, lp});
    if (msg == MsgCreate && g_failCreate) return -1;
    return WinDefaultProc(w, msg, wp, lp);
}

// The step through s16 restores the sign: a low word of 0xFFFB reads as -5, not 65531. Positions
// left of or above a window need this.
s32 LoWord(intptr_t v) { return s16(u16(v)); }
s32 HiWord(intptr_t v) { return s16(u16(v >> 16)); }

class HostWinTest : public ::testing::Test {
protected:
    // The reset comes before the registrations because a class name already registered is refused.
    // The two classes share a procedure and differ only in whether they ask for double clicks.
    void SetUp() override {
        HostReset();
        g_seen.clear();
        g_failCreate = false;
        ASSERT_TRUE(WinRegisterClass("TestClass", RecordProc, ClassDoubleClicks));
        ASSERT_TRUE(WinRegisterClass("PlainClass", RecordProc, 0));
    }
    void TearDown() override { HostReset(); }

    // A captioned window with a 200 x 100 client area at screen (100, 50).
    WinId MakeWindow(u32 style = StyleOverlappedWindow, const char* cls = "TestClass") {
        // These are the edges of the client area (300 - 100 = 200 wide, 150 - 50 = 100 high).
        // WinAdjustRect must get the same style as WinCreate, or the client area could come out at
        // another size.
        Rect r{100, 50, 300, 150};
        WinAdjustRect(r, style);
        WinId w = WinCreate(cls, u"Test", style, r);
        return w;
    }

    // Takes the calling thread's messages without dispatching them, so the window procedure does
    // not run for them. A MsgQuit ends the loop and is dropped, not returned.
    std::vector<Msg> Drain() {
        std::vector<Msg> out;
        Msg m;
        while (MsgPeek(m, true)) {
            if (m.msg == MsgQuit) break;
            out.push_back(m);
        }
        return out;
    }

    std::vector<u32> Codes() {
        std::vector<u32> c;
        for (auto& s : g_seen) c.push_back(s.msg);
        return c;
    }
};

TEST_F(HostWinTest, CreateSendsCreateMoveSizeAndDestroyEndsWithFinalDestroy) {
    WinId w = MakeWindow();
    ASSERT_NE(w, 0u);
    EXPECT_EQ(Codes(), (std::vector<u32>{MsgCreate, MsgMove, MsgSize}));
    // MsgMove carries the client area's screen position, x in the low word and y in the high word.
    // MsgSize packs width and height the same way.
    EXPECT_EQ(LoWord(g_seen[1].lp), 100);
    EXPECT_EQ(HiWord(g_seen[1].lp), 50);
    EXPECT_EQ(g_seen[2].wp, u32(SizeRestored));
    EXPECT_EQ(LoWord(g_seen[2].lp), 200);
    EXPECT_EQ(HiWord(g_seen[2].lp), 100);

    Rect child{10, 10, 50, 50};
    WinId c = WinCreate("PlainClass", u"", StyleChild | StyleVisible, child, w);
    ASSERT_NE(c, 0u);
    // Creating the child was recorded too, as both classes use RecordProc; clearing leaves only
    // what the destruction sends.
    g_seen.clear();
    EXPECT_TRUE(WinDestroy(w));
    // Both windows get MsgDestroy before either gets MsgNcDestroy, so the child still exists while
    // its parent handles the first message. Destroying the parent also ends the child's handle.
    EXPECT_EQ(Codes(), (std::vector<u32>{MsgDestroy, MsgDestroy, MsgNcDestroy, MsgNcDestroy}));
    EXPECT_FALSE(WinIsValid(w));
    EXPECT_FALSE(WinIsValid(c));
    EXPECT_FALSE(WinDestroy(w));
}

TEST_F(HostWinTest, CreateFailsForUnknownClassRefusedCreateAndFault) {
    EXPECT_EQ(WinCreate("Nope", u"", 0, Rect{}), 0u);
    g_failCreate = true;
    EXPECT_EQ(MakeWindow(), 0u);
    // A refused window is still taken down with both destroy messages, but it gets no MsgMove or
    // MsgSize.
    EXPECT_EQ(Codes(), (std::vector<u32>{MsgCreate, MsgDestroy, MsgNcDestroy}));
    g_failCreate = false;
    FaultSet(Fault::WindowCreate, true);
    EXPECT_EQ(MakeWindow(), 0u);
    FaultSet(Fault::WindowCreate, false);
    EXPECT_NE(MakeWindow(), 0u);
    EXPECT_FALSE(WinRegisterClass("TestClass", RecordProc));
}

TEST_F(HostWinTest, GeometryAndConversions) {
    WinId w = MakeWindow();
    Rect r, c;
    ASSERT_TRUE(WinGetRect(w, r));
    ASSERT_TRUE(WinGetClientRect(w, c));
    EXPECT_EQ(c, (Rect{0, 0, 200, 100}));
    // Shown as its client area alone: no frame of ours takes screen space.
    EXPECT_EQ(r, (Rect{100, 50, 300, 150}));
    // A point outside the client area converts as well: 100 + 5 = 105 and 50 - 7 = 43.
    Point p{5, -7};
    ASSERT_TRUE(WinClientToScreen(w, p));
    EXPECT_EQ(p, (Point{105, 43}));
    ASSERT_TRUE(WinScreenToClient(w, p));
    EXPECT_EQ(p, (Point{5, -7}));
    FaultSet(Fault::PointConversion, true);
    EXPECT_FALSE(WinClientToScreen(w, p));
    FaultSet(Fault::PointConversion, false);

    g_seen.clear();
    // Width and height are passed back unchanged, so no MsgSize may follow the MsgMove.
    WinSetPos(w, r.left + 10, r.top, r.width(), r.height());   // move only
    EXPECT_EQ(Codes(), (std::vector<u32>{MsgMove}));
    g_seen.clear();
    WinShow(w, Show::Minimize);
    EXPECT_TRUE(WinIsIconic(w));
    ASSERT_EQ(Codes(), (std::vector<u32>{MsgSize}));
    EXPECT_EQ(g_seen[0].wp, u32(SizeMinimized));
    WinShow(w, Show::Restore);
    EXPECT_FALSE(WinIsIconic(w));

    EXPECT_EQ(WinFind("Test", u"Test"), w);
    EXPECT_EQ(WinFind("Other", u"Test"), 0u);
    // The call returns the value it replaces, 0 for a new window.
    EXPECT_EQ(WinSetUserData(w, 42), 0u);
    EXPECT_EQ(WinGetUserData(w), 42u);
    // The old style comes back, so the caption bits are still in the result although the new style
    // has none.
    EXPECT_EQ(WinSetStyle(w, StylePopup | StyleVisible) & StyleCaption, u32(StyleCaption));
    ASSERT_TRUE(WinGetClientRect(w, c));
    EXPECT_EQ(c.right, r.width());   // no frame left
}

TEST_F(HostWinTest, QueuesBelongToTheCreatingThread) {
    WinId w = 0;
    // 1 means the window exists and w may be read; 2 means the main thread has finished sending.
    // The other thread must keep serving its queue until 2, since WinSend waits there for its
    // answer.
    std::atomic<int> phase{0};
    std::vector<Msg> got;
    intptr_t sentResult = 0;
    std::thread t([&] {
        w = MakeWindow(StyleOverlappedWindow, "PlainClass");
        phase = 1;
        // Takes the posted message and runs the one sent from the main thread.
        Msg m;
        while (got.size() < 1 && MsgGet(m)) got.push_back(m);
        while (phase < 2) MsgWait(10);
    });
    while (phase < 1) std::this_thread::yield();
    Msg m;
    EXPECT_FALSE(MsgPeek(m, true));     // nothing of the other thread here
    WinPost(w, MsgUser + 1, 7, 8);
    // Runs RecordProc on the window's own thread and returns what the default procedure answers.
    // It does not pass through got, which is why that holds just the posted message.
    sentResult = WinSend(w, MsgNcHitTest, 0, 0);
    phase = 2;
    t.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, MsgUser + 1u);
    EXPECT_EQ(got[0].wp, 7u);
    EXPECT_EQ(sentResult, HitClient);
}

TEST_F(HostWinTest, TimersQuitAndPostOrder) {
    WinId w = MakeWindow(StyleOverlappedWindow & ~StyleVisible);
    ASSERT_TRUE(TimerSet(w, 5, 10));
    Msg m;
    ASSERT_TRUE(MsgGet(m));
    EXPECT_EQ(m.msg, MsgTimer);
    EXPECT_EQ(m.wp, 5u);
    EXPECT_TRUE(TimerKill(w, 5));
    EXPECT_FALSE(TimerKill(w, 5));
    EXPECT_FALSE(MsgWait(30));

    WinPost(w, MsgUser, 1, 0);
    // Posted between the two messages but delivered after both: a quit waits until the posted
    // messages are gone. MsgGet then returns false and still fills in m, with the exit code 3 in
    // wp.
    MsgPostQuit(3);
    WinPost(w, MsgUser, 2, 0);
    ASSERT_TRUE(MsgGet(m));
    EXPECT_EQ(m.wp, 1u);
    ASSERT_TRUE(MsgGet(m));
    EXPECT_EQ(m.wp, 2u);
    EXPECT_FALSE(MsgGet(m));
    EXPECT_EQ(m.msg, MsgQuit);
    EXPECT_EQ(m.wp, 3u);
    EXPECT_FALSE(MsgPeek(m, true));
}

TEST_F(HostWinTest, KeyMessagesCarryScanCodeBitsRepeatAndCharacters) {
    WinId w = MakeWindow();
    Drain();
    InjectKey(w, 0x1E, false, true);    // A
    InjectKey(w, 0x1E, false, true);    // held: repeat
    InjectKey(w, 0x1E, false, false);
    InjectKey(w, 0x4D, true, true);     // Right arrow, extended
    Msg m;
    ASSERT_TRUE(MsgPeek(m, true));
    EXPECT_EQ(m.msg, MsgKeyDown);
    EXPECT_EQ(m.wp, 0x41u);
    // The low word is the repeat count, 1, and bits 16 to 23 hold the scan code, 0x1E.
    EXPECT_EQ(u32(m.lp), 0x001E0001u);
    EXPECT_TRUE(MsgTranslate(m));
    ASSERT_TRUE(MsgPeek(m, true));       // the character comes before the next key
    EXPECT_EQ(m.msg, MsgChar);
    EXPECT_EQ(m.wp, u32(u'a'));
    ASSERT_TRUE(MsgPeek(m, true));
    EXPECT_EQ(u32(m.lp), 0x401E0001u);   // previous state set
    ASSERT_TRUE(MsgPeek(m, true));
    EXPECT_EQ(m.msg, MsgKeyUp);
    // Bit 30 (the key was down before) and bit 31 (it is being released) together add 0xC0000000.
    EXPECT_EQ(u32(m.lp), 0xC01E0001u);
    ASSERT_TRUE(MsgPeek(m, true));
    EXPECT_EQ(m.wp, u32(KeyRight));
    // Bit 24 marks an extended key, so 0x01000000 joins scan code 0x4D and the count of 1.
    EXPECT_EQ(u32(m.lp), 0x014D0001u);
    EXPECT_EQ(KeyGetAsyncState(KeyRight), 0x8000);
    // 0x8000 says the key is down. The extra low bit is the toggle state, set by this first press.
    EXPECT_EQ(KeyGetState(KeyRight), 0x8001);

    // Shift gives capitals and symbols.
    InjectKey(w, 0x2A, false, true);
    InjectKey(w, 0x03, false, true);    // 2 -> @
    InjectKey(w, 0x03, false, false);
    InjectKey(w, 0x2A, false, false);
    std::u16string chars;
    while (MsgPeek(m, true)) {
        MsgTranslate(m);
        if (m.msg == MsgChar) chars += char16_t(m.wp);
    }
    EXPECT_EQ(chars, u"@");
}

TEST_F(HostWinTest, AltGivesSystemFormsAndAltEnterAsksForTheKeyMenu) {
    WinId w = MakeWindow();
    Drain();
    InjectKey(w, 0x38, false, true);     // Alt
    InjectKey(w, 0x1C, false, true);     // Enter
    InjectKey(w, 0x1C, false, false);
    InjectKey(w, 0x38, false, false);
    // Cleared after the injections, so the search below sees only what dispatching the messages
    // causes.
    g_seen.clear();
    Msg m;
    std::vector<u32> kinds;
    while (MsgPeek(m, true)) {
        kinds.push_back(m.msg);
        if (m.msg == MsgSysKeyDown) {
            EXPECT_TRUE(u32(m.lp) & (1u << 29));
        }
        MsgTranslate(m);
        MsgDispatch(m);
    }
    // Only Enter gives a MsgSysChar; Alt's own press translates to no character.
    EXPECT_EQ(kinds, (std::vector<u32>{MsgSysKeyDown, MsgSysKeyDown, MsgSysChar, MsgSysKeyUp,
                                       MsgSysKeyUp}));
    // 13 is the carriage return that Enter types. The default procedure passes it on as the lp of
    // the key menu command.
    bool keyMenu13 = false;
    for (auto& s : g_seen)
        if (s.msg == MsgSysCommand && s.wp == CmdKeyMenu && s.lp == 13) keyMenu13 = true;
    EXPECT_TRUE(keyMenu13);
    // The whole sequence counts once, the press of Enter and the release of Alt together.
    EXPECT_EQ(WinSystemMenuCount(w), 1u);

    // Alt alone opens the system menu in the default procedure.
    InjectKey(w, 0x38, false, true);
    InjectKey(w, 0x38, false, false);
    while (MsgPeek(m, true)) MsgDispatch(m);
    EXPECT_EQ(WinSystemMenuCount(w), 2u);

    // Alt+F4 closes through the default procedure.
    InjectKey(w, 0x38, false, true);
    InjectKey(w, 0x3E, false, true);
    while (MsgPeek(m, true)) MsgDispatch(m);
    EXPECT_FALSE(WinIsValid(w));
    // The window is gone, so the releases name window 0; they keep F4 and Alt from staying held.
    InjectKey(0, 0x3E, false, false);
    InjectKey(0, 0x38, false, false);
}

TEST_F(HostWinTest, LayoutsMapPhysicalKeysDifferently) {
    EXPECT_EQ(KeyMap(0x2C, MapKind::ScanToVk, Layout::Us), 0x5Au);       // Z
    EXPECT_EQ(KeyMap(0x2C, MapKind::ScanToVk, Layout::German), 0x59u);   // Y
    EXPECT_EQ(KeyMap(0x5A, MapKind::VkToScan, Layout::Us), 0x2Cu);
    EXPECT_EQ(KeyMap(0xBA, MapKind::VkToChar, Layout::Us), u32(u';'));
    EXPECT_EQ(KeyMap(0xC0, MapKind::VkToChar, Layout::German), 0xF6u);
    EXPECT_EQ(KeyMap(0x41, MapKind::VkToChar, Layout::German), u32(u'A'));

    WinId w = MakeWindow();
    Drain();
    KeySetLayout(Layout::German);
    InjectKey(w, 0x2C, false, true);
    Msg m;
    ASSERT_TRUE(MsgPeek(m, true));
    EXPECT_EQ(m.wp, 0x59u);
    // The key code follows the layout, while the scan code bits still name the physical key.
    EXPECT_EQ((u32(m.lp) >> 16) & 0xFF, 0x2Cu);
    MsgTranslate(m);
    ASSERT_TRUE(MsgPeek(m, true));
    EXPECT_EQ(m.wp, u32(u'y'));
    InjectKey(w, 0x2C, false, false);
}

TEST_F(HostWinTest, MouseButtonsDoubleClicksWheelCaptureAndLeave) {
    WinId w = MakeWindow();
    WinId plain = MakeWindow(StyleOverlappedWindow, "PlainClass");
    Drain();
    InjectMouseMove(w, 10, 20);
    InjectMouseButton(w, 0, true, 10, 20);
    InjectMouseButton(w, 0, false, 10, 20);
    // One pixel away from the first press still counts as the same place.
    InjectMouseButton(w, 0, true, 11, 20);   // second press: double click
    InjectMouseButton(w, 3, true, 11, 20);
    InjectMouseButton(plain, 2, true, 1, 1);
    InjectMouseButton(plain, 2, false, 1, 1);
    InjectMouseButton(plain, 2, true, 1, 1); // no double clicks for this class
    InjectWheel(w, -240, 10, 20);
    auto msgs = Drain();
    // One message for each of the nine injections above, in that order, so msgs[3] is the second
    // left press and msgs[8] the wheel.
    ASSERT_EQ(msgs.size(), 9u);
    EXPECT_EQ(msgs[0].msg, MsgMouseMove);
    EXPECT_EQ(LoWord(msgs[0].lp), 10);
    EXPECT_EQ(HiWord(msgs[0].lp), 20);
    EXPECT_EQ(msgs[3].msg, MsgLButtonDouble);
    EXPECT_EQ(msgs[3].wp & 1, 1u);
    EXPECT_EQ(msgs[4].msg, MsgXButtonDown);
    EXPECT_EQ(msgs[4].wp >> 16, 1u);
    EXPECT_EQ(msgs[7].msg, MsgRButtonDown);
    EXPECT_EQ(msgs[8].msg, MsgWheel);
    EXPECT_EQ(s16(u16(msgs[8].wp >> 16)), -240);
    // The window's origin is added: 100 + 10 = 110 and 50 + 20 = 70.
    EXPECT_EQ(LoWord(msgs[8].lp), 110);   // screen coordinates
    EXPECT_EQ(HiWord(msgs[8].lp), 70);
    // Lets go of the three buttons still down, so the moves below start with none held.
    InjectMouseButton(w, 0, false, 0, 0);
    InjectMouseButton(w, 3, false, 0, 0);
    InjectMouseButton(plain, 2, false, 0, 0);
    Drain();

    // Captured: positions outside the window arrive as negative client coordinates.
    g_seen.clear();
    EXPECT_EQ(MouseSetCapture(w), 0u);
    InjectMouseMove(w, -5, -6);
    msgs = Drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(LoWord(msgs[0].lp), -5);
    EXPECT_EQ(HiWord(msgs[0].lp), -6);
    MouseReleaseCapture();
    // MsgCaptureChanged reaches the procedure directly, without the queue, so it is found here
    // with nothing dispatched.
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().msg, MsgCaptureChanged);
    EXPECT_EQ(MouseGetCapture(), 0u);

    // Leave is reported once for a tracked window.
    InjectMouseMove(w, 10, 10);
    MouseTrackLeave(w);
    InjectMouseMove(w, 500, 10);
    InjectMouseMove(w, 600, 10);
    msgs = Drain();
    int leaves = 0;
    for (auto& m : msgs) leaves += m.msg == MsgMouseLeave;
    EXPECT_EQ(leaves, 1);
}

TEST_F(HostWinTest, CursorCountClipAndImage) {
    EXPECT_EQ(CursorShow(false), -1);
    EXPECT_EQ(CursorShow(false), -2);
    EXPECT_EQ(CursorShow(true), -1);
    Rect clip{10, 20, 30, 40};
    ASSERT_TRUE(CursorClip(&clip));
    CursorSetPos(0, 100);
    Point p;
    ASSERT_TRUE(CursorGetPos(p));
    // The right and bottom edges are exclusive: x = 0 is raised to 10, and y = 100 is lowered to
    // 40 - 1 = 39.
    EXPECT_EQ(p, (Point{10, 39}));
    Rect got;
    ASSERT_TRUE(CursorGetClip(got));
    EXPECT_EQ(got, clip);
    CursorClip(nullptr);
    ASSERT_TRUE(CursorGetClip(got));
    EXPECT_EQ(got, ScreenGetRect());
    FaultSet(Fault::CursorCalls, true);
    EXPECT_FALSE(CursorGetPos(p));
    EXPECT_FALSE(CursorGetClip(got));
    FaultSet(Fault::CursorCalls, false);

    // The alpha bytes are all zero; opacity has to come from the mask.
    std::vector<u32> argb(32 * 32, 0x00123456);
    // One bit a pixel, so a row of 32 takes 4 bytes, with the leftmost pixel in the highest bit. A
    // clear bit means opaque: pixel 1 comes back with alpha 0xFF.
    std::vector<u8> mask(32 * 4, 0);
    mask[0] = 0x80;   // pixel (0, 0) transparent
    HCursor c = CursorCreate(argb.data(), mask.data(), 3, 4);
    ASSERT_NE(c, 0u);
    std::vector<u32> img;
    Point hot;
    ASSERT_TRUE(CursorGetImage(c, img, hot));
    EXPECT_EQ(img[0], 0u);
    EXPECT_EQ(img[1], 0xFF123456u);
    EXPECT_EQ(hot, (Point{3, 4}));
    EXPECT_EQ(CursorSet(c), 0u);
    EXPECT_EQ(CursorGetCurrent(), c);
    EXPECT_TRUE(CursorDestroy(c));
    // Destroying the cursor in use also clears the current one.
    EXPECT_EQ(CursorGetCurrent(), 0u);
}

TEST_F(HostWinTest, ClipboardRoundTripsUtf16) {
    // The last character lies outside the 16-bit range and takes two units, so size() counts it
    // twice.
    const std::u16string text = u"Gr\u00FC\u00DFe \u4E2D\u6587 \U0001F600";
    ASSERT_TRUE(ClipboardSetText(text.data(), text.size()));
    std::u16string out;
    ASSERT_TRUE(ClipboardGetText(out));
    EXPECT_EQ(out, text);
    FaultSet(Fault::ClipboardUnavailable, true);
    EXPECT_FALSE(ClipboardSetText(u"x", 1));
    EXPECT_FALSE(ClipboardGetText(out));
}

TEST_F(HostWinTest, PicturesAndTextReachTheWindow) {
    WinId w = MakeWindow();
    std::vector<u8> px(64 * 3 * 32, 0xFF);   // white 64 x 32
    Picture pic{px.data(), 64, 32, 64 * 3, PixelFormat::Bgr24};
    HFont f = FontCreate(20, false, false);
    ASSERT_NE(f, 0u);
    EXPECT_EQ(FontGetHeight(f), 20);
    s32 width = TextMeasure(f, "Hi", 2);
    EXPECT_GT(width, 5);
    size_t fit = 99;
    // The limit does not shorten the result, which is still the full width; it only sets fit, here
    // the two characters of "Hi".
    EXPECT_EQ(TextMeasure(f, "Hi there", 8, width, &fit), TextMeasure(f, "Hi there", 8));
    EXPECT_EQ(fit, 2u);
    Rect clip{0, 0, 32, 32};
    // Draws into px through pic, so it must come before the present. The colour has red in its
    // high byte, while a Bgr24 pixel stores red last, at p[2].
    ASSERT_TRUE(TextDraw(pic, f, 2, 2, TextLeft | TextTop, 0xFF0000, "Hi Hi Hi", 8, &clip));
    ASSERT_TRUE(WinPresent(w, pic));
    std::vector<u8> back;
    s32 bw, bh;
    ASSERT_TRUE(WinReadPixels(w, back, bw, bh));
    // The size read back is the picture's, not the 200 x 100 client area's.
    EXPECT_EQ(bw, 64);
    EXPECT_EQ(bh, 32);
    int red = 0, outside = 0;
    for (s32 y = 0; y < 32; y++) {
        for (s32 x = 0; x < 64; x++) {
            const u8* p = &back[(y * 64 + x) * 3];
            bool touched = !(p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF);
            if (x >= 32 && touched) outside++;
            if (p[2] == 0xFF && p[1] < 0x40 && p[0] < 0x40) red++;
        }
    }
    EXPECT_GT(red, 10);       // solid text pixels in the colour asked for
    EXPECT_EQ(outside, 0);    // nothing beyond the clip
    FontDestroy(f);
    EXPECT_EQ(TextMeasure(f, "Hi", 2), 0);
}

}  // namespace

// A display the environment names but nobody can open (a stale DISPLAY over
// ssh): said on stderr, and the program goes on without windows.
TEST(HostDisplay, ADisplayThatCannotBeOpenedIsSaidAndLeavesTheHostHeadless) {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // Copied because the setenv and unsetenv calls below may invalidate the pointers from getenv.
    // Afterwards x and w serve only to tell an unset variable from an empty one.
    const std::string keepX = x ? x : "", keepW = w ? w : "";
    setenv("DISPLAY", ":kv-no-such-display", 1);
    // With this set, a Wayland display could be opened instead and the start would succeed.
    unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(DisplayStartAuto());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("DISPLAY=:kv-no-such-display"), std::string::npos) << said;
    EXPECT_NE(said.find("going on without windows"), std::string::npos) << said;
    EXPECT_EQ(DisplayGetKind(), DisplayKind::Headless);
    if (x) setenv("DISPLAY", keepX.c_str(), 1);
    else unsetenv("DISPLAY");
    if (w) setenv("WAYLAND_DISPLAY", keepW.c_str(), 1);
}
