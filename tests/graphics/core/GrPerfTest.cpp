/*
 * Feeds counts and frames into the performance counters under a virtual clock, then reads the same
 * counter by frame, by window and as an average. It also follows a graph object from creation
 * through its id to its release. Rejected calls exit with code 1, and EXPECT_EXIT runs them in a
 * child process, so the counters here keep their values.
 */
#include "graphics/core/GrPerf.h"

#include <gtest/gtest.h>

#include "base/rtl/TimeTestClock.h"
#include "graphics/core/GrId.h"

TEST(GrPerf, TheWindowHoldsTheLastSecondOfFrames) {
    ScopedVirtualClock clock;
    GrPerfHistoryReset();
    EXPECT_EQ(GrPerfCounterGet(GR_PERF_FRAMES, GR_PERF_LAST_FRAME), 0u);
    EXPECT_EQ(GrPerfCounterGet(GR_PERF_FRAMES, GR_PERF_WINDOW), 0u);
    // No frame has ended since the reset, so there is nothing to divide by and the call is fatal.
    EXPECT_EXIT(GrPerfCounterGet(GR_PERF_FRAMES, GR_PERF_PER_FRAME), testing::ExitedWithCode(1),
                "No frames");
    for (u32 frame = 1; frame <= 11; ++frame) {
        clock.Advance(100);
        GrPerfCounterAdd(2, 3);  // three draws a frame
        GrPerfFrameEnd();
        if (frame == 10) {
            EXPECT_EQ(GrPerfCounterGet(GR_PERF_FRAMES, GR_PERF_WINDOW), 10u);
        }
    }
    // The eleventh frame ends 1100 ms after the start, so the one from 100 ms has left the window
    // and the count stays at 10.
    EXPECT_EQ(GrPerfCounterGet(GR_PERF_FRAMES, GR_PERF_WINDOW), 10u);
    EXPECT_EQ(GrPerfCounterGet(2, GR_PERF_PER_FRAME), 3u);
    EXPECT_EQ(GrPerfCounterGet(2, GR_PERF_LAST_FRAME), 3u);
    GrPerfCounterAdd(2, 1);
    EXPECT_EQ(GrPerfCounterGet(2, GR_PERF_THIS_FRAME), 1u);
    // Adding 0 returns the running total, which is one above the snapshot because the open frame's
    // draw is not in it yet.
    EXPECT_EQ(GrPerfCounterGet(2, GR_PERF_AT_SNAPSHOT) + 1, GrPerfCounterAdd(2, 0));

    const u32 before = GrPerfCounterAdd(16, 0);
    EXPECT_EQ(GrPerfCounterAdd(16, 5), before + 5);
    EXPECT_EXIT(GrPerfCounterAdd(3, 1), testing::ExitedWithCode(1), "GrPerf.cpp");
    EXPECT_EXIT(GrPerfCounterGet(18, 0), testing::ExitedWithCode(1), "GrPerf.cpp");
}

TEST(GrPerf, GraphsKeepTheirFieldsUntilReleased) {
    const char16_t* names[] = {u"a", u"b"};
    const u32 colors[] = {1, 2};
    const float range[] = {0, 10};
    const char16_t* labels[] = {u"x"};
    HGrPerfGraph graph = GrPerfGraphCreate(u"Graph", 2, names, colors, range, 1, labels);
    CIGrIdObject* object = GrIdObjectFromHandle(GR_ID_PERF_GRAPH, graph);
    const u32 id = object->Id();
    const char16_t* name = nullptr;
    u32 n = 0, m = 0, mask = 0;
    const char16_t* const* valueNames = nullptr;
    const char16_t* const* outLabels = nullptr;
    const u32* outColors = nullptr;
    const float* outRange = nullptr;
    GrPerfGraphSetMask(id, 0x2);
    GrPerfGraphGetData(id, &name, &n, &valueNames, &outColors, &outRange, &m, &outLabels, &mask);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(m, 1u);
    EXPECT_EQ(mask, 0x2u);
    EXPECT_EQ(outColors[1], 2u);
    EXPECT_EQ(std::u16string(outLabels[0]), u"x");
    HandleFree(graph);
    // Set to 7 so that the zeros below prove the call writes both counts even for a released id.
    n = m = 7;
    GrPerfGraphGetData(id, &name, &n, &valueNames, &outColors, &outRange, &m, &outLabels, &mask);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(m, 0u);
    const char16_t* many[33];
    for (auto& l : many) l = u"l";
    EXPECT_EXIT(GrPerfGraphCreate(u"Graph", 2, names, colors, range, 33, many),
                testing::ExitedWithCode(1), "GrPerf.cpp");
}
