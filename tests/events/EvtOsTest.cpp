// Input records as events: pairing of downs and ups, positions, mouse-look,
// input-method records and the dispatch-side view of the input state.

#include "events/EvtOs.h"

#include <gtest/gtest.h>

#include "base/rtl/Heap.h"
#include "host/win/HostWin.h"
#include "platform/input/ImeInput.h"
#include "EvtTestUtil.h"

#include <cmath>

using namespace kvtest;

namespace {

// Feeds hand-made input records through EvtOsTranslate into the context's queue, steps the context
// once and checks the events that were delivered. Held keys and buttons, the window size and
// mouse-look last from one Feed to the next within a test, so a later Feed often depends on an
// earlier one. Some records yield no event and some yield several, which is why tests compare the
// whole list of codes before they look at payloads. A react hook lets a test act from inside the
// delivery of an event.
OsInputRecord Rec(u32 kind, u32 value = 0, s32 x = 0, s32 y = 0, u32 flags = 0) {
    OsInputRecord r{};
    r.kind = kind;
    r.value = value;
    r.x = x;
    r.y = y;
    r.flags = flags;
    return r;
}

class EvtOsTest : public GameContextTest {
protected:
    // The host is reset before Start so the context begins from fresh host state. Clearing the
    // events afterwards drops those delivered during the start, so tests see only their own.
    void SetUp() override {
        GameContextTest::SetUp();
        host::HostReset();
        Start();
        World().events.clear();
    }
    void TearDown() override {
        GameContextTest::TearDown();
        host::HostReset();
    }

    // Translates the records as the step's pump would, then steps and returns
    // the events other than tick and frame.
    std::vector<Delivered> Feed(std::vector<OsInputRecord> records) {
        Enter();
        for (OsInputRecord& r : records) EvtOsTranslate(&r, &created->queue);
        std::vector<Delivered> out;
        // Tick and frame events are left out so that tests can list exactly what their records
        // caused.
        for (Delivered& e : StepAfter(1))
            if (e.code != EVT_TICK && e.code != EVT_FRAME) out.push_back(e);
        return out;
    }

    static EvtMousePayload Mouse(const Delivered& e) { return e.As<EvtMousePayload>(); }
    static EvtKeyPayload Key(const Delivered& e) { return e.As<EvtKeyPayload>(); }
};

using CodeList = std::vector<u32>;

// The first release has no press before it and is dropped, so six records give five events. Key 2
// counts as shift, and its own press already carries the modifier.
TEST_F(EvtOsTest, KeysPairUpAndDeactivationReleasesEveryHeldKey) {
    auto events =
        Feed({Rec(OS_INPUT_KEY_UP, 65), Rec(OS_INPUT_KEY_DOWN, 2), Rec(OS_INPUT_KEY_DOWN, 65),
              Rec(OS_INPUT_KEY_DOWN, 65, 0, 0, EVT_KEY_REPEAT), Rec(OS_INPUT_KEY_DOWN, 100),
              Rec(OS_INPUT_CHAR, 'A')});
    ASSERT_EQ(Codes(events),
              (CodeList{EVT_KEY_DOWN, EVT_KEY_DOWN, EVT_KEY_DOWN, EVT_KEY_DOWN, EVT_CHAR}));
    EXPECT_EQ(Key(events[0]).modifiers, EVT_MOD_SHIFT);
    EXPECT_EQ(Key(events[2]).flags, EVT_KEY_REPEAT);
    const EvtCharPayload ch = events[4].As<EvtCharPayload>();
    EXPECT_EQ(ch.unit, u'A');
    EXPECT_EQ(ch.modifiers, EVT_MOD_SHIFT);
    EXPECT_EQ(EvtIsKeyDown(2), 1u);
    EXPECT_EQ(EvtIsKeyDown(100), 1u);

    // Activation gives no event of its own. Deactivation releases 2, 65 and 100 in that order, and
    // since the shift key goes first, even its own release reports no modifiers.
    events = Feed({Rec(OS_INPUT_WINDOW_ACTIVATE, 1), Rec(OS_INPUT_WINDOW_ACTIVATE, 0)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_KEY_UP, EVT_KEY_UP, EVT_KEY_UP}));
    EXPECT_EQ(Key(events[0]).key, 2u);
    EXPECT_EQ(Key(events[1]).key, 65u);
    EXPECT_EQ(Key(events[2]).key, 100u);
    for (const Delivered& e : events) EXPECT_EQ(Key(e).modifiers, 0u);
    EXPECT_EQ(EvtIsKeyDown(2), 0u);
    EXPECT_EQ(EvtIsKeyDown(65), 0u);
    EXPECT_TRUE(Feed({Rec(OS_INPUT_KEY_UP, 65)}).empty()) << "nothing is held any more";
}

