/*
 * Feeds mouse, wheel and key input to the frame system and checks which frames are told about it,
 * in what order and with what over word. The fixture's react hook passes each message to React,
 * which logs the mouse and drag messages in seen and then calls the test's own onMessage. Input is
 * injected first, and Step is called before the results are read. Several tests put the pointer in
 * place and clear seen before the action they check, so that the log starts with that action.
 */
#include "frames/FrTestUtil.h"

namespace kvtest {
namespace {

// What the mouse messages carried, kept while they are sent.
struct Seen {
    u32 frame;
    u32 code;
    u32 over;  // 28, 36, 38: the over word; 33: the wparam; 30: the accepted word
};

class MouseTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        Show();
        Frames().react = [this](u32, const FrMsgInfo* info, uintptr_t w, uintptr_t) -> u32 {
            return React(info, w);
        };
    }
    u32 React(const FrMsgInfo* info, uintptr_t w) {
        const u32 c = info->code;
        if (c == FrMsgMouseDown || c == FrMsgMouseMove || c == FrMsgMouseUp ||
            c == FrMsgMouseDelta)
            seen.push_back({info->frameId, c, reinterpret_cast<FrMouseMsg*>(w)->over});
        // A drop-target message carries its value in w itself, 1 when the drag comes over the
        // frame and 0 when that ends. The other two codes get 0 as a filler.
        if (c == FrMsgDropTarget || c == FrMsgDrop || c == FrMsgDragOver)
            seen.push_back({info->frameId, c, c == FrMsgDropTarget ? u32(w) : 0});
        if (c == FrMsgDragFinished)
            seen.push_back({info->frameId, c, u32(reinterpret_cast<FrDragMsg*>(w)->accepted)});
        // In a drag-over message accepted holds the address of a u32 to answer through, whereas
        // the finished message carries the result in the same field. The 1 written here is what
        // the drag test later finds as the accepted drop.
        if (c == FrMsgDragOver && acceptDrops)
            *reinterpret_cast<u32*>(reinterpret_cast<FrDragMsg*>(w)->accepted) = 1;
        // Runs after the logging, so a handler that destroys the receiving frame still leaves that
        // message in seen.
        if (onMessage) onMessage(info, w);
        return 0;
    }
    // The messages of one frame, code and over word.
    std::vector<std::pair<u32, u32>> Of(u32 frame) const {
        std::vector<std::pair<u32, u32>> out;
        // Keeps the order of sending, so front() and back() of the result are the frame's first
        // and last logged messages.
        for (const Seen& s : seen)
            if (s.frame == frame) out.push_back({s.code, s.over});
        return out;
    }
    static FrPointF Centre(u32 f) {
        const FrRectF r = Outer(f);
        return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }
    // held is a mask with bit n for button n: the tests pass 1 with button 0, 4 with button 2 and
    // 16 with button 4.
    void MoveOver(u32 f, u32 held = 0) {
        const FrPointF c = Centre(f);
        MoveTo(c.x, c.y, held);
    }

    std::vector<Seen> seen;
    bool acceptDrops = false;
    std::function<void(const FrMsgInfo*, uintptr_t)> onMessage;
};

using Pairs = std::vector<std::pair<u32, u32>>;

TEST_F(MouseTest, AHeldButtonKeepsEveryMoveAndTheReleaseWithThePressedFrame) {
    const u32 a = Placed(0, 100, 100, 100, 100);
    const u32 b = Placed(0, 300, 100, 100, 100);
    // Puts the hover on a first, so that the later check can tell a kept hover from none.
    MoveOver(a);
    Step();
    ASSERT_EQ(FrameGetMouseOver(), a);
    EXPECT_TRUE(FrameIsMouseOver(a));
    seen.clear();
    const FrPointF ca = Centre(a), cb = Centre(b);
    Press(0, ca.x, ca.y, 1);
    // The three moves are injected without a Step between them and must still arrive one by one.
    // The pointer goes to x 350 in b, back to x 150 in a and to b again, which a sees as over
    // words 0, 1, 0.
    MoveTo(cb.x, cb.y, 1);
    MoveTo(ca.x, ca.y, 1);
    MoveTo(cb.x, cb.y, 1);
    Step();
    EXPECT_EQ(FrameGetMouseOver(), a) << "the hover stays while a button is held";
    Release(0, cb.x, cb.y, 0);
    Step();
    EXPECT_EQ(Of(a), (Pairs{{FrMsgMouseDown, 1},
                            {FrMsgMouseMove, 0},
                            {FrMsgMouseMove, 1},
                            {FrMsgMouseMove, 0},
                            {FrMsgMouseUp, 0}}));
    EXPECT_TRUE(Of(b).empty());
    EXPECT_EQ(FrFrameFromId(a)->mouse.pressed, 0u);
}

