/*
 * Keeps the terrain's deferred work in one list per task kind and carries it out in steps paid
 * from a budget. The queue tracks a current kind and priority, which are chosen again when
 * removals change the head of that kind. Each TrnDo function works on the head task of its kind:
 * it returns 0 when the budget can't pay for the next step, leaving the task to resume there, and
 * 1 after progress. Chunk flags record what is queued or under way, and chunks whose drawn state
 * changed are gathered in the update state's pending list.
 */
#include "terrain/TrnTask.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "graphics/core/GrGeoset.h"
#include "graphics/texture/GrImage.h"
#include "terrain/TrnChunkLod.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnQuery.h"
#include "terrain/TrnTexBlend.h"
#include "terrain/TrnTexIntensity.h"
#include "terrain/TrnTexLight.h"
#include "terrain/TrnUpdateGeo.h"

namespace {

using namespace ITerrain;

// The chunk a task names, for the kinds that carry a position.
bool TaskIs(u32 kind, const Task* task, u32 x, u32 y) {
    switch (kind) {
        case TRN_TASK_BUILD: return static_cast<const BuildTask*>(task)->x == x && static_cast<const BuildTask*>(task)->y == y;
        case TRN_TASK_PREDECIMATE:
            return static_cast<const PredecimateTask*>(task)->x == x && static_cast<const PredecimateTask*>(task)->y == y;
        case TRN_TASK_LIGHT: return static_cast<const LightTask*>(task)->x == x && static_cast<const LightTask*>(task)->y == y;
        case TRN_TASK_TEXTURE:
            return static_cast<const TextureTask*>(task)->x == x && static_cast<const TextureTask*>(task)->y == y;
        default: return false;
    }
}

// Refreshes the cached head priority after tasks have left a list. A new current kind is chosen
// only if this was the current one and its head is gone or has another priority.
void AfterRemoval(TrnTaskQueue* q, u32 kind) {
    TrnTaskList& list = q->lists[kind];
    Task* head = ListFirst(list.tasks);
    list.headPriority = head ? head->priority : 0;
    if (kind == q->currentKind && (!head || list.headPriority != q->currentPriority)) TrnTaskReselect(q);
}

// Takes the task out of its list and both counts, then returns it to the pool. Callers must follow
// with AfterRemoval, or headPriority goes stale.
void Free(TrnTaskQueue* q, u32 kind, Task* task) {
    ListUnlink(q->lists[kind].tasks, task);
    --q->lists[kind].count;
    --q->total;
    PoolFree(&q->pools[kind], task);
}

// Null for a position outside the chunk grid.
TrnChunk* Chunk(TrnTerrain* t, u32 x, u32 y) {
    return x < t->chunksX && y < t->chunksY ? TrnChunkGet(&t->chunks, x, y) : nullptr;
}

bool Built(const TrnChunk* c) {
    return c && (c->flags & TRN_CHUNK_BUILT);
}

// Links c with its built neighbours in both directions. A neighbour that isn't built yet is left
// null and makes the link itself when its own build runs this.
void LinkNeighbours(TrnTerrain* t, TrnChunk* c) {
    const s32 dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    for (u32 e = 0; e < 4; ++e) {
        const s32 x = s32(c->cx) + dx[e], y = s32(c->cy) + dy[e];
        TrnChunk* n = x < 0 || y < 0 ? nullptr : Chunk(t, u32(x), u32(y));
        if (!Built(n)) {
            c->neighbours[e] = nullptr;
            continue;
        }
        c->neighbours[e] = n;
        // Sides come in opposite pairs, so e ^ 1 is the same edge seen from the neighbour: c's
        // side 0 (-x) is n's side 1 (+x).
        n->neighbours[e ^ 1] = c;
        // Requests made before the link existed are announced now, to whichever chunk lies across
        // the edge.
        if (c->requests[e].count) n->requestSides |= u8(1u << (e ^ 1));
        if (n->requests[e ^ 1].count) c->requestSides |= u8(1u << e);
    }
}

// The flag keeps a chunk from entering the decimated list twice. The list is the one in t->update,
// so TrnDoDecimate must be given that same state.
void JoinDecimated(TrnTerrain* t, TrnChunk* c) {
    if (!(c->flags & TRN_CHUNK_DECIMATED)) {
        c->flags |= TRN_CHUNK_DECIMATED;
        t->update.decimated.Add({c->cx, c->cy});
    }
    TrnMarkPending(t, c->cx, c->cy);
}

u16* QuadIndices() {
    // Two triangles for each of the 32 * 32 cells, every cell with four vertices of its own. Quad
    // 1 gives 4, 5, 6, 6, 5, 7, and the highest index, 4095, fits in u16.
    u16* indices = static_cast<u16*>(MemAlloc(6144 * sizeof(u16), 0, __FILE__, __LINE__));
    for (u32 q = 0; q < 1024; ++q) {
        const u16 b = u16(4 * q);
        const u16 quad[6] = {b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)};
        for (u32 k = 0; k < 6; ++k) indices[6 * q + k] = quad[k];
    }
    return indices;
}

}  // namespace

