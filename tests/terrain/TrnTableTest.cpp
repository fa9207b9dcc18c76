// The chunk tables, checked against the cases the layout fixes and then by
// geometry: neighbours share hypotenuses, children split their parent, quads
// are covered by their triangles, and the curve is one closed walk.

#include "terrain/TrnTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

class TrnTableTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The tables are globals that the tests share and
    // read, so a test must not change them.
    static void SetUpTestSuite() { TrnTableBuild(); }
};

// Level L starts at node 2^(L+1) - 2 and holds 2^(L+1) nodes: 0 and 1 are level 0, 2 to 5 level 1,
// 6 to 13 level 2. For node 6 the loop passes the starts 2 and 6 and stops at 14.
u32 LevelOf(u32 node) {
    u32 level = 0;
    while ((u32(1) << (level + 2)) - 2 <= node) ++level;
    return level;
}

TrnPoint V(u32 id) { return TrnBtVertex[id]; }

bool Same(TrnPoint a, TrnPoint b) { return a.x == b.x && a.y == b.y; }

TEST_F(TrnTableTest, FixedVerticesAndFirstNodes) {
    // The ids go from coarse to fine: the four corners, the centre, the side midpoints, then the
    // centres of the four quarters.
    const TrnPoint ids[] = {{0, 32}, {0, 0},   {32, 0},  {32, 32}, {16, 16}, {0, 16}, {16, 0},
                            {32, 16}, {16, 32}, {8, 24}, {8, 8},   {24, 8},  {24, 24}};
    for (u32 i = 0; i < 13; ++i) EXPECT_TRUE(Same(V(i), ids[i])) << "vertex " << i;

    // Siblings come in pairs with the same apex, the midpoint of their parent's hypotenuse. Nodes
    // 6 and 7 are the children of node 2 and share vertex 5.
    const TrnTri nodes[] = {{5, 4, 0}, {5, 1, 4}, {6, 4, 1}, {6, 2, 4},
                            {7, 4, 2}, {7, 3, 4}, {8, 4, 3}, {8, 0, 4}};
    for (u32 n = 6; n <= 13; ++n) {
        EXPECT_EQ(TrnBtTri[n].apex, nodes[n - 6].apex) << "node " << n;
        EXPECT_EQ(TrnBtTri[n].b, nodes[n - 6].b) << "node " << n;
        EXPECT_EQ(TrnBtTri[n].c, nodes[n - 6].c) << "node " << n;
    }
    // TrnBtGrid is the inverse of TrnBtVertex, from a row-major position in the 33 x 33 grid to
    // the id.
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 0; x <= 32; ++x) EXPECT_TRUE(Same(V(TrnBtGrid[y * 33 + x]), TrnPoint{x, y}));
}

TEST_F(TrnTableTest, NeighboursShareTheHypotenuseAndWrapAtTheBorder) {
    // Node 2 has its hypotenuse on the chunk's x = 0 side and node 4 on x = 32, so this pair meets
    // across two chunks.
    EXPECT_EQ(TrnBtNeighbour[2], 4u);
    u32 wrapping = 0, border = 0;
    for (u32 n = 0; n < TRN_BT_NODES; ++n) {
        const u32 m = TrnBtNeighbour[n];
        ASSERT_EQ(TrnBtNeighbour[m], n) << n;
        ASSERT_EQ(LevelOf(m), LevelOf(n)) << n;
        border += TrnBtBorder[n];
        // The same segment, or the same segment moved by 32 along one axis.
        const TrnPoint b = V(TrnBtTri[n].b), c = V(TrnBtTri[n].c);
        const TrnPoint mb = V(TrnBtTri[m].b), mc = V(TrnBtTri[m].c);
        const bool same = (Same(b, mb) && Same(c, mc)) || (Same(b, mc) && Same(c, mb));
        if (same) continue;
        ++wrapping;
        // Both triangles turn the same way, so the shared segment runs in opposite directions: b
        // of one matches c of the other, and both ends must be moved by the same offset.
        const s32 dx = s32(mb.x) - s32(c.x), dy = s32(mb.y) - s32(c.y);
        ASSERT_TRUE((dx == 0 && (dy == 32 || dy == -32)) || (dy == 0 && (dx == 32 || dx == -32))) << n;
        ASSERT_EQ(s32(mc.x) - s32(b.x), dx) << n;
        ASSERT_EQ(s32(mc.y) - s32(b.y), dy) << n;
    }
    // A hypotenuse lies on the chunk's border on the odd levels alone, with 1, 2, 4, 8 and 16 of
    // them per side: 31 * 4 = 124.
    EXPECT_EQ(wrapping, 124u);
    // Matches the nodes with a side on the border: the 124 above, and 2 + 8 + 16 + 32 + 64 + 128 =
    // 250 on the even levels, whose legs lie there.
    EXPECT_EQ(border, 374u);
}