TEST_F(EvtOsTest, PrintScreenReportsOnlyItsReleaseAndGetsBoth) {
    // A lone release of this key is given a press ahead of it, where the lone release of key 65 in
    // the test above is dropped. The key isn't left held.
    auto events = Feed({Rec(OS_INPUT_KEY_UP, OS_KEY_PRINT_SCREEN)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_KEY_DOWN, EVT_KEY_UP}));
    EXPECT_EQ(Key(events[0]).key, u32(OS_KEY_PRINT_SCREEN));
    EXPECT_EQ(EvtIsKeyDown(OS_KEY_PRINT_SCREEN), 0u);
}

TEST_F(EvtOsTest, ButtonsPairUpAndPositionsAreFractionsFromTheBottom) {
    // The release with nothing held and the second press of a held button give no event, and of
    // the two moves only the one to (100, 0) arrives. In a 200 by 100 window, (50, 25) becomes x =
    // 50/200 = 0.25 and y = 1 - 25/100 = 0.75, so the top row is 1.0.
    auto events = Feed({Rec(OS_INPUT_WINDOW_SIZED, 0, 200, 100), Rec(OS_INPUT_MOUSE_UP, 0, 10, 10),
                        Rec(OS_INPUT_MOUSE_DOWN, 0, 50, 25, 1), Rec(OS_INPUT_MOUSE_DOWN, 0, 60, 25),
                        Rec(OS_INPUT_MOUSE_MOVE, 0, 50, 25), Rec(OS_INPUT_MOUSE_MOVE, 0, 100, 0)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_WINDOW_SIZE, EVT_MOUSE_DOWN, EVT_MOUSE_MOVE}));
    u32 w, h;
    EvtGetWindowSize(&w, &h);
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 100u);
    const EvtMousePayload down = Mouse(events[1]);
    EXPECT_EQ(down.button, 0u);
    EXPECT_EQ(down.flags, EVT_MOUSE_DOUBLE);
    EXPECT_FLOAT_EQ(down.x, 0.25f);
    EXPECT_FLOAT_EQ(down.y, 0.75f);
    EXPECT_EQ(down.buttons, 1u);
    const EvtMousePayload move = Mouse(events[2]);
    EXPECT_EQ(move.button, EVT_BUTTON_MOVE);
    EXPECT_FLOAT_EQ(move.x, 0.5f);
    EXPECT_FLOAT_EQ(move.y, 1.0f);
    EXPECT_EQ(EvtIsMouseButtonDown(0), 1u);

    events = Feed({Rec(OS_INPUT_WHEEL, u32(-120), 100, 0), Rec(OS_INPUT_MOUSE_UP, 0, 20, 50),
                   Rec(OS_INPUT_MOUSE_UP, 0, 20, 50)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_WHEEL, EVT_MOUSE_UP}));
    // For a wheel event the button field carries the signed wheel amount, so it has to be cast
    // back before use.
    EXPECT_EQ(s32(Mouse(events[0]).button), -120);
    EXPECT_FLOAT_EQ(Mouse(events[1]).x, 0.1f);
    EXPECT_EQ(Mouse(events[1]).buttons, 0u);
    EXPECT_EQ(EvtIsMouseButtonDown(0), 0u);
}

// With no width or height there is nothing to divide by, so both fractions are 0. Button 1 stays
// held across the resize, which lets its release in the second Feed pair up: 30/100 = 0.3 and 1 -
// 40/100 = 0.6.
TEST_F(EvtOsTest, AnEmptyWindowGivesZeroPositions) {
    auto events = Feed({Rec(OS_INPUT_WINDOW_SIZED, 0, 0, 0), Rec(OS_INPUT_MOUSE_DOWN, 1, 30, 40)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_WINDOW_SIZE, EVT_MOUSE_DOWN}));
    EXPECT_EQ(Mouse(events[1]).x, 0.0f);
    EXPECT_EQ(Mouse(events[1]).y, 0.0f);
    events = Feed({Rec(OS_INPUT_WINDOW_SIZED, 0, 100, 100), Rec(OS_INPUT_MOUSE_UP, 1, 30, 40)});
    EXPECT_FLOAT_EQ(Mouse(events[1]).x, 0.3f);
    EXPECT_FLOAT_EQ(Mouse(events[1]).y, 0.6f);
}