// Picks the kind whose head has the lowest priority number, the lower kind on a tie. An empty
// queue gives TRN_TASK_KINDS, meaning none, and priority 0.
void TrnTaskSelect(TrnTaskQueue* q) {
    q->currentKind = TRN_TASK_KINDS;
    q->currentPriority = 0;
    if (q->total == 0) return;
    for (u32 kind = 0; kind < TRN_TASK_KINDS; ++kind) {
        const TrnTaskList& list = q->lists[kind];
        if (list.count == 0) continue;
        if (q->currentKind == TRN_TASK_KINDS || list.headPriority < q->currentPriority) {
            q->currentKind = kind;
            q->currentPriority = list.headPriority;
        }
    }
}

u32 TrnTaskPeek(TrnTaskQueue* q) {
    if (q->total && q->currentKind == TRN_TASK_KINDS) TrnTaskSelect(q);
    return q->currentPriority;
}

Task* TrnTaskHead(TrnTaskQueue* q, u32 kind) {
    KV_ASSERT(kind < TRN_TASK_KINDS);
    return ListFirst(q->lists[kind].tasks);
}

// Looks first for a later kind with the same priority as the current one, so kinds of equal
// priority get their turn in order. Only when there is none does it choose from the start again.
void TrnTaskReselect(TrnTaskQueue* q) {
    for (u32 kind = q->currentKind + 1; kind < TRN_TASK_KINDS; ++kind) {
        const TrnTaskList& list = q->lists[kind];
        if (list.count && list.headPriority == q->currentPriority) {
            q->currentKind = kind;
            return;
        }
    }
    TrnTaskSelect(q);
}

void TrnTaskPop(TrnTaskQueue* q, u32 kind) {
    Task* head = TrnTaskHead(q, kind);
    KV_ASSERT(head != nullptr);
    Free(q, kind, head);
    AfterRemoval(q, kind);
}

void TrnTaskRemoveChunk(TrnTaskQueue* q, u32 kind, u32 x, u32 y) {
    TrnTaskList& list = q->lists[kind];
    bool removed = false;
    for (Task* task = ListFirst(list.tasks); task;) {
        // Fetched before Free, which gives the task back to the pool.
        Task* next = ListNext(list.tasks, task);
        // A decimate task names no chunk and doesn't match, so it can't be removed this way.
        if (TaskIs(kind, task, x, y)) {
            Free(q, kind, task);
            removed = true;
        }
        task = next;
    }
    if (removed) AfterRemoval(q, kind);
}

void TrnQueueChunkTask(TrnTerrain* t, u32 kind, u32 x, u32 y) {
    // Sets where the work starts; marking the chunk as queued is left to the caller. The position
    // is ignored for a decimate task, which works through the lists in the update state.
    Task* task = TrnTaskAdd(t, kind);
    switch (kind) {
        case TRN_TASK_BUILD: {
            auto* b = static_cast<BuildTask*>(task);
            b->x = x, b->y = y, b->phase = 0;
            break;
        }
        case TRN_TASK_PREDECIMATE: {
            auto* p = static_cast<PredecimateTask*>(task);
            p->x = x, p->y = y;
            break;
        }
        case TRN_TASK_DECIMATE: static_cast<DecimateTask*>(task)->phase = 0; break;
        case TRN_TASK_LIGHT: {
            auto* l = static_cast<LightTask*>(task);
            l->x = x, l->y = y;
            break;
        }
        default: {
            auto* tx = static_cast<TextureTask*>(task);
            tx->x = x, tx->y = y, tx->stage = 0, tx->progress = 0;
            break;
        }
    }
}

