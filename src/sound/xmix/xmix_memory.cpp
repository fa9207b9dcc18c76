// The library's memory manager over the C heap.

#include "sound/xmix/xmix_memory.h"

#include <cstdlib>
#include <cstring>

#include "sound/xmix/xmix_os_misc.h"
#include "sound/xmix/xmix_systemi.h"

namespace {

// Serves the library's heap requests and counts the bytes in use per thread. An allocation puts a
// header before the block and adds the size to the calling thread's slot; a free reads that header
// and takes the size off the slot recorded there, whichever thread calls. The manager is set up on
// first use, and one lock guards the counters and the slot table. The library-wide record and its
// mix semaphore are also made here, each on first request.
void* HeapAlloc(u32 size, u32) {
    return std::malloc(size);
}
void* HeapRealloc(void* block, u32 size, u32) {
    return std::realloc(block, size);
}
void HeapFree(void* block, u32) {
    std::free(block);
}

struct Header {
    u32 size;
    u32 poolBlocks;
    u32 poolIndex;
    u32 slot;
};
static_assert(sizeof(Header) == kXMixMemHeaderBytes);

XMixMemManager s_manager;
XMixGlobalState s_global;

// Made once, with its lock, before any request: two threads' first requests
// cannot both create the lock.
XMixMemManager& Manager() {
    static XMixMemManager* manager = [] {
        XMixMemManagerInit(&s_manager);
        // The static lock needs no memory. An ordinary one would come from XMixMemAlloc, which
        // calls Manager again before this initialiser has finished.
        XMixCritCreate(&s_manager.lock, true);
        return &s_manager;
    }();
    return *manager;
}

u32 CurrentThreadId() {
    u32 id = 0;
    XMixGetCurrentThreadId(&id);
    return id;
}

// Under the manager's lock.
u32 SlotOf(XMixMemManager& m, u32 id) {
    if (id == 0) id = CurrentThreadId();
    for (u32 slot = 1; slot < kXMixMemSlots; ++slot) {
        if (m.threadIds[slot] == id) return slot;
    }
    // A free slot is claimed only after the whole table was searched for the id; otherwise a
    // thread in slot 5 would get a second slot once slot 2 became free.
    for (u32 slot = 1; slot < kXMixMemSlots; ++slot) {
        if (m.threadIds[slot] == 0) {
            m.threadIds[slot] = id;
            m.usage[slot] = 0;
            return slot;
        }
    }
    return kXMixMemSlots;
}

// A header and a size must fit the 32-bit sizes of the heap callbacks.
bool SizeFits(u32 size) {
    // Summed in 64 bits: 0xFFFFFFEF + 16 gives 0xFFFFFFFF and passes, while 0xFFFFFFF0 + 16 is
    // refused instead of wrapping to 0.
    return u64(size) + kXMixMemHeaderBytes <= 0xFFFFFFFFull;
}

class Locked {
public:
    explicit Locked(XMixMemManager& m) : m_lock(m.lock) { XMixCritEnter(m_lock); }
    ~Locked() { XMixCritLeave(m_lock); }

private:
    XMixCrit* m_lock;
};

}  // namespace

XMixGlobalState* XMixGetGlobalState() {
    static XMixGlobalState* global = [] {
        s_global.systemHead = XMixSystemListHead();
        s_global.memory = &Manager();
        return &s_global;
    }();
    return global;
}

MeteredSection* XMixGetMixSemaphore() {
    // Made once, whichever system's mixer thread mixes first.
    static MeteredSection* made = [] {
        // A failed creation leaves null here, and later calls return that null without another
        // try.
        XMixSemCreate(&s_global.mixSemaphore);
        return s_global.mixSemaphore;
    }();
    return made;
}

void XMixMemManagerInit(XMixMemManager* manager) {
    std::memset(manager, 0, sizeof(*manager));
    manager->alloc = HeapAlloc;
    manager->realloc = HeapRealloc;
    manager->free = HeapFree;
}

void* XMixMemAlloc(u32 size, const char*, s32, u32, bool clear) {
    XMixMemManager& m = Manager();
    if (!m.lock || !SizeFits(size)) return nullptr;
    Locked guard(m);
    auto* header = static_cast<Header*>(m.alloc(size + kXMixMemHeaderBytes, 0));
    if (!header) return nullptr;
    header->size = size;
    header->poolBlocks = 0;
    header->slot = SlotOf(m, 0);
    // Counts the caller's bytes without the header: a request for 100 takes 116 from the heap and
    // adds 100.
    m.usage[header->slot] += size;
    void* block = header + 1;
    if (clear) std::memset(block, 0, size);
    return block;
}

void* XMixMemCalloc(u32 size, const char* file, s32 line, u32 type) {
    return XMixMemAlloc(size, file, line, type, true);
}

void* XMixMemRealloc(void* block, u32 size, const char* file, s32 line, u32) {
    if (!block) return XMixMemAlloc(size, file, line, 0, false);
    XMixMemManager& m = Manager();
    if (!m.lock || !SizeFits(size)) return nullptr;
    Locked guard(m);
    auto* old = static_cast<Header*>(block) - 1;
    // Taken off before the call, because a successful realloc may release the old header and its
    // slot and size could no longer be read.
    m.usage[old->slot] -= old->size;
    auto* header = static_cast<Header*>(m.realloc(old, size + kXMixMemHeaderBytes, 0));
    if (!header) {
        // The old block stays valid, so it stays counted: its free will take it off.
        m.usage[old->slot] += old->size;
        return nullptr;
    }
    header->size = size;
    header->poolBlocks = 0;
    // The block now counts for the calling thread: 100 bytes from slot 1, grown to 150 by the
    // thread of slot 2, leave slot 1 by 100 and enter slot 2 as 150.
    header->slot = SlotOf(m, 0);
    m.usage[header->slot] += size;
    return header + 1;
}

s32 XMixMemFree(void* block, const char*, s32, u32) {
    XMixMemManager& m = Manager();
    if (!m.lock) return kXMixErrInvalidParam;
    if (!block) return kXMixErrInvalidParam;
    Locked guard(m);
    auto* header = static_cast<Header*>(block) - 1;
    m.usage[header->slot] -= header->size;
    header->slot = 0;
    m.free(header, 0);
    return kXMixOk;
}

u32 XMixMemGetThreadSlot(u32 threadId) {
    XMixMemManager& m = Manager();
    Locked guard(m);
    return SlotOf(m, threadId);
}

void XMixMemReleaseThreadSlot(u32 threadId) {
    XMixMemManager& m = Manager();
    Locked guard(m);
    for (u32 slot = 1; slot < kXMixMemSlots; ++slot) {
        if (m.threadIds[slot] == threadId) {
            m.threadIds[slot] = 0;
            m.usage[slot] = 0;
            return;
        }
    }
}

void XMixMemUsageMarkBegin(XMixMemUsageMark* mark) {
    XMixMemManager& m = Manager();
    Locked guard(m);
    mark->usage = s32(m.usage[SlotOf(m, 0)]);
}

s32 XMixMemUsageSinceMark(const XMixMemUsageMark* mark) {
    XMixMemManager& m = Manager();
    Locked guard(m);
    // Negative when the slot shrank: marked at 1000 and now at 700 gives -300. The slot is looked
    // up again, so the thread that set the mark has to ask.
    return s32(m.usage[SlotOf(m, 0)]) - mark->usage;
}

u32 XMixMemGetSlotUsage(u32 slot) {
    XMixMemManager& m = Manager();
    if (slot < 1 || slot > kXMixMemSlots) return 0;
    Locked guard(m);
    return m.usage[slot];
}
