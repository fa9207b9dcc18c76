/*
 * Holds the process-wide fault switches and counts logged calls by scanning the recorded entries.
 */
#include "host/gpu/GpuDiag.h"

#include <algorithm>

namespace host {

GpuFaults& GpuFaults::get() {
    // Built on first use; reset() assigns into this same object, so references taken earlier stay
    // valid.
    static GpuFaults faults;
    return faults;
}

u32 GpuCallLog::count(GpuCall call) const {
    return u32(std::count_if(entries_.begin(), entries_.end(), [&](const GpuCallEntry& e) { return e.call == call; }));
}

// Arguments left out of record() are stored as 0, so a = 0 matches those entries too.
u32 GpuCallLog::count(GpuCall call, u32 a) const {
    return u32(std::count_if(entries_.begin(), entries_.end(),
                             [&](const GpuCallEntry& e) { return e.call == call && e.a == a; }));
}

u32 GpuCallLog::count(GpuCall call, u32 a, u32 b) const {
    return u32(std::count_if(entries_.begin(), entries_.end(),
                             [&](const GpuCallEntry& e) { return e.call == call && e.a == a && e.b == b; }));
}

}  // namespace host
