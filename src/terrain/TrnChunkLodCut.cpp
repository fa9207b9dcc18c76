/*
 * Chooses how finely a terrain chunk is drawn for a camera. TrnChunkLodClassify sorts the chunk by
 * distance and sets its mode flags; TrnChunkLodPredecimate then moves the last cut aside, makes a
 * new one at full detail or through the recursive Visit, and compares the two. A changed chunk
 * goes on the decimate list, and so do built neighbours along the changed sides. The mode flags
 * must be current before the cut, because they choose how it is made.
 */
#include "terrain/TrnChunkLod.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/RtlMath.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnTable.h"

#include <cmath>

namespace {

constexpr float kChunkWorld = 3072.0f;
constexpr float kMaxFloorU = 4194303.0f;  // MathFloorU's range

float Axis(float camera, float low, float high) {
    if (camera < low) return low - camera;
    if (camera > high) return camera - high;
    return 0;
}

// The level-of-detail metric of the four corners, then blended per point.
struct CornerMetric {
    // Low x then high x along ytop, then the same along the bottom edge, so gy grows as world y
    // falls.
    float m[4];
    float At(u32 gx, u32 gy) const {
        const float u = float(gx) / 32.0f, v = float(gy) / 32.0f;
        const float top = m[0] + (m[1] - m[0]) * u, bottom = m[2] + (m[3] - m[2]) * u;
        return top + (bottom - top) * v;
    }
};

CornerMetric Metric(const TrnChunk* chunk, const Vec3& camera) {
    const float xs[4] = {chunk->x0, chunk->x0 + kChunkWorld, chunk->x0, chunk->x0 + kChunkWorld};
    const float ys[4] = {chunk->ytop, chunk->ytop, chunk->ytop - kChunkWorld, chunk->ytop - kChunkWorld};
    CornerMetric out;
    for (u32 i = 0; i < 4; ++i) {
        const float dx = xs[i] - camera.x, dy = ys[i] - camera.y, dz = chunk->corners[i] - camera.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        float root = d2;
        if (root > 0) MathSqrtFast(root);
        // The quartic term overtakes the plain distance near 21500 units, so far ground coarsens
        // faster: 1000 gives about 0.2, 10000 about 2.2.
        out.m[i] = (d2 * d2 * 1e-13f + root) * 0.0002f;
    }
    return out;
}

struct CutState {
    TrnChunk* chunk;
    CornerMetric metric;
    u32 edgeMask;
};

void Visit(CutState& s, u32 c) {
    TrnChunk* chunk = s.chunk;
    const u32 d = TrnQtSize[c];
    KV_ASSERT(d >= 2);
    const u8* rough = chunk->roughness;
    float em = std::floor(s.metric.At(TrnQtPos[c].x, TrnQtPos[c].y) * 0.6666667f);
    // A far camera or steep data would leave MathFloorU's range; f is capped at d anyway.
    if (!(em <= kMaxFloorU)) em = kMaxFloorU;
    if (!(em >= 0)) em = 0;
    const u32 e = MathFloorU(em);
    // f is the smallest power of two above e, the quad size that the distance allows: e = 0 gives
    // 1, 1 gives 2, 3 gives 4, 4 gives 8.
    u32 f = 1u << MathHighBit(2 * e + 1);
    if (f > d) f = d;
    if (f < d) {
        // Goes down by first children, which share c's origin, to size f, then climbs while all
        // four children are within 6 of their parent's roughness. The subtraction is unsigned, so
        // a child rougher than its parent wraps and also stops the climb.
        u32 q = c;
        for (u32 size = d; size > f; size /= 2) q = 4 * q + 1;
        while (f < d) {
            const u32 parent = (q - 1) >> 2;
            bool stop = false;
            for (u32 k = 0; k < 4; ++k) {
                const u32 child = f == 1 ? 0 : rough[q + k];
                if (u32(rough[parent]) - child > 6) stop = true;
            }
            if (stop) break;
            f *= 2;
            q = parent;
        }
    }
    if (f == d && rough[c] > 40) f = d / 2;
    if (f < d) {
        if (!TrnChainQuadSplit(&chunk->newCut, c)) {
            TrnChainMarkQuad(&chunk->newCut, c);
            // A quad split in one cut but whole in the other adds its sides, since the chunks
            // beyond them were stitched to the old outline.
            if (!TrnChainQuadSplit(&chunk->prevCut, c)) s.edgeMask |= TrnQtEdgeMask[c];
        }
        if (d > 2)
            for (u32 k = 1; k <= 4; ++k) Visit(s, 4 * c + k);
    } else if (TrnChainQuadSplit(&chunk->prevCut, c)) {
        s.edgeMask |= TrnQtEdgeMask[c];
    }
}

}  // namespace

