/*
 * Computes the tables of one chunk's triangle bintree and quadtree once, on the first call of
 * TrnTableBuild. The build order matters: triangles need the neighbours and border marks to share
 * midpoints, the grid inverts the finished vertices, the quads look up their triangles by vertex
 * position, and the curve walks the quads by position and size. Within each table parents are
 * filled before children, since a child's entry is derived from its parent's or grandparent's.
 * Assertions along the way check that the hierarchies fit together.
 */
#include "terrain/TrnTable.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"

#include <algorithm>

TrnPoint TrnBtVertex[TRN_BT_VERTICES];
u32 TrnBtGrid[33 * 33];
TrnTri TrnBtTri[TRN_BT_NODES];
u32 TrnBtNeighbour[TRN_BT_NODES];
u8 TrnBtBorder[TRN_BT_NODES];
u32 TrnBtSize[TRN_BT_NODES];
u8 TrnBtOrient[TRN_BT_NODES];
TrnPoint TrnBtTriOrigin[TRN_BT_NODES];

u32 TrnQtSize[TRN_QT_QUADS];
TrnPoint TrnQtPos[TRN_QT_QUADS];
u32 TrnQtBitOffset[TRN_QT_QUADS];
u32 TrnQtNeighbour[TRN_QT_QUADS][4];
u32 TrnQtBorder[TRN_QT_QUADS][4];
u32 TrnQtEdgeMask[TRN_QT_QUADS];
u32 TrnQtTri[TRN_QT_QUADS][2];
u8 TrnQtCurveFirst[TRN_QT_QUADS];
u32 TrnQtCurveNext[TRN_QT_QUADS];

