#include "engine/services/Partition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

struct Obj {
    u32 id = 0;
    PartitionObjectRecord rec;
};

struct Grid {
    Partition p;
    explicit Grid(float size = 6144.0f, u32 scale = 2) {
        PartitionInit(&p);
        p.recordOffset = u32(offsetof(Obj, rec));
        const float world[4] = {-size / 2, -size / 2, size / 2, size / 2};
        PartitionCreate(&p, world, scale);
    }
    ~Grid() { PartitionDestroy(&p); }
};

std::set<std::pair<u32, u32>> TagsOf(const Obj& o) {
    std::set<std::pair<u32, u32>> cells;
    for (IPartition::Tag* t = o.rec.first; t; t = t->objectNext) {
        EXPECT_EQ(t->object, &o);
        EXPECT_TRUE(cells.insert({t->column, t->row}).second) << "tagged twice";
    }
    return cells;
}

// Cells whose rectangle overlaps the (world-clamped) rectangle with positive area.
std::set<std::pair<u32, u32>> BruteForce(Partition& p, const float r[4]) {
    std::set<std::pair<u32, u32>> cells;
    for (u32 row = 0; row < p.rows; ++row)
        for (u32 c = 0; c < p.columns; ++c) {
            const float* cr = PartitionCellAt(&p, c, row)->rect;
            if (r[0] < cr[2] && r[2] > cr[0] && r[1] < cr[3] && r[3] > cr[1]) cells.insert({c, row});
        }
    return cells;
}

TEST(Partition, GridSizes) {
    Grid coarse(6144.0f, 16);
    EXPECT_EQ(coarse.p.columns, 4u);
    EXPECT_EQ(coarse.p.rows, 4u);
    Grid fine(6144.0f, 2);
    EXPECT_EQ(fine.p.columns, 32u);
    EXPECT_EQ(fine.p.rows, 32u);
    // Row 0 is the row at the largest y.
    const float* top = PartitionCellAt(&coarse.p, 0, 0)->rect;
    EXPECT_EQ(top[3], 3072.0f);
    EXPECT_EQ(top[1], 3072.0f - 1536.0f);
}

TEST(Partition, RectanglesToCells) {
    Grid g(6144.0f, 16);
    PartitionRange r;
    const float outside[4] = {4000, 4000, 5000, 5000};
    PartitionRectToCells(&g.p, &r, outside);
    EXPECT_EQ(r.c0 | r.r0 | r.c1 | r.r1, 0u);
    const float onBoundary[4] = {-3072, -100, -1536, 100};  // right edge on a boundary
    PartitionRectToCells(&g.p, &r, onBoundary);
    EXPECT_EQ(r.c0, 0u);
    EXPECT_EQ(r.c1, 1u);
    EXPECT_EQ(r.r0, 1u);
    EXPECT_EQ(r.r1, 3u);

    Obj o;
    PartitionUpdateRect(&g.p, &o, onBoundary);
    EXPECT_EQ(TagsOf(o).size(), 2u);
    PartitionUpdateRect(&g.p, &o, outside);
    EXPECT_TRUE(TagsOf(o).empty());
    EXPECT_EQ(o.rec.words[0], 0xFFFFFFFFu);
    EXPECT_EQ(o.rec.range[2], 0);
}

TEST(Partition, OneCellMoveKeepsTheKeptTags) {
    Grid g(6144.0f, 2);
    Obj o;
    const float a[4] = {-3000, -3000, -2500, -2500};  // 192-unit cells
    PartitionUpdateRect(&g.p, &o, a);
    auto byCell = [](const Obj& obj) {
        std::map<std::pair<u32, u32>, IPartition::Tag*> tags;
        for (IPartition::Tag* t = obj.rec.first; t; t = t->objectNext) tags[{t->column, t->row}] = t;
        return tags;
    };
    auto before = byCell(o);
    o.rec.words[0] = 5;
    PartitionUpdateRect(&g.p, &o, a);  // same rectangle: nothing changes
    EXPECT_EQ(o.rec.words[0], 5u);
    EXPECT_EQ(byCell(o), before);

    const float b[4] = {a[0] + 192, a[1], a[2] + 192, a[3]};
    PartitionUpdateRect(&g.p, &o, b);
    auto after = byCell(o);
    EXPECT_EQ(after.size(), before.size());
    u32 kept = 0;
    for (auto& [cell, tag] : before) {
        auto it = after.find(cell);
        if (it == after.end()) continue;
        EXPECT_EQ(it->second, tag) << "a kept cell got a new tag record";
        ++kept;
    }
    EXPECT_EQ(kept, before.size() - 3);  // one column of three rows moved
}

