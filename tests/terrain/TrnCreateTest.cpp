// The terrain record as TrnCreate makes it: sizes, rectangle, default grids,
// the shared empty shadow, the cursors over the block-tiled grids.

#include "terrain/TrnCodecShadow.h"
#include "terrain/TrnCreate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks what TrnCreate builds from a rectangle and how the map functions read it back. Terrain
// owns the record for one scope and passes field access through. The grids have one more column
// and row than there are cells, so the tests tell the inner vertices from the zero east and south
// edges. Several tests write vertices straight into the block grid and then read them through
// cursors, the row-major copy or the height ranges; the ranges follow such writes only after
// TrnHeightRangesAll. The detail levels are shared by all terrains and outlive each test.
struct Terrain {
    TrnTerrain* t;
    explicit Terrain(TrnRect r, u32 flags = 0) : t(TrnCreate(r, flags)) {}
    ~Terrain() { TrnDestroy(t); }
    TrnTerrain* operator->() const { return t; }
};

TEST(TrnCreateTest, SidesRoundUpToChunksAndGrowEastAndSouth) {
    // Extents are divided by 96, lose their fraction and go up to a multiple of 32. So 100 cells
    // become 128, while 3100 / 96 = 32.29 counts as 32 and does not spill into a second chunk. A
    // zero extent gives 64 cells.
    struct Case {
        TrnRect in;
        u32 width, height;
    } const cases[] = {
        {{0, 0, 0, 0}, 64, 64},                  // zero extents
        {{100, 200, 9700, 9800}, 128, 128},      // 100 cells
        {{-6144, 500, 6144, 500}, 128, 64},      // 128 cells wide, no height
        {{0, 0, 3072, 6144}, 32, 64},            // exact chunks
        {{0, 0, 393216, 96}, 4096, 32},          // the widest
        {{0, 0, 3000, 3100}, 32, 32},            // 31.25 and 32.29 cells
    };
    for (const Case& c : cases) {
        Terrain t(c.in);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->chunksX, c.width / 32);
        EXPECT_EQ(t->chunksY, c.height / 32);
        EXPECT_EQ(t->rect.x0, c.in.x0);
        EXPECT_EQ(t->rect.y1, c.in.y1);
        // The west edge x0 and the north edge y1 stay as given and the other two move out. The
        // 100-cell case ends with x1 = 100 + 12288 = 12388 and y0 = 9800 - 12288 = -2488.
        EXPECT_EQ(t->rect.x1, c.in.x0 + 96.0f * float(c.width));
        EXPECT_EQ(t->rect.y0, c.in.y1 - 96.0f * float(c.height));
        EXPECT_EQ(t->lock, 0u);
        EXPECT_EQ(t->update.viewRadius, 8u);
    }
}

TEST(TrnCreateDeathTest, ASideAbove4096CellsIsFatal) {
    // 4096 cells are accepted above, so 4097 is the first size refused.
    EXPECT_DEATH(TrnCreate({0, 0, 4097 * 96.0f, 96}, 0), "TrnCreate.cpp");
    // A negative extent is fatal and is not taken as zero.
    EXPECT_DEATH(TrnCreate({0, 0, -96, 96}, 0), "TrnCreate.cpp");
}