u32 TrnChunkLodClassify(TrnChunk* chunk, const TrnTerrain* terrain, const Vec3& camera) {
    const float d = std::fmax(Axis(camera.x, chunk->x0, chunk->x0 + kChunkWorld),
                              Axis(camera.y, chunk->ytop - kChunkWorld, chunk->ytop));
    chunk->distance = d;
    const u32 quality = terrain->tex.quality;
    const float nearDistance = quality < 2 ? 1535.69287109375f : 3071.69287109375f;
    s32 distanceClass = 0;
    if (d != 0) {
        // Each class spans one chunk width past nearDistance: below quality 2, d = 5000 gives k =
        // 1.13 and class 2.
        float k = std::fmax(0.0f, d - nearDistance) * 0.00032552084f;
        if (!(k <= 3)) k = 3;  // the class ends at 3 (and a far camera at MathCeilU's range)
        distanceClass = s32(MathCeilU(k));
    }
    const bool changed = distanceClass != chunk->distanceClass;
    // Read before the flags are rewritten, since the result compares with the old mode: at quality
    // 2 and up, 1 means full detail was entered or left; 2 is another change of class.
    const bool wasFull = (chunk->flags & TRN_CHUNK_FULL_DETAIL) != 0;
    u32 result = 0;
    constexpr u32 kModes = TRN_CHUNK_FULL_DETAIL | TRN_CHUNK_QUAD_MODE | TRN_CHUNK_ENTER_HQ;
    if (quality < 2) {
        chunk->flags &= ~kModes;
        if (distanceClass == 0) chunk->flags |= TRN_CHUNK_FULL_DETAIL;
        result = changed ? 2 : 0;
    } else if (distanceClass == 0) {
        if (!(chunk->flags & TRN_CHUNK_QUAD_MODE)) chunk->flags |= TRN_CHUNK_ENTER_HQ;
        chunk->flags |= TRN_CHUNK_QUAD_MODE | TRN_CHUNK_FULL_DETAIL;
        result = wasFull ? 0 : 1;
    } else {
        chunk->flags &= ~kModes;
        result = wasFull ? 1 : (changed ? 2 : 0);
    }
    chunk->distanceClass = distanceClass;
    return result;
}

void TrnChunkLodCut(TrnChunk* chunk, const Vec3& camera, u32* edgeMask, u32* changed) {
    TrnTableBuild();
    TrnChainReset(&chunk->newCut, chunk->newCut.pool);
    CutState s = {chunk, Metric(chunk, camera), 0};
    Visit(s, 0);
    *edgeMask = s.edgeMask;
    *changed = chunk->newCut.leafCount != chunk->prevCut.leafCount ||
               chunk->newCut.signature != chunk->prevCut.signature;
}

void TrnChunkLodFull(TrnChunk* chunk, u32* edgeMask, u32* changed) {
    TrnChainClearBits(&chunk->newCut);
    const bool same = chunk->newCut.signature == chunk->prevCut.signature;
    *changed = same ? 0 : 1;
    *edgeMask = same ? 0 : 15;
}

namespace {

void Queue(TrnChunk* chunk, TArray<TrnChunkPos>* list) {
    chunk->flags |= TRN_CHUNK_QUEUED;
    list->Add({chunk->cx, chunk->cy});
}

}  // namespace

void TrnChunkLodPredecimate(TrnChunk* chunk, const Vec3& camera, TArray<TrnChunkPos>* decimate) {
    // The last cut has to be in prevCut before newCut is rebuilt, because both ways of cutting
    // compare against it.
    TrnChainTake(&chunk->prevCut, &chunk->newCut);
    u32 mask = 0, changed = 0;
    if (chunk->flags & TRN_CHUNK_FULL_DETAIL)
        TrnChunkLodFull(chunk, &mask, &changed);
    else
        TrnChunkLodCut(chunk, camera, &mask, &changed);
    KV_ASSERT(chunk->queuedSides == 0);
    if (chunk->flags & TRN_CHUNK_FORCE_CHANGED) {
        changed = 1;
        chunk->flags &= ~TRN_CHUNK_FORCE_CHANGED;
    }
    if (chunk->flags & TRN_CHUNK_ALL_EDGES) mask = 15;
    if (changed) {
        // Drawing stays on the old cut until TrnChunkLodDecimate has stitched the new one.
        chunk->drawState = &chunk->prevCut;
        if (!(chunk->flags & TRN_CHUNK_QUEUED)) Queue(chunk, decimate);
    } else {
        TrnChainTakeValues(&chunk->newCut, &chunk->prevCut);
    }
    for (u32 side = 0; side < 4; ++side) {
        TrnChunk* n = chunk->neighbours[side];
        if ((mask & (1u << side)) && n && (n->flags & TRN_CHUNK_BUILT) && !(n->flags & TRN_CHUNK_QUEUED))
            Queue(n, decimate);
    }
}
