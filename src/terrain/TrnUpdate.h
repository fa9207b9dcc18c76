#pragma once
// The terrain's update state and task queue: the window of chunks kept around
// the camera, the work budget and the five task lists (build, predecimate,
// decimate, light, texture), and the two terrain detail levels.
//
// Each frame the map gives the camera; the terrain keeps a square window of
// chunks around the camera's chunk and does their work as small resumable
// tasks within a budget of work units. Chunks changed by tasks of one priority
// become visible together when the queue moves on to the next priority.

#include "base/rtl/Array.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Handle.h"
#include "base/rtl/List.h"
#include "base/rtl/RtlMath.h"
#include "base/rtl/Types.h"

struct TrnTerrain;
struct TrnChunk;

namespace ITerrain {

// The head of every task record.
struct Task {
    u32 priority;
    TLink link;
};
struct BuildTask : Task {
    u32 x, y, phase;
};
struct PredecimateTask : Task {
    u32 x, y;
};
struct DecimateTask : Task {
    u32 phase;
};
struct LightTask : Task {
    u32 x, y;
};
struct TextureTask : Task {
    u32 x, y, stage, progress;
};

}  // namespace ITerrain

enum : u32 {
    TRN_TASK_BUILD = 0,
    TRN_TASK_PREDECIMATE = 1,
    TRN_TASK_DECIMATE = 2,
    TRN_TASK_LIGHT = 3,
    TRN_TASK_TEXTURE = 4,
    TRN_TASK_KINDS = 5,  // also "no kind"
};

struct TrnTaskList {
    TList<ITerrain::Task> tasks;
    u32 count = 0;
    u32 headPriority = 0;
};

struct TrnTaskQueue {
    TrnTaskList lists[TRN_TASK_KINDS];
    TPool pools[TRN_TASK_KINDS];
    u32 currentPriority = 0;
    u32 currentKind = TRN_TASK_KINDS;
    u32 total = 0;
};

// Update flags.
constexpr u32 TRN_UPDATE_NEAR_PENDING = 0x01;
constexpr u32 TRN_UPDATE_PAUSED = 0x02;
constexpr u32 TRN_UPDATE_WINDOW_MOVED = 0x04;
constexpr u32 TRN_UPDATE_NOT_RUN = 0x08;

struct TrnChunkPos {
    u32 x, y;
};
struct TrnEdgeRequest {
    u32 x, y, edge;
};

// One vertex of format 0x105: position, normal, one texture coordinate pair.
struct TrnVertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// One vertex of format 0x0F05: position, normal, three layer texture
// coordinate pairs, chunk texture coordinates.
struct TrnQuadVertex {
    float position[3];
    float normal[3];
    float layers[6];
    float uv[2];
};

struct TrnWindow {
    u32 x0, y0, x1, y1;  // chunks [x0, x1) x [y0, y1)
};

struct TrnUpdateState {
    s32 lastPriority = 0;
    TrnWindow window = {0, 0, 0, 0};
    u32 generation = 0;
    u32 urgency = 3;
    u32 minimumFactor = 3;
    s32 cachedChunk[2] = {-1, -1};
    float camera[3] = {-50000.0f, 50000.0f, 0.0f};
    float second[3] = {0, 0, 0};
    s32 cameraChunk[2] = {s32(0x80000000u), s32(0x80000000u)};
    s32 cameraCell[2] = {s32(0x80000000u), s32(0x80000000u)};
    u32 flags = 0;
    u32 decimatedCursor = 0, requestCursor = 0, decimationCursor = 0;
    TArray<TrnChunkPos> pending{32};
    TArray<TrnChunkPos> decimated{32};
    TArray<TrnEdgeRequest> requests{21};
    TArray<TrnChunkPos> decimation{32};
    TrnVertex vertices[33 * 33];  // one chunk's staged vertex geometry
    TrnQuadVertex* quadVertices = nullptr;  // 4096, until the build makes its geoset
    u32 viewRadius = 8;  // in chunks
    u32 badCameraLogged = 0;
    s32 runBudget = 0, runLeft = 0;  // the last loop call's budget and what it left
};

