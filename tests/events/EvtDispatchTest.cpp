// Handler lists and event timers without a context.

#include "events/EvtDispatch.h"
#include "events/EvtTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks handler lists by comparing whole call sequences, and timers by running a heap at made-up
// times. Handlers receive only an info and a payload, so each fixture's SetUp empties a global log
// and publishes a pointer to its own lists or heap, through which handlers change what is being
// dispatched. Each dispatch or timer run clears the log first, so a result covers that one call.
std::vector<std::string> g_calls;
EvtHandlerLists* g_lists;

// The name is logged before the body runs, so a handler comes ahead of whatever its body sets off.
// Braces don't shield commas from the preprocessor: a body may have them only inside parentheses.
#define HANDLER(name, body)                               \
    void name(const EvtInfo* info, const void* payload) { \
        (void)info;                                       \
        (void)payload;                                    \
        g_calls.push_back(#name);                         \
        body;                                             \
    }

HANDLER(A, {})
HANDLER(B, {})
HANDLER(C, {})
HANDLER(Stopper, { *info->stop = 1; })
HANDLER(RemovesItself, { EvtDispatchRemove(g_lists, info->code, RemovesItself); })
HANDLER(RemovesB, { EvtDispatchRemove(g_lists, info->code, B); })
HANDLER(AddsC, { EvtDispatchAdd(g_lists, info->code, C, -1); })
HANDLER(AddsAInFront, { EvtDispatchAdd(g_lists, info->code, A, 5); })
HANDLER(Nests, {
    if (g_calls.size() < 3) EvtDispatchList(g_lists, 0, info->code, 0, nullptr, nullptr);
})

class EvtDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        g_lists = &lists;
    }
    void TearDown() override { EvtDispatchListsDestroy(&lists); }

    std::vector<std::string> Dispatch(u32 code = 3) {
        g_calls.clear();
        EvtDispatchList(&lists, EVT_INFO_LIVE, code, 0, nullptr, nullptr);
        return g_calls;
    }

    EvtHandlerLists lists;
};

using Calls = std::vector<std::string>;

// For code 3 the order becomes C (1), A (0), B (0), A (-1). Removal takes one entry, the A at 0,
// and leaves the A at -1; the list for code 4 is untouched.
TEST_F(EvtDispatchTest, HigherPriorityFirstThenRegistrationOrder) {
    EvtDispatchAdd(&lists, 3, A, 0);
    EvtDispatchAdd(&lists, 3, B, 0);
    EvtDispatchAdd(&lists, 3, C, 1);
    EvtDispatchAdd(&lists, 3, A, -1);  // twice: called twice
    EvtDispatchAdd(&lists, 4, B, 0);
    EXPECT_EQ(Dispatch(), (Calls{"C", "A", "B", "A"}));
    EvtDispatchRemove(&lists, 3, A);  // the first registration
    EXPECT_EQ(Dispatch(), (Calls{"C", "B", "A"}));
    EvtDispatchRemove(&lists, 3, Stopper);  // not registered: nothing
    EXPECT_EQ(Dispatch(4), (Calls{"B"}));
}

TEST_F(EvtDispatchTest, TheStopWordEndsOneDispatch) {
    EvtDispatchAdd(&lists, 3, A, 0);
    EvtDispatchAdd(&lists, 3, Stopper, 0);
    EvtDispatchAdd(&lists, 3, B, 0);
    EXPECT_EQ(Dispatch(), (Calls{"A", "Stopper"}));
    // The same result again shows that a stop doesn't carry over into the next dispatch.
    EXPECT_EQ(Dispatch(), (Calls{"A", "Stopper"}));
}

