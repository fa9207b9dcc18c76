// A decimation pass over a window of more than 2500 chunks ends when the
// window moves: each repetition of the pass has a budget of its own.

#include "terrain/TrnCreate.h"
#include "terrain/TrnTask.h"

#include <gtest/gtest.h>

TEST(TrnFinishDecimateSlowTest, APassOverMoreThan2500ChunksEnds) {
    const float side = 3072.0f * 52;
    TrnTerrain* t = TrnCreate(TrnRect{0, 0, side, side}, 0);
    ASSERT_NE(t, nullptr);
    t->update.viewRadius = 25;  // 51 x 51 chunks
    const Vec3 centre = {side / 2 + 1, side / 2 + 1, -500};
    TrnUpdate(t, centre, centre, 0);
    const TrnWindow& w = t->update.window;
    ASSERT_GT((w.x1 - w.x0) * (w.y1 - w.y0), 2500u);
    // Build and predecimate everything; stop where the decimation starts.
    while (t->tasks.total && (TrnTaskPeek(&t->tasks), t->tasks.currentKind != TRN_TASK_DECIMATE))
        TrnUpdateRun(t, 1);
    ASSERT_EQ(t->tasks.currentKind, u32(TRN_TASK_DECIMATE));
    ASSERT_GT(t->update.decimation.Count(), 2500u);
    TrnFinishDecimate(t);
    EXPECT_NE(t->tasks.currentKind, u32(TRN_TASK_DECIMATE));
    EXPECT_EQ(t->update.decimation.Count(), 0u);
    TrnDestroy(t);
}
