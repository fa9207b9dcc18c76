#pragma once
// The fixed tables of one chunk's two hierarchies, in chunk-local grid
// coordinates (columns x and rows y, 0..32): the triangle bintree from the two
// halves of the chunk down to the two triangles of every cell, and the
// quadtree from the whole chunk down to single cells, with the closed curve
// that orders the quads. Every chunk shares them; they are read-only once built.
//
// Bintree: roots 0 and 1, children of n are 2n + 2 and 2n + 3, parent of n >= 2
// is (n >> 1) - 1; level L holds nodes 2^(L+1) - 2 .. 2^(L+2) - 3, 11 levels.
// Quadtree: root 0, children of q are 4q + 1 .. 4q + 4 in slots 0..3 at
// (x, y), (x + h, y), (x, y + h), (x + h, y + h); 6 levels, 1365 quads.

#include "base/rtl/Types.h"

constexpr u32 TRN_BT_NODES = 4094;
constexpr u32 TRN_BT_VERTICES = 1089;
constexpr u32 TRN_QT_QUADS = 1365;
constexpr u32 TRN_QT_INNER = 341;  // quads 0..340 have children

struct TrnPoint {
    u32 x;
    u32 y;
};

struct TrnTri {
    u32 apex;  // the right-angle vertex
    u32 b;     // the two ends of the hypotenuse
    u32 c;
};

// Sides in the order -x, +x, -y, +y.
enum : u32 { TRN_SIDE_MX = 0, TRN_SIDE_PX = 1, TRN_SIDE_MY = 2, TRN_SIDE_PY = 3 };

// Bintree, indexed by vertex id or node.
extern TrnPoint TrnBtVertex[TRN_BT_VERTICES];
extern u32 TrnBtGrid[33 * 33];  // vertex id at y * 33 + x
extern TrnTri TrnBtTri[TRN_BT_NODES];
extern u32 TrnBtNeighbour[TRN_BT_NODES];  // same-level node across the hypotenuse (wrapping)
extern u8 TrnBtBorder[TRN_BT_NODES];      // an edge on the chunk border
extern u32 TrnBtSize[TRN_BT_NODES];       // 32 >> (level / 2)
extern u8 TrnBtOrient[TRN_BT_NODES];      // hypotenuse midpoint to apex, code 0..7
extern TrnPoint TrnBtTriOrigin[TRN_BT_NODES];

// Quadtree, indexed by quad.
extern u32 TrnQtSize[TRN_QT_QUADS];
extern TrnPoint TrnQtPos[TRN_QT_QUADS];
extern u32 TrnQtBitOffset[TRN_QT_QUADS];     // first of the quad's 4s^2 - 2 bintree bits
extern u32 TrnQtNeighbour[TRN_QT_QUADS][4];  // same size across each side, wrapping
extern u32 TrnQtBorder[TRN_QT_QUADS][4];
extern u32 TrnQtEdgeMask[TRN_QT_QUADS];   // 1 -x, 2 +x, 4 -y, 8 +y
extern u32 TrnQtTri[TRN_QT_QUADS][2];     // the two bintree nodes that cover the quad
extern u8 TrnQtCurveFirst[TRN_QT_QUADS];  // slot of the child the curve enters first
extern u32 TrnQtCurveNext[TRN_QT_QUADS];  // next sibling along the curve (cyclic)

// Fills the tables once; later calls return at once. Any thread may call it;
// the terrain calls it before its first chunk exists. The tables are written
// only here.
void TrnTableBuild();
