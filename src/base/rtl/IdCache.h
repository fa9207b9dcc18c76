#pragma once
// An open-addressed set of 32-bit ids, and iterators over blocks of
// zero-terminated strings lying back to back.

#include "base/rtl/Array.h"
#include "base/rtl/Types.h"

// Slots hold the keys themselves, 0 meaning empty, so 0 is never a key.
struct IntSet {
    u32 count = 0;  // keys stored
    u32 mask = 0;   // slot count - 1
    TArray<u32> slots;
};

// Empties the set and sizes it for the expected count: the smallest power of
// two of slots that is at least twice that.
void IntSetInit(IntSet* set, u32 expectedCount);
// True when added, false when already present. A full table is fatal.
bool IntSetInsert(IntSet* set, u32 key);
// Adds the keys, rebuilding the set larger when the load would reach two thirds.
void IntSetAddMany(IntSet* set, u32 count, const u32* keys);
bool IntSetContains(const IntSet* set, u32 key);

// The string at the cursor, moving the cursor past its terminator; null (cursor
// unchanged) when no terminator lies before end.
const char16_t* StrListNextW(const char16_t** cursor, const char16_t* end);
const char* StrListNextA(const char** cursor, const char* end);
