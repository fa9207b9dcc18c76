/*
 * Tests the archive directory, which maps ids to head entries, through its bucket chains, its
 * record slots and its byte form. FakeMft stands behind the load callbacks: SetRecords builds the
 * stream, Load passes it on with a matching CRC, and the load then asks for used heads and frees
 * those that no id names. Tests that do not load call DirReset before the first insert.
 */
#include "platform/storage/ArchiveDir.h"

#include "ArchiveTestUtil.h"

#include <gtest/gtest.h>

#include <set>

using namespace archive_test;

namespace {

// The MFT side of a directory load: a set of used heads and the chains freed.
struct FakeMft {
    Bytes stream;
    std::set<u32> heads;
    std::vector<u32> freed;

    static void Read(void* user, void* buffer, u64 offset, u32 size) {
        auto* m = static_cast<FakeMft*>(user);
        std::memcpy(buffer, m->stream.data() + offset, size);
    }
    static u32 NextUsedHead(void* user, u32 index) {
        auto* m = static_cast<FakeMft*>(user);
        // Indexes below 16 are skipped and 0 means the end: for heads 16, 17 and 18, index 0 gives
        // 16 and index 18 gives 0. Searching by value lets a walk go on after FreeChain erased its
        // current head.
        auto it = m->heads.upper_bound(index < 16 ? 15 : index);
        return it == m->heads.end() ? 0 : *it;
    }
    static void FreeChain(void* user, u32 head) {
        auto* m = static_cast<FakeMft*>(user);
        m->freed.push_back(head);
        m->heads.erase(head);
    }
    // The callbacks get a pointer to this object, so it must outlive the load.
    ArchiveDirLoadIo Io(u32 limit) { return {Read, NextUsedHead, FreeChain, this, limit}; }

    void SetRecords(const std::vector<std::pair<u32, u32>>& recs) {
        stream.assign(recs.size() * 8, 0);
        for (size_t i = 0; i < recs.size(); ++i) {
            Put32(stream, i * 8, recs[i].first);
            Put32(stream, i * 8 + 4, recs[i].second);
        }
    }
    bool Load(ArchiveDirectory& dir, u32 limit = 100) {
        return DirLoad(&dir, Io(limit), 0, u32(stream.size()), Crc(stream));
    }
};

Bytes Serialized(const ArchiveDirectory& dir) {
    Bytes b(DirSlotCount(&dir) * 8);
    DirSerialize(&dir, b.data());
    return b;
}

TEST(ArchiveDir, ResetSizesHashAndPool) {
    ArchiveDirectory dir;
    DirReset(&dir);
    EXPECT_EQ(DirBucketCount(&dir), 512u);
    EXPECT_EQ(dir.nodes.Count(), 1024u + 1);  // node 0 stands for none
    EXPECT_EQ(DirSlotCount(&dir), 0u);
}

TEST(ArchiveDir, IdsSharingABucketStayReachable) {
    ArchiveDirectory dir;
    DirReset(&dir);
    DirInsert(&dir, 5, 16);
    // 517 is 512 + 5, so it shares bucket 5. The newer node goes to the front, which makes the
    // removal of 5 below unlink a node behind another.
    DirInsert(&dir, 517, 17);
    const ArchiveDirNode& first = dir.nodes[dir.buckets[5]];
    EXPECT_EQ(first.id, 517u);
    EXPECT_EQ(dir.nodes[first.bucketNext].id, 5u);
    u32 head;
    EXPECT_EQ(DirRemove(&dir, 5, &head), 1u);
    EXPECT_EQ(head, 16u);
    EXPECT_EQ(DirLookup(&dir, 517), 17u);
    EXPECT_EQ(DirLookup(&dir, 5), 0u);
    EXPECT_EQ(DirRemove(&dir, 5, &head), 0u);
}

TEST(ArchiveDir, SlotsShrinkAtTheEndAndFreeSlotsAreWrittenAndReused) {
    ArchiveDirectory dir;
    DirReset(&dir);
    DirInsert(&dir, 1, 16);
    DirInsert(&dir, 2, 17);
    DirInsert(&dir, 3, 18);
    u32 head;
    DirRemove(&dir, 3, &head);
    EXPECT_EQ(DirSlotCount(&dir), 2u);
    // Id 1 lies before the live id 2, so its slot stays in the table as eight zero bytes until id
    // 9 takes it.
    DirRemove(&dir, 1, &head);
    EXPECT_EQ(DirSlotCount(&dir), 2u);
    Bytes b = Serialized(dir);
    EXPECT_EQ(b, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 17, 0, 0, 0}));
    DirInsert(&dir, 9, 19);
    EXPECT_EQ(dir.records[0].id, 9u);
    EXPECT_EQ(DirSlotCount(&dir), 2u);
}

