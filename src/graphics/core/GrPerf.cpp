/*
 * Cumulative counters are bumped as the core works, and each frame end copies them into a history
 * from which rates and differences are computed by subtraction. The counters themselves are not
 * cleared, so a reader's answer depends on which two states it subtracts. Separately, graphs hold
 * their own copies of names, colours and labels; setting values stores them and queues a command
 * for the default device, and the id-based functions then read a graph's description or change its
 * mask. Counters and history live in one static state without locking.
 */
#include "graphics/core/GrPerf.h"

#include <deque>

#include "base/rtl/Array.h"
#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "graphics/core/GrDdi.h"
#include "graphics/core/GrDev.h"
#include "graphics/core/GrId.h"

namespace IGrPerf {

struct Snapshot {
    u32 counters[GR_PERF_COUNTER_COUNT];
    u32 time;
};

struct State {
    u32 counters[GR_PERF_COUNTER_COUNT] = {};
    std::deque<Snapshot> history;

    State() { Reset(); }
    // Drops the history but keeps the running totals. The first snapshot copies those totals, so
    // differences start at zero and the history is not empty, which the readers' front() and
    // back() rely on.
    void Reset() {
        history.clear();
        Snapshot first = {};
        for (u32 i = 0; i < GR_PERF_COUNTER_COUNT; ++i) first.counters[i] = counters[i];
        first.time = TimeGetMs();
        history.push_back(first);
    }
};

State& S() {
    static State state;
    return state;
}

class Graph : public CIGrIdObject {
public:
    Graph() : CIGrIdObject(GR_ID_PERF_GRAPH) {}
    ~Graph() override {
        MemFree(name);
        for (char16_t* s : valueNames) MemFree(s);
        for (char16_t* s : labels) MemFree(s);
    }

    char16_t* name = nullptr;
    TArray<char16_t*> valueNames;
    TArray<u32> colors;
    // Stays 0, 0 when the creator passes no range.
    float range[2] = {};
    TArray<char16_t*> labels;
    // Starts with every bit set; here it is only stored and handed out, not applied to the values.
    u32 mask = 0xFFFFFFFF;
    TArray<float> values;
};

// Strings and colours are copied, so the caller may release its arrays afterwards. Names, colours
// and values all get n entries; labels may be null when m is 0.
Graph* Build(const char16_t* name, u32 n, const char16_t* const* valueNames, const u32* colors,
             const float* range, u32 m, const char16_t* const* labels) {
    KV_ASSERT(name && n && valueNames && colors && m <= 32);
    Graph* graph = new Graph;
    graph->name = StrDupW(name);
    for (u32 i = 0; i < n; ++i) {
        graph->valueNames.Add(StrDupW(valueNames[i]));
        graph->colors.Add(colors[i]);
    }
    if (range) graph->range[0] = range[0], graph->range[1] = range[1];
    for (u32 i = 0; i < m; ++i) graph->labels.Add(StrDupW(labels[i]));
    graph->values.SetCountZeroed(n);
    return graph;
}

// Reads one float per series from values. They are stored before the device check, so they can be
// read back even when no default device exists.
void SetValues(Graph* graph, const float* values) {
    for (u32 i = 0; i < graph->values.Count(); ++i) graph->values[i] = values[i];
    GrDdiPerfHud cmd = GrDdiMake<GrDdiPerfHud>();
    cmd.graphId = graph->Id();
    // The command carries the address of the graph's own array, not the numbers.
    cmd.values = graph->values.Ptr();
    const u32 device = GrDeviceDefaultId();
    if (device == kGrIdNone) return;
    GrDdiWrite(GrDeviceQueueCommand(device, 2, cmd.header.size), cmd);
}

Graph* GraphOfId(u32 graphId) {
    // Liveness is tested first, so an id that is no longer live gives null instead of reaching the
    // lookup.
    if (!GrIdIsLive(GR_ID_PERF_GRAPH, graphId)) return nullptr;
    return static_cast<Graph*>(GrIdLookup(GR_ID_PERF_GRAPH, graphId));
}

}  // namespace IGrPerf

using namespace IGrPerf;

u32 GrPerfCounterAdd(u32 counter, u32 delta) {
    // None of the counters named in the header passes, so the frame count cannot be changed
    // through here.
    KV_ASSERT(counter == 2 || counter == 6 || counter == 7 || (counter >= 14 && counter <= 17));
    return S().counters[counter] += delta;
}

void GrPerfCounterIncrease(u32 counter, u32 delta) {
    KV_ASSERT(counter < GR_PERF_COUNTER_COUNT);
    S().counters[counter] += delta;
}

