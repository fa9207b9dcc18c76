/*
 * Stores events as packed records in heap blocks, guarded by the queue's lock. The append and post
 * functions all end in Write, which copies a record into the last block or a fresh one. A reader
 * takes the whole block list in EvtQueueReadBegin, walks it without the lock and returns what it
 * did not read in EvtQueueReadEnd. Events appended meanwhile go into other blocks and wait for a
 * later read. Drained blocks are kept on a free list for reuse.
 */
#include "events/EvtQueue.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Log.h"
#include "base/rtl/Mem.h"
#include "events/EvtTypes.h"

#include <new>

namespace IEvtQueue {

// Two 16-bit words: the code with the live bit, then the payload size without padding.
constexpr u32 kRecordHeader = 4;

// Rounds the offset from base, not the address: offset 13 becomes 16. Write and EvtQueueReadNext
// must round alike, or the reader would miss the next header.
inline u8* AlignUp4(u8* p, u8* base) {
    return base + ((size_t(p - base) + 3) & ~size_t(3));
}

inline u8* BlockEnd(EvtQueueBlock* b) {
    return b->Data() + b->capacity;
}

// Leaves the critical section at the end of the scope, including Write's early return on a closed
// queue.
struct Lock {
    explicit Lock(EvtQueue* q) : crit(&q->lock) { OsCritEnter(crit); }
    ~Lock() { OsCritLeave(crit); }
    OsCrit* crit;
};

void FreeBlock(EvtQueueBlock* b) {
    b->~EvtQueueBlock();
    MemFree(b);
}

void FreeAll(TList<EvtQueueBlock>& list) {
    while (EvtQueueBlock* b = ListFirst(list)) {
        ListUnlink(list, b);
        FreeBlock(b);
    }
}

// Block header and data share one allocation. A need above the standard size is rounded up to a
// multiple of 1024, so 5000 would give 5120.
EvtQueueBlock* EvtQueueNewBlock(u32 need) {
    const u32 capacity = need <= kEvtBlockBytes ? kEvtBlockBytes : (need + 1023) & ~1023u;
    void* mem = MemAlloc(sizeof(EvtQueueBlock) + capacity, 0, __FILE_NAME__, __LINE__);
    auto* b = new (mem) EvtQueueBlock;
    b->capacity = capacity;
    return b;
}

// Under the lock: the first free block that is large enough, else a new one;
// appended to the block list with its positions at its start.
EvtQueueBlock* EvtQueueTakeBlock(EvtQueue* q, u32 need) {
    EvtQueueBlock* b = ListFirst(q->freeBlocks);
    while (b && b->capacity < need) b = ListNext(q->freeBlocks, b);
    if (b)
        ListUnlink(q->freeBlocks, b);
    else
        b = EvtQueueNewBlock(need);
    KV_ASSERT(b->capacity >= need);
    b->readPos = b->writePos = b->Data();
    ListInsert(q->blocks, b, LIST_INSERT_BEFORE, nullptr);
    return b;
}

// Under the lock: room for need bytes at the end of the block list.
u8* Reserve(EvtQueue* q, u32 need, EvtQueueBlock** block) {
    EvtQueueBlock* b = ListLast(q->blocks);
    // A record never spans two blocks; when the last block lacks room, its tail stays unused.
    if (!b || b->writePos + need > BlockEnd(b)) b = EvtQueueTakeBlock(q, need);
    *block = b;
    return b->writePos;
}

// Write's live argument: take the queue's mark.
constexpr u32 kLiveFromMark = 2;

// Gathers one record into the queue. Sizes are checked by the callers.
// prefix: bytes written before the parts (the posted event's header).
int Write(EvtQueue* q, u32 code, u32 live, const void* prefix, u32 prefixLength, u32 count,
          const u32* lengths, const void* const* parts, u32 total) {
    Lock lock(q);
    if (q->flags & EVT_QUEUE_CLOSED) return EVT_APPEND_CLOSED;
    // The mark is read under the same lock as the append, so a concurrent EvtQueueSetLive falls
    // clearly before or after this record.
    if (live == kLiveFromMark) live = q->flags & EVT_QUEUE_LIVE;
    u16 header[2] = {u16(code | (live ? EVT_RECORD_LIVE : 0)), u16(total)};
    // Closes the queue while this record is being written, which makes code 6 the last one
    // accepted: later appends return EVT_APPEND_CLOSED.
    if (code == 6) q->flags |= EVT_QUEUE_CLOSED;
    EvtQueueBlock* b;
    u8* at = Reserve(q, kRecordHeader + total, &b);
    at += MemCopy(at, header, sizeof header);
    at += MemCopy(at, prefix, prefixLength);
    for (u32 i = 0; i < count; ++i) at += MemCopy(at, parts[i], lengths[i]);
    b->writePos = AlignUp4(at, b->Data());
    return EVT_APPEND_OK;
}

// The size word would cut the payload: the record is refused instead.
int Refuse(const char* kind, u32 code, u64 total) {
    LogPrintA(2, "EvtQueue: %s %u with %llu payload bytes refused (at most %u)", kind, code,
              static_cast<unsigned long long>(total), kEvtMaxPayload);
    return EVT_APPEND_CLOSED;  // not posted: a caller testing for non-zero must see that
}

int Append(EvtQueue* q, u32 code, u32 size, const void* payload, u32 size2, const void* payload2,
           u32 live) {
    KV_ASSERT(!size || payload);
    KV_ASSERT(!size2 || payload2);
    KV_ASSERT(code < EVT_RECORD_LIVE);
    // Summed in 64 bits, since 0xFFFFFFFF + 2 would wrap to 1 in 32 bits and pass the limit.
    u64 total = u64(size) + size2;
    if (total > kEvtMaxPayload) return Refuse("event", code, total);
    const u32 lengths[2] = {size, size2};
    const void* const parts[2] = {payload, payload2};
    return Write(q, code, live, nullptr, 0, 2, lengths, parts, u32(total));
}

// Under the lock: a drained block goes to the queue's free list, or to the
// heap when its reader has left the queue.
void ReleaseBlock(EvtQueueReader* r, EvtQueueBlock* b) {
    // The reader's list is private to it and needs no lock; only the shared free list does.
    ListUnlink(r->blocks, b);
    // EvtQueueDestroy unlinks the reader but leaves its queue pointer set, so the link is what
    // tells whether the queue may still be touched.
    if (r->queue && r->link.IsLinked()) {
        Lock lock(r->queue);
        ListInsert(r->queue->freeBlocks, b, LIST_INSERT_BEFORE, nullptr);
    } else {
        FreeBlock(b);
    }
}

}  // namespace IEvtQueue