TEST(ArchiveDir, LinkedIdsShareAHeadUntilTheLastGoes) {
    ArchiveDirectory dir;
    DirReset(&dir);
    DirInsert(&dir, 7, 20);
    DirInsert(&dir, 9, 20);
    DirInsert(&dir, 8, 21);
    u32 lo, hi;
    EXPECT_EQ(DirGetIdRange(&dir, 9, &lo, &hi), 1u);
    EXPECT_EQ(lo, 7u);
    EXPECT_EQ(hi, 9u);
    EXPECT_EQ(DirGetIdRange(&dir, 4, &lo, &hi), 0u);
    EXPECT_EQ(lo + hi, 0u);

    TArray<ArchiveDirFile> files;
    DirList(&dir, files);
    ASSERT_EQ(files.Count(), 2u);
    // Bucket order: 8 (head 21) comes before 9 (head 20, the highest of 7 and 9).
    EXPECT_EQ(files[0].head, 21u);
    EXPECT_EQ(files[1].lowId, 7u);
    EXPECT_EQ(files[1].highId, 9u);
    EXPECT_EQ(files[1].head, 20u);

    u32 head;
    // Id 9 still names head 20, so 0 is reported here; the head comes back only with its last id.
    DirRemove(&dir, 7, &head);
    EXPECT_EQ(head, 0u);
    DirRemove(&dir, 9, &head);
    EXPECT_EQ(head, 20u);
}

TEST(ArchiveDir, GrowsPastItsPoolAndKeepsEveryId) {
    ArchiveDirectory dir;
    DirReset(&dir);
    // The 5000 ids share heads 16 to 315, so each head carries 16 or 17 of them. They exceed the
    // 1024 nodes made by the reset, so the pool must grow while older ids stay reachable.
    for (u32 id = 1; id <= 5000; ++id) DirInsert(&dir, id * 37, 16 + id % 300);
    EXPECT_GE(DirBucketCount(&dir), 4096u);
    for (u32 id = 1; id <= 5000; ++id) ASSERT_EQ(DirLookup(&dir, id * 37), 16 + id % 300);
    for (u32 h = 16; h < 316; ++h) DirRemoveHead(&dir, h);
    for (u32 id = 1; id <= 5000; ++id) ASSERT_EQ(DirLookup(&dir, id * 37), 0u);
    for (u32 i = 0; i < DirSlotCount(&dir); ++i) ASSERT_EQ(dir.records[i].id, 0u);
    TArray<ArchiveDirFile> files;
    DirList(&dir, files);
    EXPECT_EQ(files.Count(), 0u);
}

TEST(ArchiveDir, LoadReconcilesWithTheMft) {
    LogCapture log;
    FakeMft mft;
    mft.heads = {16, 17, 18};
    // Head 2 and chained entry 19 are not used heads; 18 is named by no id.
    mft.SetRecords({{10, 16}, {0, 0}, {11, 2}, {12, 17}, {13, 19}, {14, 16}});
    ArchiveDirectory dir;
    ASSERT_TRUE(mft.Load(dir));
    EXPECT_EQ(DirLookup(&dir, 10), 16u);
    EXPECT_EQ(DirLookup(&dir, 14), 16u);
    EXPECT_EQ(DirLookup(&dir, 12), 17u);
    EXPECT_EQ(DirLookup(&dir, 11), 0u);
    EXPECT_EQ(DirLookup(&dir, 13), 0u);
    EXPECT_EQ(mft.freed, (std::vector<u32>{18}));
    EXPECT_TRUE(log.Has("Entry 2 exists in directory but not mft"));
    EXPECT_TRUE(log.Has("Entry 19 exists in directory but not mft"));
    EXPECT_TRUE(log.Has("Entry 18 exists in mft but not directory"));
    // The free slot of the file and the dropped records' slots are reused.
    DirInsert(&dir, 99, 17);
    EXPECT_EQ(DirSlotCount(&dir), 6u);
}