TEST_F(EvtDispatchTest, HandlersMayChangeTheListWhileItIsDispatched) {
    EvtDispatchAdd(&lists, 3, RemovesItself, 0);
    EvtDispatchAdd(&lists, 3, A, 0);
    EXPECT_EQ(Dispatch(), (Calls{"RemovesItself", "A"}));
    EXPECT_EQ(Dispatch(), (Calls{"A"}));

    // A fresh code keeps the list above out of this part. All four start at priority 0, so C at -1
    // lands at the end, still ahead of the cursor, and A at 5 lands before it.
    EvtDispatchAdd(&lists, 5, RemovesB, 0);
    EvtDispatchAdd(&lists, 5, B, 0);
    EvtDispatchAdd(&lists, 5, AddsC, 0);
    EvtDispatchAdd(&lists, 5, AddsAInFront, 0);
    // B, removed behind the cursor, is not reached; C, added behind it, is;
    // A, added in front, waits for the next dispatch.
    EXPECT_EQ(Dispatch(5), (Calls{"RemovesB", "AddsC", "AddsAInFront", "C"}));
}

// Nests dispatches again only while fewer than three calls are logged. The outer A and Nests make
// two, so it nests; the inner A and Nests make four, so it doesn't nest again. B runs once.
TEST_F(EvtDispatchTest, ANestedDispatchStopsWhereTheOuterOneStands) {
    EvtDispatchAdd(&lists, 3, A, 1);
    EvtDispatchAdd(&lists, 3, Nests, 0);
    EvtDispatchAdd(&lists, 3, B, 0);
    // The nested dispatch reaches A and Nests again, not B; the outer one goes on to B.
    EXPECT_EQ(Dispatch(), (Calls{"A", "Nests", "A", "Nests", "B"}));
}

TEST_F(EvtDispatchTest, HandlersSeeTheirInfo) {
    // Static because a lambda that converts to a plain function pointer can't capture locals.
    static EvtInfo seen;
    static u32 word;
    EvtDispatchAdd(
        &lists, 30,
        [](const EvtInfo* info, const void* payload) {
            seen = *info;
            std::memcpy(&word, payload, 4);
        },
        0);
    const u32 value = 0xFEED;
    int extra;
    EvtDispatchList(&lists, EVT_INFO_LIVE, 30, 4, &value, &extra);
    EXPECT_EQ(seen.flags, EVT_INFO_LIVE);
    EXPECT_EQ(seen.code, 30u);
    EXPECT_EQ(seen.size, 4u);
    EXPECT_EQ(seen.extra, &extra);
    EXPECT_EQ(word, 0xFEEDu);
}

// ---- Timers ----

std::vector<std::pair<u32, float>> g_fired;
EvtTimerHeap* g_heap;

void Fire(const EvtInfo* info, const void* payload) {
    EXPECT_EQ(info->code, u32(EVT_TIMER));
    EXPECT_EQ(info->size, sizeof(EvtTimerPayload));
    EvtTimerPayload p;
    std::memcpy(&p, payload, sizeof p);
    g_fired.push_back({p.parameter, p.seconds});
}

// Logs through Fire first, so the size test counts this call too. Without the limit of three, a
// zero delay would keep one run going for ever.
void ReArm(const EvtInfo* info, const void* payload) {
    Fire(info, payload);
    if (g_fired.size() < 3) EvtTimerAdd(g_heap, 1000, 0.0f, ReArm, 7);
}

class EvtTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fired.clear();
        g_heap = &heap;
    }
    void TearDown() override { EvtTimerHeapDestroy(&heap); }

    // Returns the parameters in firing order; the elapsed seconds stay in g_fired until the next
    // run.
    std::vector<u32> Run(u32 now) {
        g_fired.clear();
        EvtTimerRun(&heap, now);
        std::vector<u32> out;
        for (auto& f : g_fired) out.push_back(f.first);
        return out;
    }

    EvtTimerHeap heap;
};

using Ids = std::vector<u32>;

