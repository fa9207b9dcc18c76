#pragma once
// Per-frame statistics of the graphics core: 18 cumulative counters with
// snapshots of the last second, and named value series (graphs) that the back
// end's performance display draws. Game thread only.

#include "base/rtl/Handle.h"
#include "base/rtl/Types.h"

using HGrPerfGraph = HHandle;

constexpr u32 GR_PERF_COUNTER_COUNT = 18;

enum : u32 {
    GR_PERF_RENDER_CALLS = 0,
    GR_PERF_FRAMES = 4,
    GR_PERF_RENDER_MODELS = 8,
    GR_PERF_TRIANGLES = 1,
    GR_PERF_VERTICES = 10,
    GR_PERF_PARTS_CONSIDERED = 11,
    GR_PERF_PARTS_QUEUED = 12,
    GR_PERF_MATRICES = 13,
};

// Kinds of GrPerfCounterGet.
enum : u32 {
    GR_PERF_PER_FRAME = 0,     // average over the window's frames, rounded
    GR_PERF_THIS_FRAME = 1,
    GR_PERF_LAST_FRAME = 2,
    GR_PERF_WINDOW = 3,        // about one second
    GR_PERF_AT_SNAPSHOT = 4,
};

// The back end's counters only (2, 6, 7, 14 to 17). Callback slot 20.
u32 GrPerfCounterAdd(u32 counter, u32 delta);
// The core's own additions, to any counter.
void GrPerfCounterIncrease(u32 counter, u32 delta);
u32 GrPerfCounterGet(u32 counter, u32 kind);
void GrPerfFrameEnd();
// Starts a new window whose only snapshot is now (tests and restarts).
void GrPerfHistoryReset();
// A copy that needed more than one conversion step; goes to the debug trace.
void GrPerfReportBlit(const char* file, u32 line, const char* operation, u32 formatA,
                      u32 formatB, u32 flags);

HGrPerfGraph GrPerfGraphCreate(const char16_t* name, u32 valueCount,
                               const char16_t* const* valueNames, const u32* colors,
                               const float* range, u32 labelCount, const char16_t* const* labels);
// The same graph without a handle: the caller owns one reference.
CRefObject* GrPerfGraphCreateObject(const char16_t* name, u32 valueCount,
                                    const char16_t* const* valueNames, const u32* colors,
                                    const float* range, u32 labelCount,
                                    const char16_t* const* labels);
// Stores the values and queues DDI_PERF_HUD into queue 2 of the default device.
void GrPerfGraphSetValues(HGrPerfGraph graph, const float* values);
void GrPerfGraphSetObjectValues(CRefObject* graph, const float* values);
// The last values handed to the graph (zeros before the first), one per series.
const float* GrPerfGraphGetValues(HGrPerfGraph graph, u32* outCount);
u32 GrPerfGraphGetId(CRefObject* graph);
// Callback slots 21 and 22.
void GrPerfGraphGetData(u32 graphId, const char16_t** outName, u32* outValueCount,
                        const char16_t* const** outValueNames, const u32** outColors,
                        const float** outRange, u32* outLabelCount,
                        const char16_t* const** outLabels, u32* outMask);
void GrPerfGraphSetMask(u32 graphId, u32 mask);