TEST(TrnCreateTest, DefaultGrids) {
    Terrain t({0, 0, 96 * 64, 96 * 96});
    const u32 w = t->width, h = t->height;
    // The bounds are inclusive because the vertices run one past the cells on both axes.
    for (u32 y = 0; y <= h; ++y)
        for (u32 x = 0; x <= w; ++x) {
            const bool edge = x == w || y == h;
            ASSERT_EQ(TrnBlockGridAt(t->map.heights, x, y), edge ? 0.0f : -100.0f) << x << "," << y;
            ASSERT_EQ(TrnBlockGridAt(t->map.materials, x, y), 0u);
            if (!edge) {
                ASSERT_EQ(TrnBlockGridAt(t->map.light, x, y), 255u);
            }
            ASSERT_EQ(TrnMapGetSurfaceCode(t.t, x, y), 0u);
        }
    // The ranges fold the heights: -100 inside, 0 where the zero east
    // column or south row borders the chunk.
    for (u32 cy = 0; cy < t->chunksY; ++cy)
        for (u32 cx = 0; cx < t->chunksX; ++cx) {
            const TrnHeightRange& r = t->map.ranges[cy * t->chunksX + cx];
            const bool edge = cx + 1 == t->chunksX || cy + 1 == t->chunksY;
            EXPECT_EQ(r.smallest, -100.0f) << cx << "," << cy;
            EXPECT_EQ(r.largest, edge ? 0.0f : -100.0f) << cx << "," << cy;
        }
    u32 count = 0;
    const u32* codes = TrnMapGetSurfaceTable(t.t, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(codes[0], 0u);
    EXPECT_EQ(t->map.materialBytes.Count(), 1u);
    // 64 * 96 / 4 = 1536 entries, one for every four cells.
    EXPECT_EQ(t->map.cellFlags.bits.Count(), w * h / 4);
    // The light colour from black, the detail level handed to the textures.
    EXPECT_EQ(t->tex.lightColor, 0u);
    EXPECT_EQ(t->tex.quality, TrnPrefsGet(2));
}

TEST(TrnCreateTest, EveryChunkSharesTheOneClearShadow) {
    Terrain t({0, 0, 96 * 96, 96 * 64});
    const TrnShadowStore& s = t->map.shadows;
    ASSERT_EQ(s.entries.Count(), t->chunksX * t->chunksY);
    const std::vector<u8> clear(TRN_SHADOW_SIZE * 2, 0);
    for (u32 i = 0; i < s.entries.Count(); ++i) {
        // All the entries name the same coded bytes, so the clear shadow is stored once however
        // many chunks there are. The masks are not shared: each chunk has its own 128 bytes.
        EXPECT_EQ(s.entries[i].codedOffset, 0u);
        EXPECT_EQ(s.entries[i].codedSize, s.coded.Count());
        EXPECT_EQ(s.entries[i].maskOffset, i * 128);
    }
    EXPECT_EQ(s.coded.Count(), 2u * TRN_SHADOW_SIZE);  // 255, 18 per row
    for (u32 cy = 0; cy < t->chunksY; ++cy)
        for (u32 cx = 0; cx < t->chunksX; ++cx) {
            std::vector<u8> bitmap(TRN_SHADOW_BYTES, 0xAB);
            ASSERT_EQ(TrnShadowStoreDecode(&s, cx, cy, bitmap.data()), 1u);
            ASSERT_EQ(bitmap, std::vector<u8>(TRN_SHADOW_BYTES, 0));
        }
    for (u8 b : s.masks) EXPECT_EQ(b, 0u);
}

TEST(TrnCreateTest, CursorsVisitTheEdgeColumnAndRowOnce) {
    Terrain t({0, 0, 96 * 64, 96 * 64});
    const u32 w = t->width, h = t->height;
    // Mark every vertex with its position, then walk the full rectangle.
    for (u32 y = 0; y <= h; ++y)
        for (u32 x = 0; x <= w; ++x) TrnBlockGridAt(t->map.heights, x, y) = float(y * 1000 + x);
    struct Rect {
        u32 x0, y0, x1, y1;
    } const rects[] = {{0, 0, w + 1, h + 1}, {30, 5, 65, 34}, {64, 64, 65, 65}, {7, 9, 7, 20}};
    for (const Rect& r : rects) {
        GridCursor<float> c = TrnMapCellCursor(t.t, r.x0, r.y0, r.x1, r.y1);
        std::vector<float> seen;
        // The second condition keeps the empty rectangle from reading the cursor at all.
        for (u32 y = r.y0; y < r.y1 && r.x0 < r.x1; ++y)
            for (u32 done = 0; done < r.x1 - r.x0;) {
                ASSERT_GT(c.run, 0u);
                ASSERT_EQ(c.last - c.current + 1, s32(c.run));
                for (u32 i = 0; i < c.run; ++i) seen.push_back(c.current[i]);
                done += c.run;
                GridCursorNext(&c);
            }
        std::vector<float> want;
        for (u32 y = r.y0; y < r.y1; ++y)
            for (u32 x = r.x0; x < r.x1; ++x) want.push_back(float(y * 1000 + x));
        EXPECT_EQ(seen, want) << r.x0 << "," << r.y0;
    }
    // The material cursor walks the byte grid the same way.
    TrnBlockGridAt(t->map.materials, w, 3) = 9;
    GridCursor<u8> m = TrnMapMaterialCursor(t.t, w, 3, w + 1, 4);
    EXPECT_EQ(m.run, 1u);
    EXPECT_EQ(*m.current, 9u);
}

TEST(TrnCreateTest, CopyHeightsIsRowMajorWithoutTheEdges) {
    Terrain t({0, 0, 96 * 64, 96 * 32});
    // Halves and small whole numbers are exact in a float, so the copy can be compared for
    // equality.
    for (u32 y = 0; y <= t->height; ++y)
        for (u32 x = 0; x <= t->width; ++x) TrnBlockGridAt(t->map.heights, x, y) = float(x) - 0.5f * float(y);
    u32 w = 0, h = 0;
    TArray<float> out;
    TrnMapCopyHeights(t.t, &w, &h, &out);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 32u);
    ASSERT_EQ(out.Count(), w * h);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) ASSERT_EQ(out[y * w + x], float(x) - 0.5f * float(y));
}