TEST_F(MouseTest, APressBelowAModalFrameHitsNothingEvenOutsideIt) {
    const u32 a = Placed(0, 100, 100, 100, 100);
    MoveOver(a);
    Step();
    const u32 modal = Create(0, FR_STYLE_TOPLEVEL | FR_STYLE_MODAL);
    FrameSetSize(modal, {50, 50});
    Step();
    ASSERT_LT(Outer(a).x1, Outer(modal).x0) << "the press lies outside the modal frame";
    seen.clear();
    const FrPointF c = Centre(a);
    Press(0, c.x, c.y, 1);
    Step();
    EXPECT_TRUE(seen.empty());
    // The modal frame also takes the hover away from a, although the pointer is still over a.
    EXPECT_EQ(FrameGetMouseOver(), 0u);
}

TEST_F(MouseTest, TheFourthAndFifthButtonsArePressesOfKeys110And111) {
    const u32 a = Placed(0, 100, 100, 100, 100);
    ASSERT_TRUE(FrameSetFocus(a));
    std::vector<std::pair<u32, u32>> keys;
    onMessage = [&](const FrMsgInfo* info, uintptr_t w) {
        if (info->code == FrMsgKeyDown || info->code == FrMsgKeyUp)
            keys.push_back({info->code, reinterpret_cast<FrKeyMsg*>(w)->key});
    };
    const FrPointF c = Centre(a);
    // Button 3 becomes key 110 and button 4 becomes key 111. The fifth button is not released, so
    // the expected list ends with its key down.
    Press(3, c.x, c.y, 8);
    Release(3, c.x, c.y, 0);
    Press(4, c.x, c.y, 16);
    Step();
    EXPECT_EQ(keys, (Pairs{{FrMsgKeyDown, 110}, {FrMsgKeyUp, 110}, {FrMsgKeyDown, 111}}));
    EXPECT_TRUE(seen.empty()) << "no mouse message";
}

// A drag begun on the press: flag bit 0 clear ends it on the release, set on
// the next press (which is consumed).
TEST_F(MouseTest, ADragEndsOnTheReleaseOrWithFlagBit0OnTheNextPress) {
    for (u32 flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        const u32 source = Placed(0, 100, 100, 100, 100);
        const u32 target = Placed(0, 300, 100, 100, 100);
        FrameSetMouseFlags(target, FR_MOUSE_DROP, 0);
        acceptDrops = true;
        const u32 data = 0x1234;
        // The drag is begun from inside the press handler, while button 0 is down, and for the
        // source alone.
        onMessage = [&](const FrMsgInfo* info, uintptr_t) {
            if (info->code == FrMsgMouseDown && info->frameId == source)
                FrameBeginDrag(source, 0, flags, 7, &data, sizeof data);
        };
        MoveOver(source);
        Step();
        seen.clear();
        const FrPointF cs = Centre(source), ct = Centre(target);
        Press(0, cs.x, cs.y, 1);
        Step();
        onMessage = nullptr;
        if (flags & 1) {
            Release(0, cs.x, cs.y, 0);  // the drag goes on
            MoveTo(ct.x, ct.y, 0);
            Press(0, ct.x, ct.y, 1);  // ends it
        } else {
            MoveTo(ct.x, ct.y, 1);
            Release(0, ct.x, ct.y, 0);  // ends it
        }
        Step();
        const Pairs t = Of(target);
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(t.front(), std::make_pair(u32(FrMsgDropTarget), 1u));
        // Drag-over messages may come between the entry and the drop, so the drop is searched for.
        // If there is none, drop ends equal to t.size() and the assertion below fails, as it also
        // does when nothing follows the drop.
        size_t drop = 0;
        while (drop < t.size() && t[drop].first != FrMsgDrop) ++drop;
        ASSERT_LT(drop + 1, t.size()) << "dropped";
        EXPECT_EQ(t[drop + 1], std::make_pair(u32(FrMsgDropTarget), 0u));
        for (const auto& m : t) EXPECT_NE(m.first, u32(FrMsgMouseDown)) << "the press is consumed";
        const Pairs s = Of(source);
        EXPECT_EQ(s.front(), std::make_pair(u32(FrMsgMouseDown), 1u));
        bool released = false, finished = false;
        for (const auto& m : s) {
            released |= m.first == FrMsgMouseUp;
            if (m.first == FrMsgDragFinished) {
                finished = true;
                EXPECT_EQ(m.second, 1u) << "the drop was accepted";
            }
        }
        EXPECT_TRUE(released) << "the release still reaches the pressed frame";
        EXPECT_TRUE(finished);
        // The next pass places its frames on the same spots, so these must be gone first.
        FrameDestroy(source);
        FrameDestroy(target);
        Step();
        seen.clear();
    }
}

