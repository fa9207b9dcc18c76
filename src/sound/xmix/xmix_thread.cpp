// The thread object.

#include "sound/xmix/xmix_thread.h"

#include "sound/xmix/xmix_memory.h"
#include "sound/xmix/xmix_string.h"

namespace {
const char kSrc[] = "xmix_thread";
}

XMixThread::XMixThread() {
    // XMixThreadInit does not touch the name, so it is emptied here.
    name[0] = 0;
    XMixThreadInit(this);
}

// A thread that never started may still hold its wake semaphore.
XMixThread::~XMixThread() {
    // The destructor does not stop a running thread; XMixThreadDestroy must have done so before
    // the object goes away.
    if (!running && wakeSem) {
        XMixSemFree(wakeSem);
        wakeSem = nullptr;
    }
}

// Overwrites the handles without freeing them, so it is meant for an object that holds nothing
// yet.
void XMixThreadInit(XMixThread* thread) {
    thread->handle = nullptr;
    thread->running = 0;
    thread->ownedBlock = nullptr;
    thread->userData = nullptr;
    thread->wakeSem = nullptr;
    thread->doneSem = nullptr;
    thread->callback = nullptr;
    thread->periodMs = 0;
}

XMixResult XMixThreadCreate(XMixThread* thread, const char* name, XMixThreadProc callback, void* userData,
                            s32 priority, u32 stackSize1, u32 stackSize2, bool wakeSemaphore, u32 periodMs) {
    if (!thread) return kXMixErrInvalidParam;
    thread->callback = callback;
    thread->userData = userData;
    thread->periodMs = periodMs;
    thread->running = 0;
    // Checked first, so that a refused call leaves nothing made.
    if (priority < -2 || priority > 3) return kXMixErrInvalidParam;
    if (wakeSemaphore) {
        XMixResult r = XMixSemCreate(&thread->wakeSem);
        if (r != kXMixOk) return r;
    }
    XMixStrCopyN(thread->name, name ? name : "?????", kXMixThreadNameLength - 1);
    thread->name[kXMixThreadNameLength - 1] = 0;
    // The new thread sets running itself, and the loop below waits for that. Otherwise an
    // XMixThreadDestroy straight after this call would find 0 and return without stopping
    // anything.
    XMixResult r = XMixOsThreadCreate(thread->name, XMixThreadEntry, thread, priority, stackSize1, stackSize2,
                                      &thread->handle);
    if (r != kXMixOk) return r;
    while (!thread->running) XMixSleep(1);
    return kXMixOk;
}

int XMixThreadEntry(void* data) {
    auto* thread = static_cast<XMixThread*>(data);
    u32 id = 0;
    XMixGetCurrentThreadId(&id);
    XMixMemGetThreadSlot(id);
    thread->running = 1;
    while (thread->running) {
        if (thread->wakeSem) {
            XMixSemWait(thread->wakeSem);
            // XMixThreadDestroy also signals this semaphore, and that wake must not start another
            // pass.
            if (!thread->running) break;
        }
        if (thread->callback) {
            thread->callback(thread->userData);
        } else {
            thread->threadBody();
        }
        // The period is a pause between passes, not a fixed rate: a pass of 3 ms with periodMs =
        // 10 repeats about every 13 ms.
        if (thread->periodMs) XMixSleep(thread->periodMs);
    }
    XMixMemReleaseThreadSlot(id);
    // The last touch of the object: the destroying thread may free it next.
    XMixSemSignal(thread->doneSem, 0);
    return 0;
}

XMixResult XMixThreadDestroy(XMixThread* thread) {
    if (!thread || !thread->running) return kXMixOk;
    // Must exist before running is cleared, because the thread signals it as soon as it leaves its
    // loop.
    XMixResult r = XMixSemCreate(&thread->doneSem);
    if (r != kXMixOk) return r;
    // Cleared before the signal: the other way round, the thread could wake, still see 1, run a
    // pass and then wait for a signal that does not come.
    thread->running = 0;
    if (thread->wakeSem) {
        r = XMixSemSignal(thread->wakeSem, 0);
        if (r != kXMixOk) return r;
    }
    r = XMixSemWait(thread->doneSem);
    if (r != kXMixOk) return r;
    if (thread->wakeSem) {
        r = XMixSemFree(thread->wakeSem);
        if (r != kXMixOk) return r;
        thread->wakeSem = nullptr;
    }
    r = XMixSemFree(thread->doneSem);
    if (r != kXMixOk) return r;
    thread->doneSem = nullptr;
    r = XMixOsThreadClose(thread->handle);
    if (r != kXMixOk) return r;
    thread->handle = nullptr;
    if (thread->ownedBlock) {
        XMixMemFree(thread->ownedBlock, kSrc, __LINE__, 0);
        thread->ownedBlock = nullptr;
    }
    return kXMixOk;
}

XMixResult XMixThreadWake(XMixThread* thread, u32) {
    if (!thread) return kXMixErrInvalidParam;
    // A thread without the semaphore runs on its period alone, so there is nothing to wake and
    // this counts as success.
    if (!thread->wakeSem) return kXMixOk;
    return XMixSemSignal(thread->wakeSem, 0);
}