using namespace IEvtQueue;

EvtQueueReader::EvtQueueReader() : blocks(ListLinkOffset(&EvtQueueBlock::link)) {}

EvtQueue::EvtQueue()
    : readers(ListLinkOffset(&EvtQueueReader::link)),
      blocks(ListLinkOffset(&EvtQueueBlock::link)),
      freeBlocks(ListLinkOffset(&EvtQueueBlock::link)) {}

void EvtQueueInit(EvtQueue* queue) {
    queue->flags = 0;
    OsCritInit(&queue->lock);
}

void EvtQueueDestroy(EvtQueue* queue) {
    {
        // The inner scope ends the lock before the critical section is deleted.
        Lock lock(queue);
        // A reader still attached frees its own blocks.
        while (EvtQueueReader* r = ListFirst(queue->readers)) ListUnlink(queue->readers, r);
        FreeAll(queue->blocks);
        FreeAll(queue->freeBlocks);
    }
    OsCritDelete(&queue->lock);
}

// Affects records appended from now on; those already stored keep their bit.
void EvtQueueSetLive(EvtQueue* queue, u32 on) {
    Lock lock(queue);
    if (on)
        queue->flags |= EVT_QUEUE_LIVE;
    else
        queue->flags &= ~EVT_QUEUE_LIVE;
}

int EvtQueueAppend(EvtQueue* queue, u32 code, u32 size, const void* payload) {
    return EvtQueueAppend2(queue, code, size, payload, 0, nullptr);
}

int EvtQueueAppend2(EvtQueue* queue, u32 code, u32 size, const void* payload, u32 size2,
                    const void* payload2) {
    return Append(queue, code, size, payload, size2, payload2, kLiveFromMark);
}

