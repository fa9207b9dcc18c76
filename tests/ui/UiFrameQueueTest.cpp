// The frame queue: one process-wide line of waiting windows shown one at a
// time by priority and arrival, and its base that places children by edge.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/controls/UiScene.h"
#include "frames/FrApi.h"
#include "ui/UiFrameQueue.h"

namespace kvtest {
namespace {

struct Received {
    u32 frame, code;
};
std::vector<Received> g_received;
std::vector<uintptr_t> g_broadcasts;
u32 g_mayHide = 1;  // what children answer to "may I hide you"

// A queued window: 100 x 50 units, keeps the queue's messages.
u32 ChildProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    switch (info->code) {
        case FrMsgMeasure: {
            const u32 r = FrameDefProc(info, wparam, lparam);
            *reinterpret_cast<FrMeasureMsg*>(wparam)->out = {100, 50};
            return r;
        }
        case UI_QUEUE_CHILD_SHOWN:
        case UI_QUEUE_CHILD_BEHIND: g_received.push_back({info->frameId, info->code}); return 1;
        case UI_QUEUE_CHILD_MAY_HIDE:
            g_received.push_back({info->frameId, info->code});
            *reinterpret_cast<u32*>(wparam) = g_mayHide;
            return 1;
        default: return FrameDefProc(info, wparam, lparam);
    }
}

u32 ListenerProc(const FrMsgInfo* info, uintptr_t wparam, uintptr_t lparam) {
    if (info->code == UI_MSG_QUEUED_FRAME) g_broadcasts.push_back(wparam);
    return FrameDefProc(info, wparam, lparam);
}

class QueueScene : public UiScene {
protected:
    void SetUp() override {
        UiScene::SetUp();
        g_received.clear();
        g_broadcasts.clear();
        g_mayHide = 1;
        host = Dialog(0, 0, 400, 300);
        const u32 listener = FrameCreate(host, 0, 999, ListenerProc, 0, nullptr);
        FrameRegisterNotify(listener, UI_MSG_QUEUED_FRAME);
    }
    u32 Queue(u32 priority, u32 style = 0) {
        return FrameCreate(host, style, ++ids, UiFrameQueueProc, reinterpret_cast<uintptr_t>(&priority), nullptr);
    }
    u32 Add(u32 queue) { return UiFrameQueueAdd(queue, {0, ++ids, ChildProc, 0}); }
    static u32 Shown() { return IUiFrameQueue::GetShown(); }
    static bool Visible(u32 f) { return FrameIsVisible(f) != 0; }
    static u32 Ask(u32 child, u32 code) {
        u32 out = 7;
        FrameNotifyParent(child, code, 0, reinterpret_cast<uintptr_t>(&out));
        return out;
    }
    u32 host = 0, ids = 1000;
};

TEST_F(QueueScene, EqualPrioritiesShowInArrivalOrderAndHigherPrioritiesFirst) {
    const u32 a = Queue(1), b = Queue(1);
    const u32 a1 = Add(a), b1 = Add(b), a2 = Add(a);
    EXPECT_EQ(Shown(), a1);
    EXPECT_TRUE(Visible(a1));
    EXPECT_FALSE(Visible(b1));
    EXPECT_FALSE(Visible(a2));
    // A queue of higher priority, made later, with a child that arrives last.
    const u32 high = Queue(5);
    const u32 h1 = Add(high);
    const std::pair<u32, u32> order[] = {{a1, h1}, {h1, b1}, {b1, a2}, {a2, 0}};
    for (const auto& [leaving, next] : order) {
        SCOPED_TRACE(leaving);
        FrameNotifyParent(leaving, UI_QUEUE_LEAVE_HIDE, 0, 0);
        EXPECT_FALSE(Visible(leaving));
        EXPECT_EQ(Shown(), next);
        if (next) {
            EXPECT_TRUE(Visible(next));
        }
    }
}

TEST_F(QueueScene, AChildRaising7StaysVisibleWhileTheNextShows) {
    const u32 q = Queue(1);
    const u32 first = Add(q), second = Add(q);
    FrameNotifyParent(first, UI_QUEUE_LEAVE_VISIBLE, 0, 0);
    EXPECT_TRUE(Visible(first));
    EXPECT_TRUE(Visible(second));
    EXPECT_EQ(Shown(), second);
    EXPECT_EQ(FrameGetUserValue(first), 0xFFFFFFFFu) << "no longer waiting";
    // Entering again puts it at the end of the line, behind the shown one.
    FrameNotifyParent(first, UI_QUEUE_ENTER, 0, 0);
    EXPECT_EQ(Shown(), second);
    EXPECT_EQ(FrameGetRelative(q, FR_REL_LAST_SIBLING, 0), first);
    FrameNotifyParent(second, UI_QUEUE_LEAVE_HIDE, 0, 0);
    EXPECT_EQ(Shown(), first);
}

TEST_F(QueueScene, ChildrenHearWhenTheyAreShownAndWhenOthersQueueBehind) {
    const u32 q = Queue(1), other = Queue(1);
    const u32 first = Add(q);
    Add(other);  // another queue's arrival is not announced
    const u32 second = Add(q);
    const std::vector<std::pair<u32, u32>> expected = {{first, UI_QUEUE_CHILD_SHOWN}, {first, UI_QUEUE_CHILD_BEHIND}};
    std::vector<std::pair<u32, u32>> got;
    for (const Received& r : g_received) got.push_back({r.frame, r.code});
    EXPECT_EQ(got, expected);
    EXPECT_EQ(g_broadcasts, std::vector<uintptr_t>{1});
    EXPECT_EQ(Ask(first, UI_QUEUE_IS_SHOWN), 1u);
    EXPECT_EQ(Ask(second, UI_QUEUE_IS_SHOWN), 0u);
    EXPECT_EQ(Ask(first, UI_QUEUE_LATER_WAITING), 1u);
    EXPECT_EQ(Ask(second, UI_QUEUE_LATER_WAITING), 0u);
    // Hiding while waiting keeps the place in line: nothing else shows.
    FrameNotifyParent(first, UI_QUEUE_HIDE_WAITING, 0, 0);
    EXPECT_FALSE(Visible(first));
    EXPECT_EQ(Shown(), first);
    EXPECT_EQ(g_broadcasts, (std::vector<uintptr_t>{1, 0}));
}

TEST_F(QueueScene, HidingAChildAsksTheShownOneAndDestroysAHiddenOne) {
    const u32 q = Queue(1);
    const u32 first = Add(q), second = Add(q);
    const u32 firstId = FrameGetChildId(first), secondId = FrameGetChildId(second);
    // The waiting hidden child goes away at once.
    UiFrameQueueHideChild(q, secondId);
    EXPECT_FALSE(FrameIsValid(second));
    // The shown child may keep itself visible; it leaves the line either way.
    g_mayHide = 0;
    g_received.clear();
    UiFrameQueueHideChild(q, firstId);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].code, UI_QUEUE_CHILD_MAY_HIDE);
    EXPECT_TRUE(Visible(first));
    EXPECT_EQ(Shown(), 0u);
    // Visible and not waiting: it stays.
    UiFrameQueueHideChild(q, firstId);
    EXPECT_TRUE(FrameIsValid(first));
    EXPECT_TRUE(Visible(first));
}