TEST(Partition, RandomMovesMatchBruteForce) {
    Grid g(6144.0f, 4);  // 384-unit cells, 16 x 16
    std::mt19937 rng(85);
    std::uniform_real_distribution<float> pos(-3600.0f, 3600.0f), size(1.0f, 2500.0f);
    std::vector<Obj> objs(12);
    for (int step = 0; step < 3000; ++step) {
        Obj& o = objs[rng() % objs.size()];
        float r[4];
        if (rng() % 3 == 0 && o.rec.first) {
            // Shrink or grow around the current centre: both sides change.
            float cx = 0, cy = 0;
            const float* cr = PartitionCellAt(&g.p, o.rec.first->column, o.rec.first->row)->rect;
            cx = cr[0] + 10;
            cy = cr[1] + 10;
            float hw = size(rng) / 2, hh = size(rng) / 2;
            r[0] = cx - hw, r[1] = cy - hh, r[2] = cx + hw, r[3] = cy + hh;
        } else {
            r[0] = pos(rng), r[1] = pos(rng);
            r[2] = r[0] + size(rng), r[3] = r[1] + size(rng);
        }
        PartitionUpdateRect(&g.p, &o, r);
        ASSERT_EQ(TagsOf(o), BruteForce(g.p, r)) << "step " << step;
    }
    // Every cell's list holds exactly the tags the objects hold.
    size_t total = 0;
    for (const Obj& o : objs) total += TagsOf(o).size();
    size_t inCells = 0;
    for (PartitionCell& c : g.p.cells)
        for (IPartition::Tag* t = c.first; t; t = t->cellNext) ++inCells;
    EXPECT_EQ(inCells, total);

    PartitionRange all = {0, 0, 16, 16};
    PartitionQueryCells(&g.p, &all);
    PartitionCell* prev = nullptr;
    for (PartitionCell* c : g.p.result) {
        EXPECT_NE(c->first, nullptr);
        EXPECT_TRUE(!prev || c > prev);  // row by row, columns ascending
        prev = c;
    }
    // An empty range after a full one finds no cells, not the last query's.
    ASSERT_GT(g.p.result.Count(), 0u);
    const PartitionRange empty = {5, 5, 5, 9};
    PartitionQueryCells(&g.p, &empty);
    EXPECT_EQ(g.p.result.Count(), 0u);
    PartitionQueryCells(&g.p, &all);
    ASSERT_GT(g.p.result.Count(), 0u);
    const PartitionRange outside = {40, 40, 60, 60};
    PartitionQueryCells(&g.p, &outside);
    EXPECT_EQ(g.p.result.Count(), 0u);
    PartitionClear(&g.p);
    for (const Obj& o : objs) EXPECT_EQ(o.rec.first, nullptr);
    PartitionQueryCells(&g.p, &all);
    EXPECT_EQ(g.p.result.Count(), 0u);
}

TEST(Partition, RangeToWindowAndPolygonHelpers) {
    // Level 0: blocks of 16 cells; block 10 of the centre 9 lands at window block 9.
    PartitionRange in = {165, 40, 170, 60}, out;
    PartitionRangeToWindow(&in, 9, 3, 0, &out);
    EXPECT_EQ(out.c0, 5u + 9 * 16);
    EXPECT_EQ(out.c1, out.c0 + 5);
    EXPECT_EQ(out.r0, 8u + ((40 >> 4) - 3 + 8) * 16);
    EXPECT_EQ(out.r1, out.r0 + 20);
    PartitionRangeToWindow(&in, 200, 3, 4, &out);  // far left of the window: clamped at 0
    EXPECT_EQ(out.c0, 0u);

    // A concave "C" ring: the notch is outside.
    const Vec2 ring[] = {{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 20}, {30, 20}, {30, 30}, {0, 30}};
    EXPECT_TRUE(PolygonContainsPoint({5, 15}, ring, 8));
    EXPECT_TRUE(PolygonContainsPoint({20, 5}, ring, 8));
    EXPECT_FALSE(PolygonContainsPoint({20, 15}, ring, 8));
    EXPECT_FALSE(PolygonContainsPoint({40, 15}, ring, 8));
    const Vec2 closed[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    EXPECT_EQ(PolygonWinding({5, 5}, closed, 4), 1);
    const Vec2 reversed[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}};
    EXPECT_EQ(PolygonWinding({5, 5}, reversed, 4), -1);

    const Vec2 pts[] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};
    Vec2 centre;
    float r2 = 0;
    PointsBoundingCircle(pts, 4, &centre, &r2);
    EXPECT_EQ(centre.x, 2.0f);
    EXPECT_EQ(centre.y, 1.0f);
    EXPECT_EQ(r2, 5.0f);
}