TEST_F(EvtOsTest, LosingTheCaptureReleasesEveryHeldButtonInOrder) {
    auto events =
        Feed({Rec(OS_INPUT_WINDOW_SIZED, 0, 100, 100), Rec(OS_INPUT_MOUSE_DOWN, 2, 10, 10),
              Rec(OS_INPUT_MOUSE_DOWN, 0, 20, 20), Rec(OS_INPUT_CAPTURE_LOST)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_WINDOW_SIZE, EVT_MOUSE_DOWN, EVT_MOUSE_DOWN,
                                       EVT_MOUSE_UP, EVT_MOUSE_UP}));
    // Button 0 is released before button 2 although 2 was pressed first. The capture record has no
    // position of its own, so both releases use the last press at (20, 20).
    EXPECT_EQ(Mouse(events[3]).button, 0u);
    EXPECT_EQ(Mouse(events[4]).button, 2u);
    EXPECT_EQ(Mouse(events[4]).buttons, 0u);
    EXPECT_FLOAT_EQ(Mouse(events[4]).x, 0.2f);  // the last position
    EXPECT_EQ(EvtIsMouseButtonDown(2), 0u);
}

TEST_F(EvtOsTest, MouseLookHidesThePointerAndReportsMovement) {
    // The hook runs while the press is being delivered, so mouse-look starts in the middle of a
    // step. The event that hides the pointer therefore only arrives with the next Feed.
    World().react = [](const EvtInfo* info, const void* payload) {
        if (info->code != EVT_MOUSE_DOWN) return;
        EvtMousePayload p;
        std::memcpy(&p, payload, sizeof p);
        if (p.button == 2) EvtBeginMouseLook(2);
    };
    auto events =
        Feed({Rec(OS_INPUT_WINDOW_SIZED, 0, 200, 100), Rec(OS_INPUT_MOUSE_DOWN, 2, 100, 50)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_WINDOW_SIZE, EVT_MOUSE_DOWN}));
    World().react = nullptr;
    // During mouse-look a move record holds a distance, not a position: 10/200 = 0.05 across, and
    // -5 becomes +0.05 because up is positive. The wheel record gives no event. Releasing button 2
    // ends the mode and shows the pointer before the release is reported.
    events = Feed({Rec(OS_INPUT_MOUSE_MOVE, 0, 10, -5), Rec(OS_INPUT_WHEEL, 120, 3, 3),
                   Rec(OS_INPUT_MOUSE_MOVE, 0, -20, 0), Rec(OS_INPUT_MOUSE_UP, 2, 7, 7)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_POINTER_SHOW, EVT_MOUSE_LOOK, EVT_MOUSE_LOOK,
                                       EVT_POINTER_SHOW, EVT_MOUSE_UP}));
    EXPECT_EQ(events[0].Word(0), 0u);
    EXPECT_FLOAT_EQ(Mouse(events[1]).x, 0.05f);
    EXPECT_FLOAT_EQ(Mouse(events[1]).y, 0.05f);
    // The mask has one bit per button, so button 2 alone is 1 << 2 = 4.
    EXPECT_EQ(Mouse(events[1]).buttons, 4u);
    EXPECT_FLOAT_EQ(Mouse(events[2]).x, -0.1f);
    EXPECT_EQ(events[3].Word(0), 1u);
    EXPECT_FLOAT_EQ(Mouse(events[4]).x, 0.5f) << "the position from before mouse-look";
    EXPECT_FLOAT_EQ(Mouse(events[4]).y, 0.5f);
    EXPECT_EQ(host::CursorGetShowCount(), 0) << "shown again";
    // Back to plain movement.
    events = Feed({Rec(OS_INPUT_MOUSE_MOVE, 0, 40, 50)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_MOUSE_MOVE}));
    EXPECT_FLOAT_EQ(Mouse(events[0]).x, 0.2f);
}

TEST_F(EvtOsTest, APressDuringMouseLookHasNoPosition) {
    World().react = [](const EvtInfo* info, const void*) {
        if (info->code == EVT_MOUSE_DOWN && !EvtIsMouseButtonDown(0)) EvtBeginMouseLook(2);
    };
    Feed({Rec(OS_INPUT_WINDOW_SIZED, 0, 100, 100), Rec(OS_INPUT_MOUSE_DOWN, 2, 50, 50)});
    World().react = nullptr;
    auto events = Feed({Rec(OS_INPUT_MOUSE_DOWN, 0, 10, 10), Rec(OS_INPUT_CAPTURE_LOST)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_POINTER_SHOW, EVT_MOUSE_DOWN, EVT_POINTER_SHOW,
                                       EVT_MOUSE_UP, EVT_MOUSE_UP}));
    // An infinite x marks the missing position while y still holds an ordinary 0.5, so a handler
    // has to test x. Losing the capture then ends mouse-look before both buttons are released.
    EXPECT_TRUE(std::isinf(Mouse(events[1]).x));
    EXPECT_FLOAT_EQ(Mouse(events[1]).y, 0.5f);
    EXPECT_EQ(events[2].Word(0), 1u);
}

