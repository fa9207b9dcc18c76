#pragma once
// The library's operating-system layer: critical sections, semaphores, clocks,
// sleeping, threads, dynamic libraries, native files and the device-list check.
// Every function answers a result code.

#include <cstdint>

#include "sound/xmix/xmix.h"

struct XMixCrit;
struct MeteredSection;
using XMixSem = MeteredSection;
struct XMixOsThread;

using XMixOsFileHandle = intptr_t;
constexpr XMixOsFileHandle kXMixInvalidFile = -1;

using XMixOsThreadEntry = int (*)(void* data);

// Critical sections may be entered again by their owner.
XMixResult XMixCritCreate(XMixCrit** out, bool useStatic);
XMixResult XMixCritFree(XMixCrit* crit);
// Tests: freeing this lock (once) frees it and answers 33, as a failed
// release of the platform's lock would.
void XMixCritFailFreeForTest(const XMixCrit* crit);
XMixResult XMixCritEnter(XMixCrit* crit);
XMixResult XMixCritLeave(XMixCrit* crit);
// Locks with a rank above 0 must be taken in rising rank order; taking one
// while the thread holds another of a higher rank is a fatal assertion.
void XMixCritSetRank(XMixCrit* crit, s32 rank);
constexpr s32 kXMixRankStreamUpdate = 10;
constexpr s32 kXMixRankStreamChannel = 11;
constexpr s32 kXMixRankStreamList = 12;
constexpr s32 kXMixRankDsp = 20;
constexpr s32 kXMixRankDspCommand = 21;
constexpr s32 kXMixRankMixer = 22;

// Holds a critical section for a scope; a null one is not taken.
class XMixCritHold {
public:
    explicit XMixCritHold(XMixCrit* crit) : m_crit(crit) {
        if (m_crit) XMixCritEnter(m_crit);
    }
    ~XMixCritHold() {
        if (m_crit) XMixCritLeave(m_crit);
    }
    XMixCritHold(const XMixCritHold&) = delete;
    XMixCritHold& operator=(const XMixCritHold&) = delete;

private:
    XMixCrit* m_crit;
};

// Counting semaphores that start at 0 (at most 65535 units).
XMixResult XMixSemCreate(XMixSem** out);
XMixResult XMixSemFree(XMixSem* sem);
XMixResult XMixSemWait(XMixSem* sem);
XMixResult XMixSemSignal(XMixSem* sem, u32 ignored);

// The host audio clock.
XMixResult XMixTimeGetUs(u32* out);
XMixResult XMixTimeGetMs(u32* out);
XMixResult XMixSleep(u32 ms);
XMixResult XMixGetCurrentThreadId(u32* out);

// priority -2..3 (lowest .. time-critical); another value keeps the default.
XMixResult XMixOsThreadCreate(const char* name, XMixOsThreadEntry entry, void* data, s32 priority, u32 stackSize1,
                              u32 stackSize2, XMixOsThread** out);
// Joins the thread: every caller closes it once its entry has returned.
XMixResult XMixOsThreadClose(XMixOsThread* thread);

XMixResult XMixLibraryLoad(const char* fileName, void** module);
XMixResult XMixLibraryGetSymbol(void* module, const char* name, void** address);
XMixResult XMixLibraryFree(void* module);

XMixResult XMixDeviceListChanged(bool* changed);
// Whether the processor has SSE (always false off x86).
bool XMixCpuHasSse();

// take: enters the disk-read lock; else leaves it.
XMixResult XMixDiskLock(bool take);

// name: the program's spelling of a path, UTF-16 when wide, else in the
// program's code page. mode is ignored ("rb").
XMixResult XMixOsFileOpen(const void* name, const char* mode, bool wide, u32* size, XMixOsFileHandle* handle);
XMixResult XMixOsFileClose(XMixOsFileHandle handle);
XMixResult XMixOsFileRead(XMixOsFileHandle handle, void* buffer, u32 bytes, u32* read);
XMixResult XMixOsFileSeek(XMixOsFileHandle handle, u32 offset);
