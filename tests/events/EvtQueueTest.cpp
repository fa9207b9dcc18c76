// The posted-event queue on its own: blocks, contiguous posts, readers,
// closing, refusals and appends from several threads.

#include "events/EvtQueue.h"

#include <gtest/gtest.h>

#include "events/EvtTypes.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Appends records to a queue and reads them back as copies, which tests can still compare after
// the reader has ended. Starting a read takes over everything queued so far, so later appends wait
// for the next read. Ending it puts unread records back at the front, while drained blocks go to a
// free list for reuse. Every begin is therefore matched by an end before the queue is read again.
struct Read {
    u32 code, size, live;
    std::vector<u8> payload;
};

class EvtQueueTest : public ::testing::Test {
protected:
    void SetUp() override { EvtQueueInit(&q); }
    void TearDown() override { EvtQueueDestroy(&q); }

    std::vector<Read> ReadAll() {
        EvtQueueReader reader;
        EvtQueueReadBegin(&reader, &q);
        std::vector<Read> out = Drain(&reader);
        EvtQueueReadEnd(&reader);
        return out;
    }

    // The limit lets a test stop halfway through a read. Only a null pointer means the end, so a
    // record with an empty payload must still come back with a non-null one.
    static std::vector<Read> Drain(EvtQueueReader* reader, size_t limit = SIZE_MAX) {
        std::vector<Read> out;
        u32 code, size, live;
        while (out.size() < limit) {
            const void* p = EvtQueueReadNext(reader, &code, &size, &live);
            if (!p) break;
            // Holds for each record, also after one with an odd size, so the queue has to pad
            // between records.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u);
            const u8* b = static_cast<const u8*>(p);
            out.push_back({code, size, live, std::vector<u8>(b, b + size)});
        }
        return out;
    }

    std::vector<u32> Capacities(TList<EvtQueueBlock>& list) {
        std::vector<u32> out;
        for (EvtQueueBlock* b = ListFirst(list); b; b = ListNext(list, b))
            out.push_back(b->capacity);
        return out;
    }

    EvtQueue q;
};

using Caps = std::vector<u32>;

// The 10000-byte record doesn't fit a standard 8192-byte block and gets one of 10240, whose spare
// room then takes the fourth record. Later the 9000-byte record passes over the free 8192 block
// and reuses the larger one.
TEST_F(EvtQueueTest, RecordsShareBlocksAndALargeOneGetsItsOwn) {
    std::vector<u8> data(10000, 0xAB);
    EXPECT_EQ(EvtQueueAppend(&q, 1, 100, data.data()), EVT_APPEND_OK);
    EXPECT_EQ(EvtQueueAppend(&q, 2, 100, data.data()), EVT_APPEND_OK);
    EXPECT_EQ(Capacities(q.blocks), (Caps{8192}));
    EXPECT_EQ(EvtQueueAppend(&q, 3, 10000, data.data()), EVT_APPEND_OK);
    EXPECT_EQ(Capacities(q.blocks), (Caps{8192, 10240}));
    EXPECT_EQ(EvtQueueAppend(&q, 4, 5, data.data()), EVT_APPEND_OK);  // fits behind it
    EXPECT_EQ(Capacities(q.blocks), (Caps{8192, 10240}));
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2].size, 10000u);
    EXPECT_EQ(records[3].code, 4u);
    EXPECT_EQ(records[3].payload, std::vector<u8>(5, 0xAB));
    EXPECT_EQ(Capacities(q.blocks), Caps{});
    // Drained blocks wait in the free list and serve the next appends.
    EXPECT_EQ(Capacities(q.freeBlocks), (Caps{8192, 10240}));
    EXPECT_EQ(EvtQueueAppend(&q, 5, 9000, data.data()), EVT_APPEND_OK);
    EXPECT_EQ(Capacities(q.blocks), (Caps{10240}));
}

TEST_F(EvtQueueTest, APostedEventIsContiguousWhateverItsParts) {
    std::vector<u8> filler(8000, 1);
    EvtQueueAppend(&q, 1, u32(filler.size()), filler.data());
    // Only the first byte is 2 and the rest are zero, so finding 2 at offset 12 shows where this
    // part starts; the second part follows at 112.
    const u8 a[100] = {2};
    std::vector<u8> b(300, 3);
    const u32 lengths[2] = {sizeof a, u32(b.size())};
    const void* parts[2] = {a, b.data()};
    EXPECT_EQ(EvtQueuePost(&q, 40, 41, 2, lengths, parts), EVT_APPEND_OK);
    EXPECT_EQ(Capacities(q.blocks), (Caps{8192, 8192})) << "the old block keeps the earlier record";
    // 8004 is the 8000-byte payload plus 4 bytes in front of it. The 188 bytes left can't hold the
    // post of 12 + 400, so it moves whole to a new block instead of being split.
    EXPECT_EQ(ListFirst(q.blocks)->writePos - ListFirst(q.blocks)->Data(), 8004);
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    const Read& post = records[1];
    EXPECT_EQ(post.code, u32(EVT_POSTED));
    ASSERT_EQ(post.size, 12u + 400u);
    EvtPostHeader h;
    std::memcpy(&h, post.payload.data(), sizeof h);
    EXPECT_EQ(h.code, 40u);
    EXPECT_EQ(h.key, 41u);
    EXPECT_EQ(h.length, 400u);
    EXPECT_EQ(post.payload[12], 2);
    EXPECT_EQ(post.payload[12 + 100], 3);
    EXPECT_EQ(post.payload.back(), 3);
}

