/*
 * Hands out handle records from blocks of 256 and ties each live record to one reference on its
 * object. Creating a handle takes the reference, then a record, and fills it in; freeing drops the
 * reference, marks the record free, runs the release callback and puts the record back. One lock
 * guards the free lists, blocks and counters but not the contents of a live record, so callers
 * must not free a handle while another thread uses it.
 */
#include "base/rtl/Handle.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/List.h"
#include "base/rtl/OsSys.h"

#include <cstdio>
#include <new>

namespace {

constexpr u32 kRecordsPerBlock = 256;

struct HandleBlock {
    HandleRec recs[kRecordsPerBlock];
    TLink link;
};

// Freed records go on the list the selector names; new ones come from the
// other. Only when that runs dry do the lists swap roles, so a freed record
// stays out of use as long as possible and a stale handle is caught rather
// than aliasing a new object.
struct HandleTable {
    OsCrit lock;
    TList<HandleBlock> blocks{ListLinkOffset(&HandleBlock::link)};
    HandleRec* freeList[2] = {};
    u32 selector = 0;
    u32 blockCount = 0;
    u32 liveCount = 0;

    HandleTable() { OsCritInit(&lock); }
};

// Never destroyed: handles may still be closed by other modules' exit-time
// clean-up, whatever the order of static destruction.
HandleTable& Table() {
    static HandleTable* s_table = new HandleTable;
    return *s_table;
}

// The null object makes a later look-up through this handle stop while the record waits on a free
// list.
void MarkFree(HandleRec* rec) {
    rec->object = nullptr;
    rec->accessKey = kHandleKeyFree;
}

HandleRec* TakeRecord() {
    HandleTable& t = Table();
    OsCritEnter(&t.lock);
    // The very first call flips selector to 1, so the new block's records fill list 0 and freed
    // ones gather on list 1 until list 0 is empty.
    if (!t.freeList[t.selector ^ 1]) t.selector ^= 1;
    HandleRec*& taking = t.freeList[t.selector ^ 1];
    HandleRec* rec = taking;
    if (rec) {
        taking = rec->nextFree;
    } else {
        // Both lists are empty here, so every record in every block must be live.
        KV_ASSERT(t.blockCount * kRecordsPerBlock == t.liveCount);
        void* mem = MemAlloc(sizeof(HandleBlock), 0, "List", __LINE__);
        auto* block = static_cast<HandleBlock*>(mem);
        new (&block->link) TLink;
        ListInsert(t.blocks, block, LIST_INSERT_BEFORE, static_cast<HandleBlock*>(nullptr));
        ++t.blockCount;
        // Pushed from the top down, so the block is handed out in address order.
        for (u32 i = kRecordsPerBlock; --i > 0;) {
            HandleRec* free = &block->recs[i];
            MarkFree(free);
            free->nextFree = taking;
            taking = free;
        }
        // The loop stops at record 1; record 0 goes straight to the caller, which fills in every
        // field.
        rec = &block->recs[0];
    }
    ++t.liveCount;
    KV_ASSERT(t.liveCount != 0);
    OsCritLeave(&t.lock);
    return rec;
}

void ReturnRecord(HandleRec* rec) {
    HandleTable& t = Table();
    OsCritEnter(&t.lock);
    rec->nextFree = t.freeList[t.selector];
    t.freeList[t.selector] = rec;
    KV_ASSERT(t.liveCount > 0);
    if (--t.liveCount == 0) {
        // Closing every handle returns all handle memory.
        while (HandleBlock* block = ListFirst(t.blocks)) {
            ListUnlink(t.blocks, block);
            block->link.~TLink();
            MemFree(block);
        }
        // Both lists pointed into the blocks just freed. selector may keep either value, since the
        // lists are now alike.
        t.freeList[0] = t.freeList[1] = nullptr;
        t.blockCount = 0;
    }
    OsCritLeave(&t.lock);
}

}  // namespace

CRefObject::~CRefObject() {
    KV_ASSERT(m_refCount.load() == 0);
}

void CRefObject::Release() {
    // Acquire-release order lets the thread that deletes the object see what other holders wrote
    // before letting go.
    u32 before = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    KV_ASSERT(before > 0);
    if (before == 1) delete this;
}

bool CRefObject::ReleaseUnlessLast(u32 count) {
    u32 now = m_refCount.load(std::memory_order_relaxed);
    // With 3 references, count 2 leaves 1 and succeeds, while count 3 returns false. A failed
    // exchange reloads now, so the test runs again on the current value.
    while (now > count) {
        if (m_refCount.compare_exchange_weak(now, now - count, std::memory_order_acq_rel, std::memory_order_relaxed))
            return true;
    }
    return false;
}

HHandle HandleCreate(CRefObject* object, const char* typeName, u32 accessKey,
                     HandleReleaseProc onRelease, HandleDupProc onDuplicate) {
    KV_ASSERT(object);
    object->AddRef();
    HandleRec* rec = TakeRecord();
    rec->object = object;
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->onRelease = onRelease;
    rec->onDuplicate = onDuplicate;
    return rec;
}

CRefObject* HandleGetObject(HHandle handle, u32 expectedKey) {
    if (!handle) return nullptr;
    KV_ASSERT(handle->object);
    if (handle->accessKey && handle->accessKey != expectedKey) {
        char message[128];
        std::snprintf(message, sizeof(message),
                      "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%0*llx)",
                      expectedKey, handle->accessKey, int(sizeof(void*) * 2),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle->object)));
        KV_FATAL(message);
    }
    return handle->object;
}

HHandle HandleDuplicate(HHandle handle) {
    KV_ASSERT(handle && handle->object);
    // The copy takes its own reference, so either handle can be freed first.
    HHandle copy = HandleCreate(handle->object, handle->typeName, handle->accessKey,
                                handle->onRelease, handle->onDuplicate);
    if (handle->onDuplicate) handle->onDuplicate(handle, copy);
    return copy;
}

void HandleFree(HHandle handle) {
    KV_ASSERT(handle && handle->object);
    CRefObject* object = handle->object;
    HandleReleaseProc onRelease = handle->onRelease;
    // This may delete the object, so the callback below gets a handle whose object is already
    // null.
    object->Release();
    MarkFree(handle);
    if (onRelease) onRelease(handle);
    // The record goes back last: the callback can still read typeName, which shares storage with
    // nextFree, and no other thread is given the record meanwhile.
    ReturnRecord(handle);
}

void HandleClose(HHandle handle) {
    if (handle) HandleFree(handle);
}

u32 HandleGetBlockCount() {
    HandleTable& t = Table();
    OsCritEnter(&t.lock);
    u32 n = t.blockCount;
    OsCritLeave(&t.lock);
    return n;
}

// A handle and its duplicate count as two, though they share one object.
u32 HandleGetLiveCount() {
    HandleTable& t = Table();
    OsCritEnter(&t.lock);
    u32 n = t.liveCount;
    OsCritLeave(&t.lock);
    return n;
}
