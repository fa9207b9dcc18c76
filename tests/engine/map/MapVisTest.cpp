// Map visibility over the terrain record's heights: re-casting, the window's
// moves and the block cache, the mask pyramid, a ridge that hides the plain behind it, the
// map edge and the reference plane.

#include "MapKit.h"

#include "engine/map/MapSight.h"
#include "engine/map/MapVis.h"
#include "graphics/core/GrDyn.h"
#include "graphics/core/GrModel.h"
#include "graphics/core/GrTrans.h"
#include "sound/SndUtility.h"

#include <cfloat>
#include <cmath>
#include <random>

namespace maptest {
namespace {

bool Bit(u32 kind, u32 level, u32 c, u32 r) {
    const u32* mask = MapTableLookup(kind, level);
    return (mask[r * MapVisWordsPerRow(level) + c / 32] >> (c % 32)) & 1u;
}

// A ridge 1000 units high along y = 6000, across the view of a camera at y < 0.
float Ridge(float, float y) {
    return (y > 5800 && y < 6200) ? -1000.0f : 0.0f;
}

class MapVisFixture : public MapFixture {
protected:
    void Open(float size, float (*height)(float, float) = nullptr) {
        mapw::Map m = ClientMap();
        m.params->rect[0] = m.params->rect[1] = -size / 2;
        m.params->rect[2] = m.params->rect[3] = size / 2;
        MapContext* map = Load(mapw::Write(m));
        ASSERT_NE(map, nullptr);
        ASSERT_NE(map->terrain, nullptr);
        if (height) SetTerrainHeights(map->terrain, height);
        MapSetCurrent(map);
        MapVisReset();
    }
    static float Entry(u32 column, u32 row, bool low) {
        float lo = 0, hi = 0;
        MapVisGridEntry(column, row, &lo, &hi);
        return low ? lo : hi;
    }
    u32 Update(float x, float y, float z, float reference = FLT_MAX) {
        u32 rebuilt = 0, seen = 0;
        MapVisUpdate(&rebuilt, &seen, x, y, z, reference);
        return rebuilt;
    }
};

TEST_F(MapVisFixture, RecastsOnlyWhenTheCameraMovesACellOrRises) {
    Open(61440, [](float, float) { return 0.0f; });
    EXPECT_EQ(Update(100, -100, -100), 1u);
    EXPECT_EQ(Update(150, -150, -120), 0u);  // same 192-unit cell, rose 20
    EXPECT_EQ(Update(150, -150, -160), 1u);  // rose more than 50
    EXPECT_EQ(Update(350, -150, -160), 1u);  // next cell
    // Crossing a 32-cell block: the window moves. Blocks still in it come from
    // the cache, so ground raised meanwhile shows only in the block that entered.
    s32 u0, w0, u1, w1;
    MapVisWindowOrigin(&u0, &w0);
    SetTerrainHeights(MapGetCurrent()->terrain, [](float, float) { return -300.0f; });
    EXPECT_EQ(Update(350 + 3072, -150, -160), 1u);
    MapVisWindowOrigin(&u1, &w1);
    EXPECT_EQ(u1, u0 + 32);
    EXPECT_EQ(w1, w0);
    // The entered block is the window's last block column (entries 256 on;
    // column 271 is the outer ring).
    for (u32 row : {1u, 136u, 270u})
        for (u32 column = 1; column < 271; ++column) {
            const bool entered = column >= 256;
            ASSERT_EQ(Entry(column, row, false), entered ? -300.0f : 0.0f) << column << " " << row;
            ASSERT_EQ(Entry(column, row, true), entered ? -540.0f : -240.0f) << column << " " << row;
        }
}

TEST_F(MapVisFixture, PyramidLevelsAreTheOrOfTheirBlocks) {
    Open(61440);
    MapVisSetSpanSource([](u32 row, s32* first, s32* end) {
        *first = s32(row % 50);
        *end = 272 - s32(row % 37);
    });
    Update(0, 0, -100);
    MapVisSetSpanSource(nullptr);
    for (u32 kind = 0; kind < 2; ++kind)
        for (u32 level = 1; level < kMapVisLevels; ++level) {
            u32 n = kMapVisCells >> level;
            for (u32 r = 0; r < n; ++r)
                for (u32 c = 0; c < n; ++c) {
                    bool any = false;
                    for (u32 y = r << level; y < (r + 1) << level; ++y)
                        for (u32 x = c << level; x < (c + 1) << level; ++x) any = any || Bit(kind, 0, x, y);
                    ASSERT_EQ(Bit(kind, level, c, r), any) << kind << " " << level << " " << c << " " << r;
                }
        }
    // On the flat map every cell inside the spans is visible at level 0.
    for (u32 r = 1; r < 271; ++r)
        for (u32 c = 1; c < 271; ++c) ASSERT_EQ(Bit(0, 0, c, r), c >= r % 50 && s32(c) < 272 - s32(r % 37)) << c << " " << r;
}

TEST_F(MapVisFixture, ARidgeHidesThePlainBehindIt) {
    Open(61440, Ridge);
    Update(0, 0, -100);
    s32 u, w;
    MapVisWindowOrigin(&u, &w);
    // Window row of a world y: terrain row (y1 - y) / 96, two per visibility cell.
    auto row = [&](float y) { return u32((30720.0f - y) / 96.0f - float(w)) / 2; };
    auto column = [&](float x) { return u32((x + 30720.0f) / 96.0f - float(u)) / 2; };
    u32 c = column(0);
    for (float y = 400; y < 5600; y += 192) EXPECT_TRUE(Bit(0, 0, c, row(y))) << "before the ridge at " << y;
    EXPECT_TRUE(Bit(0, 0, c, row(6000)));
    for (float y = 7000; y < 20000; y += 192) EXPECT_FALSE(Bit(0, 0, c, row(y))) << "behind the ridge at " << y;
}

TEST_F(MapVisFixture, MapEdgeAndReferencePlane) {
    Open(61440);
    // The whole window inside the map, the reference plane below all ground.
    u32 rebuilt = 0, seen = 7;
    EXPECT_EQ(MapVisUpdate(&rebuilt, &seen, 0, 0, -100, FLT_MAX), 0u);
    EXPECT_EQ(seen, 0u);
    for (u32 level = 0; level < kMapVisLevels; ++level)
        for (u32 r = 0; r < (kMapVisCells >> level); ++r)
            for (u32 c = 0; c < (kMapVisCells >> level); ++c) ASSERT_FALSE(Bit(1, level, c, r));
    // Near the edge: nothing beyond the wall is visible, and the descending
    // rays mark the wall in the kind-1 mask.
    EXPECT_EQ(MapVisUpdate(&rebuilt, &seen, 30000, 0, -100, FLT_MAX), 1u);
    s32 u, w;
    MapVisWindowOrigin(&u, &w);
    u32 edge = u32(640 - u) / 2;  // first window column beyond the map
    u32 r = 136;
    EXPECT_TRUE(Bit(1, 0, edge, r));
    for (u32 c = edge + 1; c < 271; ++c) EXPECT_FALSE(Bit(0, 0, c, r)) << c;
}

// The debug view: the window's ground as a picture (water at or below the
// reference plane, the terrain's colour above it), hidden cells darkened once
// per pyramid level that hides them, and the height boxes around the camera.
TEST_F(MapVisFixture, TheDebugViewShowsGroundWaterAndHiddenCells) {
    Open(61440, [](float, float y) { return (y > 1000 && y < 1400) ? -1000.0f : 0.0f; });
    Update(0, 0, -100, 0.0f);
    MapVisDebugDraw();
    const u16* picture = MapVisDebugPicture();
    ASSERT_NE(picture, nullptr);
    s32 u, w;
    MapVisWindowOrigin(&u, &w);
    auto row = [&](float y) { return u32((30720.0f - y) / 96.0f - float(w)) / 2; };
    const u32 c = 128;  // the camera's column
    auto pixel = [&](float y) { return picture[row(y) * 256 + c]; };
    constexpr u16 kWater = 0x3391, kWaterOnce = 0x2986, kWaterTwice = 0x10A2;
    u32 colourCount = 0;
    const u16* colours = TrnGetTextureColors(MapGetCurrent()->terrain, &colourCount);
    ASSERT_GT(colourCount, 0u);
    EXPECT_EQ(pixel(-500), kWater) << "flat ground at the reference plane, in view";
    EXPECT_EQ(pixel(1200), colours[0]) << "the ridge above the plane: its texture's average colour";
    EXPECT_FALSE(Bit(0, 0, c, row(2400)));
    EXPECT_TRUE(Bit(0, 4, c / 16, row(2400) / 16));
    EXPECT_EQ(pixel(2400), kWaterOnce) << "hidden at level 0 only";
    EXPECT_FALSE(Bit(0, 4, c / 16, row(20000) / 16));
    EXPECT_EQ(pixel(20000), kWaterTwice) << "hidden at both levels";

    // The boxes: 32 x 32 cells, each a frame of 8 vertices at its low (first
    // dynaset) and its high value (second); red at the camera's cell, blue
    // behind the ridge, green elsewhere; bounds of +-90000.
    HHandle boxes[2];
    MapVisDebugBoxes(boxes);
    ASSERT_NE(boxes[0], nullptr);
    struct Vertex {
        float x, y, z;
        u32 colour;
    };
    for (u32 k = 0; k < 2; ++k) {
        auto* d = static_cast<CIGrDynaset*>(GrIdObjectFromHandle(GR_ID_GEOMETRY, boxes[k]));
        ASSERT_EQ(d->GetVertexCount(), 32u * 32u * 8u);
        EXPECT_EQ(d->GetIndexCount(), 32u * 32u * 48u);
        EXPECT_EQ(d->Bounds().x, 0.0f);
        EXPECT_EQ(d->Bounds().hx, 90000.0f);
        EXPECT_EQ(d->Bounds().hz, 90000.0f);
        const auto* v = reinterpret_cast<const Vertex*>(d->m_vertices.data());
        u32 red = 0, blue = 0, green = 0;
        for (u32 i = 0; i < d->GetVertexCount(); ++i) {
            red += v[i].colour == 0xFFFF0000u;
            blue += v[i].colour == 0xFF0000FFu;
            green += v[i].colour == 0xFF00FF00u;
            if (v[i].colour == 0xFFFF0000u) {
                EXPECT_EQ(v[i].z, k == 0 ? -240.0f : 0.0f) << "the camera cell's low (biased) and high";
                EXPECT_LE(std::fabs(v[i].x), 192.0f);
                EXPECT_LE(std::fabs(v[i].y), 192.0f);
            }
        }
        EXPECT_EQ(red, 8u);
        EXPECT_GT(blue, 0u);
        EXPECT_EQ(red + blue + green, d->GetVertexCount());
    }

    // The map's frame appends both: the boxes in the camera's render group,
    // the quad in its own.
    TArray<HHandle> list;
    MapVisAddDebugModels(&list);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(GrModelFromHandle(list[0])->view, GrViewGetCurrent());
    EXPECT_NE(GrModelFromHandle(list[1])->view, GrViewGetCurrent());
    MapVisRelease();
    EXPECT_EQ(MapVisDebugPicture(), nullptr);
    MapVisDebugBoxes(boxes);
    EXPECT_EQ(boxes[0], nullptr);
}

TEST_F(MapVisFixture, TheSoundEngineSeesTheMapThroughItsServices) {
    SndSetMapServices(MapExists, MapQueryLineOfSight);
    EXPECT_EQ(ISndUtility::MapExistsNow(), 0u);
    Open(6144);
    EXPECT_EQ(ISndUtility::MapExistsNow(), 1u);
    SndSetMapServices(nullptr, nullptr);
    EXPECT_EQ(ISndUtility::MapExistsNow(), 0u);
}

}  // namespace
}  // namespace maptest
