// The counting semaphore over a mutex and a condition variable.

#include "sound/xmix/MeteredSection.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "base/rtl/OsStr.h"
#include "sound/xmix/xmix_memory.h"

namespace {
const char kSrc[] = "MeteredSection";
}

// Under the lock, count stays between 0 and maximum. waiting is the number of threads blocked in
// Enter, which Leave uses to decide how many to wake.
struct MeteredSection {
    std::mutex lock;
    std::condition_variable released;
    s32 waiting = 0;
    s32 count = 0;
    s32 maximum = 0;
};

MeteredSection* MeteredSectionCreate(s32 initialCount, s32 maximumCount, const char* name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount ||
        (name && std::strlen(name) > kMeteredSectionMaxName)) {
        OsSetLastError(kOsErrInvalidParameter);
        return nullptr;
    }
    void* block = XMixMemAlloc(sizeof(MeteredSection), kSrc, __LINE__, 0, false);
    if (!block) {
        OsSetLastError(kOsErrNotEnoughMemory);
        return nullptr;
    }
    // The memory comes from the library's allocator, so the object is constructed in place and
    // Close has to destroy it by hand.
    auto* section = new (block) MeteredSection;
    section->count = initialCount;
    section->maximum = maximumCount;
    return section;
}

// Waits only when the count is 0, and checks it again after each wake-up, so a spurious wake takes
// no unit. A time-out of 0 just tests the semaphore.
u32 MeteredSectionEnter(MeteredSection* section, u32 timeoutMs) {
    std::unique_lock<std::mutex> guard(section->lock);
    auto available = [section] { return section->count > 0; };
    if (!available()) {
        ++section->waiting;
        bool got = true;
        if (timeoutMs == kMeteredSectionInfinite) {
            section->released.wait(guard, available);
        } else {
            got = section->released.wait_for(guard, std::chrono::milliseconds(timeoutMs), available);
        }
        --section->waiting;
        if (!got) return kMeteredSectionTimeout;
    }
    --section->count;
    return 0;
}

s32 MeteredSectionLeave(MeteredSection* section, s32 releaseCount, s32* previousCount) {
    std::lock_guard<std::mutex> guard(section->lock);
    if (previousCount) *previousCount = section->count;
    // Summed in 64 bits: a count of 1 plus a release of 0x7FFFFFFF would overflow 32 bits and slip
    // past the limit.
    if (releaseCount < 0 || s64(section->count) + releaseCount > section->maximum) {
        OsSetLastError(kOsErrInvalidParameter);
        return 0;
    }
    section->count += releaseCount;
    // Each unit wakes its own waiter: none is lost when two releases come
    // before a waiter runs. Told under the lock, so that a waiter that wakes
    // and closes the section never races this call.
    s32 wake = releaseCount < section->waiting ? releaseCount : section->waiting;
    if (wake == 1) {
        section->released.notify_one();
    } else if (wake > 1) {
        // This may wake too many: with 2 units for 5 waiters, three find the count at 0 and wait
        // again.
        section->released.notify_all();
    }
    return 1;
}

// No thread may still be waiting in the section or enter it afterwards.
void MeteredSectionClose(MeteredSection* section) {
    if (!section) return;
    section->~MeteredSection();
    XMixMemFree(section, kSrc, __LINE__, 0);
}
