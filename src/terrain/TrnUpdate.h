#pragma once
// The terrain's update state and task queue: the window of chunks kept around
// the camera, the work budget and the five task lists (build, predecimate,
// decimate, light, texture), and the two terrain detail levels.
//
// This holds what creation and destruction need; the camera tracking, the
// task loop and the task steps come with the chunk geometry and texturing.

#include "base/rtl/Array.h"
#include "base/rtl/Heap.h"
#include "base/rtl/List.h"
#include "base/rtl/Types.h"

struct TrnTerrain;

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
};

void TrnUpdateStateInit(TrnUpdateState* state);
void TrnUpdateStateDestroy(TrnUpdateState* state);
void TrnTaskQueueInit(TrnTaskQueue* queue);
void TrnTaskQueueDestroy(TrnTaskQueue* queue);

// Appends a task of a kind with the current generation as its priority.
ITerrain::Task* TrnTaskAdd(TrnTerrain* terrain, u32 kind);

// Runs the pending work before the terrain changes or goes away.
void TrnUpdateFinish(TrnTerrain* terrain);

// Raises the generation and re-queues the built chunks of a chunk rectangle:
// mode bit 0x2 light, bit 0x1 geometry of quad-mode chunks, else texture.
void TrnInvalidate(TrnTerrain* terrain, const TrnWindow& rect, u32 mode);

// The terrain detail levels: type 1 level A (0..3, stored only), type 2 level
// B (0..4), the texture detail. The value is stored before it is checked.
void TrnPrefsSet(u32 type, u32 level);
u32 TrnPrefsGet(u32 type);
// Hands level B to the texture state and requeues the window when it changed.
void TrnPrefsApply(TrnTerrain* terrain);