// Charges one step to the budget, or returns 0 and leaves the budget untouched. The kind here is a
// cost code rather than a task kind: one decimate task uses 4, 5 and 6 in turn, and a is a leaf
// count or a set of mode bits.
u32 TrnTaskCost(u32 kind, u32 a, s32* budget) {
    u32 cost = 0;
    switch (kind) {
        case 2: cost = a ? 1000 : 120; break;
        case 3: cost = (a & 2) ? ((a & 1) ? 1000 : 970) : ((a & 1) ? 130 : 100); break;
        // About 200 plus 1.4 per leaf: 100 leaves cost 348100 / 1024 = 339.
        case 4: cost = (1433 * a + 204800) / 1024; break;
        case 5: cost = 5; break;
        case 6: cost = a + 100; break;
        case 7: cost = 1000; break;
        default: KV_FATAL("terrain: no such task cost");
    }
    // The cap means that a budget of 1000 can pay for any one step, however many leaves a chunk
    // has.
    if (cost > 1000) cost = 1000;
    if (*budget < s32(cost)) return 0;
    *budget -= s32(cost);
    return 1;
}

void TrnMarkPending(TrnTerrain* t, u32 x, u32 y) {
    TrnChunk* c = Chunk(t, x, y);
    // The flag keeps the chunk from being listed twice while it is pending.
    if (!Built(c) || (c->flags & TRN_CHUNK_PENDING)) return;
    c->flags |= TRN_CHUNK_PENDING;
    t->update.pending.Add({x, y});
}

// Builds a chunk in two separately paid phases: placement and vertices first, then the geoset. The
// task stays at the head between them, with phase telling where to resume.
u32 TrnDoBuild(TrnUpdateState* state, TrnTerrain* t, s32* budget) {
    auto* task = static_cast<BuildTask*>(TrnTaskHead(&t->tasks, TRN_TASK_BUILD));
    KV_ASSERT(task != nullptr);
    TrnChunk* c = Chunk(t, task->x, task->y);
    KV_ASSERT(c != nullptr);
    const u32 quad = (c->flags & TRN_CHUNK_QUAD_MODE) ? 1 : 0;
    if (task->phase == 0) {
        if (!TrnTaskCost(2, quad, budget)) return 0;
        // A chunk that is already built is only getting new geometry, so its place, links and
        // corners stay as they are.
        if (!(c->flags & TRN_CHUNK_BUILT)) {
            TrnChunkPlace(c, task->x, task->y, t->rect);
            LinkNeighbours(t, c);
            const u32 x = 32 * task->x, y = 32 * task->y;
            const float corners[4] = {TrnHeightAt(t->map.heights, x, y), TrnHeightAt(t->map.heights, x + 32, y),
                                      TrnHeightAt(t->map.heights, x, y + 32),
                                      TrnHeightAt(t->map.heights, x + 32, y + 32)};
            TrnChunkSetCorners(c, corners);
            const Vec3 camera = {state->camera[0], state->camera[1], state->camera[2]};
            TrnChunkLodClassify(c, t, camera);
            c->flags |= TRN_CHUNK_BUILT;
        }
        // Reads the flag afresh, because quad was taken before TrnChunkLodClassify ran.
        if (c->flags & TRN_CHUNK_QUAD_MODE) TrnBuildQuadVertices(state, t, task->x, task->y);
        else TrnStageVertices(state, t, task->x, task->y);
        c->flags &= ~TRN_CHUNK_BUILD_QUEUED;
        c->flags |= TRN_CHUNK_GEOMETRY;
        task->phase = 1;
        return 1;
    }
    KV_ASSERT(task->phase == 1 && Built(c));
    const u32 metrics = (c->flags & TRN_CHUNK_QUAD_METRICS) ? 2 : 0;
    if (!TrnTaskCost(3, quad | metrics, budget)) return 0;
    if (metrics) {
        TrnQuadRoughness(t, task->x, task->y);
        TrnQuadTop(t, task->x, task->y);
        c->flags &= ~TRN_CHUNK_QUAD_METRICS;
    }
    HHandle geoset;
    if (quad) {
        // The mode may have switched between the phases.
        if (!state->quadVertices) TrnBuildQuadVertices(state, t, task->x, task->y);
        geoset = GrGeosetCreate(TRN_QUAD_VERTICES, 0x0F05, state->quadVertices, 6144, QuadIndices(), 3);
        // Cleared once handed over, so that the next quad chunk builds its own vertices.
        state->quadVertices = nullptr;
    } else {
        // The vertex buffer belongs to the update state, not to the chunk, so it is filled again
        // just before use.
        TrnStageVertices(state, t, task->x, task->y);
        geoset = GrGeosetCreate(33 * 33, 0x105, state->vertices, 0, nullptr, 0);
    }
    TrnChunkSetGeoset(c, geoset);
    HandleClose(geoset);
    c->flags |= TRN_CHUNK_FORCE_CHANGED;
    c->flags &= ~TRN_CHUNK_GEOMETRY;
    TrnMarkPending(t, task->x, task->y);
    // Frees the task, so its position has to be used before this.
    TrnTaskPop(&t->tasks, TRN_TASK_BUILD);
    return 1;
}