namespace {

// First node of a level, with LevelEnd one past its last: level 2 is nodes 6 to 13.
u32 LevelFirst(u32 level) { return (u32(1) << (level + 1)) - 2; }
u32 LevelEnd(u32 level) { return (u32(1) << (level + 2)) - 2; }

void BuildNeighbours() {
    // The two halves face each other across the diagonal. The four level-1 nodes have their
    // hypotenuse on the chunk's border, so they pair with the opposite side: 2 (left) with 4
    // (right), 3 (top) with 5 (bottom).
    static const u32 kRoots[6] = {1, 0, 4, 5, 2, 3};
    for (u32 n = 0; n < 6; ++n) {
        TrnBtNeighbour[n] = kRoots[n];
        TrnBtBorder[n] = 1;
        TrnBtSize[n] = 32;
    }
    u32 size = 32;
    for (u32 level = 2; level <= 10; ++level) {
        // Two levels of halving the triangle halve the cell size once, so size drops at even
        // levels only.
        if (level % 2 == 0) size >>= 1;
        const bool even = level % 2 == 0;
        for (u32 j = LevelFirst(level); j < LevelEnd(level); ++j) {
            const u32 p = (j >> 1) - 1;
            const u32 g = (p >> 1) - 1;
            // Of a grandparent's four grandchildren, the inner two (4g + 7 and 4g + 8) share its
            // altitude as hypotenuse and are each other's neighbour. The outer two lie on its
            // hypotenuse and find their partner below the grandparent's neighbour. For j = 6, g =
            // 0 and its neighbour is 1, which gives 4 * 1 + 9 = 13; node 13 gives 6 in return.
            switch ((j & 1) * 2 + (p & 1)) {
            case 0:  // first child of a first child
                TrnBtNeighbour[j] = 4 * TrnBtNeighbour[g] + 9;
                TrnBtBorder[j] = TrnBtBorder[p];
                break;
            case 1:  // first child of a second child
                TrnBtNeighbour[j] = j - 1;
                // At odd levels the inner hypotenuse is the altitude inside the grandparent, which
                // is off the border. At even levels a leg lies on the parent's hypotenuse, so the
                // parent's mark carries over.
                TrnBtBorder[j] = even ? TrnBtBorder[p] : 0;
                break;
            case 2:  // second child of a first child
                TrnBtNeighbour[j] = j + 1;
                TrnBtBorder[j] = even ? TrnBtBorder[p] : 0;
                break;
            case 3:  // second child of a second child
                TrnBtNeighbour[j] = 4 * TrnBtNeighbour[g] + 6;
                TrnBtBorder[j] = TrnBtBorder[p];
                break;
            default:
                KV_FATAL("Invalid branch path\n");
            }
            TrnBtSize[j] = size;
        }
    }
}

void BuildTriangles() {
    static const TrnPoint kVertices[5] = {{0, 32}, {0, 0}, {32, 0}, {32, 32}, {16, 16}};
    static const TrnTri kRoots[6] = {{1, 2, 0}, {3, 0, 2}, {4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 0}};
    static const u8 kRootOrient[6] = {0, 1, 4, 5, 6, 7};
    // Child orientation by the parent's code: first, second.
    static const u8 kChildOrient[8][2] = {{4, 5}, {6, 7}, {7, 4}, {5, 6}, {0, 2}, {3, 0}, {1, 3}, {2, 1}};
    for (u32 i = 0; i < 5; ++i) TrnBtVertex[i] = kVertices[i];
    for (u32 n = 0; n < 6; ++n) {
        TrnBtTri[n] = kRoots[n];
        TrnBtOrient[n] = kRootOrient[n];
    }

    // The midpoint id of each node, shared with its sibling and, unless the
    // hypotenuse wraps, with the children of the parent's base neighbour.
    u32* slot = static_cast<u32*>(MemAlloc(TRN_BT_NODES * sizeof(u32), MEM_ZERO, __FILE__, __LINE__));
    // Ids 0 to 4 are the fixed vertices, so a zero slot can mean that no midpoint has been
    // numbered yet.
    u32 next = 5;
    for (u32 level = 2; level <= 10; ++level) {
        const bool odd = level % 2 == 1;
        for (u32 j = LevelFirst(level); j < LevelEnd(level); j += 2) {
            const u32 p = (j >> 1) - 1;
            const TrnTri parent = TrnBtTri[p];
            const TrnPoint b = TrnBtVertex[parent.b], c = TrnBtVertex[parent.c];
            const bool axis = b.x == c.x || b.y == c.y;
            if (odd)
                KV_ASSERT(!axis);  // the parent's legs lie along the axes
            else if (!axis)
                KV_FATAL("No hypotenuse found\n");
            u32 m = slot[j];
            if (m == 0) {
                KV_ASSERT(next < TRN_BT_VERTICES);
                m = next++;
                // The differences are taken signed because they can be negative: from y = 32 to y
                // = 0 the midpoint is 32 + (-32) / 2 = 16.
                TrnBtVertex[m] = {u32(s32(b.x) + (s32(c.x) - s32(b.x)) / 2),
                                  u32(s32(b.y) + (s32(c.y) - s32(b.y)) / 2)};
            }
            slot[j + 1] = m;
            // Hands the midpoint to the triangles across the hypotenuse, so that both sides use
            // one vertex id. For an odd level the parent's hypotenuse is a diagonal inside the
            // chunk and can't wrap. Otherwise a border mark means that the neighbour lies on the
            // opposite side of the chunk, where the midpoint is a different vertex.
            if (odd || TrnBtBorder[p] == 0) {
                slot[2 * TrnBtNeighbour[p] + 2] = m;
                slot[2 * TrnBtNeighbour[p] + 3] = m;
            }
            // The order of the children swaps with the level's parity. This keeps the second child
            // of a first child against the first child of a second child, which is the pairing
            // BuildNeighbours relies on.
            if (odd) {
                TrnBtTri[j] = {m, parent.c, parent.apex};
                TrnBtTri[j + 1] = {m, parent.apex, parent.b};
            } else {
                TrnBtTri[j] = {m, parent.apex, parent.b};
                TrnBtTri[j + 1] = {m, parent.c, parent.apex};
            }
            TrnBtOrient[j] = kChildOrient[TrnBtOrient[p]][0];
            TrnBtOrient[j + 1] = kChildOrient[TrnBtOrient[p]][1];
        }
    }
    MemFree(slot);
    // 1089 is 33 * 33: each grid point must have been numbered exactly once, or TrnBtGrid would
    // have gaps.
    KV_ASSERT(next == TRN_BT_VERTICES);
}

void BuildGrid() {
    for (u32 i = 0; i < TRN_BT_VERTICES; ++i) TrnBtGrid[TrnBtVertex[i].y * 33 + TrnBtVertex[i].x] = i;
}

// First quad of a level, (4^level - 1) / 3: 0, 1, 5, 21, 85, 341.
u32 QuadLevelFirst(u32 level) { return ((u32(1) << (2 * level)) - 1) / 3; }

void BuildQuads() {
    TrnQtSize[0] = 32;
    TrnQtPos[0] = {0, 0};
    TrnQtBitOffset[0] = 0;
    for (u32 side = 0; side < 4; ++side) {
        // The root is its own neighbour on each side, which is what makes the neighbours of its
        // descendants wrap around the chunk.
        TrnQtNeighbour[0][side] = 0;
        TrnQtBorder[0][side] = 1;
    }
    TrnQtEdgeMask[0] = 15;
    TrnQtTri[0][0] = 0;
    TrnQtTri[0][1] = 1;

    for (u32 c = 1; c < TRN_QT_QUADS; ++c) {
        const u32 p = (c - 1) >> 2;
        const u32 s = (c - 1) & 3;
        const u32 h = TrnQtSize[p] / 2;
        const u32* n = TrnQtNeighbour[p];
        const u32* pb = TrnQtBorder[p];
        TrnQtSize[c] = h;
        TrnQtPos[c] = {TrnQtPos[p].x + (s & 1) * h, TrnQtPos[p].y + (s >> 1) * h};
        // Each child's bit range starts a stride of 4h^2 after the previous one: the root's
        // children, with h = 16, start at 0, 1024, 2048 and 3072.
        TrnQtBitOffset[c] = TrnQtBitOffset[p] + s * 4 * h * h;
        u32* cn = TrnQtNeighbour[c];
        u32* cb = TrnQtBorder[c];
        // A side shared with a sibling is inside the parent and off the border. An outer side
        // leads to the facing child of the parent's neighbour: slot 0 looks along -x at slot 1
        // there, 4 * n[0] + 2.
        switch (s) {
        case 0:
            cn[0] = 4 * n[0] + 2, cn[1] = c + 1, cn[2] = 4 * n[2] + 3, cn[3] = c + 2;
            cb[0] = pb[0], cb[1] = 0, cb[2] = pb[2], cb[3] = 0;
            break;
        case 1:
            cn[0] = c - 1, cn[1] = 4 * n[1] + 1, cn[2] = 4 * n[2] + 4, cn[3] = c + 2;
            cb[0] = 0, cb[1] = pb[1], cb[2] = pb[2], cb[3] = 0;
            break;
        case 2:
            cn[0] = 4 * n[0] + 4, cn[1] = c + 1, cn[2] = c - 2, cn[3] = 4 * n[3] + 1;
            cb[0] = pb[0], cb[1] = 0, cb[2] = 0, cb[3] = pb[3];
            break;
        default:
            cn[0] = c - 1, cn[1] = 4 * n[1] + 3, cn[2] = c - 2, cn[3] = 4 * n[3] + 2;
            cb[0] = 0, cb[1] = pb[1], cb[2] = 0, cb[3] = pb[3];
            break;
        }
        TrnQtEdgeMask[c] = cb[0] | cb[1] << 1 | cb[2] << 2 | cb[3] << 3;
    }

    // The two level-2k triangles of each quad of level k: the one whose bounding
    // box is the quad's square, ordered by where its apex lies.
    for (u32 k = 1; k <= 5; ++k) {
        const u32 size = 32 >> k;
        const u32 perRow = 32 / size;
        const u32 first = QuadLevelFirst(k);
        // Maps a square's row and column at this level to its quad, to find the quad from a
        // triangle's bounding box.
        u32* quadAt = static_cast<u32*>(MemAlloc(perRow * perRow * sizeof(u32), 0, __FILE__, __LINE__));
        for (u32 q = first; q < first + perRow * perRow; ++q)
            quadAt[(TrnQtPos[q].y / size) * perRow + TrnQtPos[q].x / size] = q;
        for (u32 j = LevelFirst(2 * k); j < LevelEnd(2 * k); ++j) {
            const TrnTri& t = TrnBtTri[j];
            const TrnPoint a = TrnBtVertex[t.apex], b = TrnBtVertex[t.b], c = TrnBtVertex[t.c];
            const u32 x = std::min({a.x, b.x, c.x}), y = std::min({a.y, b.y, c.y});
            const u32 q = quadAt[(y / size) * perRow + x / size];
            // The diagonals alternate like a chessboard, so which corners can hold an apex depends
            // on the square's parity.
            const bool evenSquare = ((x / size + y / size) & 1) == 0;
            u32 entry;
            if (evenSquare)
                entry = (a.x == x && a.y == y + size) ? 0 : (a.x == x + size && a.y == y) ? 1 : 2;
            else
                entry = (a.x == x && a.y == y) ? 0 : (a.x == x + size && a.y == y + size) ? 1 : 2;
            KV_ASSERT(entry < 2);
            TrnQtTri[q][entry] = j;
        }
        MemFree(quadAt);
    }

    // Even levels take their origin from their quad. Odd levels then copy their parent's, so they
    // must come second; nodes 0 and 1 keep (0, 0).
    for (u32 n = 0; n < TRN_BT_NODES; ++n) TrnBtTriOrigin[n] = {0, 0};
    for (u32 q = 1; q < TRN_QT_QUADS; ++q) {
        TrnBtTriOrigin[TrnQtTri[q][0]] = TrnQtPos[q];
        TrnBtTriOrigin[TrnQtTri[q][1]] = TrnQtPos[q];
    }
    for (u32 level = 1; level <= 9; level += 2)
        for (u32 j = LevelFirst(level); j < LevelEnd(level); ++j)
            TrnBtTriOrigin[j] = TrnBtTriOrigin[(j >> 1) - 1];
}

// The closed curve: every quad is walked from its entry cell to its exit cell,
// two cells at adjacent corners of its square, through its children in the
// order entry child, the entry child's other neighbour, the exit child's other
// neighbour, exit child.
struct Cell {
    u32 x, y;
};

u32 SlotOf(u32 quad, Cell cell) {
    const u32 h = TrnQtSize[quad] / 2;
    const TrnPoint o = TrnQtPos[quad];
    return (cell.x >= o.x + h ? 1 : 0) | (cell.y >= o.y + h ? 2 : 0);
}

bool Inside(u32 quad, Cell cell) {
    const TrnPoint o = TrnQtPos[quad];
    const u32 s = TrnQtSize[quad];
    return cell.x >= o.x && cell.x < o.x + s && cell.y >= o.y && cell.y < o.y + s;
}

// Entry and exit must be cells at two adjacent corners of the quad. In a single cell both are the
// same cell, which ends the recursion.
void Walk(u32 quad, Cell entry, Cell exit) {
    if (quad >= TRN_QT_INNER) {
        KV_ASSERT(entry.x == exit.x && entry.y == exit.y);
        return;
    }
    const u32 e = SlotOf(quad, entry), x = SlotOf(quad, exit);
    KV_ASSERT((e ^ x) == 1 || (e ^ x) == 2);
    // Takes the neighbour of the entry slot that isn't the exit, and likewise for the exit: e = 2
    // and x = 3 give the order 2, 0, 1, 3.
    const u32 e2 = (e ^ 1) == x ? e ^ 2 : e ^ 1;
    const u32 x2 = (x ^ 1) == e ? x ^ 2 : x ^ 1;
    const u32 order[4] = {e, e2, x2, x};
    TrnQtCurveFirst[quad] = u8(e);
    for (u32 i = 0; i < 4; ++i) TrnQtCurveNext[4 * quad + 1 + order[i]] = 4 * quad + 1 + order[(i + 1) % 4];

    Cell in = entry;
    for (u32 i = 0; i < 4; ++i) {
        const u32 child = 4 * quad + 1 + order[i];
        Cell out = exit;
        if (i < 3) {
            const u32 next = 4 * quad + 1 + order[i + 1];
            const TrnPoint o = TrnQtPos[child];
            const u32 last = TrnQtSize[child] - 1;
            // The child must be left on the side facing the next one, at a corner adjacent to
            // where it was entered. If the entry is already on that side, the walk runs along it
            // to the other corner; otherwise it crosses straight over. A child of size 8 at (0, 8)
            // entered at (0, 15) with the next one above it is left at (0, 8).
            const u32 dir = order[i] ^ order[i + 1];  // 1: next lies along x, 2: along y
            if (dir == 1) {
                const u32 side = TrnQtPos[next].x > o.x ? o.x + last : o.x;
                out = in.x == side ? Cell{in.x, in.y == o.y ? o.y + last : o.y} : Cell{side, in.y};
            } else {
                const u32 side = TrnQtPos[next].y > o.y ? o.y + last : o.y;
                out = in.y == side ? Cell{in.x == o.x ? o.x + last : o.x, in.y} : Cell{in.x, side};
            }
        }
        Walk(child, in, out);
        if (i < 3) {
            const u32 next = 4 * quad + 1 + order[i + 1];
            // Steps over the shared side into the next child. Subtracting from 0 wraps to a huge
            // value, which Inside rejects.
            const Cell around[4] = {{out.x + 1, out.y}, {out.x - 1, out.y}, {out.x, out.y + 1}, {out.x, out.y - 1}};
            u32 k = 0;
            while (k < 4 && !Inside(next, around[k])) ++k;
            KV_ASSERT(k < 4);
            in = around[k];
        }
    }
}

void BuildCurve() {
    TrnQtCurveFirst[0] = 0;
    TrnQtCurveNext[0] = 0;
    // The root's order is slots 0, 1, 3, 2; each root quad runs between two
    // cells beside the chunk's centre lines.
    TrnQtCurveNext[1] = 2;
    TrnQtCurveNext[2] = 4;
    TrnQtCurveNext[4] = 3;
    TrnQtCurveNext[3] = 1;
    const u32 quads[4] = {1, 2, 4, 3};
    // Each exit touches the next entry, and the last exit (0, 16) touches the first entry (0, 15),
    // which closes the curve.
    const Cell ends[4][2] = {{{0, 15}, {15, 15}}, {{16, 15}, {31, 15}}, {{31, 16}, {16, 16}}, {{15, 16}, {0, 16}}};
    for (u32 i = 0; i < 4; ++i) Walk(quads[i], ends[i][0], ends[i][1]);
}

void BuildAll() {
    BuildNeighbours();
    BuildTriangles();
    BuildGrid();
    BuildQuads();
    BuildCurve();
}

}  // namespace

void TrnTableBuild() {
    // The static's initialiser runs once, and threads that arrive during it wait until the tables
    // are complete.
    static const bool built = (BuildAll(), true);
    (void)built;
}