TEST_F(MouseTest, HidingTheHoverFrameMovesTheHoverAtTheNextFrameWithoutAnEvent) {
    const u32 below = Placed(0, 100, 100, 100, 100);
    // Both frames cover the same rectangle, and the one created later lies on top. Hiding it
    // injects no input, so the hover has to change through the frame step.
    const u32 above = Placed(0, 100, 100, 100, 100);
    MoveOver(above);
    Step();
    ASSERT_EQ(FrameGetMouseOver(), above);
    FrameShow(above, 0);
    Step();
    EXPECT_EQ(FrameGetMouseOver(), below);
    EXPECT_FALSE(FrameIsMouseOver(above));
}

TEST_F(MouseTest, AFrameDestroyedInItsOwnMoveHandlerLeavesTheOthersServedOnceEach) {
    u32 f[3];
    for (u32 i = 0; i < 3; ++i) f[i] = Placed(0, 100 + 150 * float(i), 100, 100, 100);
    // Each frame takes one button; the earlier buttons' releases were lost.
    for (u32 i = 0; i < 3; ++i) {
        FrameSetMouseFlags(f[i], FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT, 0);
        const FrPointF c = Centre(f[i]);
        MoveTo(c.x, c.y, 0);
        Press(i, c.x, c.y, 1u << i);
        Step();
    }
    onMessage = [&](const FrMsgInfo* info, uintptr_t) {
        // The middle frame is the one destroyed, so one pressed frame has been served before it
        // and one still has to be served after it.
        if (info->code == FrMsgMouseMove && info->frameId == f[1]) FrameDestroy(f[1]);
    };
    seen.clear();
    // Mask 7 is 1 + 2 + 4, so all three buttons count as held. The point (10, 10) is outside the
    // three frames, so the moves reach them because of their presses, not because the pointer is
    // over them.
    MoveTo(10, 10, 7);
    Step();
    // The move, then the frame step's re-evaluation after the destruction.
    std::vector<u32> order;
    for (const Seen& m : seen)
        if (m.code == FrMsgMouseMove) order.push_back(m.frame);
    EXPECT_EQ(order, (std::vector<u32>{f[0], f[1], f[2], f[0], f[2]}));
    EXPECT_FALSE(FrameIsValid(f[1]));
}

TEST_F(MouseTest, EscapeCancelsTheDragBeforeItClosesThePopup) {
    const u32 source = Placed(0, 100, 100, 100, 100);
    const u32 popup = Create(0, FR_STYLE_POPUP);
    FrameBeginDrag(source, 0, 0, 1, nullptr, 0);
    // This press of the key must be spent on the drag alone, which leaves the popup for the second
    // press. The key goes up in between, so the second down is a press of its own.
    Key(EVT_KEY_DOWN, 9);
    Step();
    EXPECT_TRUE(FrameIsValid(popup));
    bool finished = false;
    for (const auto& m : Of(source)) finished |= m.first == FrMsgDragFinished;
    EXPECT_TRUE(finished);
    Key(EVT_KEY_UP, 9);
    Key(EVT_KEY_DOWN, 9);
    Step();
    EXPECT_FALSE(FrameIsValid(popup));
}