TEST_F(EvtTimerTest, TimersFireInDueOrderAndEqualDueTimesInSetOrder) {
    // Set at 500, these fall due at 800, 600, 700 or 500. A timer fires when now equals its due
    // time, and the seven due at 600 must keep their set order, which a plain binary heap doesn't
    // guarantee.
    const float delays[] = {0.3f, 0.1f, 0.1f, 0.2f, 0.1f, 0.1f, 0.0f, 0.1f, 0.1f, 0.2f, 0.1f};
    for (u32 i = 0; i < std::size(delays); ++i) EvtTimerAdd(&heap, 500, delays[i], Fire, i);
    EXPECT_EQ(Run(599), (Ids{6}));
    EXPECT_EQ(Run(600), (Ids{1, 2, 4, 5, 7, 8, 10}));
    EXPECT_EQ(Run(800), (Ids{3, 9, 0}));
    u32 due;
    EXPECT_EQ(EvtTimerNextDue(&heap, &due), 0u);
}

TEST_F(EvtTimerTest, DelaysTruncateToMillisecondsAndElapsedTimeIsReported) {
    EvtTimerAdd(&heap, 0xFFFFFFF0u, 0.0005f, Fire, 1);  // due the same millisecond
    EvtTimerAdd(&heap, 0xFFFFFFF0u, 0.0299f, Fire, 2);  // 29 ms, across the wrap
    u32 due;
    ASSERT_EQ(EvtTimerNextDue(&heap, &due), 1u);
    EXPECT_EQ(due, 0xFFFFFFF0u);
    // Adding 16 wraps now to 0, and the second timer is due at 13, so due times can't be compared
    // as plain unsigned numbers. Its later 0.029 s is counted from when it was set, not from when
    // it fell due.
    EXPECT_EQ(Run(0xFFFFFFF0u + 16), (Ids{1}));
    EXPECT_FLOAT_EQ(g_fired[0].second, 0.016f);
    EXPECT_EQ(Run(0xFFFFFFF0u + 28), Ids{});
    EXPECT_EQ(Run(0xFFFFFFF0u + 29), (Ids{2}));
    EXPECT_FLOAT_EQ(g_fired[0].second, 0.029f);
}

TEST_F(EvtTimerTest, DelaysAreHeldToTheSigned32BitRange) {
    struct Case {
        float delay;
        u32 due;
    } cases[] = {
        {1e9f, 1000 + 0x7FFFFFFFu},
        {std::numeric_limits<float>::max(), 1000 + 0x7FFFFFFFu},
        {-1e9f, 1000 + 0x80000000u},
        {-2.5f, u32(1000 - 2500)},
    };
    for (const Case& k : cases) {
        EvtTimerAdd(&heap, 1000, k.delay, Fire, 0);
        u32 due;
        ASSERT_EQ(EvtTimerNextDue(&heap, &due), 1u);
        EXPECT_EQ(due, k.due) << k.delay;
        // Leaves the heap empty for the next case, so that EvtTimerNextDue sees one timer. The
        // heap is used again after being destroyed.
        EvtTimerHeapDestroy(&heap);
    }
    EXPECT_DEATH(EvtTimerAdd(&heap, 0, std::numeric_limits<float>::infinity(), Fire, 0),
                 "not finite");
}

TEST_F(EvtTimerTest, AZeroDelayTimerSetByACallbackRunsInTheSameRun) {
    EvtTimerAdd(&heap, 1000, 0.0f, ReArm, 7);
    EXPECT_EQ(Run(1000), (Ids{7, 7, 7}));
}

TEST_F(EvtTimerTest, KillRemovesOneMatchingTimer) {
    EvtTimerAdd(&heap, 0, 0.01f, Fire, 1);
    EvtTimerAdd(&heap, 0, 0.01f, Fire, 1);
    EvtTimerAdd(&heap, 0, 0.01f, Fire, 2);
    // Callback and parameter must both match, and one of the two equal timers goes. The next two
    // calls each match on one of them only.
    EvtTimerRemove(&heap, Fire, 1);
    EvtTimerRemove(&heap, Fire, 3);  // none: nothing happens
    EvtTimerRemove(&heap, ReArm, 2);
    EXPECT_EQ(Run(10), (Ids{1, 2}));
}

}  // namespace
