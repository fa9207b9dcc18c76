/*
 * Manages the storage of a ring-buffer queue in bytes, using an element size the caller passes.
 * Growing picks a capacity, tries to extend the block where it lies, and otherwise copies the
 * elements into a new one. Head equals tail both when the queue is empty and when it is full, so
 * count alone tells the two apart.
 */
#include "base/rtl/Fifo.h"

#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"

namespace IFifo {

namespace {

inline u32 DefaultStep(size_t elemSize) {
    u32 d = u32(256 / elemSize);
    return d ? d : 1;
}

}  // namespace

// A small queue doubles until wanted reaches the number of elements in 256 bytes, then grows by
// that step. With 4-byte elements the step is 64: capacity 64 asked for 65 gives 128, then 192.
u32 GrowCapacity(TFifoRaw& f, u32 wanted, size_t elemSize) {
    u32 current = f.capacity;
    if (current == 0) return wanted;
    u64 twice = u64(current) * 2;
    if (wanted >= f.granularity && wanted >= twice) return wanted;
    u32 d = DefaultStep(elemSize);
    if (f.granularity == 0 && wanted < d) return u32(twice > wanted ? twice : wanted);
    if (f.granularity == 0) f.granularity = d;
    u32 step = f.granularity;
    // From 128 with step 64, wanted 200 is beyond 192 and rounds up to 256.
    if (u64(current) + step < wanted) return u32((u64(wanted) + step - 1) / step * step);
    return current + step;
}

void Reserve(TFifoRaw& f, u32 wanted, size_t elemSize) {
    if (wanted <= f.capacity) return;
    u32 capacity = GrowCapacity(f, wanted, elemSize);
    size_t bytes = size_t(capacity) * elemSize;
    u8* oldStart = f.start;
    u8* oldEnd = f.end;
    size_t live = size_t(f.count) * elemSize;
    // A full queue has tail equal to head and counts as wrapped, even with the head at the start.
    bool wraps = f.count && f.tail <= f.head;

    // A null result leaves the old block intact, so the copy below can still read it.
    u8* grown = oldStart ? static_cast<u8*>(MemRealloc(oldStart, bytes, MEM_INPLACE, "Fifo", __LINE__))
                         : nullptr;
    if (grown) {
        u8* newEnd = grown + bytes;
        if (wraps) {
            // The part from the head to the old end moves to the new end.
            size_t upper = size_t(oldEnd - f.head);
            MemMove(newEnd - upper, f.head, upper);
            f.head = newEnd - upper;
        }
        f.end = newEnd;
    } else {
        u8* block = static_cast<u8*>(MemAlloc(bytes, 0, "Fifo", __LINE__));
        if (f.count) {
            size_t upper = wraps ? size_t(oldEnd - f.head) : live;
            MemCopy(block, f.head, upper);
            if (wraps) MemCopy(block + upper, oldStart, live - upper);
        }
        MemFree(oldStart);
        f.start = block;
        f.head = block;
        f.tail = block + live;
        f.end = block + bytes;
    }
    f.capacity = capacity;
    if (!f.count) f.head = f.tail = f.start;
}

void SetCount(TFifoRaw& f, u32 minCapacity, u32 count, size_t elemSize) {
    u32 wanted = minCapacity > count ? minCapacity : count;
    if (wanted > f.capacity) Reserve(f, wanted, elemSize);
    size_t span = size_t(f.end - f.start);
    if (count < f.count) {
        size_t drop = size_t(f.count - count) * elemSize;
        size_t pos = size_t(f.head - f.start) + drop;
        f.head = f.start + (pos >= span ? pos - span : pos);
    } else if (count > f.count) {
        size_t add = size_t(count - f.count) * elemSize;
        size_t pos = size_t(f.tail - f.start) + add;
        f.tail = f.start + (pos >= span ? pos - span : pos);
    }
    f.count = count;
}

void Free(TFifoRaw& f) {
    // granularity stays, so a queue used again keeps its step.
    MemFree(f.start);
    f.start = f.tail = f.head = f.end = nullptr;
    f.count = f.capacity = 0;
}

}  // namespace IFifo