TEST_F(EvtOsTest, InputMethodRecordsCarryTheirBlocks) {
    const char16_t* strings[2] = {u"ab", u"cde"};
    void* page = ImeBuildCandidatePage(0, 2, 0, 1, 0, 2, strings, 2);
    // The headers are copied now because the translation takes over the blocks and frees them; the
    // pointers mustn't be used after Feed.
    u32 pageHeader[8];
    std::memcpy(pageHeader, page, sizeof pageHeader);
    const char16_t text[] = u"xyz";
    ImeRun run{0, 3, 1};
    void* composition = ImeBuildCompositionRecord(text, 3, 0, 3, 3, 1, 0, &run, 1);
    u32 compHeader[8];
    std::memcpy(compHeader, composition, sizeof compHeader);
    void* reading = ImeBuildReadingRecord(u"r", 1, -1, 1);

    OsInputRecord open = Rec(OS_INPUT_IME_CANDIDATE_OPEN);
    open.data = page;
    OsInputRecord comp = Rec(OS_INPUT_IME_COMPOSITION);
    comp.data = composition;
    OsInputRecord read = Rec(OS_INPUT_IME_READING);
    read.data = reading;
    auto events = Feed({open, comp, read, Rec(OS_INPUT_IME_STATUS, 1, 5, 0, 3),
                        Rec(OS_INPUT_IME_CANDIDATE_CLOSE), Rec(OS_INPUT_IME_READING_END)});
    ASSERT_EQ(Codes(events), (CodeList{EVT_IME_CANDIDATE_OPEN, EVT_IME_COMPOSITION, EVT_IME_READING,
                                       EVT_IME_STATUS, EVT_IME_CANDIDATE_CLOSE, EVT_IME_RESET}));
    EXPECT_EQ(events[0].payload.size(), 32u + pageHeader[7]);
    EXPECT_EQ(std::memcmp(events[0].payload.data(), pageHeader, 32), 0);
    // The event has one word more than the 32-byte header: word 8, the sum of the two lengths in
    // header words 6 and 7, comes before the data.
    EXPECT_EQ(events[1].payload.size(), 36u + compHeader[6] + compHeader[7]);
    EXPECT_EQ(events[1].Word(8), compHeader[6] + compHeader[7]);
    EXPECT_EQ(events[2].payload.size(), 16u + 4u);
    // The status record maps value to value, x to x and flags to language, and the two getters
    // return the same figures afterwards.
    const EvtImeStatus status = events[3].As<EvtImeStatus>();
    EXPECT_EQ(status.x, 5u);
    EXPECT_EQ(status.value, 1u);
    EXPECT_EQ(status.language, 3u);
    EXPECT_EQ(EvtGetImeStatus(), 1u);
    EXPECT_EQ(EvtGetImeLanguage(), 3u);
    // The blocks were freed by the translation (the sanitizer build checks).
}

TEST_F(EvtOsTest, WindowAndFocusRecords) {
    auto events =
        Feed({Rec(OS_INPUT_WINDOW_MOVED, 0, -5, 7), Rec(OS_INPUT_APP_ACTIVATE, 9),
              Rec(OS_INPUT_FOCUS_LOST), Rec(OS_INPUT_FOCUS_GAINED), Rec(OS_INPUT_MOUSE_LEAVE),
              Rec(OS_INPUT_DEVICE_CHANGE, 1), Rec(OS_INPUT_TIMER), Rec(OS_INPUT_DRIVER_ERROR),
              Rec(OS_INPUT_DEVICE_RESET)});
    // The device-change and timer records give no event, so nine records make seven. The
    // activation value 9 is reported as 1.
    ASSERT_EQ(Codes(events),
              (CodeList{EVT_WINDOW_MOVED, EVT_ACTIVATE, EVT_FOCUS_LOST, EVT_FOCUS_GAINED,
                        EVT_MOUSE_LEAVE, EVT_DRIVER_ERROR, EVT_DEVICE_RESET}));
    EXPECT_EQ(s32(events[0].Word(0)), -5);
    EXPECT_EQ(events[0].Word(1), 7u);
    EXPECT_EQ(events[1].Word(0), 1u);
}

TEST_F(EvtOsTest, AWindowQuitEndsTheContext) {
    host::MsgPostQuit(0);
    // Steps directly instead of through Feed, which would hide the tick. The quit comes from the
    // host's message queue, and no frame event follows it.
    auto events = StepAfter(1);
    EXPECT_EQ(Codes(events), (CodeList{EVT_TICK, EVT_QUIT}));
    EXPECT_FALSE(live);
}

}  // namespace
