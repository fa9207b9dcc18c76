/*
 * Untyped storage handling for growing arrays, and bit set operations on arrays of 32-bit words.
 * To grow, Reserve picks a capacity, and SetCapacity gets the block, moves the elements bytewise
 * if it changed and frees the old one. The bit operations treat words past the end as zero, and
 * those that overwrite bits trim trailing zero words afterwards.
 */
#include "base/rtl/Array.h"

#include "base/rtl/Heap.h"

// An empty array gets exactly what is asked. Below the step, capacity at least doubles; above it,
// growth goes by steps. With step 64, going from 100 to 170 rounds up to 192.
u32 ArrayGrowCapacity(u32 wanted, u32 current, u32& granularity) {
    if (current == 0) return wanted;
    u32 step = granularity;
    u64 twice = u64(current) * 2;
    if (wanted >= step && wanted >= twice) return wanted;
    if (wanted < step) return u32(twice > wanted ? twice : wanted);
    if (u64(wanted) >= u64(current) + step) return u32((u64(wanted) + step - 1) / step * step);
    // The larger step is handed back through the reference, so later growth uses it too. With step
    // 64, going from 1024 to 1025 raises it to 128 and gives 1152.
    if (u64(wanted) >= u64(step) * 16) granularity = step = step * 2;
    return current + step;
}

// Never frees `data`: if the result differs, the old block still belongs to the caller, who copies
// from it and frees it, as SetCapacity does.
void* ArrayRealloc(void* data, size_t bytes) {
    if (bytes == 0) return nullptr;
    if (data) {
        if (void* same = MemRealloc(data, bytes, MEM_INPLACE, "Array", 88)) return same;
    }
    return MemAlloc(bytes, 0, "Array", 88);
}

void* ArrayResizeRaw(void* buffer, size_t bytes) {
    if (bytes == 0) {
        MemFree(buffer);
        return nullptr;
    }
    return MemRealloc(buffer, bytes, 0, "Array", 292);
}

namespace IArray {

void* SetCapacity(void* data, u32& capacity, u32& count, u32 newCapacity, u32 newCount,
                  size_t elemSize) {
    KV_ASSERT(newCount <= newCapacity);
    void* storage = ArrayRealloc(data, size_t(newCapacity) * elemSize);
    if (storage != data && data) {
        size_t keep = size_t(count < newCount ? count : newCount) * elemSize;
        const u8* from = static_cast<const u8*>(data);
        u8* to = static_cast<u8*>(storage);
        KV_ASSERT(!keep || to + keep <= from || from + keep <= to);
        MemCopy(to, from, keep);
        MemFree(data);
    }
    capacity = newCapacity;
    count = newCount;
    return storage;
}

void* Reserve(void* data, u32& capacity, u32 count, u32& granularity, u32 wanted,
              size_t elemSize) {
    u32 newCapacity = ArrayGrowCapacity(wanted, capacity, granularity);
    // SetCapacity writes to its count, so it gets a local copy.
    u32 keep = count;
    return SetCapacity(data, capacity, keep, newCapacity, count, elemSize);
}

void Free(void* data) {
    MemFree(data);
}

}  // namespace IArray

namespace {

void TrimZeroWords(TBitArray& set) {
    u32 count = set.Count();
    while (count && set[count - 1] == 0) --count;
    set.Truncate(count);
}

// The mask applies to the first word only. With word 1 holding 0x21 and mask 0xFFFFFFF0, the
// result is 37. A search for clear bits looks only at stored words, so -1 does not mean that all
// later bits are set.
s32 FindNext(const TBitArray& set, u32 word, u32 mask, u32 invert) {
    for (u32 i = word; i < set.Count(); ++i) {
        u32 bits = set[i] ^ invert;
        if (i == word) bits &= mask;
        if (bits) return s32(i * 32 + u32(__builtin_ctz(bits)));
    }
    return -1;
}

}  // namespace

void BitArraySetBytes(TBitArray& set, const void* data, u32 size) {
    u32 words = u32((u64(size) * 8 + 31) / 32);
    set.SetCount(words);
    // Clears the bytes of the last word that `size` does not reach: 5 bytes take 2 words.
    MemZero(set.Ptr(), size_t(words) * sizeof(u32));
    MemCopy(set.Ptr(), data, size);
    TrimZeroWords(set);
}

void BitArrayOr(TBitArray& set, const TBitArray& other) {
    if (set.Count() < other.Count()) set.SetCountZeroed(other.Count());
    for (u32 i = 0; i < other.Count(); ++i) set[i] |= other[i];
}

s32 BitArrayFindNext(const TBitArray& set, u32 word, u32 mask) {
    return FindNext(set, word, mask, 0);
}

s32 BitArrayFindNextClear(const TBitArray& set, u32 word, u32 mask) {
    return FindNext(set, word, mask, 0xFFFFFFFFu);
}

void BitArrayWriteField(TBitArray& set, u32 firstBit, u32 bitCount, u32 value) {
    KV_ASSERT(bitCount >= 1 && bitCount <= 32);
    KV_ASSERT(bitCount == 32 || value >> bitCount == 0);
    u32 lastWord = (firstBit + bitCount - 1) / 32;
    if (set.Count() <= lastWord) set.SetCountZeroed(lastWord + 1);
    u32 word = firstBit / 32;
    u32 shift = firstBit % 32;
    // Kept in 64 bits so a field may straddle two words. Four bits of value 11 at bit 30 put 3
    // into the top of word 0 and 2 into the bottom of word 1.
    u64 fieldMask = (bitCount == 32 ? 0xFFFFFFFFull : ((1ull << bitCount) - 1)) << shift;
    u64 bits = u64(value) << shift;
    set[word] = (set[word] & ~u32(fieldMask)) | u32(bits);
    if (word != lastWord)
        set[lastWord] = (set[lastWord] & ~u32(fieldMask >> 32)) | u32(bits >> 32);
    // Only a change to the last word can leave a zero at the end.
    if (lastWord == set.Count() - 1) TrimZeroWords(set);
}

bool BitArrayGet(const TBitArray& set, u32 bit) {
    u32 word = bit / 32;
    return word < set.Count() && (set[word] >> (bit % 32) & 1);
}
