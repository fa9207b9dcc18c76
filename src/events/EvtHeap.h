#pragma once
// A binary heap keeps equal keys in no particular order. The event system's
// heaps go by key, then by sequence number, oldest first: the entries equal to
// the top form a subtree at the root, and the oldest of them goes next.

#include "base/rtl/PriQ.h"

// Index of the entry that goes first; the heap is not empty.
template <class T, class SequenceOf>
u32 EvtHeapFirst(const TPriQ<T>& heap, SequenceOf sequenceOf) {
    const u32 count = heap.Count();
    const u32 key = IPriQ::Node(heap, heap.Top())->key;
    u32 best = 0;
    u32 pending[64];  // a depth-first walk holds at most one entry per level, plus one
    u32 depth = 0;
    pending[depth++] = 0;
    while (depth) {
        const u32 at = pending[--depth];
        if (s32(sequenceOf(heap.At(at)) - sequenceOf(heap.At(best))) < 0) best = at;
        for (u32 child = 2 * at + 1; child <= 2 * at + 2 && child < count; ++child)
            if (IPriQ::Node(heap, heap.At(child))->key == key) pending[depth++] = child;
    }
    return best;
}
