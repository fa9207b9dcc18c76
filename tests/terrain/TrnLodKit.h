#pragma once
// A test driver for the level of detail: the chunk task steps of every chunk
// of a small terrain in their order, without budget or queue.

#include "base/rtl/Heap.h"
#include "terrain/TrnChunkLod.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnDataKit.h"
#include "terrain/TrnUpdateGeo.h"

namespace trnkit {

// The task steps in their order for every chunk of a small terrain, with no
// budget and no queue: place, link, stage, metrics, classify, predecimate,
// decimate with its requests, apply requests, build indices.
struct Driver {
    TrnTerrain* t;
    TrnChunkPos grid;

    explicit Driver(TrnTerrain* terrain) : t(terrain), grid{terrain->chunksX, terrain->chunksY} {
        for (u32 cy = 0; cy < grid.y; ++cy)
            for (u32 cx = 0; cx < grid.x; ++cx) {
                TrnChunk* c = trnkit::HoldChunk(t, cx, cy);
                Link(c);
                TrnStageVertices(&t->update, t, cx, cy);
                TrnQuadRoughness(t, cx, cy);
                TrnQuadTop(t, cx, cy);
                c->flags &= ~TRN_CHUNK_QUAD_METRICS;
            }
    }

    TrnChunk* At(u32 cx, u32 cy) const { return TrnChunkGet(&t->chunks, cx, cy); }

    void Link(TrnChunk* c) {
        const s32 dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
        for (u32 e = 0; e < 4; ++e) {
            const s32 x = s32(c->cx) + dx[e], y = s32(c->cy) + dy[e];
            if (x < 0 || y < 0 || x >= s32(grid.x) || y >= s32(grid.y)) continue;
            TrnChunk* n = At(u32(x), u32(y));
            if (!n || !(n->flags & TRN_CHUNK_BUILT)) continue;
            c->neighbours[e] = n;
            n->neighbours[e ^ 1] = c;
            if (c->requests[e].count) n->requestSides |= u8(1u << (e ^ 1));
            if (n->requests[e ^ 1].count) c->requestSides |= u8(1u << e);
        }
    }

    void Run(const Vec3& camera) {
        TArray<TrnChunkPos> decimation, decimated;
        TArray<TrnEdgeRequest> requests;
        for (u32 cy = 0; cy < grid.y; ++cy)
            for (u32 cx = 0; cx < grid.x; ++cx) {
                TrnChunk* c = At(cx, cy);
                TrnChunkLodClassify(c, t, camera);
                TrnChunkLodPredecimate(c, camera, &decimation);
            }
        for (u32 k = 0; k < decimation.Count(); ++k) {
            TrnChunk* c = At(decimation[k].x, decimation[k].y);
            TrnChunkLodDecimate(c, grid, &decimation, &requests);
            TrnChunkLodScheduleRequests(c, &requests);
            Join(c, &decimated);
        }
        for (u32 k = 0; k < requests.Count(); ++k) {
            TrnChunk* r = At(requests[k].x, requests[k].y);
            TrnChunk* target = r->neighbours[requests[k].edge];
            if (!target) continue;
            TrnChunkLodApplyRequests(r, target, requests[k].edge, grid, &requests);
            Join(target, &decimated);
        }
        for (const TrnChunkPos& p : decimated) {
            TrnChunk* c = At(p.x, p.y);
            MemFree(c->indices);
            c->indices = nullptr;
            TrnChunkLodBuildIndices(c);
        }
    }

    static void Join(TrnChunk* c, TArray<TrnChunkPos>* decimated) {
        if (c->flags & TRN_CHUNK_BUILD_INDICES) return;
        c->flags |= TRN_CHUNK_BUILD_INDICES;
        decimated->Add({c->cx, c->cy});
    }
};

}  // namespace trnkit
