// The input layer over the host window layer: injected input in, records out.

#include <gtest/gtest.h>

#include "base/rtl/Heap.h"
#include "host/win/HostDisplay.h"
#include "platform/input/ImeInput.h"
#include "platform/input/OsInput.h"

using namespace host;

namespace {

// Drives the input layer with injected keys, text, mouse and window messages and compares the
// records that come out. The path is host queue, OsInputPumpMessage, GameProc, OsInputMessage,
// then OsInputGetRecord; messages the layer doesn't take go on to the default procedure. GameProc
// swallows a close, so closing is left to the layer, which acts once the close is read or at the
// third OsInputWindowDestroyed call. The layer keeps capture, leave-tracking and close state of
// its own, which is why TearDown winds it down before the host is reset.
intptr_t GameProc(WinId w, u32 msg, uintptr_t wp, intptr_t lp) {
    if (msg == MsgClose) {
        OsInputMessage(w, msg, wp, lp);
        return 0;
    }
    if (OsInputMessage(w, msg, wp, lp)) return 0;
    return WinDefaultProc(w, msg, wp, lp);
}

class OsInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostReset();
        // The double-click class flag lets the second of two quick presses arrive as a double
        // click, which the mouse test relies on.
        ASSERT_TRUE(WinRegisterClass("QuenstarTest", GameProc, ClassDoubleClicks));
        Rect r{100, 100, 420, 340};
        win = WinCreate("QuenstarTest", u"Game", StylePopup | StyleVisible, r);
        ASSERT_NE(win, 0u);
        Records();   // creation and activation
    }
    void TearDown() override {
        Records();
        // The mouse leaves the window, so that the input's leave tracking
        // ends as it began (the host's reset below knows nothing of it).
        InjectMouseMove(win, 3, 4);
        Records();
        InjectMouseMove(win, 900, 4);
        Records();
        // Three calls are what an unread close needs to take effect, so one left by the test
        // doesn't reach the next test.
        for (int i = 0; i < 3; i++) OsInputWindowDestroyed(win);
        Records();
        HostReset();
    }

    // Pumps the thread's messages, then reads every record.
    std::vector<OsInputRecord> Records(bool pump = true) {
        int quit = 0;
        // With pump false this loop is skipped and just the records already translated are read.
        while (pump && OsInputPumpMessage(&quit)) {
        }
        std::vector<OsInputRecord> out;
        OsInputRecord r{};
        while (OsInputGetRecord(&r)) {
            out.push_back(r);
            // The payload is freed here, so callers use the kind, value, flags and position of the
            // returned copies and must not read through data.
            if (r.data) MemFree(r.data);
            r.data = nullptr;
        }
        return out;
    }

    static std::vector<std::pair<u32, u32>> KindValues(const std::vector<OsInputRecord>& rs) {
        std::vector<std::pair<u32, u32>> out;
        for (auto& r : rs) out.push_back({r.kind, r.value});
        return out;
    }

    WinId win = 0;
};

using KV = std::vector<std::pair<u32, u32>>;

TEST_F(OsInputTest, KeysMapToLayoutIndependentCodesWithRepeatFlags) {
    InjectKey(win, 0x1E, false, true);    // A
    InjectKey(win, 0x1E, false, true);    // repeat
    InjectKey(win, 0x1E, false, false);
    InjectKey(win, 0x22, true, true);     // a media key: not in the table
    InjectKey(win, 0x22, true, false);
    InjectKey(win, 0x53, true, true);     // Delete (extended) and keypad decimal
    InjectKey(win, 0x53, false, true);
    InjectKey(win, 0x37, true, true);     // Print Screen
    auto rs = Records();
    std::vector<OsInputRecord> keys;
    for (auto& r : rs)
        if (r.kind == OS_INPUT_KEY_DOWN || r.kind == OS_INPUT_KEY_UP) keys.push_back(r);
    // Pairs are {kind, value}: 13 is a key-down and 14 a key-up. Scan code 0x53 gives 19 when
    // extended and 92 when not, and the media key outside the table still gives a code, 116.
    EXPECT_EQ(KindValues(keys), (KV{{13, 65}, {13, 65}, {14, 65}, {13, 116}, {14, 116}, {13, 19},
                                    {13, 92}, {13, 16}}));
    EXPECT_EQ(keys[0].flags, 0u);
    // A was already down before the repeat and before the release, so both carry 0x4000 while the
    // first press doesn't.
    EXPECT_EQ(keys[1].flags, 0x4000u);
    EXPECT_EQ(keys[2].flags, 0x4000u);
    // The keys still held are released and drained, so the layout part starts from a clean
    // keyboard.
    InjectKey(win, 0x53, true, false);
    InjectKey(win, 0x53, false, false);
    InjectKey(win, 0x37, true, false);
    Records();

    // The key right of L is code 14 whatever the layout calls it.
    KeySetLayout(Layout::German);
    InjectKey(win, 0x27, false, true);
    InjectKey(win, 0x27, false, false);
    rs = Records();
    // A character record may follow the two key records, hence at least two.
    ASSERT_GE(rs.size(), 2u);
    EXPECT_EQ(rs[0].kind, OS_INPUT_KEY_DOWN);
    EXPECT_EQ(rs[0].value, 14u);
    EXPECT_EQ(OsInputKeyToChar(14), 0xF6u);   // the German layout's character there
    KeySetLayout(Layout::Us);
    EXPECT_EQ(OsInputKeyToChar(14), u32(u';'));
    EXPECT_EQ(OsInputKeyToChar(65), u32(u'A'));
    // A key without a character gives 0.
    EXPECT_EQ(OsInputKeyToChar(44), 0u);
}

