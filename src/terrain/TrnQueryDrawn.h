#pragma once
// The drawn mesh of a held chunk, for the queries that follow it: its leaf
// quads (those the cut does not split) and, in each, the leaf triangles of
// the quad's bintree. Callers prune whole quads and whole subtrees by their
// own shape tests.

#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"
#include "terrain/TrnChain.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnQuery.h"
#include "terrain/TrnTable.h"

namespace ITrnQuery {

// A grid vertex as a world point with its stored height.
inline Vec3 WorldVertex(const TrnTerrain* t, u32 gx, u32 gy) {
    return {t->rect.x0 + 96.0f * float(gx), t->rect.y1 - 96.0f * float(gy), TrnHeightAt(t->map.heights, gx, gy)};
}

inline bool ChainBit(const u8* bits, u32 i) {
    return (bits[i / 8] >> (i % 8)) & 1;
}

// For every leaf quad of the cut whose square (grid x0, y0, side s) passes
// quadTest, every leaf triangle (three world vertices, in bintree order) whose
// own test and whose ancestors' tests pass is handed to emit.
template <class QuadTest, class TriTest, class Emit>
void VisitDrawn(const TrnTerrain* t, const TrnChain& cut, u32 cx, u32 cy, QuadTest quadTest, TriTest triTest,
                Emit emit) {
    u16 quads[TRN_QT_QUADS];
    u32 depth = 0;
    quads[depth++] = 0;
    while (depth > 0) {
        const u32 q = quads[--depth];
        const u32 s = q < TRN_QT_INNER ? TrnQtSize[q] : 1;
        const TrnPoint origin = {32 * cx + TrnQtPos[q].x, 32 * cy + TrnQtPos[q].y};
        if (!quadTest(origin.x, origin.y, s)) continue;
        if (q < TRN_QT_INNER && TrnChainQuadSplit(&cut, q)) {
            for (u32 k = 4; k >= 1; --k) quads[depth++] = u16(4 * q + k);
            continue;
        }
        const u32 offset = TrnQtBitOffset[q], shift = 5 - MathHighBit(s);
        u32 nodes[64], n = 0;
        nodes[n++] = 1;
        nodes[n++] = 0;
        while (n > 0) {
            const u32 node = nodes[--n];
            const bool split = node + 2 < 2 * s * s &&
                               (ChainBit(cut.bintreeBits, offset + 2 * node + 2) ||
                                ChainBit(cut.bintreeBits, offset + 2 * node + 3) ||
                                !ChainBit(cut.bintreeBits, offset + node));
            const TrnTri& tri = TrnBtTri[node];
            const TrnPoint a = TrnBtVertexAt(tri.apex, shift, origin), b = TrnBtVertexAt(tri.b, shift, origin),
                           c = TrnBtVertexAt(tri.c, shift, origin);
            const Vec3 v[3] = {WorldVertex(t, a.x, a.y), WorldVertex(t, b.x, b.y), WorldVertex(t, c.x, c.y)};
            if (!triTest(v)) continue;
            if (split) {
                nodes[n++] = 2 * node + 3;
                nodes[n++] = 2 * node + 2;
            } else {
                emit(v);
            }
        }
    }
}

}  // namespace ITrnQuery
