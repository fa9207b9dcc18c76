/*
 * Inserts entries under hash values chosen by the tests and checks chain lengths, bucket counts,
 * lookup and iteration. Table owns the entries through pointers, so their addresses stay fixed as
 * the vector grows, and it declares them after the hash so that they are destroyed first. With a
 * power-of-two bucket count the bucket is value & mask, which lets a test aim at one chain. A
 * chain that would pass four elements doubles the buckets until bucketLimit is reached.
 */
#include "base/rtl/Hash.h"
#include "base/rtl/Str.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Entry {
    u32 id = 0;
    THashNode node;
};

struct Table {
    THash<Entry> hash{HashNodeOffset(&Entry::node), 8};
    std::vector<std::unique_ptr<Entry>> entries;

    Entry* Add(u32 id, u32 value) {
        entries.push_back(std::make_unique<Entry>());
        entries.back()->id = id;
        HashInsert(hash, entries.back().get(), value);
        return entries.back().get();
    }
    // Matching takes both the hash value and the id, so entries with equal hashes can be told
    // apart.
    Entry* Find(u32 id, u32 value) {
        return HashFind(hash, value, [id](const Entry* e) { return e->id == id; });
    }
    u32 BucketChain(u32 index) {
        u32 n = 0;
        const TListRaw* b = HashGetBucket(hash, index);
        for (void* e = IList::First(*b); e; e = IList::Next(*b, e)) ++n;
        return n;
    }
};

}  // namespace

TEST(Hash, FifthElementInAChainDoublesTheBuckets) {
    Table t;
    EXPECT_EQ(t.hash.bucketCount, 8u);
    for (u32 i = 0; i < 4; ++i) t.Add(i, i * 8);  // one chain of four in bucket 0
    EXPECT_EQ(t.hash.bucketCount, 8u);
    EXPECT_EQ(t.BucketChain(0), 4u);
    t.Add(4, 32);
    EXPECT_EQ(t.hash.bucketCount, 16u);
    EXPECT_EQ(t.hash.mask, 15u);
    EXPECT_EQ(t.BucketChain(0), 3u);  // 0, 16, 32
    EXPECT_EQ(t.BucketChain(8), 2u);  // 8, 24
    for (u32 i = 0; i < 5; ++i) EXPECT_NE(t.Find(i, i * 8), nullptr);
}

TEST(Hash, BucketsStopDoublingAt1024) {
    Table same;
    for (u32 i = 0; i < 40; ++i) same.Add(i, 0x1234);  // doubling never helps
    // All 40 share one value, so doubling cannot split the chain; it stops after seven doublings,
    // 8 to 1024, and the chain just grows.
    EXPECT_EQ(same.hash.bucketCount, 1024u);
    EXPECT_EQ(same.BucketChain(0x1234 & 1023), 40u);

    Table names;
    for (u32 i = 0; i < 6000; ++i) {
        std::u16string name = u"Frame" + std::u16string(1, char16_t(u'A' + i % 26));
        name += std::u16string(1, char16_t(0x100 + i));
        names.Add(i, StrHashW(name.c_str()));
    }
    // 6000 names over 1024 buckets average nearly six a chain, above four, yet the limit holds.
    EXPECT_EQ(names.hash.bucketCount, 1024u);
}

TEST(Hash, FindRemoveIterateAndResize) {
    Table t;
    Entry* a = t.Add(1, 77);
    Entry* b = t.Add(2, 77);  // same hash, told apart by the key
    Entry* c = t.Add(3, 5);
    EXPECT_EQ(t.Find(2, 77), b);
    // 5 and 77 both land in bucket 5 of 8, so entry 3 is in the chain searched; its stored hash
    // value rules it out.
    EXPECT_EQ(t.Find(3, 77), nullptr);
    EXPECT_EQ(HashGetValue(t.hash, c), 5u);

    std::vector<u32> order;
    for (Entry* e = HashFirst(t.hash); e; e = HashNext(t.hash, e)) order.push_back(e->id);
    EXPECT_EQ(order, (std::vector<u32>{1, 2, 3}));

    HashRemove(t.hash, a);
    EXPECT_EQ(t.Find(1, 77), nullptr);
    EXPECT_EQ(t.Find(2, 77), b);

    HashResize(t.hash, 8);  // same count: nothing changes
    EXPECT_EQ(t.hash.bucketCount, 8u);
    HashResize(t.hash, 2);
    EXPECT_EQ(t.hash.bucketCount, 2u);
    EXPECT_EQ(t.Find(2, 77), b);
    EXPECT_EQ(t.Find(3, 5), c);
    // 77 & 1 and 5 & 1 are both 1, so the two remaining entries share a chain.
    EXPECT_EQ(t.BucketChain(1), 2u);
}

TEST(Hash, InitRoundsTheBucketCount) {
    struct Case {
        u32 asked, built;
    } cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {20, 32}, {1024, 1024}};
    for (const Case& c : cases) {
        THash<Entry> h;
        HashInit(h, HashNodeOffset(&Entry::node), c.asked);
        EXPECT_EQ(h.bucketCount, c.built);
        EXPECT_EQ(h.bucketLimit, HASH_BUCKET_LIMIT);
    }
}

TEST(Hash, BucketsStopDoublingAtTheTablesLimit) {
    struct Case {
        u32 limit, buckets;
    } cases[] = {{HASH_BUCKET_LIMIT, 1024}, {4096, 4096}, {HASH_BUCKET_GROW_ALWAYS, 16384}};
    for (const Case& c : cases) {
        Table t;
        t.hash.bucketLimit = c.limit;
        // Consecutive values fill the buckets evenly: the fifth in bucket 0 is value 4 x
        // bucketCount, so 32768 takes 8192 buckets to 16384 and the next step would need 65536.
        for (u32 i = 0; i < 40000; ++i) t.Add(i, i);
        EXPECT_EQ(t.hash.bucketCount, c.buckets) << c.limit;
        EXPECT_NE(t.Find(39999, 39999), nullptr);
    }
}

TEST(HashDeathTest, PreconditionsAreFatal) {
    EXPECT_DEATH(
        {
            Table t;
            HashResize(t.hash, 3);
        },
        "Hash.cpp");
    EXPECT_DEATH(
        {
            Table t;
            t.Add(1, 1);
            HashInit(t.hash, HashNodeOffset(&Entry::node), 8);
        },
        "Hash.cpp");
    EXPECT_DEATH(
        {
            Table t;
            HashGetBucket(t.hash, 8);
        },
        "Hash.cpp");
}
