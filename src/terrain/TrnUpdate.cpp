/*
 * Keeps a square window of terrain chunks around the camera and works through their tasks in
 * slices of a unit budget. TrnTrackCamera turns a position into a cell and a chunk; a new chunk
 * moves the window, which drops the chunks left behind and queues the new ones. TrnUpdateRun then
 * runs the handler for the kind the queue names until the budget or the work ends. The generation
 * counter ties the parts together: it becomes the priority of new tasks, and a change of priority
 * in the loop commits the pending chunks. Chunk flags mirror the queued work, so flags and lists
 * must change together.
 */
#include "terrain/TrnUpdate.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "graphics/texture/GrImage.h"
#include "terrain/TrnChunkLod.h"
#include "terrain/TrnCreate.h"
#include "terrain/TrnTask.h"

#include <algorithm>
#include <cmath>

#include <initializer_list>
#include <new>

namespace {

// Far above what the tasks of a full window take to reach any one chunk.
constexpr u32 kReadyRunLimit = 100000;

// Shared by every terrain. A terrain sees a new level B only when TrnPrefsApply is called for it.
u32 g_levelA = 1;
u32 g_levelB = 2;

// Indexed by task kind, as is the name table below, so both must keep the order of the TRN_TASK
// values.
const size_t kTaskSize[TRN_TASK_KINDS] = {sizeof(ITerrain::BuildTask), sizeof(ITerrain::PredecimateTask),
                                          sizeof(ITerrain::DecimateTask), sizeof(ITerrain::LightTask),
                                          sizeof(ITerrain::TextureTask)};
const char* const kTaskName[TRN_TASK_KINDS] = {"ITerrain::BuildTask", "ITerrain::PredecimateTask",
                                               "ITerrain::DecimateTask", "ITerrain::LightTask",
                                               "ITerrain::TextureTask"};

// Touches no flags; the queued bits are the caller's part. They matter because TrnDropRect removes
// a chunk's tasks of a kind only where the matching bit is set.
void QueueChunkTasks(TrnTerrain* t, u32 x, u32 y, std::initializer_list<u32> kinds) {
    for (u32 kind : kinds) TrnQueueChunkTask(t, kind, x, y);
}

}  // namespace

// Among the defaults are camera cells and chunks of -2^31, which no accepted camera position can
// produce, so the first usable position always counts as a move and sets up the window.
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
        // The lists link through the record itself. The link sits in the common Task head, so one
        // offset serves all five kinds.
        ListInitOffset(list.tasks, ListLinkOffset(&ITerrain::Task::link));
        list.count = list.headPriority = 0;
    }
    queue->currentPriority = 0;
    // TRN_TASK_KINDS stands for no current kind, and the task loop stops on it.
    queue->currentKind = TRN_TASK_KINDS;
    queue->total = 0;
}

void TrnTaskQueueDestroy(TrnTaskQueue* queue) {
    for (u32 kind = 0; kind < TRN_TASK_KINDS; ++kind) {
        // The list goes before its pool, because the links lie inside the records the pool frees.
        ListDestroy(queue->lists[kind].tasks);
        queue->lists[kind].count = 0;
        PoolFreeAll(&queue->pools[kind]);
    }
    queue->total = 0;
}

// Fills in only the link and the priority; the fields of the particular kind, such as x, y or
// phase, are left to the caller. Since the generation only rises while tasks are queued, appending
// keeps each list in rising order of priority.
ITerrain::Task* TrnTaskAdd(TrnTerrain* terrain, u32 kind) {
    KV_ASSERT(kind < TRN_TASK_KINDS);
    TrnTaskQueue& q = terrain->tasks;
    auto* task = static_cast<ITerrain::Task*>(PoolAlloc(&q.pools[kind], kTaskSize[kind], kTaskName[kind]));
    new (&task->link) TLink;
    task->priority = terrain->update.generation;
    TrnTaskList& list = q.lists[kind];
    // The first task of an empty list is also its head. This must be tested before the count goes
    // up.
    if (list.count == 0) list.headPriority = task->priority;
    ListInsert(list.tasks, task, LIST_INSERT_BEFORE, nullptr);
    ++list.count;
    ++q.total;
    return task;
}

