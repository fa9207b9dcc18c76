#pragma once
// The posted-event queue of a context: records of {u16 code, u16 size, payload}
// at 4-byte boundaries in chained blocks. Any thread appends; the context's
// thread takes every block at once and reads them without the lock, so
// appenders never wait for handlers. Appending the quit event closes the queue.

#include "base/rtl/List.h"
#include "base/rtl/OsSys.h"
#include "base/rtl/Types.h"

struct EvtQueueBlock {
    TLink link;
    u8* readPos;
    u8* writePos;
    u32 capacity;
    u8* Data() { return reinterpret_cast<u8*>(this + 1); }
};

struct EvtQueue;

struct EvtQueueReader {
    EvtQueue* queue = nullptr;
    TList<EvtQueueBlock> blocks;
    TLink link;
    EvtQueueReader();
};

// EvtQueue::flags.
constexpr u32 EVT_QUEUE_CLOSED = 1;
constexpr u32 EVT_QUEUE_LIVE = 2;

// Bit 15 of a record's code word marks a live record.
constexpr u32 EVT_RECORD_LIVE = 0x8000;

constexpr u32 kEvtBlockBytes = 8192;
// The size word is 16 bits: a larger payload is refused, never cut.
constexpr u32 kEvtMaxPayload = 0xFFFF;

// Results of the appends and posts.
// Not appended: the queue was closed, or the payload did not fit the size
// word (logged; the queue stays open).
constexpr int EVT_APPEND_CLOSED = 0;
constexpr int EVT_APPEND_OK = 1;

struct EvtQueue {
    u32 flags = 0;
    TList<EvtQueueReader> readers;
    TList<EvtQueueBlock> blocks;  // unread records, oldest first
    TList<EvtQueueBlock> freeBlocks;
    OsCrit lock;
    EvtQueue();
};

void EvtQueueInit(EvtQueue* queue);
void EvtQueueDestroy(EvtQueue* queue);
void EvtQueueSetLive(EvtQueue* queue, u32 on);

// Code 0..0x7FFF. The first two take the queue's live mark.
int EvtQueueAppend(EvtQueue* queue, u32 code, u32 size, const void* payload);
int EvtQueueAppend2(EvtQueue* queue, u32 code, u32 size, const void* payload, u32 size2,
                    const void* payload2);
int EvtQueueAppendRaw(EvtQueue* queue, u32 code, u32 size, const void* payload, u32 size2,
                      const void* payload2, u32 live);
// A posted event (code 30) {code, key, total length} whose data is the parts
// one after the other, always in one contiguous record.
int EvtQueuePost(EvtQueue* queue, u32 code, u32 key, u32 partCount, const u32* partLengths,
                 const void* const* parts);
u32 EvtQueueIsEmpty(EvtQueue* queue);

// The reader takes every record appended before EvtQueueReadBegin; later ones
// wait for the next reader. A payload stays valid until the reader's next
// EvtQueueReadNext or EvtQueueReadEnd.
void EvtQueueReadBegin(EvtQueueReader* reader, EvtQueue* queue);
const void* EvtQueueReadNext(EvtQueueReader* reader, u32* code, u32* size, u32* live);
void EvtQueueReadEnd(EvtQueueReader* reader);