TEST(TrnCreateTest, HeightRangesFoldTheSharedEdgeAndChunkBoundsPlaceTheChunk) {
    Terrain t({1000, 2000, 1000 + 96 * 64, 2000 + 96 * 64});
    // A chunk covers 33 vertices a side, from 32 * cx to 32 * cx + 32, so a vertex on a border
    // counts for the chunks on both sides.
    TrnBlockGridAt(t->map.heights, 32, 10) = -700;  // on the edge of chunks (0, 0) and (1, 0)
    TrnBlockGridAt(t->map.heights, 40, 32) = 250;   // edge of chunks (1, 0) and (1, 1)
    // Writing to the grid does not touch the stored ranges, so they have to be folded again before
    // the bounds are read.
    TrnHeightRangesAll(&t->map);
    const TrnChunkBounds b00 = TrnMapChunkBounds(t.t, 0, 0), b10 = TrnMapChunkBounds(t.t, 1, 0);
    const TrnChunkBounds b01 = TrnMapChunkBounds(t.t, 0, 1), b11 = TrnMapChunkBounds(t.t, 1, 1);
    EXPECT_EQ(b00.smallest, -700.0f);
    // This chunk ends at vertex 32, short of the zero edge at 64, so 0 does not enter its range.
    EXPECT_EQ(b00.largest, -100.0f);
    EXPECT_EQ(b10.smallest, -700.0f);
    EXPECT_EQ(b10.largest, 250.0f);
    EXPECT_EQ(b11.largest, 250.0f);
    EXPECT_EQ(b11.smallest, -100.0f);
    EXPECT_EQ(b01.largest, 0.0f);  // the zero south row
    EXPECT_EQ(b11.x0, 1000.0f + 3072);
    EXPECT_EQ(b11.x1, 1000.0f + 6144);
    // Rows are placed downwards from the north edge: 2000 + 6144 - 3072 = 5072 is the top of row
    // 1.
    EXPECT_EQ(b11.y1, 2000.0f + 96 * 64 - 3072);
    EXPECT_EQ(b11.y0, 2000.0f + 96 * 64 - 6144);
}