// Cells a fine sampling of the segment visits, deduplicated in order.
std::vector<std::pair<s32, s32>> Sampled(const float g[4], u32 n, Vec2 a, Vec2 b) {
    std::vector<std::pair<s32, s32>> cells;
    float w = (g[2] - g[0]) / float(n), h = (g[3] - g[1]) / float(n);
    const int steps = 20000;
    for (int k = 0; k <= steps; ++k) {
        float t = float(k) / steps;
        float x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
        if (x < g[0] || x >= g[2] || y < g[1] || y >= g[3]) {
            if (!cells.empty()) break;
            continue;
        }
        std::pair<s32, s32> c = {s32(std::floor((x - g[0]) / w)), s32(std::floor((g[3] - y) / h))};
        if (cells.empty() || cells.back() != c) cells.push_back(c);
    }
    return cells;
}

TEST(GridWalker, VisitsTheCellsOfABruteForceWalk) {
    const float g[4] = {0, 0, 1000, 1000};
    GridWalker w;
    GridWalkerInit(&w, g, 10, 10);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-300.0f, 1300.0f);
    int compared = 0;
    for (int k = 0; k < 400; ++k) {
        Vec2 a = {coord(rng), coord(rng)}, b = {coord(rng), coord(rng)};
        auto want = Sampled(g, 10, a, b);
        std::vector<std::pair<s32, s32>> got;
        if (GridWalkerBeginSegment(&w, a, b)) {
            got.push_back({w.column, w.row});
            while (GridWalkerNext(&w)) got.push_back({w.column, w.row});
        }
        // Sampling may miss a corner a segment only grazes; such segments are rare.
        if (want.size() > 1 || got.size() > 1) {
            bool equal = got == want;
            if (!equal) {
                // Accept only differences of a grazed cell at a corner.
                std::vector<std::pair<s32, s32>> filtered;
                for (auto& c : got)
                    if (std::find(want.begin(), want.end(), c) != want.end()) filtered.push_back(c);
                equal = filtered == want && got.size() <= want.size() + 2;
            }
            EXPECT_TRUE(equal) << "segment " << k;
            ++compared;
        }
    }
    EXPECT_GT(compared, 100);

    // Outside, pointing at the grid: enters at the border cell; pointing away: fails.
    ASSERT_TRUE(GridWalkerBeginSegment(&w, {-50, 450}, {150, 450}));
    EXPECT_EQ(w.column, 0);
    EXPECT_EQ(w.row, 5);
    EXPECT_FALSE(GridWalkerBeginSegment(&w, {-50, 450}, {-150, 450}));
    EXPECT_FALSE(GridWalkerBeginSegment(&w, {-50, 450}, {-50, 450}));
    float cell[4];
    ASSERT_TRUE(GridWalkerBeginSegment(&w, {150, 950}, {150, 10}));
    GridWalkerCellRect(&w, cell);
    EXPECT_EQ(cell[0], 100.0f);
    EXPECT_EQ(cell[3], 1000.0f);
}

// A row owns its top border (rows count down from y1). A segment lying on a
// row border walks the row below it, also in a grid whose top border it is,
// as in a grid of chunks walked again cell by cell.
TEST(GridWalker, ASegmentAlongARowBorderWalksTheRowBelowIt) {
    const float g[4] = {0, 0, 1000, 1000};
    GridWalker w;
    GridWalkerInit(&w, g, 10, 10);
    struct Case {
        float y;
        s32 row;
    } const cases[] = {{500, 5}, {1000, 0}, {0, 9}};
    for (const Case& c : cases) {
        ASSERT_TRUE(GridWalkerBeginSegment(&w, {50, c.y}, {450, c.y})) << c.y;
        std::vector<std::pair<s32, s32>> got = {{w.column, w.row}};
        while (GridWalkerNext(&w)) got.push_back({w.column, w.row});
        const std::vector<std::pair<s32, s32>> want = {{0, c.row}, {1, c.row}, {2, c.row}, {3, c.row}, {4, c.row}};
        EXPECT_EQ(got, want) << c.y;
    }
    // The lower row's box, walked on its own, takes the same segment.
    const float below[4] = {0, 0, 1000, 500};
    GridWalkerInit(&w, below, 10, 5);
    ASSERT_TRUE(GridWalkerBeginSegment(&w, {-50, 500}, {450, 500}));
    EXPECT_EQ(w.row, 0);
    // Above the grid stays outside.
    GridWalkerInit(&w, g, 10, 10);
    EXPECT_FALSE(GridWalkerBeginSegment(&w, {50, 1000.5f}, {450, 1000.5f}));
}

}  // namespace