TEST_F(OsInputTest, AltEnterAndAltF4GiveNoKeyDownButTheirKeyUps) {
    InjectKey(win, 0x38, false, true);   // Alt
    InjectKey(win, 0x1C, false, true);   // Enter
    InjectKey(win, 0x1C, false, false);
    InjectKey(win, 0x3E, false, true);   // F4: closes the window through the default procedure
    InjectKey(win, 0x3E, false, false);
    InjectKey(win, 0x38, false, false);
    auto rs = Records();
    KV keys;
    for (auto& r : rs)
        if (r.kind == OS_INPUT_KEY_DOWN || r.kind == OS_INPUT_KEY_UP) keys.push_back({r.kind, r.value});
    // Alt goes down and up with code 0, while Enter (20) and F4 (35) show just their releases.
    EXPECT_EQ(keys, (KV{{13, 0}, {14, 20}, {14, 35}, {14, 0}}));
    // The default procedure turned Alt+F4 into a close, which came back through GameProc and took
    // effect when the records were read.
    EXPECT_FALSE(WinIsValid(win));
}

TEST_F(OsInputTest, CharacterFilterDropsControlCharactersAndDelete) {
    // The text probes the filter's edges: 0x1F is dropped and the space at 0x20 passes, 0x7F is
    // dropped and 0xE9 passes.
    InjectText(win, u"a\x01\x1f \x7f\u00e9");
    InjectKey(win, 0x1C, false, true);   // Enter gives character 13: dropped
    InjectKey(win, 0x1C, false, false);
    KV chars;
    for (auto& r : Records())
        if (r.kind == OS_INPUT_CHAR) chars.push_back({r.kind, r.value});
    EXPECT_EQ(chars, (KV{{0, u'a'}, {0, u' '}, {0, 0xE9}}));
}

