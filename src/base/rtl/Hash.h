#pragma once
// Intrusive hash table: every element embeds a THashNode; the table keeps a list
// of all elements (insertion order) and one list per bucket. Buckets start at 8
// and double while a chain reaches 4 elements, up to the table's bucketLimit
// (1024 unless the owner raises it); they never shrink.

#include "base/rtl/List.h"

struct THashNode {
    u32 hash = 0;
    TLink all;     // the list of all elements
    TLink bucket;  // the element's bucket
};

constexpr u32 HASH_BUCKET_LIMIT = 1024;
// For a table that may hold one element per stream or request: it keeps doubling.
constexpr u32 HASH_BUCKET_GROW_ALWAYS = 0x80000000u;

struct THashRaw {
    TListRaw all;                  // every element, in insertion order
    s32 hashOffset = LIST_OFFSET_UNSET;  // offset of the element's THashNode
    TListRaw* buckets = nullptr;
    u32 bucketCapacity = 0;
    u32 bucketCount = 0;
    u32 mask = 0;                  // bucket count - 1
    u32 bucketLimit = HASH_BUCKET_LIMIT;

    THashRaw() = default;
    THashRaw(const THashRaw&) = delete;
    THashRaw& operator=(const THashRaw&) = delete;
};

// Asserts the table is empty; buckets rounded up to a power of two, at least 8.
void HashInit(THashRaw& hash, s32 nodeOffset, u32 bucketCount);
// count a power of two, at least 2; re-links every element.
void HashResize(THashRaw& hash, u32 bucketCount);
const TListRaw* HashGetBucket(const THashRaw& hash, u32 index);
// Unlinks every bucket from the last, frees the buckets, unlinks the all-list.
void HashDestroy(THashRaw& hash);

namespace IHash {
void Insert(THashRaw& hash, void* element, u32 value);
void Remove(THashRaw& hash, void* element);
inline THashNode* Node(const THashRaw& hash, const void* element) {
    return reinterpret_cast<THashNode*>(const_cast<u8*>(static_cast<const u8*>(element)) +
                                        hash.hashOffset);
}
}  // namespace IHash

template <class T>
struct THash : THashRaw {
    THash() = default;
    THash(s32 nodeOffset, u32 bucketCount) { HashInit(*this, nodeOffset, bucketCount); }
    ~THash() { HashDestroy(*this); }
};

// Offset of the node member, e.g. HashNodeOffset(&Entry::node).
template <class T>
inline s32 HashNodeOffset(THashNode T::*member) {
    return MemOffsetOf(member);
}

template <class T>
inline void HashInsert(THash<T>& hash, T* element, u32 value) {
    IHash::Insert(hash, element, value);
}
template <class T>
inline void HashRemove(THash<T>& hash, T* element) {
    IHash::Remove(hash, element);
}
template <class T>
inline u32 HashGetValue(const THash<T>& hash, const T* element) {
    return IHash::Node(hash, element)->hash;
}

// First element whose stored hash equals value and that match(element) accepts.
template <class T, class Match>
T* HashFind(const THash<T>& hash, u32 value, Match&& match) {
    if (!hash.bucketCount) return nullptr;
    const TListRaw& bucket = hash.buckets[value & hash.mask];
    for (void* e = IList::First(bucket); e; e = IList::Next(bucket, e)) {
        T* element = static_cast<T*>(e);
        if (IHash::Node(hash, element)->hash == value && match(static_cast<const T*>(element)))
            return element;
    }
    return nullptr;
}

// Iteration in insertion order.
template <class T>
inline T* HashFirst(const THash<T>& hash) {
    return static_cast<T*>(IList::First(hash.all));
}
template <class T>
inline T* HashNext(const THash<T>& hash, const T* element) {
    return static_cast<T*>(IList::Next(hash.all, element));
}
