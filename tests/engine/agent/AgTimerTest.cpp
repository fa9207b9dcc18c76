// Timer queues on the agent clocks, and the notification queue.

#include "AgKit.h"
#include "net/LogCapture.h"

namespace {

using namespace kvtest;

struct Item : AgTimerItem {
    explicit Item(u32 key, std::vector<u32>* fired) : AgTimerItem(key), fired(fired) {}
    void OnTimer() override {
        fired->push_back(orderKey);
        AgTimerCancel(this);
    }
    std::vector<u32>* fired;
};

using AgTimerTest = AgTest;

TEST_F(AgTimerTest, ItemsDueTogetherFireByKeyAndOnlyWhenDue) {
    AgTimer q;
    std::vector<u32> fired;
    Item a(9, &fired), b(2, &fired), c(5, &fired), later(1, &fired);
    for (Item* i : {&a, &b, &c}) AgTimerScheduleOn(&q, i, 10);
    AgTimerScheduleOn(&q, &later, 20);
    EXPECT_EQ(AgTimerAdvance(&q, 9), 1);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(AgTimerAdvance(&q, 1), 10);
    EXPECT_EQ(fired, (std::vector<u32>{2, 5, 9}));
    EXPECT_EQ(AgTimerAdvance(&q, 15), -1);
    EXPECT_EQ(q.clock, 25u);
    EXPECT_EQ(AgTimerAdvance(&q, 7), -1);  // an empty queue only moves its clock
    EXPECT_EQ(q.clock, 32u);
}

// An item that neither reschedules nor removes itself stays due: the advance
// drops it after the limit of firings at one time, with one log line, rather
// than firing it for ever. The others due with it and after it still fire.
struct Stuck : AgTimerItem {
    explicit Stuck(u32 key) : AgTimerItem(key) {}
    void OnTimer() override { ++count; }
    u32 count = 0;
};

TEST_F(AgTimerTest, AnItemThatStaysDueIsDroppedAfterTheLimitOfFirings) {
    kvtest::LogCapture log;
    AgTimer q;
    std::vector<u32> fired;
    Stuck stuck(1);
    Item after(2, &fired), later(3, &fired);
    AgTimerScheduleOn(&q, &stuck, 10);
    AgTimerScheduleOn(&q, &after, 10);
    AgTimerScheduleOn(&q, &later, 30);
    EXPECT_EQ(AgTimerAdvance(&q, 50), -1);
    EXPECT_FALSE(stuck.IsQueued());
    EXPECT_EQ(stuck.count, 1u + 4096u) << "once on reaching its time, then up to the limit";
    EXPECT_EQ(fired, (std::vector<u32>{2, 3}));
    EXPECT_EQ(q.clock, 50u);
    EXPECT_EQ(log.Count("stays due"), 1u);
}

TEST_F(AgTimerTest, AResetKeepsTimeUntilDueAndDueTimesWrap) {
    AgTimer q;
    std::vector<u32> fired;
    Item a(1, &fired);
    AgTimerSetClock(&q, 1000);
    AgTimerScheduleOn(&q, &a, 1200);
    AgTimerSetClock(&q, 5000);
    EXPECT_EQ(a.Due(), 5200u);

    AgTimer w;
    Item b(2, &fired);
    AgTimerSetClock(&w, 4294967290u);
    AgTimerScheduleOn(&w, &b, 5);
    EXPECT_EQ(AgTimerAdvance(&w, 10), 1);
    EXPECT_TRUE(fired.empty());
    AgTimerAdvance(&w, 1);
    EXPECT_EQ(fired, (std::vector<u32>{2}));
}

TEST_F(AgTimerTest, TwoAgentsDueTogetherFireInAscendingId) {
    // New agents are due at once for their first checks.
    ASSERT_TRUE(Send1(33, 100));
    Spawn s;
    s.agent = 7;
    s.x = 300;
    ASSERT_TRUE(Create(s));
    s.agent = 3;
    s.x = -300;
    ASSERT_TRUE(Create(s));
    AgTimer* q = AgApiGetTimer(0);
    ASSERT_EQ(q->heap.Count(), 2u);
    EXPECT_EQ(S(7)->Due(), 100u);
    EXPECT_EQ(q->heap.Top(), S(3));
}

TEST_F(AgTimerTest, NotificationsOfOneAgentAtOneTimeAreSpacedBy2) {
    Spawn s;
    ASSERT_TRUE(Create(s));
    Notes().clear();
    // Two events in one delivery: post both before delivering.
    AgNotifyPost(kAgNotifyEvent, S(1), S(1), 1);
    AgNotifyPost(kAgNotifyEvent, S(1), S(1), 2);
    AgNotifyDeliver();
    ASSERT_EQ(Notes().size(), 2u);
    EXPECT_EQ(Notes()[1].offset, Notes()[0].offset + 2);
    EXPECT_EQ(Notes()[0].other, 1u);
}

TEST_F(AgTimerTest, ARemovalDeliveredFreesBothCopiesAndLaterPostsAreDropped) {
    Spawn s;
    s.agent = 4;
    ASSERT_TRUE(Create(s));
    AgAgentRemove(S(4));
    AgAgentRemove(C(4));
    AgNotifyPost(kAgNotifyEvent, S(4), S(4), 0);  // removed: dropped
    AgNotifyDeliver();
    EXPECT_EQ(S(4), nullptr);
    EXPECT_EQ(C(4), nullptr);
    EXPECT_EQ(Codes(4), (std::vector<s32>{kAgNotifyCreated, kAgNotifyRemoved}));
}

// A listener that posts during the second pass: its record waits for the next delivery.
void Reposting(const AgNotification* n, s32) {
    Notes().push_back({n->code, n->agent, n->other, n->value, 0});
    if (n->value == 1) AgNotifyPost(kAgNotifyEvent, AgStoreFind(0, n->agent), nullptr, 2);
}

TEST_F(AgTimerTest, ARecordPostedDuringDeliveryWaitsForTheNext) {
    ASSERT_TRUE(Create(Spawn{}));
    AgNotifyRegister(1, Reposting, nullptr);
    Notes().clear();
    AgNotifyPost(kAgNotifyEvent, S(1), nullptr, 1);
    AgNotifyDeliver();
    EXPECT_EQ(Notes().size(), 1u);
    EXPECT_FALSE(AgNotifyIsIdle());
    AgNotifyDeliver();
    EXPECT_EQ(Notes().size(), 2u);
    EXPECT_TRUE(AgNotifyIsIdle());
}

}  // namespace