TEST_F(EvtQueueTest, TheLiveMarkTagsRecords) {
    EvtQueueAppend(&q, 1, 0, nullptr);
    EvtQueueSetLive(&q, 1);
    EvtQueueAppend(&q, 2, 0, nullptr);
    // The mark is still set here, yet this record comes back with live 0: a raw append doesn't
    // take the queue's mark.
    EvtQueueAppendRaw(&q, 3, 0, nullptr, 0, nullptr, 0);
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].live, 0u);
    EXPECT_EQ(records[1].live, 1u);
    EXPECT_EQ(records[2].live, 0u);
    EXPECT_EQ(records[1].code, 2u);
}

TEST_F(EvtQueueTest, TheQuitRecordClosesTheQueue) {
    const u32 one = 1;
    EvtQueueAppend(&q, 1, 4, &one);
    // Appending code 6 is itself accepted and closes the queue behind it. Records queued earlier
    // can still be read, followed by this one.
    EXPECT_EQ(EvtQueueAppend(&q, 6, 0, nullptr), EVT_APPEND_OK);
    EXPECT_EQ(EvtQueueAppend(&q, 1, 4, &one), EVT_APPEND_CLOSED);
    const u32 length = 4;
    const void* part = &one;
    EXPECT_EQ(EvtQueuePost(&q, 1, 0, 1, &length, &part), EVT_APPEND_CLOSED);
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].code, 6u);
}

TEST_F(EvtQueueTest, OversizedPayloadsAreRefusedNotCut) {
    std::vector<u8> data(0x10000);
    // 0xFFFF is the largest payload. The limit applies to the record's total: two parts of 0xFFFF
    // + 1 bytes are refused, and so is a post whose 12-byte header pushes it over. A refused call
    // leaves no partial record, so two remain.
    EXPECT_EQ(EvtQueueAppend(&q, 1, 0xFFFF, data.data()), EVT_APPEND_OK);
    EXPECT_EQ(EvtQueueAppend(&q, 1, 0x10000, data.data()), 0) << "not posted";
    EXPECT_EQ(EvtQueueAppend2(&q, 1, 0xFFFF, data.data(), 1, data.data()), 0) << "not posted";
    const u32 length = 0xFFFF;  // with the post header the record is too large
    const void* part = data.data();
    EXPECT_EQ(EvtQueuePost(&q, 1, 0, 1, &length, &part), 0) << "not posted";
    EXPECT_EQ(EvtQueueAppend(&q, 6, 0, nullptr), EVT_APPEND_OK) << "the queue stayed open";
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size, 0xFFFFu);
}

TEST_F(EvtQueueTest, AppendsDuringAReadComeWithTheNextRead) {
    for (u32 i = 0; i < 3; ++i) EvtQueueAppend(&q, i, 4, &i);
    EvtQueueReader reader;
    EvtQueueReadBegin(&reader, &q);
    // The queue is already empty before the first record has been read, because the reader now
    // holds all three.
    EXPECT_EQ(EvtQueueIsEmpty(&q), 1u);
    ASSERT_EQ(Drain(&reader, 1).size(), 1u);
    const u32 late = 9;
    EvtQueueAppend(&q, 9, 4, &late);
    auto rest = Drain(&reader);
    EvtQueueReadEnd(&reader);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[1].code, 2u);
    auto next = ReadAll();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].code, 9u);
}

TEST_F(EvtQueueTest, AnUnfinishedReadLeavesItsRecordsFirstForTheNextReader) {
    std::vector<u8> big(6000);
    // Two records of 6000 bytes don't fit in 8192, so each has its own block. After two are read,
    // 2 and 3 must come out ahead of 7, which was appended while the read was open.
    for (u32 i = 0; i < 4; ++i) EvtQueueAppend(&q, i, u32(big.size()), big.data());  // four blocks
    EvtQueueReader reader;
    EvtQueueReadBegin(&reader, &q);
    ASSERT_EQ(Drain(&reader, 2).size(), 2u);
    EvtQueueAppend(&q, 7, 0, nullptr);
    EvtQueueReadEnd(&reader);
    std::vector<u32> codes;
    for (const Read& r : ReadAll()) codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<u32>{2, 3, 7}));
}

TEST_F(EvtQueueTest, RecordsFromManyThreadsKeepEachThreadsOrder) {
    constexpr u32 kThreads = 4;
    constexpr u32 kRecords = 3000;
    std::atomic<u32> running{kThreads};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &running] {
            std::vector<u8> payload(64);
            for (u32 i = 0; i < kRecords; ++i) {
                std::memcpy(payload.data(), &i, 4);
                // Sizes run from 4 to 64 bytes, so the index always fits and the records vary in
                // length.
                ASSERT_EQ(EvtQueueAppend(&q, t, 4 + i % 61, payload.data()), EVT_APPEND_OK);
            }
            running.fetch_sub(1);
        });
    }
    std::vector<u32> next(kThreads, 0);
    bool done = false;
    while (!done) {
        // Loaded before the read on purpose: once it shows 0, every append has finished and the
        // read that follows collects the rest. Loading it afterwards could miss records appended
        // in between.
        done = running.load() == 0;
        for (const Read& r : ReadAll()) {
            ASSERT_LT(r.code, kThreads);
            u32 i;
            std::memcpy(&i, r.payload.data(), 4);
            // Only the order within a thread is fixed; records of different threads may mix in any
            // way. A lost or repeated record would also break this count.
            ASSERT_EQ(i, next[r.code]) << "thread " << r.code;
            ASSERT_EQ(r.size, 4 + i % 61);
            ++next[r.code];
        }
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(next, std::vector<u32>(kThreads, kRecords));
}

}  // namespace