TEST_F(OsInputTest, MouseButtonsCaptureOnceAndReleaseWithTheLastButton) {
    // The first press takes the capture. Later presses add to the held buttons, and the capture
    // goes when the last one is released.
    InjectMouseButton(win, 0, true, 10, 20);
    Records();
    EXPECT_EQ(MouseGetCapture(), win);
    InjectMouseButton(win, 2, true, 11, 21);
    InjectMouseButton(win, 0, false, 12, 22);
    auto rs = Records();
    EXPECT_EQ(MouseGetCapture(), win);   // the right button still holds it
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0].kind, OS_INPUT_MOUSE_DOWN);
    EXPECT_EQ(rs[0].value, 2u);
    EXPECT_EQ(rs[1].kind, OS_INPUT_MOUSE_UP);
    EXPECT_EQ(rs[1].x, 12);
    EXPECT_EQ(rs[1].y, 22);
    InjectMouseButton(win, 2, false, 12, 22);
    rs = Records();
    EXPECT_EQ(MouseGetCapture(), 0u);
    // Losing the capture with no button held gives nothing.
    for (auto& r : rs) EXPECT_NE(r.kind, OS_INPUT_CAPTURE_LOST);

    // A double click, the X buttons, the wheel in client coordinates.
    InjectMouseButton(win, 0, true, 5, 5);
    InjectMouseButton(win, 0, false, 5, 5);
    InjectMouseButton(win, 0, true, 5, 5);
    InjectMouseButton(win, 0, false, 5, 5);
    InjectMouseButton(win, 4, true, 5, 5);
    InjectMouseButton(win, 4, false, 5, 5);
    InjectWheel(win, -120, 30, 40);
    rs = Records();
    // Two records for each of the three clicks and one for the wheel. Index 2 is the second press
    // of the left button, marked as a double click by flag 1.
    ASSERT_EQ(rs.size(), 7u);
    EXPECT_EQ(rs[2].kind, OS_INPUT_MOUSE_DOWN);
    EXPECT_EQ(rs[2].flags, 1u);
    EXPECT_EQ(rs[4].value, 4u);
    EXPECT_EQ(rs[6].kind, OS_INPUT_WHEEL);
    // The wheel step is stored in an unsigned field, so a downward turn needs the cast back to
    // signed.
    EXPECT_EQ(s32(rs[6].value), -120);
    EXPECT_EQ(rs[6].x, 30);
    EXPECT_EQ(rs[6].y, 40);

    // Capture taken away while a button is held.
    InjectMouseButton(win, 1, true, 5, 5);
    Records();
    // Button 1 is still down, so this loss of capture is reported, unlike the one after the last
    // release above.
    MouseReleaseCapture();
    rs = Records();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0].kind, OS_INPUT_CAPTURE_LOST);
    InjectMouseButton(win, 1, false, 5, 5);

    // Leaving after a move reports a zeroed leave record.
    InjectMouseMove(win, 3, 4);
    Records();   // the first move starts leave tracking
    // The window is 320 wide, so x 900 is outside it.
    InjectMouseMove(win, 900, 4);
    rs = Records();
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.back().kind, OS_INPUT_MOUSE_LEAVE);
    EXPECT_EQ(rs.back().x, 0);
}

TEST_F(OsInputTest, UnreadCloseClosesTheWindowAtTheThirdPresent) {
    InjectClose(win);
    InjectKey(win, 0x1E, false, true);
    int quit = 0;
    // Messages are translated but no record is read, which leaves the close pending.
    while (OsInputPumpMessage(&quit)) {
    }
    OsInputWindowDestroyed(win);
    OsInputWindowDestroyed(win);
    EXPECT_TRUE(WinIsValid(win));
    OsInputWindowDestroyed(win);
    EXPECT_FALSE(WinIsValid(win));
    // Reading without pumping shows that the waiting records themselves were dropped.
    EXPECT_TRUE(Records(false).empty());   // the unread key went with it
}

TEST_F(OsInputTest, ReadCloseClosesAtOnceAndReadRecordsAreNotRepeated) {
    InjectKey(win, 0x1E, false, true);
    auto rs = Records();
    ASSERT_EQ(rs.size(), 2u);   // the key and its character
    // Without a pending close the calls have no effect, and records already read don't come back.
    for (int i = 0; i < 3; i++) OsInputWindowDestroyed(win);
    EXPECT_TRUE(Records().empty());
    InjectClose(win);
    // The close gives no record: reading as far as it destroys the window.
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(WinIsValid(win));
    // The window is gone, so the release of the held key goes to window 0.
    InjectKey(0, 0x1E, false, false);
}

TEST_F(OsInputTest, WindowAndDeviceMessagesBecomeRecords) {
    WinSetPos(win, 50, 60, 300, 200);
    InjectMessage(win, MsgDeviceChange, 0x8000, 0);
    InjectMessage(win, MsgDeviceChange, 0x7, 0);
    InjectMessage(win, OS_MSG_DRIVER_ERROR, 0, 0);
    InjectMessage(win, OS_MSG_DEVICE_RESET, 0, 0);
    InjectMessage(win, MsgActivateApp, 1, 0);
    auto rs = Records();
    // WinSetPos gives a move and a size record, and the two device-change messages give one
    // between them, which makes six.
    ASSERT_EQ(rs.size(), 6u);
    EXPECT_EQ(rs[0].kind, OS_INPUT_WINDOW_MOVED);
    EXPECT_EQ(rs[0].x, 50);
    EXPECT_EQ(rs[1].kind, OS_INPUT_WINDOW_SIZED);
    EXPECT_EQ(rs[1].x, 300);
    EXPECT_EQ(rs[1].y, 200);
    EXPECT_EQ(rs[2].kind, OS_INPUT_DEVICE_CHANGE);
    EXPECT_EQ(rs[2].value, 1u);
    EXPECT_EQ(rs[3].kind, OS_INPUT_DRIVER_ERROR);
    EXPECT_EQ(rs[4].kind, OS_INPUT_DEVICE_RESET);
    EXPECT_EQ(rs[5].kind, OS_INPUT_APP_ACTIVATE);
    EXPECT_EQ(rs[5].value, 1u);

    ASSERT_TRUE(TimerSet(win, 9, 1));
    Msg m;
    // Waits for the timer message to arrive. The timer may fire more than once, so just the first
    // record is checked.
    MsgWait(50);
    rs = Records();
    TimerKill(win, 9);
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs[0].kind, OS_INPUT_TIMER);
    int quit = 0;
    MsgPostQuit(0);
    while (OsInputPumpMessage(&quit) && !quit) {
    }
    EXPECT_EQ(quit, 1);
    (void)m;
}