// The map's services the terrain calls without including the map: the
// visibility grid (a row of chunk bits per word, level 4) and the cube map
// of a point (borrowed). Unset, every chunk is visible; without a cube the
// terrain's grey default serves.
struct TrnMapServices {
    const u32* (*visibility)(u32 kind, u32 level) = nullptr;
    HHandle (*cubeMapAt)(const float point[3]) = nullptr;
};
void TrnSetMapServices(TrnTerrain* terrain, const TrnMapServices& services);

void TrnUpdateStateInit(TrnUpdateState* state);
void TrnUpdateStateDestroy(TrnUpdateState* state);
void TrnTaskQueueInit(TrnTaskQueue* queue);
void TrnTaskQueueDestroy(TrnTaskQueue* queue);

// Appends a task of a kind with the current generation as its priority.
ITerrain::Task* TrnTaskAdd(TrnTerrain* terrain, u32 kind);

// Runs the pending work before the terrain changes or goes away.
void TrnUpdateFinish(TrnTerrain* terrain);

// Camera tracking; with run set, the task loop with the default factor.
void TrnUpdate(TrnTerrain* terrain, const Vec3& camera, const Vec3& second, u32 run);
void TrnTrackCamera(TrnTerrain* terrain, const Vec3& camera, const Vec3& second, u32 run);
// The task loop; factor 0 means the default (urgency or budget mode).
void TrnUpdateRun(TrnTerrain* terrain, u32 factor);
// Runs the loop until the held chunk is decimated (or once at urgency 5000).
void TrnUpdateUntilReady(TrnTerrain* terrain, const TrnChunk* chunk, u32 factor);
// The budget of a factor: factor x 1000 as a signed 32-bit product.
s32 TrnBudget(u32 factor);
// Appends the models of the visible built chunks of the window.
void TrnCollectModels(TrnTerrain* terrain, u32 pass, TArray<HHandle>* models);
// on = 0 pauses the updating.
void TrnSetUpdating(TrnTerrain* terrain, u32 on);
// Minimum factor 3000, 5000 or 5,000,000 for modes 0, 1, 2.
void TrnSetBudgetMode(TrnTerrain* terrain, u32 mode);

// The window of a camera chunk, clipped to the terrain.
TrnWindow TrnWindowRect(const TrnTerrain* terrain, s32 cx, s32 cy);
void TrnWindowMove(TrnTerrain* terrain, const TrnWindow& next);
// Acquires and queues every chunk of the rectangle (mode bit 0x2 also light,
// 0x1 also quad metrics); one decimate task follows.
void TrnQueueRect(TrnTerrain* terrain, const TrnWindow& rect, u32 mode);
// Releases the chunks of the rectangle with their queued work.
void TrnDropRect(TrnTerrain* terrain, const TrnWindow& rect);
void TrnRequeueRect(TrnTerrain* terrain, const TrnWindow& rect, u32 mode);
void TrnRefreshWindow(TrnTerrain* terrain);
// Makes the pending geosets, materials and index lists visible.
void TrnCommitPending(TrnTerrain* terrain);

// Raises the generation and re-queues the built chunks of a chunk rectangle:
// mode bit 0x2 light, bit 0x1 geometry of quad-mode chunks, else texture.
void TrnInvalidate(TrnTerrain* terrain, const TrnWindow& rect, u32 mode);

// The terrain detail levels: type 1 level A (0..3, stored only), type 2 level
// B (0..4), the texture detail. A level out of range is refused (logged) and
// the stored level kept: the levels come from the preference file.
void TrnPrefsSet(u32 type, u32 level);
u32 TrnPrefsGet(u32 type);
// Hands level B to the texture state and requeues the window when it changed.
void TrnPrefsApply(TrnTerrain* terrain);
