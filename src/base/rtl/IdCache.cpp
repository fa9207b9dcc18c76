/*
 * Keeps a set of non-zero 32-bit ids in a power-of-two table with linear probing, and steps
 * through runs of zero-terminated strings. IntSetInit must size a set before the first
 * IntSetInsert; IntSetAddMany does so itself when needed. Single keys are not removed, so a probe
 * may stop at the first empty slot.
 */
#include "base/rtl/IdCache.h"

#include "base/rtl/EdAssert.h"
#include "base/rtl/Mem.h"

#include <utility>

void IntSetInit(IntSet* set, u32 expectedCount) {
    // The bound keeps the doubling within u32: 0x40000000 gives 0x80000000 slots.
    KV_ASSERT(expectedCount <= 0x40000000u);
    u32 slots = 1;
    while (slots < 2 * expectedCount) slots <<= 1;
    set->slots.SetCapacity(slots, slots);
    MemZero(set->slots.Ptr(), size_t(slots) * sizeof(u32));
    set->mask = slots - 1;
    set->count = 0;
}

bool IntSetInsert(IntSet* set, u32 key) {
    KV_ASSERTM(key != 0, "IntSet: 0 is not a key");
    u32 slots = set->slots.Count();
    u32 at = key & set->mask;
    for (u32 probes = 0; probes < slots; ++probes, at = (at + 1) & set->mask) {
        u32& slot = set->slots[at];
        if (slot == key) return false;
        if (!slot) {
            slot = key;
            ++set->count;
            return true;
        }
    }
    KV_FATAL("IntSet: table is full");
}

void IntSetAddMany(IntSet* set, u32 count, const u32* keys) {
    KV_ASSERT(keys || !count);
    u64 total = u64(set->count) + count;
    // Repeated keys count towards total too. Example: 4 keys in 8 slots plus 2 more gives 18 >=
    // 16, so the set is rebuilt with 16 slots.
    if (total * 3 >= u64(set->slots.Count()) * 2) {
        TArray<u32> old(std::move(set->slots));
        IntSetInit(set, u32(total));
        for (u32 key : old)
            if (key) IntSetInsert(set, key);
    }
    for (u32 i = 0; i < count; ++i) IntSetInsert(set, keys[i]);
}

bool IntSetContains(const IntSet* set, u32 key) {
    if (!set->count) return false;
    u32 slots = set->slots.Count();
    u32 at = key & set->mask;
    for (u32 probes = 0; probes < slots; ++probes, at = (at + 1) & set->mask) {
        u32 slot = set->slots[at];
        // Empty slots hold 0, so a lookup of 0 must not count as a hit.
        if (slot == key) return key != 0;
        if (!slot) return false;
    }
    return false;
}

namespace {

template <class C>
const C* ListNext(const C** cursor, const C* end) {
    KV_ASSERT(cursor);
    const C* start = *cursor;
    for (const C* p = start; p < end; ++p) {
        if (!*p) {
            *cursor = p + 1;
            return start;
        }
    }
    return nullptr;
}

}  // namespace

const char16_t* StrListNextW(const char16_t** cursor, const char16_t* end) {
    return ListNext(cursor, end);
}

const char* StrListNextA(const char** cursor, const char* end) {
    return ListNext(cursor, end);
}
