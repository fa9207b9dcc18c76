#pragma once
// The library's memory manager: every block carries a 16-byte header and is
// counted under the thread that allocated it (one of 32 usage slots).

#include <atomic>

#include "base/rtl/Types.h"

struct XMixCrit;
struct XMixSystemObject;

using XMixAllocProc = void* (*)(u32 size, u32 type);
using XMixReallocProc = void* (*)(void* block, u32 size, u32 type);
using XMixFreeProc = void (*)(void* block, u32 type);

constexpr u32 kXMixMemSlots = 32;       // slot 32 is shared by every thread without one
constexpr u32 kXMixMemHeaderBytes = 16;

struct XMixMemManager {
    u32 usage[kXMixMemSlots + 1];          // bytes in use per slot 1..32
    u32 threadIds[kXMixMemSlots];          // owner of slots 1..31; 0 free
    XMixAllocProc alloc;
    XMixReallocProc realloc;
    XMixFreeProc free;
    XMixCrit* lock;
};

// The library-wide record.
struct MeteredSection;

struct XMixGlobalState {
    XMixSystemObject* systemHead;      // sentinel of the list of systems
    XMixMemManager* memory;
    s32 initialisedSystems;
    u32 updateElapsedMs;
    u32 updateLastMs;
    std::atomic<u32> diskBusy;         // 1 while a thread holds the disk-read lock
    XMixCrit* diskLock;                // made by the first system init
    XMixCrit* listLock;                // sound and sound-group lists; made by init, freed by the last close
    std::atomic<u64> mixClock;         // milliseconds mixed by every system, 32.32 fixed point
    MeteredSection* mixSemaphore;      // one unit given after every mix of every system
};

XMixGlobalState* XMixGetGlobalState();
// The library's mix semaphore, made on first use (null when it could not be).
MeteredSection* XMixGetMixSemaphore();

struct XMixMemUsageMark {
    s32 usage;
};

void* XMixMemAlloc(u32 size, const char* file, s32 line, u32 type, bool clear);
void* XMixMemCalloc(u32 size, const char* file, s32 line, u32 type);
void* XMixMemRealloc(void* block, u32 size, const char* file, s32 line, u32 type);
s32 XMixMemFree(void* block, const char* file, s32 line, u32 type);

// thread id 0: the calling thread.
u32 XMixMemGetThreadSlot(u32 threadId);
void XMixMemReleaseThreadSlot(u32 threadId);
void XMixMemUsageMarkBegin(XMixMemUsageMark* mark);
s32 XMixMemUsageSinceMark(const XMixMemUsageMark* mark);
void XMixMemManagerInit(XMixMemManager* manager);

// The bytes counted under a slot (1..32), read under the manager's lock.
u32 XMixMemGetSlotUsage(u32 slot);
