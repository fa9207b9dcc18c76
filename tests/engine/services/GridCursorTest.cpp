// The block-grid cursor over a small grid of float blocks: runs stay inside
// one block row, rows restart at the range's first column, and a position
// past the last block starts again at (0, 0).

#include "engine/services/GridCursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(GridCursorTest, RunsStayInsideBlocks) {
    // A grid of 3 x 2 blocks; the range from column 30 to 71 (exclusive).
    std::vector<float> storage(6 * 1024);
    std::vector<float*> blocks;
    for (u32 i = 0; i < 6; ++i) blocks.push_back(storage.data() + i * 1024);
    GridCursor<float> c;
    GridCursorInit(&c, blocks.data(), 6, 3, 30, 31, 71, 34);
    GridCursorSeek(&c, 30, 31);
    const u32 runs[] = {2, 32, 7};
    for (u32 row = 31; row < 34; ++row)
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_EQ(c.row, row);
            EXPECT_EQ(c.run, runs[k]) << row << " " << k;
            const u32 column = k == 0 ? 30 : k == 1 ? 32 : 64;
            EXPECT_EQ(c.column, column);
            EXPECT_EQ(c.current, blocks[(row / 32) * 3 + column / 32] + (row % 32) * 32 + column % 32);
            GridCursorNext(&c);
        }
    // Past the last block the cursor starts again at (0, 0).
    GridCursorSeek(&c, 100, 70);
    EXPECT_EQ(c.column, 0u);
    EXPECT_EQ(c.row, 0u);
    EXPECT_EQ(c.current, blocks[0]);
}

}  // namespace