TEST(ArchiveDir, LoadBoundsHeadsByTheMft) {
    LogCapture log;
    FakeMft mft;
    mft.heads = {16};
    mft.SetRecords({{10, 16}, {11, 0x7FFFFFF0}, {12, 0xFFFFFFFF}, {13, 0}});
    ArchiveDirectory dir;
    // With a limit of 17, a huge head must not size the heads table; 0x7FFFFFF0 is the 2147483632
    // in the log line.
    ASSERT_TRUE(mft.Load(dir, 17));
    EXPECT_LE(dir.heads.Count(), 17u);
    EXPECT_EQ(DirLookup(&dir, 10), 16u);
    for (u32 id : {11u, 12u, 13u}) EXPECT_EQ(DirLookup(&dir, id), 0u);
    EXPECT_TRUE(log.Has("Entry 2147483632 exists in directory but not mft"));
    // Dropped records stay as zeroed slots, even at the end of the table: four slots of eight
    // bytes, with only the first in use.
    EXPECT_EQ(Serialized(dir), (Bytes{10, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ArchiveDir, ABadlyDamagedDirectoryLogsAFewLinesAndACount) {
    LogCapture log;
    FakeMft mft;
    std::vector<std::pair<u32, u32>> records;
    for (u32 i = 0; i < 40; ++i) records.push_back({100 + i, 5000 + i});  // beyond the MFT
    for (u32 i = 0; i < 30; ++i) mft.heads.insert(16 + i);                 // named by no id
    mft.SetRecords(records);
    ArchiveDirectory dir;
    ASSERT_TRUE(mft.Load(dir, 100));
    size_t perRecord = 0;
    for (const std::string& line : log.Lines())
        if (line.find("exists in") != std::string::npos && line.find("more entries") == std::string::npos)
            ++perRecord;
    // Each direction logs 16 entries and then a count: 40 - 16 = 24 and 30 - 16 = 14. The cap
    // limits only the log, as all 30 unnamed chains are still freed.
    EXPECT_EQ(perRecord, 32u);
    EXPECT_TRUE(log.Has("24 more entries exist in directory but not mft"));
    EXPECT_TRUE(log.Has("14 more entries exist in mft but not directory"));
    EXPECT_EQ(mft.freed.size(), 30u);
}

TEST(ArchiveDir, LoadRejectsBadStreams) {
    ArchiveDirectory dir;
    FakeMft mft;
    mft.heads = {16, 17};
    // A repeated id, also when one of its records names a head out of range.
    const std::vector<std::pair<u32, u32>> repeated[] = {
        {{10, 16}, {10, 17}},
        {{10, 16}, {10, 0x7FFFFFF0}},
        {{10, 0xFFFFFFFF}, {10, 16}},
        {{10, 0}, {11, 17}, {10, 16}},
    };
    for (const auto& records : repeated) {
        mft.SetRecords(records);
        EXPECT_FALSE(mft.Load(dir)) << records[0].second;
    }
    mft.SetRecords({{10, 16}, {11, 17}});
    EXPECT_FALSE(DirLoad(&dir, mft.Io(100), 0, 16, Crc(mft.stream) ^ 1));
    // Twelve bytes are no whole number of eight-byte records. Their CRC is right, so the length
    // alone must cause the rejection.
    EXPECT_FALSE(DirLoad(&dir, mft.Io(100), 0, 12, Crc(mft.stream.data(), 12)));
    // The same fake served each load above, so no rejected stream may have freed a chain.
    EXPECT_TRUE(mft.freed.empty());
}

TEST(ArchiveDirDeathTest, InsertingIdZeroOrATakenIdIsFatal) {
    ArchiveDirectory dir;
    DirReset(&dir);
    DirInsert(&dir, 4, 16);
    // The death statement runs in a child process, so the directory here still holds only id 4 for
    // the second check.
    EXPECT_DEATH(DirInsert(&dir, 0, 16), "id 0");
    EXPECT_DEATH(DirInsert(&dir, 4, 17), "twice");
}

}  // namespace