u32 TrnDoPredecimate(TrnUpdateState* state, TrnTerrain* t, s32* budget) {
    auto* task = static_cast<PredecimateTask*>(TrnTaskHead(&t->tasks, TRN_TASK_PREDECIMATE));
    KV_ASSERT(task != nullptr);
    // A fixed price, paid even when the chunk turns out not to be built.
    if (*budget < 45) return 0;
    *budget -= 45;
    TrnChunk* c = Chunk(t, task->x, task->y);
    if (Built(c)) {
        c->flags &= ~TRN_CHUNK_PREDECIMATE_QUEUED;
        const Vec3 camera = {state->camera[0], state->camera[1], state->camera[2]};
        TrnChunkLodPredecimate(c, camera, &state->decimation);
    }
    TrnTaskPop(&t->tasks, TRN_TASK_PREDECIMATE);
    return 1;
}

// Runs one pass over the gathered chunks: decimate them, apply the edge requests to their
// neighbours, then rebuild the indices of each chunk that changed. The phase and the three cursors
// live outside the call, so a pass can stop at any unpaid step and continue later.
u32 TrnDoDecimate(TrnUpdateState* s, TrnTerrain* t, s32* budget) {
    auto* task = static_cast<DecimateTask*>(TrnTaskHead(&t->tasks, TRN_TASK_DECIMATE));
    KV_ASSERT(task != nullptr);
    KV_ASSERT(task->phase <= 2);
    const TrnChunkPos grid = {t->chunksX, t->chunksY};
    if (task->phase == 0) {
        // The count is read on each turn because the list is also handed to TrnChunkLodDecimate.
        // The cursor moves only after a paid step, so an unpaid chunk is tried again.
        while (s->decimationCursor < s->decimation.Count()) {
            const TrnChunkPos p = s->decimation[s->decimationCursor];
            TrnChunk* c = Chunk(t, p.x, p.y);
            if (Built(c)) {
                if (!TrnTaskCost(4, c->newCut.leafCount, budget)) return 0;
                TrnChunkLodDecimate(c, grid, &s->decimation, &s->requests);
                TrnChunkLodScheduleRequests(c, &s->requests);
                JoinDecimated(t, c);
            }
            ++s->decimationCursor;
        }
        task->phase = s->requests.Count() ? 1 : 2;
    }
    if (task->phase == 1) {
        while (s->requestCursor < s->requests.Count()) {
            // Copied, because the array itself is passed on below and growing it could move the
            // element.
            const TrnEdgeRequest r = s->requests[s->requestCursor];
            TrnChunk* c = Chunk(t, r.x, r.y);
            TrnChunk* target = Built(c) && r.edge < 4 ? c->neighbours[r.edge] : nullptr;
            if (Built(target)) {
                if (!TrnTaskCost(5, 0, budget)) return 0;
                TrnChunkLodApplyRequests(c, target, r.edge, grid, &s->requests);
                JoinDecimated(t, target);
            }
            ++s->requestCursor;
        }
        task->phase = 2;
    }
    while (s->decimatedCursor < s->decimated.Count()) {
        const TrnChunkPos p = s->decimated[s->decimatedCursor];
        TrnChunk* c = Chunk(t, p.x, p.y);
        if (Built(c) && (c->flags & TRN_CHUNK_DECIMATED)) {
            if (!TrnTaskCost(6, c->newCut.leafCount, budget)) return 0;
            // The old indices are released first, and only once the step is paid for, so a chunk
            // that has to wait keeps them.
            MemFree(c->indices);
            c->indices = nullptr;
            TrnChunkLodBuildIndices(c);
        }
        ++s->decimatedCursor;
    }
    s->decimation.SetCount(0);
    s->requests.SetCount(0);
    s->decimated.SetCount(0);
    // The cursors go back together with the lists; otherwise the next pass would skip its first
    // entries.
    s->decimationCursor = s->requestCursor = s->decimatedCursor = 0;
    TrnTaskPop(&t->tasks, TRN_TASK_DECIMATE);
    return 1;
}