TEST_F(TrnTableTest, TrianglesAreRightAngledTurnOneWayAndSplitAtTheMidpoint) {
    for (u32 n = 0; n < TRN_BT_NODES; ++n) {
        const TrnTri t = TrnBtTri[n];
        const s32 ax = s32(V(t.apex).x), ay = s32(V(t.apex).y);
        const s32 ux = s32(V(t.b).x) - ax, uy = s32(V(t.b).y) - ay;
        const s32 vx = s32(V(t.c).x) - ax, vy = s32(V(t.c).y) - ay;
        ASSERT_EQ(ux * vx + uy * vy, 0) << n;  // right angle at the apex
        ASSERT_EQ(ux * ux + uy * uy, vx * vx + vy * vy) << n;
        ASSERT_GT(ux * vy - uy * vx, 0) << n;  // winding
        const u32 level = LevelOf(n);
        const u32 legs = u32(ux * ux + uy * uy);
        const u32 size = TrnBtSize[n];
        ASSERT_EQ(size, 32u >> (level / 2)) << n;
        // Even levels: legs along the axes, size long; odd: the hypotenuse is.
        ASSERT_EQ(legs, level % 2 == 0 ? size * size : size * size / 2) << n;
        // Level 10 is the last: its hypotenuse is the diagonal of one cell, whose midpoint is not
        // a grid vertex. Above it the halving is exact.
        if (level < 10) {
            const TrnPoint mid = {(V(t.b).x + V(t.c).x) / 2, (V(t.b).y + V(t.c).y) / 2};
            for (u32 child : {2 * n + 2, 2 * n + 3}) ASSERT_TRUE(Same(V(TrnBtTri[child].apex), mid)) << n;
            // The children's hypotenuses are the parent's legs.
            const u32 first = 2 * n + 2, second = 2 * n + 3;
            std::set<u32> parentSet{t.apex, t.b, t.c}, childSet{TrnBtTri[first].b, TrnBtTri[first].c,
                                                                TrnBtTri[second].b, TrnBtTri[second].c};
            ASSERT_EQ(parentSet, childSet) << n;
        }
        // The orientation code points from the hypotenuse's midpoint to the apex.
        const s32 mx2 = s32(V(t.b).x + V(t.c).x) - 2 * ax, my2 = s32(V(t.b).y + V(t.c).y) - 2 * ay;
        const s32 dx = -mx2, dy = -my2;
        static const s32 kDirs[8][2] = {{-1, -1}, {1, 1}, {-1, 1}, {1, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const s32 sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
        ASSERT_EQ(kDirs[TrnBtOrient[n]][0], sx) << n;
        ASSERT_EQ(kDirs[TrnBtOrient[n]][1], sy) << n;
    }
}

TEST_F(TrnTableTest, CoarseMeshesUseAPrefixOfTheVertexIds) {
    const u32 prefix[11] = {4, 5, 9, 13, 25, 41, 81, 145, 289, 545, 1089};
    // Not reset between levels, so it is the highest id that any level so far has used. A mesh cut
    // no deeper than level 2 needs just ids 0 to 8, and level 10 uses all 33 * 33 = 1089.
    u32 highest = 0;
    for (u32 level = 0; level <= 10; ++level) {
        for (u32 n = (1u << (level + 1)) - 2; n < (1u << (level + 2)) - 2; ++n)
            highest = std::max({highest, TrnBtTri[n].apex, TrnBtTri[n].b, TrnBtTri[n].c});
        EXPECT_EQ(highest + 1, prefix[level]) << "level " << level;
    }
}

TEST_F(TrnTableTest, QuadCases) {
    const u32 tri[4][2] = {{7, 8}, {9, 10}, {6, 13}, {12, 11}};
    for (u32 q = 1; q <= 4; ++q) {
        EXPECT_EQ(TrnQtTri[q][0], tri[q - 1][0]) << q;
        EXPECT_EQ(TrnQtTri[q][1], tri[q - 1][1]) << q;
    }
    EXPECT_EQ(TrnQtTri[0][0], 0u);
    EXPECT_EQ(TrnQtTri[0][1], 1u);
    // Bit i is set when the quad touches the chunk's side i, in the order -x, +x, -y, +y. Quad 1
    // at (0, 0) touches -x and -y, so 1 + 4 = 5.
    const u32 masks[5] = {15, 5, 6, 9, 10};
    for (u32 q = 0; q <= 4; ++q) EXPECT_EQ(TrnQtEdgeMask[q], masks[q]) << q;
    // Quad 1 is already at x = 0, so its -x neighbour is found by wrapping round to quad 2 at x =
    // 16.
    EXPECT_EQ(TrnQtNeighbour[1][TRN_SIDE_MX], 2u);
    EXPECT_EQ(TrnQtNeighbour[1][TRN_SIDE_MY], 3u);
    EXPECT_EQ(TrnQtNeighbour[2][TRN_SIDE_PX], 1u);
    // Siblings of side 16 take slots of 1024 bits each. Quad 1 starts where its parent does.
    const u32 offsets[5] = {0, 0, 1024, 2048, 3072};
    for (u32 q = 0; q <= 4; ++q) EXPECT_EQ(TrnQtBitOffset[q], offsets[q]);
}

TEST_F(TrnTableTest, QuadNeighboursAreSymmetricAndTrianglesCoverTheSquare) {
    for (u32 q = 0; q < TRN_QT_QUADS; ++q) {
        const u32 s = TrnQtSize[q];
        const TrnPoint o = TrnQtPos[q];
        for (u32 side = 0; side < 4; ++side) {
            const u32 m = TrnQtNeighbour[q][side];
            // Sides are numbered in opposite pairs, so side ^ 1 is the one that looks back.
            ASSERT_EQ(TrnQtNeighbour[m][side ^ 1], q) << q << " side " << side;
            ASSERT_EQ(TrnQtSize[m], s);
            // Across the side, wrapping by 32 on the chunk border.
            const s32 step = side & 1 ? s32(s) : -s32(s);
            // Adding 32 first keeps the remainder from going negative: x = 0 with step -16 gives
            // 16.
            const u32 x = u32((s32(o.x) + (side < 2 ? step : 0) + 32) % 32);
            const u32 y = u32((s32(o.y) + (side >= 2 ? step : 0) + 32) % 32);
            ASSERT_TRUE(Same(TrnQtPos[m], TrnPoint{x, y})) << q << " side " << side;
            const bool onBorder = side == 0 ? o.x == 0 : side == 1 ? o.x + s == 32 : side == 2 ? o.y == 0 : o.y + s == 32;
            ASSERT_EQ(TrnQtBorder[q][side], onBorder ? 1u : 0u);
        }
        // The two triangles' vertices are the square's corners, apexes opposite.
        std::set<std::pair<u32, u32>> corners;
        for (u32 k = 0; k < 2; ++k) {
            const TrnTri t = TrnBtTri[TrnQtTri[q][k]];
            for (u32 id : {t.apex, t.b, t.c}) corners.insert({V(id).x, V(id).y});
            ASSERT_TRUE(Same(TrnBtTriOrigin[TrnQtTri[q][k]], o));
        }
        const std::set<std::pair<u32, u32>> square{{o.x, o.y}, {o.x + s, o.y}, {o.x, o.y + s}, {o.x + s, o.y + s}};
        ASSERT_EQ(corners, square) << q;
        const TrnTri t0 = TrnBtTri[TrnQtTri[q][0]], t1 = TrnBtTri[TrnQtTri[q][1]];
        ASSERT_FALSE(Same(V(t0.apex), V(t1.apex)));
        const std::set<u32> h0{t0.b, t0.c}, h1{t1.b, t1.c};
        ASSERT_EQ(h0, h1) << q;  // they share the diagonal
        // The quad's bit range fits its parent's slot.
        ASSERT_LE(TrnQtBitOffset[q] + 4 * s * s - 2, 4096u);
    }
}

// Every node's origin is the low corner of the quad its triangle lies in: a
// node of level 2k fills half of a quad of side 32 >> k, a node of level
// 2k + 1 half of that and keeps its parent's origin (levels 0 and 1 the
// chunk's corner).
TEST_F(TrnTableTest, EveryTriangleOriginIsTheCornerOfItsQuad) {
    for (u32 n = 0; n < TRN_BT_NODES; ++n) {
        const u32 level = LevelOf(n);
        const u32 side = 32u >> (level / 2);
        const TrnTri t = TrnBtTri[n];
        u32 x = 32, y = 32;
        for (u32 id : {t.apex, t.b, t.c}) x = std::min(x, V(id).x), y = std::min(y, V(id).y);
        // Rounding down matters on odd levels, where a triangle need not reach its quad's low
        // corner. Node 4 has its lowest x at the centre, 16, and 16 / 32 * 32 = 0.
        const TrnPoint corner{x / side * side, y / side * side};
        ASSERT_TRUE(Same(TrnBtTriOrigin[n], corner))
            << "node " << n << " level " << level << ": (" << TrnBtTriOrigin[n].x << ", " << TrnBtTriOrigin[n].y
            << ") for (" << corner.x << ", " << corner.y << ")";
        for (u32 id : {t.apex, t.b, t.c}) {
            ASSERT_LE(V(id).x, corner.x + side) << n;
            ASSERT_LE(V(id).y, corner.y + side) << n;
        }
        // The parent of n is (n >> 1) - 1, the inverse of the children 2n + 2 and 2n + 3: node 10
        // gives 4.
        if (level & 1) ASSERT_TRUE(Same(TrnBtTriOrigin[n], TrnBtTriOrigin[(n >> 1) - 1])) << n;
    }
}

TEST_F(TrnTableTest, TheCurveVisitsEveryCellOnceAsOneClosedWalk) {
    std::vector<TrnPoint> cells;
    // Follows the curve depth first: a quad's four children are entered from TrnQtCurveFirst and
    // then along TrnQtCurveNext, and a quad from TRN_QT_INNER on is one cell and ends the descent.
    struct Walker {
        std::vector<TrnPoint>& out;
        void Visit(u32 q) {
            if (q >= TRN_QT_INNER) {
                out.push_back(TrnQtPos[q]);
                return;
            }
            u32 child = 4 * q + 1 + TrnQtCurveFirst[q];
            for (u32 i = 0; i < 4; ++i) {
                Visit(child);
                child = TrnQtCurveNext[child];
            }
            ASSERT_EQ(child, 4 * q + 1 + TrnQtCurveFirst[q]);  // cyclic over the siblings
        }
    } walker{cells};
    walker.Visit(0);
    ASSERT_EQ(cells.size(), 1024u);
    std::set<std::pair<u32, u32>> seen;
    for (size_t i = 0; i < cells.size(); ++i) {
        seen.insert({cells[i].x, cells[i].y});
        // The index wraps, so the last cell is also compared with the first; that is what makes
        // the walk closed. A distance of 1 means the two cells share a side.
        const TrnPoint a = cells[i], b = cells[(i + 1) % cells.size()];
        const u32 d = u32(std::abs(s32(a.x) - s32(b.x)) + std::abs(s32(a.y) - s32(b.y)));
        ASSERT_EQ(d, 1u) << i;
    }
    EXPECT_EQ(seen.size(), 1024u);
    // The checks above would also pass for the same loop begun elsewhere or walked backward; these
    // cells fix its start and direction.
    const TrnPoint start[9] = {{0, 15}, {1, 15}, {1, 14}, {0, 14}, {0, 13}, {0, 12}, {1, 12}, {1, 13}, {2, 13}};
    for (u32 i = 0; i < 9; ++i) EXPECT_TRUE(Same(cells[i], start[i])) << i;
    EXPECT_TRUE(Same(cells.back(), TrnPoint{0, 16}));
    // Quads 1 and 2 take their children in slot order 2, 0, 1, 3; quads 3 and 4 in 1, 3, 2, 0.
    EXPECT_EQ(TrnQtCurveFirst[1], 2u);
    EXPECT_EQ(TrnQtCurveFirst[4], 1u);
    // Children of q are numbered 4q + 1 plus their slot, so this says that slot 2 of quad 1, quad
    // 7, is followed by slot 0, quad 5.
    EXPECT_EQ(TrnQtCurveNext[4 * 1 + 1 + 2], 4u * 1 + 1 + 0);
    EXPECT_EQ(TrnQtCurveNext[4 * 4 + 1 + 1], 4u * 4 + 1 + 3);
}

}  // namespace
