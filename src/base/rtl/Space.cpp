/*
 * Hands out temporary buffers and keeps returned ones of up to SPACE_CACHE_LIMIT bytes for reuse.
 * A record stays in the live table from allocation until its buffer goes back to the heap, and
 * sits in the cached queue as well while nobody holds the buffer. SpaceAlloc takes from the queue,
 * SpaceFree finds the record by address and puts it back, and one lock guards both containers.
 */
#include "base/rtl/Space.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Hash.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/OsSys.h"
#include "base/rtl/PriQ.h"
#include "base/rtl/Str.h"

namespace {

struct SpaceRec {
    void* buffer = nullptr;
    TPriQNode node;  // key: the buffer's capacity
    THashNode hashNode;
};

// Hashes the bytes of the pointer itself, not what it points to, so writing into a buffer does not
// disturb its place in the table.
u32 AddressKey(const void* buffer) {
    return HashKeyFromBytes(&buffer, sizeof(buffer));
}

struct SpacePool {
    OsCrit lock;
    TPriQ<SpaceRec> cached{PriQLargestFirst, PriQNodeOffset(&SpaceRec::node)};
    THash<SpaceRec> live{HashNodeOffset(&SpaceRec::hashNode), 8};

    SpacePool() {
        OsCritInit(&lock);
        cached.heap = TArray<void*>(64);
    }
    // Every buffer must be back by now: one still out is a leak or a late user.
    ~SpacePool() {
        for (SpaceRec* rec = HashFirst(live); rec; rec = HashNext(live, rec))
            KV_ASSERTM(rec->node.owner, "SpaceFree: a scratch buffer was never returned");
        FreeCached();
        OsCritDelete(&lock);
    }

    // The record must already be out of cached: it is deleted here, and the queue would keep a
    // dangling pointer.
    void Forget(SpaceRec* rec) {
        HashRemove(live, rec);
        MemFree(rec->buffer);
        delete rec;
    }
    void FreeCached() {
        while (cached.Count()) {
            SpaceRec* rec = cached.Top();
            cached.RemoveAt(0);
            Forget(rec);
        }
    }
    SpaceRec* Find(const void* buffer) const {
        return HashFind(live, AddressKey(buffer),
                        [buffer](const SpaceRec* r) { return r->buffer == buffer; });
    }
};

SpacePool& Pool() {
    static SpacePool s_pool;
    return s_pool;
}

struct PoolLock {
    explicit PoolLock(SpacePool& pool) : crit(&pool.lock) { OsCritEnter(crit); }
    ~PoolLock() { OsCritLeave(crit); }
    OsCrit* crit;
};

}  // namespace

void* SpaceAlloc(u32 size, bool zeroFill) {
    KV_ASSERT(size > 0);
    SpacePool& pool = Pool();
    void* buffer;
    {
        PoolLock hold(pool);
        SpaceRec* rec;
        if (pool.cached.Count() && size <= SPACE_CACHE_LIMIT) {
            // The largest cached buffer serves; one too small grows to the size.
            rec = pool.cached.Top();
            pool.cached.RemoveAt(0);
            if (rec->node.key < size) {
                // The buffer may move when it grows, so the record leaves the table under its old
                // address and returns under the new one.
                HashRemove(pool.live, rec);
                void* grown = MemRealloc(rec->buffer, size, MEM_INPLACE, __FILE_NAME__, __LINE__);
                if (!grown) {
                    // Scratch contents need not survive, so the old block is freed first and
                    // nothing is copied.
                    MemFree(rec->buffer);
                    grown = MemAlloc(size, 0, __FILE_NAME__, __LINE__);
                }
                rec->buffer = grown;
                rec->node.key = size;
                HashInsert(pool.live, rec, AddressKey(grown));
            }
        } else {
            rec = new SpaceRec;
            rec->buffer = MemAlloc(size, 0, __FILE_NAME__, __LINE__);
            rec->node.key = size;
            HashInsert(pool.live, rec, AddressKey(rec->buffer));
        }
        buffer = rec->buffer;
    }
    // Done after the lock is released: the buffer is already the caller's, and a long clear holds
    // up no other thread.
    if (zeroFill) MemZero(buffer, size);
    return buffer;
}

void SpaceFree(void* buffer) {
    SpacePool& pool = Pool();
    PoolLock hold(pool);
    SpaceRec* rec = pool.Find(buffer);
    KV_ASSERTM(rec, "SpaceFree: not a scratch buffer");
    KV_ASSERTM(!rec->node.owner, "SpaceFree: buffer freed twice");
    // Capacity decides, not the size last asked for: a 4096-byte buffer that served a 100-byte
    // request is still filed under 4096.
    if (rec->node.key <= SPACE_CACHE_LIMIT)
        pool.cached.Insert(rec);
    else
        pool.Forget(rec);
}

void SpaceGetCounts(u32* live, u32* cached) {
    SpacePool& pool = Pool();
    PoolLock hold(pool);
    u32 n = 0;
    for (SpaceRec* rec = HashFirst(pool.live); rec; rec = HashNext(pool.live, rec)) ++n;
    *live = n;
    *cached = pool.cached.Count();
}

void SpaceFreeCached() {
    SpacePool& pool = Pool();
    PoolLock hold(pool);
    pool.FreeCached();
}