TEST_F(QueueScene, ATransientQueueGoesWithItsLastChild) {
    const u32 keep = Queue(1), transient = Queue(1, UI_QUEUE_STYLE_TRANSIENT);
    const u32 k1 = Add(keep), t1 = Add(transient), t2 = Add(transient);
    FrameDestroy(t1);
    EXPECT_TRUE(FrameIsValid(transient)) << "one child left";
    FrameNotifyParent(k1, UI_QUEUE_LEAVE_HIDE, 0, 0);
    EXPECT_EQ(Shown(), t2);
    FrameDestroy(t2);
    EXPECT_FALSE(FrameIsValid(transient));
    EXPECT_EQ(Shown(), 0u);
    FrameDestroy(k1);
    EXPECT_TRUE(FrameIsValid(keep)) << "an ordinary queue stays empty";
    // The line goes on with the queues that are left.
    const u32 k2 = Add(keep);
    EXPECT_EQ(Shown(), k2);
}

TEST_F(QueueScene, TicketsSkipTheNotWaitingMarkAndRestartWithTheFirstQueue) {
    const u32 q = Queue(1);
    IUiFrameQueue::SetTicketCounter(0xFFFFFFFD);
    const u32 a = Add(q), b = Add(q);
    EXPECT_EQ(FrameGetUserValue(a), 0xFFFFFFFEu);
    EXPECT_EQ(FrameGetUserValue(b), 0u);
    // With no queue registered, the next queue starts the count again.
    FrameDestroy(q);
    const u32 fresh = Queue(1);
    EXPECT_EQ(FrameGetUserValue(Add(fresh)), 1u);
}

TEST_F(QueueScene, ThePlacementContainerPutsChildrenAgainstItsNearestEdges) {
    FrPointF origin;
    FrSizeF root, unused;
    FrameGetGeometry(FrameGetRoot(), &origin, &root, &unused, nullptr);
    const float w = 400, h = 300;
    const struct {
        const char* name;
        float x, y;         // where the container sits in the root
        float childX, childY;  // where its 100 x 50 child goes
    } cases[] = {
        {"centre", (root.w - w) / 2, (root.h - h) / 2, 150, 125},
        {"bottom left", 0, 0, 0, 0},
        {"top right", root.w - w, root.h - h, 300, 250},
        {"top left", 0, root.h - h, 0, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const u32 box = FrameCreate(0, FR_STYLE_TOPLEVEL, 0, UiPlacementContainerProc, 0, nullptr);
        FrameSetRect(box, {c.x, c.y}, {w, h});
        const u32 child = UiPlacementContainerAddChild(box, {0, 5, ChildProc, 0});
        ASSERT_EQ(UiPlacementContainerGetChild(box, 5), child);
        Frames(2);
        FrPointF at;
        FrSizeF size, parent;
        FrameGetGeometry(child, &at, &size, &parent, nullptr);
        EXPECT_NEAR(at.x, c.childX, 0.01);
        EXPECT_NEAR(at.y, c.childY, 0.01);
        EXPECT_NEAR(size.w, 100, 0.01);
        EXPECT_NEAR(size.h, 50, 0.01);
        UiPlacementContainerRemoveChild(box, 5);
        EXPECT_EQ(UiPlacementContainerGetChild(box, 5), 0u);
        FrameDestroy(box);
    }
}

}  // namespace
}  // namespace kvtest
