#pragma once
// Nested progress stages: a stage is a share of the enclosing one, and popping
// a stage reports its end to the callback. Map loading, bloating and the layer
// readers drive it.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

using MsProgressProc = void (*)(int flag, uintptr_t user, float current);

struct MsProgressStage {
    float begin, end;
};

struct MsProgress {
    MsProgressProc callback = nullptr;
    uintptr_t user = 0;
    float current = 0.0f;
    float base = 0.0f;
    float lastReported = 0.0f;
    TArray<MsProgressStage> stages{32};
};

// Sets the callback and pushes the outer stage {0, 1}.
void MsProgressInit(MsProgress* progress, MsProgressProc callback, uintptr_t user);
// Pushes {base, base + f x (top end - top begin)}; f must be at most 1.
void MsProgressPush(MsProgress* progress, float fraction);
// Ends the top stage (never the outer one) and reports with flag 0.
void MsProgressPop(MsProgress* progress);
void MsProgressReport(MsProgress* progress, int flag);
// The top stage's end becomes the current value, then a report (flag 0).
void MsProgressReportEnd(MsProgress* progress);
