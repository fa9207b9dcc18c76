#pragma once
// Parallel bit planes indexed by the same bit number: the first plane lives in
// its owner, further planes hang off it in a chain. Bit b of a plane is bit
// b % 32 of word b / 32; owners set and test bits in the word data directly.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

struct BitPlane {
    TArray<u32> words{64};
    BitPlane* next = nullptr;
};

// Frees the planes chained after the first (the owner keeps the first).
void BitPlanesDestroy(BitPlane* first);
// Planes 0..count exist afterwards; new planes are zeroed at the first
// plane's word count.
void BitPlanesEnsure(BitPlane* first, u32 count);
// Every plane holds at least index + 1 words; new words are zero.
void BitPlanesEnsureWord(BitPlane* first, u32 index);
// The words of plane `index`; a missing plane is a programming error.
u32* BitPlaneAt(BitPlane* first, u32 index);
// The next plane's words from a cursor (null starts at the first); null and a
// null cursor at the end.
u32* BitPlaneNext(BitPlane* first, BitPlane** cursor);