TEST(TrnCreateTest, LightColourFromRgb) {
    struct Case {
        // The bytes come in blue, green, red order. When the largest is above 38, all three are
        // scaled to bring it to 38: 255 becomes 38 and 128 becomes 128 * 38 / 255 = 19. Colours
        // already within 38 stay as they are.
        u8 bgr[3];
        u32 r, g, b;  // after scaling, before conversion
    } const cases[] = {
        {{0, 128, 255}, 38, 19, 0},
        {{10, 10, 10}, 10, 10, 10},
        {{38, 0, 20}, 20, 0, 38},
        {{0, 0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Rounds each component into a 5-6-5 word and repeats it in both halves. For 38, 19, 0
        // that gives 5, 5, 0, so the word is 0x28A0 and the result 0x28A028A0.
        const u32 word = ((c.r * 31 + 128) / 255) << 11 | ((c.g * 63 + 128) / 255) << 5 | (c.b * 31 + 128) / 255;
        EXPECT_EQ(TrnLightColorFromRgb(c.bgr), word | word << 16) << c.r << "," << c.g << "," << c.b;
    }
    Terrain t({0, 0, 0, 0});
    const u8 orange[3] = {0, 128, 255};
    TrnSetLightColorRgb(t.t, orange);
    EXPECT_EQ(t->tex.lightColor, TrnLightColorFromRgb(orange));
}

TEST(TrnCreateTest, AlternateDataFlagFollowsTheMapFlags) {
    Terrain plain({0, 0, 0, 0}, 0), alternate({0, 0, 0, 0}, TRN_FLAG_ALTERNATE_DATA);
    EXPECT_EQ(plain->tex.alternateData, 0u);
    EXPECT_EQ(alternate->tex.alternateData, 1u);
    EXPECT_EQ(alternate->mapFlags, TRN_FLAG_ALTERNATE_DATA);
}

TEST(TrnCreateTest, UpdateAndTextureStatesStartFromTheirConstructionValues) {
    Terrain t({0, 0, 0, 0});
    const TrnUpdateState& u = t->update;
    EXPECT_EQ(u.camera[0], -50000.0f);
    EXPECT_EQ(u.camera[1], 50000.0f);
    EXPECT_EQ(u.camera[2], 0.0f);
    EXPECT_EQ(u.viewRadius, 8u);
    EXPECT_EQ(u.urgency, 3u);
    EXPECT_EQ(u.minimumFactor, 3u);
    EXPECT_EQ(u.window.x1 - u.window.x0, 0u);  // empty until the camera arrives
    // The smallest s32, well away from any chunk index.
    EXPECT_EQ(u.cameraChunk[0], s32(0x80000000u));
    EXPECT_EQ(t->tasks.total, 0u);
    EXPECT_EQ(t->tasks.currentKind, 5u);
    const TrnTex& x = t->tex;
    EXPECT_EQ(x.ambient, 0.55f);
    EXPECT_EQ(x.diffuse, 0.7f);
    // An elevation of 40 degrees in radians; the next two values are its cosine and sine and have
    // to change along with it.
    EXPECT_EQ(x.sunElevation, 0.6981317f);
    EXPECT_EQ(x.sunCos, 0.7660444f);
    EXPECT_EQ(x.sunSin, 0.6427876f);
    EXPECT_EQ(x.mode, 0u);
    // The two values differ by 0x2000 alone, which is added from detail level 3 up.
    EXPECT_EQ(x.stageFlags, TrnPrefsGet(2) < 3 ? 384u : 8576u);
    EXPECT_EQ(x.names.Count(), 0u);
    for (u8 f : x.tryFlags) EXPECT_EQ(f, 1u);
}

TEST(TrnCreateTest, DetailLevelsOutOfRangeAreRefusedAndTheStoredLevelKept) {
    const u32 saved = TrnPrefsGet(2);
    TrnPrefsSet(2, 5);  // a preference file's level past the range
    EXPECT_EQ(TrnPrefsGet(2), saved);
    const u32 savedA = TrnPrefsGet(1);
    // Type 1 refuses 4 and takes 3, so 3 is its highest level.
    TrnPrefsSet(1, 4);
    EXPECT_EQ(TrnPrefsGet(1), savedA);
    TrnPrefsSet(1, 3);
    EXPECT_EQ(TrnPrefsGet(1), 3u);
    TrnPrefsSet(1, 1);
    TrnPrefsSet(7, 9);  // other types do nothing
    EXPECT_EQ(TrnPrefsGet(2), saved);
    // Setting an unknown type is ignored, but reading one is fatal, as there is no level to
    // return.
    EXPECT_DEATH(TrnPrefsGet(3), "TrnUpdate.cpp");
}

}  // namespace