// Makes a single run of 5000 x 1000 = 5,000,000 units. Work beyond that stays queued, and a paused
// terrain does none.
void TrnUpdateFinish(TrnTerrain* terrain) {
    if (terrain->tasks.total) TrnUpdateRun(terrain, 5000);
}

void TrnInvalidate(TrnTerrain* t, const TrnWindow& rect, u32 mode) {
    ++t->update.generation;
    bool built = false;
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x) {
            TrnChunk* c = TrnChunkGet(&t->chunks, x, y);
            if (!c || !(c->flags & TRN_CHUNK_BUILT)) continue;
            if (mode & 2) QueueChunkTasks(t, x, y, {TRN_TASK_LIGHT});
            // Geometry is queued again only for quad-mode chunks with no build waiting. Any other
            // built chunk falls through to the texture branch, whatever the mode.
            if ((mode & 1) && (c->flags & TRN_CHUNK_QUAD_MODE) && !(c->flags & TRN_CHUNK_BUILD_QUEUED)) {
                c->flags |= 0x1A0000;
                QueueChunkTasks(t, x, y, {TRN_TASK_BUILD, TRN_TASK_PREDECIMATE, TRN_TASK_TEXTURE});
                built = true;
            } else if (!(c->flags & TRN_CHUNK_TEXTURE_QUEUED)) {
                c->flags |= TRN_CHUNK_TEXTURE_QUEUED;
                QueueChunkTasks(t, x, y, {TRN_TASK_TEXTURE});
            }
        }
    // One decimate task serves all the chunks queued above. Its record holds a phase and no
    // position, hence the zeros.
    if (built) TrnQueueChunkTask(t, TRN_TASK_DECIMATE, 0, 0);
}

void TrnSetMapServices(TrnTerrain* terrain, const TrnMapServices& services) {
    KV_ASSERT(terrain != nullptr);
    terrain->services = services;
}

// A factor of 3 gives 3000 units. From 2,147,484 upwards the result can turn negative, and
// TrnUpdateRun returns without work on a budget of zero or less.
s32 TrnBudget(u32 factor) {
    // The product as a signed 32-bit number: mode 2's 5,000,000 wraps to
    // 705,032,704 units.
    return s32(u32(u64(factor) * 1000u));
}

