#pragma once
// Growable array of plain values. Elements are moved bytewise when the storage
// moves; no constructors or destructors run for them.

#include "base/rtl/EdAssert.h"
#include "base/rtl/Heap.h"
#include "base/rtl/Mem.h"
#include "base/rtl/Types.h"

#include <algorithm>

// New capacity for wanted > current, by the growth policy: small arrays double,
// arrays past their step grow by the step (granularity), and the step doubles
// once an array reaches sixteen steps.
u32 ArrayGrowCapacity(u32 wanted, u32 current, u32& granularity);

// Storage for bytes: tries an in-place resize of data first, else a new block
// (the caller copies and frees the old one). 0 bytes returns null.
void* ArrayRealloc(void* data, size_t bytes);

// Resizes a buffer owned by an element: 0 frees it, otherwise it may move.
void* ArrayResizeRaw(void* buffer, size_t bytes);

namespace IArray {
// Sets the capacity exactly, keeping min(count, newCount) elements; count becomes
// newCount. Returns the storage.
void* SetCapacity(void* data, u32& capacity, u32& count, u32 newCapacity, u32 newCount,
                  size_t elemSize);
// Makes room for wanted elements by the growth policy. Returns the storage.
void* Reserve(void* data, u32& capacity, u32 count, u32& granularity, u32 wanted,
              size_t elemSize);
void Free(void* data);
}  // namespace IArray

template <class T>
class TArray {
public:
    explicit TArray(u32 granularity = 16) : m_granularity(granularity) {
        KV_ASSERT(granularity != 0);
    }
    TArray(const TArray& other) : m_granularity(other.m_granularity) {
        SetCapacity(other.m_count, other.m_count);
        CopyFrom(other);
    }
    TArray(TArray&& other) noexcept
        : m_data(other.m_data), m_capacity(other.m_capacity), m_count(other.m_count),
          m_granularity(other.m_granularity) {
        other.m_data = nullptr;
        other.m_capacity = other.m_count = 0;
    }
    TArray& operator=(const TArray& other) {
        if (this != &other) {
            SetCount(0);
            SetCount(other.m_count);
            CopyFrom(other);
        }
        return *this;
    }
    TArray& operator=(TArray&& other) noexcept {
        if (this != &other) {
            Destroy();
            m_data = other.m_data;
            m_capacity = other.m_capacity;
            m_count = other.m_count;
            other.m_data = nullptr;
            other.m_capacity = other.m_count = 0;
        }
        return *this;
    }
    ~TArray() { Destroy(); }

    // Frees the storage; the array stays usable with its granularity.
    void Destroy() {
        IArray::Free(m_data);
        m_data = nullptr;
        m_capacity = m_count = 0;
    }

    T& operator[](u32 index) {
        KV_ASSERT(index < m_count);
        return m_data[index];
    }
    const T& operator[](u32 index) const {
        KV_ASSERT(index < m_count);
        return m_data[index];
    }

    u32 Count() const { return m_count; }
    u32 Capacity() const { return m_capacity; }
    u32 Granularity() const { return m_granularity; }
    T* Ptr() { return m_data; }
    const T* Ptr() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Appends one uninitialised element and returns it.
    T* New() {
        Reserve(m_count + 1);
        return &m_data[m_count++];
    }
    T* Add(const T& value) {
        T copy = value;  // value may live in this array's storage
        T* slot = New();
        *slot = copy;
        return slot;
    }
    T Pop() {
        KV_ASSERT(m_count > 0);
        return m_data[--m_count];
    }

    // Larger: grows by the policy, new elements uninitialised. Smaller: truncates.
    void SetCount(u32 count) {
        if (count > m_capacity) Reserve(count);
        m_count = count;
    }
    // As SetCount, new elements zeroed.
    void SetCountZeroed(u32 count) {
        u32 old = m_count;
        SetCount(count);
        if (count > old) MemZero(m_data + old, size_t(count - old) * sizeof(T));
    }
    void Truncate(u32 count) {
        KV_ASSERT(count <= m_count);
        m_count = count;
    }
    // Capacity exactly as given, keeping min(count, capacity) elements.
    void SetCapacity(u32 capacity) { SetCapacity(capacity, m_count < capacity ? m_count : capacity); }
    void SetCapacity(u32 capacity, u32 count) {
        m_data = static_cast<T*>(
            IArray::SetCapacity(m_data, m_capacity, m_count, capacity, count, sizeof(T)));
    }
    // Makes room for at least wanted elements by the growth policy.
    void Reserve(u32 wanted) {
        if (wanted > m_capacity)
            m_data = static_cast<T*>(IArray::Reserve(m_data, m_capacity, m_count, m_granularity,
                                                     wanted, sizeof(T)));
    }

