/*
 * Maps progress of nested tasks onto one 0 to 1 scale kept as a stack of stages. After init, each
 * push must be matched by a pop, which moves the base on so that the next stage starts where the
 * last one ended.
 */
#include "engine/services/MsProgress.h"

#include "base/rtl/EdAssert.h"

void MsProgressInit(MsProgress* progress, MsProgressProc callback, uintptr_t user) {
    KV_ASSERT(progress);
    progress->callback = callback;
    progress->user = user;
    progress->current = progress->base = progress->lastReported = 0.0f;
    progress->stages.SetCount(0);
    progress->stages.Add({0.0f, 1.0f});
}

void MsProgressPush(MsProgress* progress, float fraction) {
    KV_ASSERT(progress && fraction <= 1.0f && progress->stages.Count() > 0);
    MsProgressStage top = progress->stages[progress->stages.Count() - 1];
    // The share is taken of the enclosing stage's width but placed at base: with {0, 0.5} on top
    // and base 0.25, a fraction of 0.5 pushes {0.25, 0.5}.
    progress->stages.Add({progress->base, progress->base + fraction * (top.end - top.begin)});
}

void MsProgressPop(MsProgress* progress) {
    KV_ASSERT(progress && progress->stages.Count() >= 2);
    MsProgressStage top = progress->stages.Pop();
    progress->base = progress->current = top.end;
    MsProgressReport(progress, 0);
}

void MsProgressReport(MsProgress* progress, int flag) {
    KV_ASSERT(progress);
    if (!progress->callback) return;
    progress->lastReported = progress->current;
    progress->callback(flag, progress->user, progress->current);
}

void MsProgressReportEnd(MsProgress* progress) {
    KV_ASSERT(progress && progress->stages.Count() > 0);
    progress->current = progress->stages[progress->stages.Count() - 1].end;
    MsProgressReport(progress, 0);
}
