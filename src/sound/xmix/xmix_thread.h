#pragma once
// The thread object every library thread runs on: a loop of passes, each
// started by a signal of its wake semaphore or by the end of its period.

#include <atomic>

#include "sound/xmix/xmix_os_misc.h"

using XMixThreadProc = int (*)(void* userData);

constexpr u32 kXMixThreadNameLength = 256;

class XMixThread {
public:
    XMixThread();
    // The pass run when there is no callback.
    virtual int threadBody() { return 0; }
    virtual ~XMixThread();

    char name[kXMixThreadNameLength];
    XMixOsThread* handle;
    std::atomic<u8> running;
    void* userData;
    void* ownedBlock;        // XMix memory freed with the thread
    XMixSem* wakeSem;
    XMixSem* doneSem;
    XMixThreadProc callback;
    u32 periodMs;
};

void XMixThreadInit(XMixThread* thread);
// priority -2..3, else 37 before anything starts.
XMixResult XMixThreadCreate(XMixThread* thread, const char* name, XMixThreadProc callback, void* userData,
                            s32 priority, u32 stackSize1, u32 stackSize2, bool wakeSemaphore, u32 periodMs);
// Never from the thread itself.
XMixResult XMixThreadDestroy(XMixThread* thread);
XMixResult XMixThreadWake(XMixThread* thread, u32 ignored);
int XMixThreadEntry(void* thread);
