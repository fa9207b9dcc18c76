/*
 * Grows, walks and frees a singly linked chain of bit planes whose head belongs to the caller, so
 * only the planes behind the head are allocated and deleted here.
 */
#include "engine/services/BitArray2d.h"

#include "base/rtl/EdAssert.h"

void BitPlanesDestroy(BitPlane* first) {
    KV_ASSERT(first);
    BitPlane* plane = first->next;
    while (plane) {
        BitPlane* next = plane->next;
        delete plane;
        plane = next;
    }
    first->next = nullptr;
}

void BitPlanesEnsure(BitPlane* first, u32 count) {
    KV_ASSERT(first);
    u32 words = first->words.Count();
    BitPlane* plane = first;
    for (u32 i = 0; i < count; ++i) {
        if (!plane->next) {
            BitPlane* added = new BitPlane;
            added->words.SetCapacity(words);
            // A new plane copies the head's length at this moment; planes already in the chain
            // keep theirs.
            added->words.SetCountZeroed(words);
            plane->next = added;
        }
        plane = plane->next;
    }
}

void BitPlanesEnsureWord(BitPlane* first, u32 index) {
    // The largest u32 is refused because index + 1 would wrap to 0.
    KV_ASSERT(first && index < 0xFFFFFFFFu);
    for (BitPlane* plane = first; plane; plane = plane->next)
        if (plane->words.Count() <= index) plane->words.SetCountZeroed(index + 1);
}

u32* BitPlaneAt(BitPlane* first, u32 index) {
    KV_ASSERT(first);
    BitPlane* plane = first;
    for (u32 i = 0; i < index; ++i) {
        plane = plane->next;
        KV_ASSERTM(plane, "BitPlaneAt: no such plane");
    }
    return plane->words.Ptr();
}

// Null is both the start and the end state of the cursor, so a call after the null result starts
// over at the first plane.
u32* BitPlaneNext(BitPlane* first, BitPlane** cursor) {
    KV_ASSERT(first && cursor);
    *cursor = *cursor ? (*cursor)->next : first;
    return *cursor ? (*cursor)->words.Ptr() : nullptr;
}