void TrnTrackCamera(TrnTerrain* t, const Vec3& camera, const Vec3& second, u32 run) {
    TrnUpdateState& u = t->update;
    // The range check keeps the conversions to s32 below defined: 2.0e9 / 1536 is about 1.3
    // million cells. A refused position returns before the window, flags or urgency change, and is
    // logged only once per state.
    if (!std::isfinite(camera.x) || !std::isfinite(camera.y) || !std::isfinite(camera.z) ||
        std::fabs(camera.x - t->rect.x0) > 2.0e9f || std::fabs(t->rect.y1 - camera.y) > 2.0e9f) {
        if (!u.badCameraLogged) LogPrintA(2, "Terrain: camera position not usable; kept the last one");
        u.badCameraLogged = 1;
        return;
    }
    // Rows count downwards from the top edge y1, so dy grows as the camera's y falls. A cell is
    // 1536 units, half a chunk's side.
    const double dx = double(camera.x) - double(t->rect.x0), dy = double(t->rect.y1) - double(camera.y);
    const s32 cellX = s32(std::floor(dx / 1536.0)), cellY = s32(std::floor(dy / 1536.0));

    // The four chunks nearest the camera.
    static const s32 kNear[4][4][2] = {{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
                                       {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
                                       {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
                                       {{1, 0}, {0, 1}, {1, 1}, {0, 0}}};
    u.flags &= ~TRN_UPDATE_NEAR_PENDING;
    // Negative cells are left out because their remainders would give a negative index into the
    // table.
    if (cellX >= 0 && cellY >= 0) {
        // q is the quarter of the chunk the camera stands in. With dx = 5000 and dy = 3500 the
        // cell is (3, 2), the chunk (1, 1) and q = 1, the right half near the top, so the chunks
        // looked at are (1, 0), (2, 0), (2, 1) and (1, 1).
        const s32 q = cellX % 2 + 2 * (cellY % 2), ncx = cellX / 2, ncy = cellY / 2;
        for (const auto& o : kNear[q]) {
            const s32 x = ncx + o[0], y = ncy + o[1];
            if (x < 0 || y < 0 || u32(x) >= t->chunksX || u32(y) >= t->chunksY) continue;
            const TrnChunk* c = TrnChunkGet(&t->chunks, u32(x), u32(y));
            if (c && (c->flags & TRN_CHUNK_ENTER_HQ)) u.flags |= TRN_UPDATE_NEAR_PENDING;
        }
    }

    const float mx = camera.x - u.camera[0], my = camera.y - u.camera[1];
    // 2359296 is 1536 squared: moving more than one cell's width since the last call counts as a
    // jump and asks for the large budget. Height plays no part.
    u32 urgency = mx * mx + my * my > 2359296.0f ? 5000 : (u.flags & TRN_UPDATE_NEAR_PENDING) ? 10 : 3;
    // The last call tracked without running, so its urgency was never spent. The larger of the two
    // is kept, or a jump would be forgotten by the next small step.
    if (u.flags & TRN_UPDATE_NOT_RUN) {
        if (u.urgency > urgency) urgency = u.urgency;
        u.flags &= ~TRN_UPDATE_NOT_RUN;
    }
    u.urgency = urgency;
    if (!run) u.flags |= TRN_UPDATE_NOT_RUN;

    if (cellX != u.cameraCell[0] || cellY != u.cameraCell[1]) {
        u.cameraCell[0] = cellX;
        u.cameraCell[1] = cellY;
        // Raised before the window moves, so that tasks added for the new chunks carry the new
        // priority and run as a later group.
        ++u.generation;
        const s32 chunkX = s32(std::floor(dx / 3072.0)), chunkY = s32(std::floor(dy / 3072.0));
        if (chunkX != u.cameraChunk[0] || chunkY != u.cameraChunk[1]) {
            u.cameraChunk[0] = chunkX;
            u.cameraChunk[1] = chunkY;
            TrnWindowMove(t, TrnWindowRect(t, chunkX, chunkY));
        }
        u.flags |= TRN_UPDATE_WINDOW_MOVED;
    }
    u.camera[0] = camera.x;
    u.camera[1] = camera.y;
    u.camera[2] = camera.z;
    u.second[0] = second.x;
    u.second[1] = second.y;
    u.second[2] = second.z;
}

void TrnUpdate(TrnTerrain* t, const Vec3& camera, const Vec3& second, u32 run) {
    KV_ASSERT(t != nullptr && t->lock == 0);
    // Tracking comes first, so the run already works on the moved window.
    TrnTrackCamera(t, camera, second, run);
    if (run) TrnUpdateRun(t, 0);
}

TrnWindow TrnWindowRect(const TrnTerrain* t, s32 cx, s32 cy) {
    // The sums are done in 64 bits and then clipped. With radius 8 and 20 chunks across, cx = 3
    // gives columns 0 to 11 (x1 = 12), while cx = -20 clips both ends to 0 and leaves an empty
    // window.
    const s64 r = t->update.viewRadius;
    auto clamp = [](s64 v, u32 limit) { return u32(v < 0 ? 0 : v > s64(limit) ? s64(limit) : v); };
    return {clamp(s64(cx) - r, t->chunksX), clamp(s64(cy) - r, t->chunksY), clamp(s64(cx) + r + 1, t->chunksX),
            clamp(s64(cy) + r + 1, t->chunksY)};
}

namespace {

bool Empty(const TrnWindow& w) {
    // An inverted rectangle counts as empty too. Windows that don't meet produce one: [0, 3) and
    // [5, 8) intersect as x0 = 5, x1 = 3.
    return w.x0 >= w.x1 || w.y0 >= w.y1;
}

// The strips of a outside the rectangle i (inside a): columns over a's full
// height, then rows within i's columns.
template <class Proc>
void Strips(const TrnWindow& a, const TrnWindow& i, Proc proc) {
    // The strips never overlap, so no chunk is handled twice. For a = [0, 5) x [0, 5) and i = [1,
    // 5) x [1, 5) they are one column of 5 and one row of 4, which is 25 - 16 = 9 chunks.
    if (a.x0 < i.x0) proc(TrnWindow{a.x0, a.y0, i.x0, a.y1});
    if (i.x1 < a.x1) proc(TrnWindow{i.x1, a.y0, a.x1, a.y1});
    if (a.y0 < i.y0) proc(TrnWindow{i.x0, a.y0, i.x1, i.y0});
    if (i.y1 < a.y1) proc(TrnWindow{i.x0, i.y1, i.x1, a.y1});
}

}  // namespace

void TrnWindowMove(TrnTerrain* t, const TrnWindow& n) {
    TrnWindow& o = t->update.window;
    if (n.x0 == o.x0 && n.y0 == o.y0 && n.x1 == o.x1 && n.y1 == o.y1) return;
    const TrnWindow i = {std::max(o.x0, n.x0), std::max(o.y0, n.y0), std::min(o.x1, n.x1), std::min(o.y1, n.y1)};
    const TrnWindow old = o;
    // Chunks in both windows are left alone with their state and queued work. Without an overlap
    // the old window goes whole and the new one is queued whole.
    if (!Empty(old) && !Empty(n) && !Empty(i)) {
        Strips(old, i, [&](const TrnWindow& r) { TrnDropRect(t, r); });
        Strips(n, i, [&](const TrnWindow& r) { TrnQueueRect(t, r, 0); });
    } else {
        if (!Empty(old)) TrnDropRect(t, old);
        if (!Empty(n)) TrnQueueRect(t, n, 0);
    }
    // Stored last, so the drop and queue calls above still see the old window in the state.
    t->update.window = Empty(n) ? TrnWindow{0, 0, 0, 0} : n;
}

void TrnQueueRect(TrnTerrain* t, const TrnWindow& rect, u32 mode) {
    bool any = false;
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x) {
            TrnChunk* c = TrnChunkAcquire(&t->chunks, x, y);
            // A chunk with a build waiting keeps its tasks as they are; the mode bits are not
            // added to it.
            if (c->flags & TRN_CHUNK_BUILD_QUEUED) continue;
            c->flags |= 0x1A0000;
            if (mode & 2) c->flags |= TRN_CHUNK_LIGHT_QUEUED;
            if (mode & 1) c->flags |= TRN_CHUNK_QUAD_METRICS;
            QueueChunkTasks(t, x, y, {TRN_TASK_BUILD, TRN_TASK_PREDECIMATE, TRN_TASK_TEXTURE});
            if (mode & 2) QueueChunkTasks(t, x, y, {TRN_TASK_LIGHT});
            any = true;
        }
    if (any) TrnQueueChunkTask(t, TRN_TASK_DECIMATE, 0, 0);
}

void TrnDropRect(TrnTerrain* t, const TrnWindow& rect) {
    // Decimation belongs to no single chunk and can't be removed by position like the other kinds,
    // so one in progress is completed while the chunks still exist.
    if (t->tasks.currentKind == TRN_TASK_DECIMATE) TrnFinishDecimate(t);
    TrnUpdateState& u = t->update;
    auto inside = [&](s32 x, s32 y) {
        return x >= s32(rect.x0) && x < s32(rect.x1) && y >= s32(rect.y0) && y < s32(rect.y1);
    };
    // A cache that names a dropped chunk is marked as holding none; otherwise a chunk acquired
    // later at the same position would match stale data.
    if (inside(u.cachedChunk[0], u.cachedChunk[1])) u.cachedChunk[0] = -1;
    if (inside(t->tex.cellOrderChunk[0], t->tex.cellOrderChunk[1])) t->tex.cellOrderChunk[0] = -1;
    TrnTaskQueue& q = t->tasks;
    for (u32 y = rect.y0; y < rect.y1; ++y)
        for (u32 x = rect.x0; x < rect.x1; ++x) {
            TrnChunk* c = TrnChunkGet(&t->chunks, x, y);
            if (!c) continue;
            if (c->flags & TRN_CHUNK_GEOMETRY) {
                TrnTaskPop(&q, TRN_TASK_BUILD);
                c->flags &= ~TRN_CHUNK_GEOMETRY;
            } else if (c->flags & TRN_CHUNK_TEXTURING) {
                // The images of a half-done texture live in the terrain's texture state, not in
                // the chunk, so releasing the chunk would not free them.
                GrImageFree(t->tex.lightImage);
                GrImageFree(t->tex.lowImage);
                t->tex.lightImage = t->tex.lowImage = nullptr;
                TrnTaskPop(&q, TRN_TASK_TEXTURE);
                c->flags &= ~TRN_CHUNK_TEXTURING;
            }
            const u32 kinds[4][2] = {{TRN_CHUNK_BUILD_QUEUED, TRN_TASK_BUILD},
                                     {TRN_CHUNK_PREDECIMATE_QUEUED, TRN_TASK_PREDECIMATE},
                                     {TRN_CHUNK_LIGHT_QUEUED, TRN_TASK_LIGHT},
                                     {TRN_CHUNK_TEXTURE_QUEUED, TRN_TASK_TEXTURE}};
            for (const auto& k : kinds)
                if (c->flags & k[0]) TrnTaskRemoveChunk(&q, k[1], x, y);
            c->flags &= ~(TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_PREDECIMATE_QUEUED | TRN_CHUNK_LIGHT_QUEUED |
                          TRN_CHUNK_TEXTURE_QUEUED);
            if (c->flags & TRN_CHUNK_PENDING) {
                // TrnCommitPending asserts that each entry is a live, built chunk, so the entry
                // must go before the release. The later ones move down one place and keep their
                // order.
                for (u32 i = 0; i < u.pending.Count(); ++i)
                    if (u.pending[i].x == x && u.pending[i].y == y) {
                        for (u32 j = i + 1; j < u.pending.Count(); ++j) u.pending[j - 1] = u.pending[j];
                        u.pending.Truncate(u.pending.Count() - 1);
                        break;
                    }
            }
            for (u32 e = 0; e < 4; ++e) {
                TrnChunk* n = c->neighbours[e];
                if (!n || !(n->flags & TRN_CHUNK_BUILT)) continue;
                // Sides come in opposite pairs, 0 with 1 and 2 with 3, and e ^ 1 is the
                // neighbour's side facing this chunk. For e = 2 the neighbour loses its link 3 and
                // request bit 8. Without this it would keep a pointer to a released chunk.
                n->neighbours[e ^ 1] = nullptr;
                n->requestSides &= u8(~(1u << (e ^ 1)));
            }
            TrnChunkRelease(&t->chunks, x, y);
        }
}

void TrnRequeueRect(TrnTerrain* t, const TrnWindow& rect, u32 mode) {
    ++t->update.generation;
    TrnQueueRect(t, rect, mode);
    const TrnWindow& w = t->update.window;
    // Up to two columns to the right of the rectangle are refreshed as well, within the window:
    // for rect.x1 = 10 that is columns 10 and 11, or only 10 if the window ends at 11. When the
    // rectangle is the whole window there is no such strip. TrnInvalidate raises the generation
    // again, so the strip's tasks come after the rectangle's.
    if (rect.x1 < w.x1) {
        const u32 x1 = rect.x1 + 2 < w.x1 ? rect.x1 + 2 : w.x1;
        TrnInvalidate(t, TrnWindow{rect.x1, std::max(rect.y0, w.y0), x1, std::min(rect.y1, w.y1)}, 1);
    }
}

void TrnRefreshWindow(TrnTerrain* t) {
    TrnUpdateState& u = t->update;
    u.flags &= ~TRN_UPDATE_WINDOW_MOVED;
    const Vec3 camera = {u.camera[0], u.camera[1], u.camera[2]};
    bool any = false;
    const TrnWindow& w = u.window;
    for (u32 y = w.y0; y < w.y1; ++y)
        for (u32 x = w.x0; x < w.x1; ++x) {
            TrnChunk* c = TrnChunkGet(&t->chunks, x, y);
            if (!c || !(c->flags & TRN_CHUNK_BUILT)) continue;
            any = true;
            const u32 result = TrnChunkLodClassify(c, t, camera);
            // Bit 1 of the result asks for a rebuild, which brings its own predecimate and texture
            // tasks, so the rest is skipped. Bit 2 asks for a new texture alone.
            if ((result & 1) && !(c->flags & TRN_CHUNK_BUILD_QUEUED)) {
                c->flags |= 0x1A0000;
                QueueChunkTasks(t, x, y, {TRN_TASK_BUILD, TRN_TASK_PREDECIMATE, TRN_TASK_TEXTURE});
                continue;
            }
            if ((result & 2) && !(c->flags & TRN_CHUNK_TEXTURE_QUEUED)) {
                c->flags |= TRN_CHUNK_TEXTURE_QUEUED;
                QueueChunkTasks(t, x, y, {TRN_TASK_TEXTURE});
            }
            // Every built chunk that isn't rebuilt still gets a predecimate task, even when its
            // classification asks for nothing.
            if (!(c->flags & TRN_CHUNK_PREDECIMATE_QUEUED)) {
                c->flags |= TRN_CHUNK_PREDECIMATE_QUEUED;
                QueueChunkTasks(t, x, y, {TRN_TASK_PREDECIMATE});
            }
        }
    if (any) TrnQueueChunkTask(t, TRN_TASK_DECIMATE, 0, 0);
}

void TrnCommitPending(TrnTerrain* t) {
    TrnUpdateState& u = t->update;
    for (const TrnChunkPos& p : u.pending) {
        TrnChunk* c = TrnChunkGet(&t->chunks, p.x, p.y);
        KV_ASSERT(c != nullptr && (c->flags & TRN_CHUNK_BUILT) && (c->flags & TRN_CHUNK_PENDING));
        TrnChunkLodCommitModel(c, t);
    }
    u.pending.SetCount(0);
}

void TrnUpdateRun(TrnTerrain* t, u32 factor) {
    TrnUpdateState& u = t->update;
    TrnTaskQueue& q = t->tasks;
    if (u.flags & TRN_UPDATE_PAUSED) return;
    // With an empty queue a moved window is the only source of new work, so it is refreshed before
    // any budget is worked out.
    if (q.total == 0 && (u.flags & TRN_UPDATE_WINDOW_MOVED)) {
        TrnRefreshWindow(t);
        if (q.total == 0) return;
    }
    const u32 f = factor ? factor : std::max(u.minimumFactor, u.urgency);
    s32 budget = TrnBudget(f);
    u.runBudget = u.runLeft = budget;
    if (budget <= 0) return;
    // Urgency fades with each run, also when the caller gave a factor: a jump's 5000 drops
    // straight to 3, while 10 goes to 9 and on down to 3.
    u.urgency = u.urgency == 5000 ? 3 : std::max(3u, u.urgency - 1);
    bool stop = false;
    while (budget > 0 && !stop) {
        const u32 priority = TrnTaskPeek(&q);
        // A new priority means the previous group is finished, so its chunks are shown together
        // here and not one by one. The window refresh waits for the same moment.
        if (s32(priority) != u.lastPriority) {
            TrnCommitPending(t);
            u.lastPriority = s32(priority);
            if (u.flags & TRN_UPDATE_WINDOW_MOVED) {
                TrnRefreshWindow(t);
                // The refresh may have queued tasks, so the queue is asked again. Only currentKind
                // is needed, for the switch below.
                TrnTaskPeek(&q);
            }
        }
        switch (q.currentKind) {
            case TRN_TASK_BUILD: stop = !TrnDoBuild(&u, t, &budget); break;
            case TRN_TASK_PREDECIMATE: stop = !TrnDoPredecimate(&u, t, &budget); break;
            case TRN_TASK_DECIMATE: stop = !TrnDoDecimate(&u, t, &budget); break;
            case TRN_TASK_LIGHT: stop = !TrnDoLight(&u, t, &budget); break;
            case TRN_TASK_TEXTURE: stop = !TrnDoTexture(&u, t, &budget); break;
            case TRN_TASK_KINDS: stop = true; break;
            default: KV_FATAL("terrain: no such task kind");
        }
        // Numbering restarts only when no queued task holds an older number. A lastPriority of -1
        // makes even priority 0 count as a change, so the last group gets committed on the next
        // pass.
        if (q.total == 0) {
            u.generation = 0;
            u.lastPriority = -1;
        }
    }
    u.runLeft = budget;
}

void TrnUpdateUntilReady(TrnTerrain* t, const TrnChunk* chunk, u32 factor) {
    KV_ASSERT(t != nullptr && chunk != nullptr);
    const u32 flags = t->update.flags;
    // The pause is lifted for these runs and comes back with the saved flags at the end.
    t->update.flags &= ~TRN_UPDATE_PAUSED;
    if (t->update.urgency == 5000) {
        TrnUpdateRun(t, 5000);
    } else {
        // Only the chunk's decimation clears the flag: when no task is left
        // to run, or after more runs than any window's tasks need, waiting
        // longer would spin for ever.
        for (u32 runs = 0; chunk->flags & TRN_CHUNK_ALL_EDGES; ++runs) {
            const bool idle = t->tasks.total == 0 && !(t->update.flags & TRN_UPDATE_WINDOW_MOVED);
            if (idle || runs == kReadyRunLimit) {
                LogPrintA(2, "Terrain: chunk (%u, %u) still waits for its decimation after %u runs; read as it is",
                          chunk->cx, chunk->cy, runs);
                break;
            }
            TrnUpdateRun(t, factor);
        }
    }
    t->update.flags = flags;
}

void TrnCollectModels(TrnTerrain* t, u32 pass, TArray<HHandle>* models) {
    KV_ASSERT(t != nullptr && t->lock == 0 && models != nullptr);
    const TrnWindow& w = t->update.window;
    KV_ASSERT(w.x0 <= w.x1 && w.y0 <= w.y1 && w.x1 <= t->chunksX && w.y1 <= t->chunksY);
    if (Empty(w)) return;
    // Room for two handles a chunk, its model and its border model. A full window of radius 8 has
    // 17 x 17 = 289 chunks, so 578.
    models->Reserve(models->Count() + 2 * (w.x1 - w.x0) * (w.y1 - w.y0));
    const u32* vis = t->services.visibility ? t->services.visibility(pass, 4) : nullptr;
    const s32 ccx = t->update.cameraChunk[0], ccy = t->update.cameraChunk[1];
    for (u32 y = w.y0; y < w.y1; ++y)
        for (u32 x = w.x0; x < w.x1; ++x) {
            if (vis) {
                // The grid is centred on the camera's chunk at row 8, bit 8. With the camera in
                // chunk (20, 30), chunk (23, 28) is read from row 6, bit 11. The limits keep the
                // row within 17 words and the shift within one word.
                const s64 row = s64(y) - ccy + 8, bit = s64(x) - ccx + 8;
                if (row < 0 || row > 16 || bit < 0 || bit > 31 || !((vis[row] >> bit) & 1)) continue;
            }
            TrnChunk* c = TrnChunkGet(&t->chunks, x, y);
            if (!c || !(c->flags & TRN_CHUNK_BUILT)) continue;
            // Called before borderModel is read below, so the list gets the border as it stands
            // after this call.
            TrnChunkLodBorderModel(c, t);
            if (c->model) models->Add(c->model);
            if (c->borderModel) models->Add(c->borderModel);
        }
}

void TrnSetUpdating(TrnTerrain* t, u32 on) {
    KV_ASSERT(t != nullptr && t->lock == 0);
    if (on) t->update.flags &= ~TRN_UPDATE_PAUSED;
    else t->update.flags |= TRN_UPDATE_PAUSED;
}

void TrnSetBudgetMode(TrnTerrain* t, u32 mode) {
    KV_ASSERT(t != nullptr && t->lock == 0);
    KV_ASSERT(mode <= 2);
    static const u32 kFactor[3] = {3000, 5000, 5000000};
    // The minimum counts only for runs with factor 0, where it competes with the urgency. A
    // terrain starts with 3, and no mode leads back to that value.
    t->update.minimumFactor = kFactor[mode];
}

void TrnPrefsSet(u32 type, u32 level) {
    // An unknown type is ignored without a log entry, while TrnPrefsGet asserts on it.
    if (type != 1 && type != 2) return;
    const u32 limit = type == 1 ? 4 : 5;
    if (level >= limit) {
        LogPrintA(2, "Terrain: detail level %u of type %u is out of range; kept %u", level, type,
                  type == 1 ? g_levelA : g_levelB);
        return;
    }
    (type == 1 ? g_levelA : g_levelB) = level;
}

u32 TrnPrefsGet(u32 type) {
    KV_ASSERT(type == 1 || type == 2);
    return type == 1 ? g_levelA : g_levelB;
}

void TrnPrefsApply(TrnTerrain* terrain) {
    KV_ASSERT(terrain != nullptr && terrain->lock == 0);
    if (g_levelB == terrain->tex.quality) return;
    // The quality is set before the window is queued again, so the tasks that follow work with the
    // new level.
    TrnTexSetQuality(&terrain->tex, g_levelB);
    const TrnWindow w = terrain->update.window;
    TrnRequeueRect(terrain, w, 0);
    terrain->update.flags |= TRN_UPDATE_WINDOW_MOVED;
    TrnUpdateFinish(terrain);
}