    // Moves count elements from index src to index dst (ranges may overlap).
    void MoveRange(u32 dst, u32 src, u32 count) {
        KV_ASSERT(src <= m_count && count <= m_count - src);
        KV_ASSERT(dst <= m_count && count <= m_count - dst);
        MemMove(m_data + dst, m_data + src, size_t(count) * sizeof(T));
    }

private:
    void CopyFrom(const TArray& other) {
        for (u32 i = 0; i < other.m_count; ++i) m_data[i] = other.m_data[i];
    }

    T* m_data = nullptr;
    u32 m_capacity = 0;
    u32 m_count = 0;
    u32 m_granularity;
};

// A growable array of plain values kept in pages of 2^kPageBits elements:
// growing it never moves what it holds, so a table of millions of entries
// costs neither copies nor, while it grows, the memory of a second copy.
// Elements are reached by index only.
template <class T, u32 kPageBits = 12>
class TPagedArray {
public:
    TPagedArray() = default;
    TPagedArray(const TPagedArray&) = delete;
    TPagedArray& operator=(const TPagedArray&) = delete;
    ~TPagedArray() {
        for (T* page : m_pages) MemFree(page);
    }

    u32 Count() const { return m_count; }
    T& operator[](u32 i) {
        KV_ASSERT(i < m_count);
        return m_pages[i >> kPageBits][i & kMask];
    }
    const T& operator[](u32 i) const {
        KV_ASSERT(i < m_count);
        return m_pages[i >> kPageBits][i & kMask];
    }
    // Appends one uninitialised element and returns it.
    T* New() {
        SetCount(m_count + 1);
        return &(*this)[m_count - 1];
    }
    // Larger: new elements uninitialised. Smaller: truncates (the pages stay).
    void SetCount(u32 count) {
        while (u64(m_pages.Count()) << kPageBits < count)
            m_pages.Add(static_cast<T*>(MemAlloc(sizeof(T) << kPageBits, 0, __FILE__, __LINE__)));
        m_count = count;
    }
    // As SetCount, new elements zeroed.
    void SetCountZeroed(u32 count) {
        const u32 old = m_count;
        SetCount(count);
        for (u32 i = old; i < count;) {
            const u32 run = std::min<u32>(count - i, kPage - (i & kMask));
            MemZero(&(*this)[i], size_t(run) * sizeof(T));
            i += run;
        }
    }
    void Truncate(u32 count) {
        KV_ASSERT(count <= m_count);
        m_count = count;
    }

private:
    static constexpr u32 kPage = 1u << kPageBits;
    static constexpr u32 kMask = kPage - 1;
    TArray<T*> m_pages;
    u32 m_count = 0;
};

// Bit sets: bit n lives in word n / 32 at bit n % 32. Trailing zero words are
// dropped after every operation that can clear words, so an empty set has count 0.
using TBitArray = TArray<u32>;

// Sets the words from bytes (size in bytes).
void BitArraySetBytes(TBitArray& set, const void* data, u32 size);
// ORs other into set.
void BitArrayOr(TBitArray& set, const TBitArray& other);
// Lowest set bit at or after word (the first word masked), or -1.
s32 BitArrayFindNext(const TBitArray& set, u32 word, u32 mask);
// Lowest clear bit at or after word (words inverted, the first one masked), or -1.
s32 BitArrayFindNextClear(const TBitArray& set, u32 word, u32 mask);
// Writes value into bitCount (1..32) bits from firstBit; grows the set to cover them.
void BitArrayWriteField(TBitArray& set, u32 firstBit, u32 bitCount, u32 value);
// Reads one bit (bits past the last word are clear).
bool BitArrayGet(const TBitArray& set, u32 bit);