TEST_F(OsInputTest, MouseLookCentresOnceReportsOffsetsAndRestores) {
    Rect clip{100, 100, 420, 340};
    CursorClip(&clip);
    CursorSetPos(150, 160);
    ASSERT_EQ(OsInputMouseLookBegin(), 1);
    Point p;
    CursorGetPos(p);
    // The centre of the window's rectangle: (100 + 420) / 2 = 260 and (100 + 340) / 2 = 220.
    EXPECT_EQ(p, (Point{260, 220}));
    EXPECT_EQ(CursorGetShowCount(), -1);
    CursorSetPos(200, 200);
    EXPECT_EQ(OsInputMouseLookBegin(), 1);   // already in: no second centring
    CursorGetPos(p);
    EXPECT_EQ(p, (Point{200, 200}));
    InjectMouseMove(win, 165, 125);          // screen (265, 225)
    auto rs = Records();
    ASSERT_EQ(rs.size(), 1u);
    // Offsets are taken from the centre in screen coordinates: 265 - 260 and 225 - 220.
    EXPECT_EQ(rs[0].x, 5);
    EXPECT_EQ(rs[0].y, 5);
    OsInputMouseLookEnd();
    CursorGetPos(p);
    // The position saved by the first Begin comes back, not the one set while mouse look was on.
    EXPECT_EQ(p, (Point{150, 160}));
    EXPECT_EQ(CursorGetShowCount(), 0);
    // An End without a Begin must not raise the cursor's show count again.
    OsInputMouseLookEnd();
    EXPECT_EQ(CursorGetShowCount(), 0);
    CursorClip(nullptr);

    FaultSet(Fault::CursorCalls, true);
    EXPECT_EQ(OsInputMouseLookBegin(), 0);
    FaultSet(Fault::CursorCalls, false);
}

TEST_F(OsInputTest, KeyStateQueries) {
    InjectKey(win, 0x38, false, true);
    // The key state is asked before any pumping, so it doesn't wait for the key message to be
    // handled.
    EXPECT_EQ(OsInputIsKeyDown(OS_KEY_ALT), 1);
    EXPECT_EQ(OsInputIsKeyDown(OS_KEY_SHIFT), 0);
    InjectKey(win, 0x38, false, false);
    InjectKey(win, 0x2A, false, true);
    InjectKey(win, 0x3A, false, true);
    InjectKey(win, 0x3A, false, false);
    Records();
    EXPECT_EQ(OsInputIsShiftDown(OS_KEY_SHIFT), 1);
    // Caps Lock is a toggle: one press and release turns it on, and the second below turns it off.
    EXPECT_EQ(OsInputIsCapsLockOn(OS_KEY_CAPS_LOCK), 1);
    InjectKey(win, 0x2A, false, false);
    InjectKey(win, 0x3A, false, true);
    InjectKey(win, 0x3A, false, false);
    Records();
    EXPECT_EQ(OsInputIsShiftDown(OS_KEY_SHIFT), 0);
    EXPECT_EQ(OsInputIsCapsLockOn(OS_KEY_CAPS_LOCK), 0);
    // Code 65 is an ordinary key, which this query doesn't accept; it stops the program instead of
    // answering.
    EXPECT_DEATH(OsInputIsKeyDown(65), "OsInput");
    EXPECT_DEATH(OsInputGetRecord(nullptr), "OsInput");
}

TEST(OsFpu, PrecisionBitsRoundTrip) {
    u32 old = OsGetFpuPrecision();
    // The setter returns the previous bits, so the last call can restore them and check the 0 in
    // one step.
    EXPECT_EQ(OsSetFpuPrecision(0), old);
    EXPECT_EQ(OsGetFpuPrecision(), 0u);
    EXPECT_EQ(OsSetFpuPrecision(old), 0u);
    EXPECT_EQ(OsGetFpuPrecision(), old);
}

}  // namespace