int EvtQueueAppendRaw(EvtQueue* queue, u32 code, u32 size, const void* payload, u32 size2,
                      const void* payload2, u32 live) {
    // Reduced to 0 or 1 so that a caller's 2 is not taken for kLiveFromMark.
    return Append(queue, code, size, payload, size2, payload2, live ? 1 : 0);
}

// The record's own code is 30; the caller's code and key travel in the header in front of the
// data. That header's length counts the parts only: parts of 10 and 6 bytes give 16, while the
// record size adds the header.
int EvtQueuePost(EvtQueue* queue, u32 code, u32 key, u32 partCount, const u32* partLengths,
                 const void* const* parts) {
    u64 total = 0;
    for (u32 i = 0; i < partCount; ++i) {
        KV_ASSERT(!partLengths[i] || parts[i]);
        total += partLengths[i];
    }
    if (total + sizeof(EvtPostHeader) > kEvtMaxPayload)
        return Refuse("posted event", code, total + sizeof(EvtPostHeader));
    EvtPostHeader header{code, key, u32(total)};
    return Write(queue, 30, kLiveFromMark, &header, sizeof header, partCount, partLengths, parts,
                 u32(total + sizeof header));
}

// Blocks held by a reader do not count, so this can return 1 while events are still being read.
u32 EvtQueueIsEmpty(EvtQueue* queue) {
    Lock lock(queue);
    return ListIsEmpty(queue->blocks) ? 1 : 0;
}

void EvtQueueReadBegin(EvtQueueReader* reader, EvtQueue* queue) {
    KV_ASSERT(!reader->link.IsLinked());
    Lock lock(queue);
    // Blocks the appends so far have not reused go back to the heap, so a burst does not stay
    // allocated. With nothing to read they are kept.
    if (!ListIsEmpty(queue->blocks)) FreeAll(queue->freeBlocks);
    reader->queue = queue;
    ListInsert(queue->readers, reader, LIST_INSERT_BEFORE, nullptr);
    ListMoveRange(reader->blocks, queue->blocks, nullptr, nullptr, LIST_INSERT_BEFORE, nullptr);
}

// The returned pointer leads into the block, which stays allocated until the next call or
// EvtQueueReadEnd, even when this was its last record. After that the block may be reused by an
// append, so the caller must be done with the payload.
const void* EvtQueueReadNext(EvtQueueReader* reader, u32* code, u32* size, u32* live) {
    EvtQueueBlock* b;
    while ((b = ListFirst(reader->blocks)) != nullptr) {
        KV_ASSERT(b->readPos);
        if (b->readPos != b->writePos) break;
        ReleaseBlock(reader, b);
    }
    if (!b) return nullptr;
    u16 header[2];
    KV_ASSERT(b->readPos + sizeof header <= b->writePos);
    MemCopy(header, b->readPos, sizeof header);
    u8* payload = b->readPos + sizeof header;
    KV_ASSERT(payload + header[1] <= b->writePos);
    *code = header[0] & 0x7FFF;
    *live = (header[0] & EVT_RECORD_LIVE) ? 1 : 0;
    *size = header[1];
    // A 5-byte payload ends at offset 9 from its record's start, and the next record begins at 12.
    // Moving on before the caller handles the event means that ending the read early does not
    // deliver it twice.
    b->readPos = AlignUp4(payload + header[1], b->Data());
    return payload;
}

void EvtQueueReadEnd(EvtQueueReader* reader) {
    EvtQueueBlock* first = ListFirst(reader->blocks);
    // The block of the last returned record may be drained but not yet released.
    if (first && first->readPos == first->writePos) ReleaseBlock(reader, first);
    EvtQueue* queue = reader->queue;
    if (!queue || !reader->link.IsLinked()) {
        // The queue was destroyed during the read, so the remaining blocks are freed here without
        // using its lock.
        FreeAll(reader->blocks);
        reader->queue = nullptr;
        return;
    }
    Lock lock(queue);
    // Unread blocks go in front of those filled during the read, which keeps the events in order.
    ListMoveRange(queue->blocks, reader->blocks, nullptr, nullptr, LIST_INSERT_AFTER, nullptr);
    ListUnlink(queue->readers, reader);
    reader->queue = nullptr;
}
