// The view trigger queue: firing by time and in scheduling order, triggers
// of agents without views, cancelling from a handler, handlers that schedule
// more, and shutting down.

#include "AvKit.h"

using namespace avtest;

namespace {

std::vector<u32>& Fired() {
    static std::vector<u32> fired;
    return fired;
}

void Note(IAgentView::CTrigger* t) {
    Fired().push_back(t->code);
}

class AvTriggerTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        Fired().clear();
    }
    static IAgentView::CTrigger* Later(u32 code, float delay, IAgentView::TriggerProc proc = Note) {
        return AvTriggerAddCallback(code, proc, {delay, 0, 0});
    }
};

TEST_F(AvTriggerTest, ADelayOfZeroFiresAtTheNextAdvanceEvenOfZeroSeconds) {
    AvTriggersAdvance(0.1f);  // a clock that floats cannot hold exactly
    Later(1, 0);
    EXPECT_TRUE(Fired().empty());
    AvTriggersAdvance(0);
    EXPECT_EQ(Fired(), (std::vector<u32>{1}));
    EXPECT_EQ(AvTriggerLiveCount(), 0u);
}

TEST_F(AvTriggerTest, TriggersFireByTimeThenInTheOrderScheduled) {
    Later(1, 0.5f);
    Later(2, -0.25f);  // a delay below 0 while the clock is small
    Later(3, 0.5f);
    Later(4, 0.2f);
    Later(5, 2.0f);
    AvTriggersAdvance(0.5f);
    EXPECT_EQ(Fired(), (std::vector<u32>{2, 4, 1, 3}));
    EXPECT_EQ(AvTriggerQueuedCount(), 1u);
    EXPECT_DOUBLE_EQ(AvTriggerGetClock(), 0.5);
}

TEST_F(AvTriggerTest, ATriggerReachesItsAgentsViewOrNothing) {
    Agent(4, 0, 0);
    auto* v = new TestView(4, kAvKindChar);
    AvAddView(v);
    AvTriggerAdd(7, 4, {0.1f, 0, 0});
    AvTriggerAdd(8, 4, {0.2f, 0, 0});
    AvTriggersAdvance(0.15f);
    EXPECT_EQ(v->triggers, (std::vector<u32>{7}));
    AvRemoveView(v);
    AvTriggersAdvance(0.15f);
    EXPECT_EQ(AvTriggerLiveCount(), 0u) << "fired without a view and destroyed";
}

IAgentView::CTrigger* s_other = nullptr;

TEST_F(AvTriggerTest, CancellingFromAHandlerFreesOnce) {
    Later(1, 0.1f, [](IAgentView::CTrigger* t) {
        Note(t);
        AvTriggerCancel(t);       // itself: left for the advance to destroy
        AvTriggerCancel(s_other);  // another, not fired yet: destroyed at once
    });
    s_other = Later(2, 0.1f);
    AvTriggersAdvance(0.2f);
    EXPECT_EQ(Fired(), (std::vector<u32>{1}));
    EXPECT_EQ(AvTriggerLiveCount(), 0u);
}

TEST_F(AvTriggerTest, AHandlersTriggerWithDelayZeroFiresInTheSameAdvance) {
    Later(1, 0.1f, [](IAgentView::CTrigger* t) {
        Note(t);
        Later(2, 0);
        Later(3, -1);
        Later(4, 1);
    });
    AvTriggersAdvance(0.1f);
    EXPECT_EQ(Fired(), (std::vector<u32>{1, 3, 2}));
    EXPECT_EQ(AvTriggerQueuedCount(), 1u);
}

TEST_F(AvTriggerTest, FireNowAndShutdownFireNothingElse) {
    IAgentView::CTrigger* now = Later(1, 5);
    Later(2, 0);
    AvTriggerFireNow(now);
    EXPECT_EQ(Fired(), (std::vector<u32>{1}));
    AvTriggersShutdown();
    EXPECT_EQ(Fired(), (std::vector<u32>{1}));
    EXPECT_EQ(AvTriggerLiveCount(), 0u);
    EXPECT_EQ(AvTriggerGetClock(), 0.0);
}

}  // namespace