TEST_F(MouseTest, APressBringsItsTopLevelWindowToTheFront) {
    const u32 back = Placed(0, 100, 100, 100, 100, FR_STYLE_TOPLEVEL);
    const u32 front = Placed(0, 300, 100, 100, 100, FR_STYLE_TOPLEVEL);
    const u32 child = Create(back);
    FrameSetRect(child, {10, 10}, {50, 50});
    Step();
    ASSERT_EQ(FrTopLevelFront(), FrFrameFromId(front));
    const FrPointF c = Centre(child);
    Press(0, c.x, c.y, 1);
    Step();
    // The press lands on the child, yet it is the top-level window around it that comes forward.
    EXPECT_EQ(FrTopLevelFront(), FrFrameFromId(back));
    EXPECT_EQ(Of(child).front(), std::make_pair(u32(FrMsgMouseDown), 1u));
}

TEST_F(MouseTest, RelativeMovesReachThePressedFramesWithTheirRawDeltas) {
    const u32 a = Placed(0, 100, 100, 100, 100);
    FrameSetMouseFlags(a, FR_MOUSE_RIGHT, 0);
    std::vector<std::pair<float, float>> deltas;
    onMessage = [&](const FrMsgInfo* info, uintptr_t w) {
        if (info->code == FrMsgMouseDelta && info->frameId == a)
            deltas.push_back({reinterpret_cast<FrMouseMsg*>(w)->x, reinterpret_cast<FrMouseMsg*>(w)->y});
    };
    const FrPointF c = Centre(a);
    MoveTo(c.x, c.y);
    Press(2, c.x, c.y, 4);
    // The third and fourth values are the movement and the fifth is the held mask: (3, -2) with 4,
    // the right button.
    const EvtMousePayload look{5, 0, 3, -2, 4, 0};
    Queue(EVT_MOUSE_LOOK, sizeof look, &look);
    // With mask 0 there is no held button to send the movement for, so (1, 1) must not show up in
    // deltas.
    const EvtMousePayload noButton{5, 0, 1, 1, 0, 0};
    Queue(EVT_MOUSE_LOOK, sizeof noButton, &noButton);  // dropped
    Step();
    EXPECT_EQ(deltas, (std::vector<std::pair<float, float>>{{3, -2}}));
    EXPECT_EQ(Of(a).back(), std::make_pair(u32(FrMsgMouseDelta), 0u));
}

TEST_F(MouseTest, TheWheelReachesOnlyAFrameThatTakesIt) {
    const u32 below = Placed(0, 100, 100, 100, 100);
    const u32 above = Placed(0, 100, 100, 100, 100);
    FrameSetMouseFlags(below, FR_MOUSE_WHEEL, 0);
    std::vector<std::pair<u32, u32>> wheel;  // frame, delta
    onMessage = [&](const FrMsgInfo* info, uintptr_t w) {
        // For the wheel the button field holds the signed turn stored as u32: -120 reads as
        // 4294967176, so the expected value goes through the same cast.
        if (info->code == FrMsgWheel)
            wheel.push_back({info->frameId, reinterpret_cast<FrMouseMsg*>(w)->button});
    };
    const FrPointF c = Centre(above);
    Mouse(EVT_WHEEL, u32(-120), c.x, c.y, 0);
    Step();
    EXPECT_EQ(wheel, (Pairs{{below, u32(-120)}})) << "the frame above takes no wheel";
    // Neither frame can take the second turn: below is disabled and above was not given the wheel
    // flag.
    FrameEnable(below, 0);
    Mouse(EVT_WHEEL, 120, c.x, c.y, 0);
    Step();
    EXPECT_EQ(wheel.size(), 1u) << "disabled";
}

TEST_F(MouseTest, APressOutsideThePopupClosesIt) {
    const u32 a = Placed(0, 100, 100, 100, 100);
    const u32 popup = Create(0, FR_STYLE_POPUP);
    const u32 inside = Create(popup);
    (void)inside;
    const FrPointF c = Centre(a);
    Press(0, c.x, c.y, 1);
    Step();
    EXPECT_FALSE(FrameIsValid(popup));
    EXPECT_EQ(Of(a).front(), std::make_pair(u32(FrMsgMouseDown), 1u)) << "the press goes on";
}

}  // namespace
}  // namespace kvtest
