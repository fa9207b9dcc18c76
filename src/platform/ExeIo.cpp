/*
 * Keeps a table of atomic counters and provides a sleep that outlasts signals.
 */
#include "platform/ExeIo.h"

#include "base/rtl/EdAssert.h"

#include <atomic>
#include <ctime>

namespace IExeIo {
std::atomic<u32> s_stats[kExeIoStatCount];
}  // namespace IExeIo

using namespace IExeIo;

u32 ExeIoGetStat(u32 index) {
    KV_ASSERT(index < kExeIoStatCount);
    return s_stats[index].load();
}

void ExeIoStatAdd(u32 index, s32 delta) {
    KV_ASSERT(index < kExeIoStatCount);
    // A negative delta wraps in unsigned arithmetic, so adding -1 lowers the counter by 1.
    s_stats[index].fetch_add(u32(delta));
}

void ExeIoSleep(u32 ms) {
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000};
    // An interrupted sleep leaves the remaining time in t, and the loop continues with that.
    while (nanosleep(&t, &t) != 0) {
    }
}
