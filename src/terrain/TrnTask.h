#pragma once
// The task queue's selection and the five task handlers. Each handler works on
// the head task of its list, charges its steps against the budget and returns
// 0 when a step cannot be paid for (the task is left as it was).

#include "base/rtl/Types.h"
#include "terrain/TrnUpdate.h"

struct TrnTerrain;

// Selects the current kind: the non-empty list with the smallest head
// priority (unsigned), the lowest kind on ties.
void TrnTaskSelect(TrnTaskQueue* queue);
// The current priority, selecting first when tasks wait and none is current.
u32 TrnTaskPeek(TrnTaskQueue* queue);
ITerrain::Task* TrnTaskHead(TrnTaskQueue* queue, u32 kind);
// Removes the head task of a list.
void TrnTaskPop(TrnTaskQueue* queue, u32 kind);
// Removes every task of a kind for the chunk.
void TrnTaskRemoveChunk(TrnTaskQueue* queue, u32 kind, u32 x, u32 y);
// Moves on to a later kind with the current priority, else selects afresh.
void TrnTaskReselect(TrnTaskQueue* queue);
void TrnQueueChunkTask(TrnTerrain* terrain, u32 kind, u32 x, u32 y);

// Cost kinds 2..7: build phase 0, build phase 1, decimate phase 0, request,
// decimate phase 2, light. a: quad mode (0/1), with metrics (bit 1) or the
// leaf count. 1 and the budget lowered, or 0 when it is short.
u32 TrnTaskCost(u32 kind, u32 a, s32* budget);
void TrnMarkPending(TrnTerrain* terrain, u32 x, u32 y);

u32 TrnDoBuild(TrnUpdateState* state, TrnTerrain* terrain, s32* budget);
u32 TrnDoPredecimate(TrnUpdateState* state, TrnTerrain* terrain, s32* budget);
u32 TrnDoDecimate(TrnUpdateState* state, TrnTerrain* terrain, s32* budget);
u32 TrnDoLight(TrnUpdateState* state, TrnTerrain* terrain, s32* budget);
u32 TrnDoTexture(TrnUpdateState* state, TrnTerrain* terrain, s32* budget);
// Runs the decimate task to its end, each repetition with its own budget.
void TrnFinishDecimate(TrnTerrain* terrain);
