/*
 * Keeps each element on two intrusive lists, one of all elements and one for its bucket, which the
 * low bits of the stored hash select. The list of all elements lets the bucket array be thrown
 * away and rebuilt at another size. Removing elements or destroying the table only unlinks them;
 * their memory stays with the caller.
 */
#include "base/rtl/Hash.h"

#include "base/rtl/Heap.h"

#include <cstddef>
#include <new>

namespace {

void BuildBuckets(THashRaw& hash, u32 count) {
    hash.buckets = static_cast<TListRaw*>(MemAlloc(sizeof(TListRaw) * count, 0, "Hash", __LINE__));
    s32 offset = hash.hashOffset + s32(offsetof(THashNode, bucket));
    for (u32 i = 0; i < count; ++i) ListInitOffset(*new (&hash.buckets[i]) TListRaw, offset);
    hash.bucketCapacity = hash.bucketCount = count;
    // Buckets are picked by a bitwise and, so count must be a power of two: 8 gives mask 7.
    hash.mask = count - 1;
}

void DestroyBuckets(THashRaw& hash) {
    for (u32 i = hash.bucketCount; i-- > 0;) {
        ListDestroy(hash.buckets[i]);
        hash.buckets[i].~TListRaw();
    }
    MemFree(hash.buckets);
    hash.buckets = nullptr;
    hash.bucketCapacity = hash.bucketCount = 0;
    hash.mask = 0;
}

inline bool IsPowerOfTwo(u32 n) {
    return n && !(n & (n - 1));
}

}  // namespace

void HashInit(THashRaw& hash, s32 nodeOffset, u32 bucketCount) {
    KV_ASSERT(ListIsEmpty(hash.all) && hash.bucketCount == 0);
    hash.hashOffset = nodeOffset;
    ListInitOffset(hash.all, nodeOffset + s32(offsetof(THashNode, all)));
    // A request for 100 buckets gives 128.
    u32 count = 8;
    while (count < bucketCount && count < 0x80000000u) count *= 2;
    BuildBuckets(hash, count);
}

void HashResize(THashRaw& hash, u32 bucketCount) {
    KV_ASSERT(IsPowerOfTwo(bucketCount) && bucketCount >= 2);
    if (bucketCount == hash.bucketCount) return;
    DestroyBuckets(hash);
    BuildBuckets(hash, bucketCount);
    // Walking in insertion order keeps each rebuilt chain in that order.
    for (void* e = IList::First(hash.all); e; e = IList::Next(hash.all, e))
        IList::Insert(hash.buckets[IHash::Node(hash, e)->hash & hash.mask], e, LIST_INSERT_BEFORE,
                      nullptr);
}

// The pointer holds only until the buckets are rebuilt, which an insert can trigger.
const TListRaw* HashGetBucket(const THashRaw& hash, u32 index) {
    KV_ASSERT(index < hash.bucketCount);
    return &hash.buckets[index];
}

void HashDestroy(THashRaw& hash) {
    if (hash.buckets) DestroyBuckets(hash);
    ListUnlinkAll(hash.all);
}

namespace IHash {

void Insert(THashRaw& hash, void* element, u32 value) {
    KV_ASSERT(hash.bucketCount != 0);
    THashNode* node = Node(hash, element);
    node->hash = value;
    TListRaw* bucket = &hash.buckets[value & hash.mask];
    if (hash.bucketCount <= hash.bucketLimit / 2) {
        u32 chain = 0;
        for (void* e = IList::First(*bucket); e && chain < 4; e = IList::Next(*bucket, e)) ++chain;
        // Value 26 belongs to bucket 2 of 8 but to bucket 10 of 16, so the bucket is looked up
        // again. The resize must come before the element joins the list of all elements, or it
        // would be linked into a bucket there and again below.
        if (chain >= 4) {
            HashResize(hash, hash.bucketCount * 2);
            bucket = &hash.buckets[value & hash.mask];
        }
    }
    IList::Insert(hash.all, element, LIST_INSERT_BEFORE, nullptr);
    IList::Insert(*bucket, element, LIST_INSERT_BEFORE, nullptr);
}

void Remove(THashRaw& hash, void* element) {
    THashNode* node = Node(hash, element);
    LinkUnlink(&node->all);
    LinkUnlink(&node->bucket);
}

}  // namespace IHash