u32 TrnDoLight(TrnUpdateState*, TrnTerrain* t, s32* budget) {
    auto* task = static_cast<LightTask*>(TrnTaskHead(&t->tasks, TRN_TASK_LIGHT));
    KV_ASSERT(task != nullptr);
    if (!TrnTaskCost(7, 0, budget)) return 0;
    TrnChunk* c = Chunk(t, task->x, task->y);
    if (Built(c)) {
        c->flags &= ~TRN_CHUNK_LIGHT_QUEUED;
        c->flags |= TRN_CHUNK_LIGHTING;
        // The ends are exclusive and count vertices, 33 to a chunk with the shared border, cut to
        // the terrain's width + 1. Chunk 1 covers 32 to 64, or 32 to 40 on a terrain 40 cells
        // wide.
        const u32 x1 = 32 * task->x + 33, y1 = 32 * task->y + 33;
        TrnIntensityUpdate(t, 32 * task->x, 32 * task->y, x1 < t->width + 1 ? x1 : t->width + 1,
                           y1 < t->height + 1 ? y1 : t->height + 1);
        c->flags &= ~TRN_CHUNK_LIGHTING;
    }
    TrnTaskPop(&t->tasks, TRN_TASK_LIGHT);
    return 1;
}

// Takes a chunk's texture through stages 0 to 5. Stage 0 only prepares and costs nothing, stages 1
// to 4 are handed on together with the task and the budget, and stage 5 makes the material and
// ends the task.
u32 TrnDoTexture(TrnUpdateState*, TrnTerrain* t, s32* budget) {
    auto* task = static_cast<TextureTask*>(TrnTaskHead(&t->tasks, TRN_TASK_TEXTURE));
    KV_ASSERT(task != nullptr);
    KV_ASSERT(task->stage <= 5);
    TrnTex* tex = &t->tex;
    TrnChunk* c = Chunk(t, task->x, task->y);
    switch (task->stage) {
        case 0:
            // Outside the interactive process there is no light buffer and
            // nothing to draw with: the chunk stays untextured.
            if (!Built(c) || !tex->lightBuffer) {
                if (c) c->flags &= ~TRN_CHUNK_TEXTURE_QUEUED;
                TrnTaskPop(&t->tasks, TRN_TASK_TEXTURE);
                return 1;
            }
            // A negative distance class counts as 0 here.
            c->textureDistanceClass = c->distanceClass < 0 ? 0 : c->distanceClass;
            c->flags &= ~TRN_CHUNK_TEXTURE_QUEUED;
            // Stays set across calls until the material is done.
            c->flags |= TRN_CHUNK_TEXTURING;
            TrnCellOrderBuild(tex, t, task->x, task->y);
            task->stage = 1;
            return 1;
        case 1: return TrnShadowStage(tex, t, task, budget);
        case 2: return TrnLightStage(tex, t, task, budget);
        case 3: return TrnBlendLowStep(tex, t, task, budget);
        case 4: return TrnBlendLowMips(tex, t, task, budget);
        default: break;
    }
    KV_ASSERT(c != nullptr);
    if (!TrnBuildChunkMaterial(tex, t, c, budget)) return 0;
    TrnMarkPending(t, task->x, task->y);
    c->flags &= ~TRN_CHUNK_TEXTURING;
    TrnTaskPop(&t->tasks, TRN_TASK_TEXTURE);
    return 1;
}

// Does nothing unless decimation is the selected kind, and stops as soon as another kind becomes
// current.
void TrnFinishDecimate(TrnTerrain* t) {
    // Each repetition pays for at least one step with its own budget, so the
    // pass ends however many chunks it holds.
    while (t->tasks.currentKind == TRN_TASK_DECIMATE && TrnTaskHead(&t->tasks, TRN_TASK_DECIMATE)) {
        s32 budget = 5000000;
        TrnDoDecimate(&t->update, t, &budget);
    }
}