u32 GrPerfCounterGet(u32 counter, u32 kind) {
    KV_ASSERT(counter < GR_PERF_COUNTER_COUNT && kind <= GR_PERF_AT_SNAPSHOT);
    State& s = S();
    const Snapshot& newest = s.history.back();
    const Snapshot& oldest = s.history.front();
    switch (kind) {
    case GR_PERF_PER_FRAME: {
        const u32 frames = newest.counters[GR_PERF_FRAMES] - oldest.counters[GR_PERF_FRAMES];
        KV_ASSERTM(frames != 0, "No frames in the performance window");
        const u32 change = newest.counters[counter] - oldest.counters[counter];
        // Adding half the divisor rounds to nearest: 10 over 4 frames gives (10 + 2) / 4 = 3,
        // while 9 gives 11 / 4 = 2.
        return (change + frames / 2) / frames;
    }
    case GR_PERF_THIS_FRAME:
        return s.counters[counter] - newest.counters[counter];
    case GR_PERF_LAST_FRAME:
        // Right after a reset there is one snapshot and no finished frame to measure.
        if (s.history.size() < 2) return 0;
        return newest.counters[counter] - s.history[s.history.size() - 2].counters[counter];
    case GR_PERF_WINDOW:
        return newest.counters[counter] - oldest.counters[counter];
    default:
        return newest.counters[counter];
    }
}

void GrPerfFrameEnd() {
    State& s = S();
    ++s.counters[GR_PERF_FRAMES];
    // Frames are counted only here; an increase of this counter elsewhere would trip the assert.
    KV_ASSERT(s.counters[GR_PERF_FRAMES] == s.history.back().counters[GR_PERF_FRAMES] + 1);
    Snapshot snapshot;
    for (u32 i = 0; i < GR_PERF_COUNTER_COUNT; ++i) snapshot.counters[i] = s.counters[i];
    snapshot.time = TimeGetMs();
    s.history.push_back(snapshot);
    // Testing the second-oldest entry keeps one snapshot at least a second old, once there is one.
    // With times 0, 400, 1000 and 1500, entry 0 goes because 1500 - 400 is 1100, and 400 stays
    // because 1500 - 1000 is 500. The newest differs from itself by 0, so two entries always
    // remain, even after a very long frame. The signed difference survives a wrap of the
    // millisecond clock.
    while (s.history.size() >= 2 && s32(snapshot.time - s.history[1].time) >= 1000)
        s.history.pop_front();
}

void GrPerfHistoryReset() {
    S().Reset();
}

void GrPerfReportBlit(const char*, u32, const char*, u32, u32, u32) {
    // "%s: No direct blitter for conversion from %s to %s%s%s%s" goes to the
    // debug trace, which the shipped program leaves empty.
}

HGrPerfGraph GrPerfGraphCreate(const char16_t* name, u32 valueCount,
                               const char16_t* const* valueNames, const u32* colors,
                               const float* range, u32 labelCount, const char16_t* const* labels) {
    Graph* graph = Build(name, valueCount, valueNames, colors, range, labelCount, labels);
    return HandleCreate(graph, "HGrPerfGraph", FourCC("grpg"));
}

CRefObject* GrPerfGraphCreateObject(const char16_t* name, u32 valueCount,
                                    const char16_t* const* valueNames, const u32* colors,
                                    const float* range, u32 labelCount,
                                    const char16_t* const* labels) {
    Graph* graph = Build(name, valueCount, valueNames, colors, range, labelCount, labels);
    graph->AddRef();
    return graph;
}

void GrPerfGraphSetValues(HGrPerfGraph handle, const float* values) {
    Graph* graph = static_cast<Graph*>(GrIdObjectFromHandle(GR_ID_PERF_GRAPH, handle));
    KV_ASSERT(graph != nullptr);
    SetValues(graph, values);
}

// The pointer leads into the graph's own array, so it shows later updates and must not outlive the
// graph.
const float* GrPerfGraphGetValues(HGrPerfGraph handle, u32* outCount) {
    Graph* graph = static_cast<Graph*>(GrIdObjectFromHandle(GR_ID_PERF_GRAPH, handle));
    KV_ASSERT(graph != nullptr);
    if (outCount) *outCount = graph->values.Count();
    return graph->values.Ptr();
}

void GrPerfGraphSetObjectValues(CRefObject* graph, const float* values) {
    KV_ASSERT(graph != nullptr);
    SetValues(static_cast<Graph*>(graph), values);
}

u32 GrPerfGraphGetId(CRefObject* graph) {
    return static_cast<Graph*>(graph)->Id();
}

// Pointers handed out belong to the graph. For an id that is not live only the two counts are
// written, as 0, so callers must check them before using the rest.
void GrPerfGraphGetData(u32 graphId, const char16_t** outName, u32* outValueCount,
                        const char16_t* const** outValueNames, const u32** outColors,
                        const float** outRange, u32* outLabelCount,
                        const char16_t* const** outLabels, u32* outMask) {
    Graph* graph = GraphOfId(graphId);
    if (!graph) {
        *outValueCount = 0;
        *outLabelCount = 0;
        return;
    }
    *outName = graph->name;
    *outValueCount = graph->valueNames.Count();
    *outValueNames = graph->valueNames.Ptr();
    *outColors = graph->colors.Ptr();
    *outRange = graph->range;
    *outLabelCount = graph->labels.Count();
    *outLabels = graph->labels.Ptr();
    *outMask = graph->mask;
}

void GrPerfGraphSetMask(u32 graphId, u32 mask) {
    // An id that is not live is ignored.
    if (Graph* graph = GraphOfId(graphId)) graph->mask = mask;
}
