#pragma once
// The software device's drawing threads. Their number is one process-wide setting:
// by default the machine's cores, KORVANE_GPU_THREADS overrides it, tests and
// benchmarks set it. A picture is the same, byte for byte, for any number.

#include "base/rtl/Types.h"

#include <functional>

namespace host {

// 0: back to the default. Takes effect at the next draw.
void GpuSetThreadCount(u32 count);
u32 GpuThreadCount();

namespace IGpu {
// Runs job(0) .. job(jobs - 1), job 0 on the calling thread and the others on the
// pool's threads, and returns when all are done. One run at a time.
void GpuRunJobs(u32 jobs, const std::function<void(u32)>& job);
}  // namespace IGpu

}  // namespace host