// The visible walk against a brute force that places each cell in the mask
// window from its world corner.
TEST(Partition, QueryVisibleListsMarkedCellsOfTheWindow) {
    struct Case {
        u32 scale, reach;
        float cx, cy;
    };
    const Case cases[] = {
        {16, 14, 20000.0f, 30000.0f},   // the props: cells of 1536
        {8, 7, 100.0f, 49151.5f},       // agent views, camera in the top-left corner
        {16, 40, 60000.0f, -500.0f},    // reach past the window, camera outside the world
        {4, 3, 7000.0f, 7000.0f},
        {32, 2, 24576.0f, 24576.0f},
    };
    std::mt19937 rng(7);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scale);
        Partition p;
        PartitionInit(&p);
        p.recordOffset = u32(offsetof(Obj, rec));
        const float world[4] = {0.0f, 0.0f, 49152.0f, 49152.0f};
        PartitionCreate(&p, world, k.scale);
        p.viewCells = k.reach;
        ASSERT_EQ(1u << (p.level + 1), k.scale);
        std::vector<Obj> objs(400);
        for (Obj& o : objs) {
            float x = float(rng() % 49152), y = float(rng() % 49152);
            PartitionUpdateCircle(&p, &o, x, y, 10.0f);
        }
        const u32 side = kPartitionWindowCells >> p.level, words = (side + 31) / 32;
        std::vector<u32> m0(side * words), m1(side * words);
        for (u32& w : m0) w = rng() & rng();
        for (u32& w : m1) w = rng() & rng();
        PartitionCell sentinel;
        p.result.Add(&sentinel);  // emptied first
        PartitionQueryVisible(&p, {k.cx, k.cy}, m0.data(), m1.data());

        float x = std::clamp(k.cx, 0.0f, 49151.0f), y = std::clamp(k.cy, 0.0f, 49151.0f);
        s64 t = s64(x / 96.0f), o = s64((49152.0f - y) / 96.0f);
        s64 cc = s64(x / (96.0f * k.scale));
        s64 cr = s64((49152.0f - y) / (96.0f * k.scale));
        std::vector<std::pair<PartitionCell*, u32>> want;
        for (u32 r = 0; r < p.rows; ++r)
            for (u32 c = 0; c < p.columns; ++c) {
                PartitionCell* cell = PartitionCellAt(&p, c, r);
                if (!cell->first || std::abs(s64(c) - cc) > k.reach || std::abs(s64(r) - cr) > k.reach) continue;
                // Window origin: 8 blocks of 32 base cells before the centre's block.
                s64 wc = (s64(cell->rect[0] / 96.0f) - ((t / 32) - 8) * 32) / k.scale;
                s64 wr = (s64((49152.0f - cell->rect[3]) / 96.0f) - ((o / 32) - 8) * 32) / k.scale;
                u32 marks = 0;
                if (wc >= 0 && wr >= 0 && wc < s64(side) && wr < s64(side)) {
                    marks |= (m0[wr * words + wc / 32] >> (wc % 32)) & 1u;
                    marks |= ((m1[wr * words + wc / 32] >> (wc % 32)) & 1u) << 1;
                }
                if (marks) want.push_back({cell, marks});
            }
        ASSERT_EQ(p.result.Count(), want.size());
        for (u32 i = 0; i < want.size(); ++i) {
            EXPECT_EQ(p.result[i], want[i].first) << i;
            EXPECT_EQ(p.result[i]->marks, want[i].second) << i;
        }
        EXPECT_FALSE(want.empty());
        // Without masks nothing is visible.
        PartitionQueryVisible(&p, {k.cx, k.cy}, nullptr, nullptr);
        EXPECT_EQ(p.result.Count(), 0u);
        PartitionDestroy(&p);
    }
}
