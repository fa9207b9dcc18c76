#include "terrain/TrnUpdate.h"

#include "base/rtl/EdAssert.h"
#include "terrain/TrnCreate.h"

#include <initializer_list>
#include <new>

namespace {

u32 g_levelA = 1;
u32 g_levelB = 2;

const size_t kTaskSize[TRN_TASK_KINDS] = {sizeof(ITerrain::BuildTask), sizeof(ITerrain::PredecimateTask),
                                          sizeof(ITerrain::DecimateTask), sizeof(ITerrain::LightTask),
                                          sizeof(ITerrain::TextureTask)};
const char* const kTaskName[TRN_TASK_KINDS] = {"ITerrain::BuildTask", "ITerrain::PredecimateTask",
                                               "ITerrain::DecimateTask", "ITerrain::LightTask",
                                               "ITerrain::TextureTask"};

void QueueChunkTasks(TrnTerrain* t, u32 x, u32 y, std::initializer_list<u32> kinds) {
    for (u32 kind : kinds) {
        ITerrain::Task* task = TrnTaskAdd(t, kind);
        if (kind == TRN_TASK_BUILD) {
            auto* b = static_cast<ITerrain::BuildTask*>(task);
            b->x = x, b->y = y, b->phase = 0;
        } else if (kind == TRN_TASK_PREDECIMATE) {
            auto* p = static_cast<ITerrain::PredecimateTask*>(task);
            p->x = x, p->y = y;
        } else if (kind == TRN_TASK_LIGHT) {
            auto* l = static_cast<ITerrain::LightTask*>(task);
            l->x = x, l->y = y;
        } else if (kind == TRN_TASK_TEXTURE) {
            auto* tx = static_cast<ITerrain::TextureTask*>(task);
            tx->x = x, tx->y = y, tx->stage = 0, tx->progress = 0;
        }
    }
}

}  // namespace

void TrnUpdateStateInit(TrnUpdateState* state) { *state = TrnUpdateState{}; }

void TrnUpdateStateDestroy(TrnUpdateState* state) {
    state->pending.Destroy();
    state->decimated.Destroy();
    state->requests.Destroy();
    state->decimation.Destroy();
    MemFree(state->quadVertices);
    state->quadVertices = nullptr;
}

void TrnTaskQueueInit(TrnTaskQueue* queue) {
    for (TrnTaskList& list : queue->lists) {
        ListInitOffset(list.tasks, ListLinkOffset(&ITerrain::Task::link));
        list.count = list.headPriority = 0;
    }
    queue->currentPriority = 0;
    queue->currentKind = TRN_TASK_KINDS;
    queue->total = 0;
}

void TrnTaskQueueDestroy(TrnTaskQueue* queue) {
    for (u32 kind = 0; kind < TRN_TASK_KINDS; ++kind) {
        ListDestroy(queue->lists[kind].tasks);
        queue->lists[kind].count = 0;
        PoolFreeAll(&queue->pools[kind]);
    }
    queue->total = 0;
}

ITerrain::Task* TrnTaskAdd(TrnTerrain* terrain, u32 kind) {
    KV_ASSERT(kind < TRN_TASK_KINDS);
    TrnTaskQueue& q = terrain->tasks;
    auto* task = static_cast<ITerrain::Task*>(PoolAlloc(&q.pools[kind], kTaskSize[kind], kTaskName[kind]));
    new (&task->link) TLink;
    task->priority = terrain->update.generation;
    TrnTaskList& list = q.lists[kind];
    if (list.count == 0) list.headPriority = task->priority;
    ListInsert(list.tasks, task, LIST_INSERT_BEFORE, nullptr);
    ++list.count;
    ++q.total;
    return task;
}

void TrnUpdateFinish(TrnTerrain* terrain) {
    if (terrain->tasks.total == 0) return;
    // Tasks are queued only for chunks the camera brought into the window,
    // and nothing moves the window until the task loop exists.
    KV_FATAL("terrain tasks queued without a task loop");
}

void TrnInvalidate(TrnTerrain* t, const TrnWindow& rect, u32 mode) {
    ++t->update.generation;
    bool built = false;
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x) {
            TrnChunk* c = TrnChunkGet(&t->chunks, x, y);
            if (!c || !(c->flags & 0x10)) continue;
            if (mode & 2) QueueChunkTasks(t, x, y, {TRN_TASK_LIGHT});
            if ((mode & 1) && (c->flags & TRN_CHUNK_QUAD_MODE) && !(c->flags & 0x20000)) {
                c->flags |= 0x1A0000;
                QueueChunkTasks(t, x, y, {TRN_TASK_BUILD, TRN_TASK_PREDECIMATE, TRN_TASK_TEXTURE});
                built = true;
            } else if (!(c->flags & 0x100000)) {
                c->flags |= 0x100000;
                QueueChunkTasks(t, x, y, {TRN_TASK_TEXTURE});
            }
        }
    if (built) static_cast<ITerrain::DecimateTask*>(TrnTaskAdd(t, TRN_TASK_DECIMATE))->phase = 0;
}

void TrnPrefsSet(u32 type, u32 level) {
    if (type == 1) {
        g_levelA = level;
        KV_ASSERT(level < 4);
    } else if (type == 2) {
        g_levelB = level;
        KV_ASSERT(level < 5);
    }
}

u32 TrnPrefsGet(u32 type) {
    KV_ASSERT(type == 1 || type == 2);
    return type == 1 ? g_levelA : g_levelB;
}

void TrnPrefsApply(TrnTerrain* terrain) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    if (g_levelB == terrain->tex.quality) return;
    TrnTexSetQuality(&terrain->tex, g_levelB);
    // Requeue the window: a new generation, then every chunk queued again.
    const TrnWindow& w = terrain->update.window;
    ++terrain->update.generation;
    for (u32 y = w.y0; y < w.y1; ++y)
        for (u32 x = w.x0; x < w.x1; ++x) {
            TrnChunk* c = TrnChunkAcquire(&terrain->chunks, x, y);
            if (c->flags & 0x20000) continue;
            c->flags |= 0x1A0000;
            QueueChunkTasks(terrain, x, y, {TRN_TASK_BUILD, TRN_TASK_PREDECIMATE, TRN_TASK_TEXTURE});
        }
    if (w.x1 > w.x0 && w.y1 > w.y0) static_cast<ITerrain::DecimateTask*>(TrnTaskAdd(terrain, TRN_TASK_DECIMATE))->phase = 0;
    terrain->update.flags |= TRN_UPDATE_WINDOW_MOVED;
    TrnUpdateFinish(terrain);
}
