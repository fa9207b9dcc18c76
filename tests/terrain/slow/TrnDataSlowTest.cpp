// The largest terrains the layer stream allows: 2^24 cells on either shape.

#include "terrain/TrnDataKit.h"

#include <gtest/gtest.h>

using namespace trnkit;

// Writes synthetic layers, expands their compact form with Bloat and feeds the result to Import,
// so that the cell limit is met from both sides: 4096 x 4096 and 8192 x 2048 are both 2^24 cells
// and pass, while 8192 x 4096 is twice that and is refused.
TEST(TrnDataSlowTest, TheLargestTerrainsBloatAndImport) {
    const u32 sides[][2] = {{4096, 4096}, {8192, 2048}};
    for (const auto& side : sides) {
        SCOPED_TRACE(side[0]);
        trnwrite::Layer l;
        l.width = side[0];
        l.height = side[1];
        float rect[4];
        Rect(l, rect);
        bool ok = false;
        const std::vector<u8> expanded = Bloat(Compact(l), rect, &ok);
        ASSERT_TRUE(ok);
        TrnTerrain* t = Import(expanded, rect, 0, NameList(1));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, side[0]);
        EXPECT_EQ(t->height, side[1]);
        EXPECT_EQ(TrnBlockGridAt(t->map.heights, side[0], side[1]), 0.0f);
        TrnDestroy(t);
    }
}

TEST(TrnDataSlowTest, ALargerCompactHeaderFailsBeforeAnyHeight) {
    trnwrite::Layer l;
    l.width = 8192;
    l.height = 4096;
    l.dropChunks = {1, 2, 3, 4, 5, 8};  // chunk 0 decides
    float rect[4];
    Rect(l, rect);
    LogLines log;
    // Starts as true, so the check below passes only if Bloat itself reports the failure.
    bool ok = true;
    Bloat(Compact(l), rect, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Has("too large"));
}
