#include "platform/storage/ExeArchivePriv.h"

#include "ArchiveTestUtil.h"

#include <gtest/gtest.h>

using namespace archive_test;

namespace {

using State = std::map<std::pair<u32, u32>, Bytes>;

// Every readable (id, stream) among ids and streams 0..3; a stream failing its
// CRC fails the test.
State Snapshot(MemDisk& d, const std::vector<u32>& ids) {
    State s;
    for (u32 id : ids) {
        for (u32 stream = 0; stream < 4; ++stream) {
            bool corrupt;
            auto b = d.Read(id, stream, &corrupt);
            EXPECT_FALSE(corrupt) << id << ":" << stream;
            if (b) s[{id, stream}] = *b;
        }
    }
    return s;
}

const std::vector<u32> kIds = {100, 101, 200, 300, 400, 401, 500};

Bytes WithTrailer(Bytes data) {
    // {u16 length 8, u16 tag 0x8001, u32 size} after the stored bytes.
    u32 size = u32(data.size());
    data.insert(data.end(), {8, 0, 0x01, 0x80, u8(size), u8(size >> 8), 0, 0});
    return data;
}

// The standard fixture: file A (ids 100 and 101) with a raw stream 0 and a
// stream 1 with a trailer, a free entry, file B (id 200) with an empty stream,
// file C (id 300) with stream 3, and a free directory slot.
struct Standard {
    FixtureArchive fx;
    u32 headA, headB, headC;
    State state;

    explicit Standard(u32 generation = 1) {
        Bytes a0 = Pattern(1000, 1), a1 = WithTrailer(Pattern(300, 2)), c3 = Pattern(5000, 3);
        headA = fx.AddStream(0, 0, a0);
        fx.AddStream(headA, 1, a1, 8);
        fx.AddFreeEntry();
        headB = fx.AddStream(0, 0, {});
        headC = fx.AddStream(0, 3, c3);
        fx.AddId(100, headA);
        fx.AddFreeSlot();
        fx.AddId(101, headA);
        fx.AddId(200, headB);
        fx.AddId(300, headC);
        fx.Commit(generation);
        state = {{{100, 0}, a0}, {{100, 1}, a1}, {{101, 0}, a0}, {{101, 1}, a1}, {{200, 0}, {}}, {{300, 3}, c3}};
    }
};

TEST(ExeArchive, ReadsAnArchiveWrittenByTheFixtureWriter) {
    Standard s;
    for (bool writable : {false, true}) {
        LogCapture log;
        MemDisk d;
        d.bytes = s.fx.bytes();
        ASSERT_TRUE(d.Open(writable));
        EXPECT_EQ(Snapshot(d, kIds), s.state);
        EXPECT_TRUE(log.Lines().empty());

        u32 entry, size, trailer;
        ASSERT_EQ(ExeArchiveGetStream(d.rec, 101, 1, &entry, &size, &trailer), 1u);
        EXPECT_EQ(entry, ExeArchiveFindStream(d.rec, 100, 1));
        EXPECT_EQ(size, 308u);
        EXPECT_EQ(trailer, 8u);
        EXPECT_EQ(ExeArchiveGetStream(d.rec, 100, 2, &entry, &size, &trailer), 0u);
        EXPECT_EQ(entry + size + trailer, 0u);
        u32 lo, hi;
        EXPECT_EQ(ExeArchiveGetIdRange(d.rec, 100, &lo, &hi), 1u);
        EXPECT_EQ(lo, 100u);
        EXPECT_EQ(hi, 101u);

        TArray<ArchiveListRecord> list;
        ExeArchiveList(d.rec, list);
        ASSERT_EQ(list.Count(), 4u);
        std::map<std::pair<u32, u32>, ArchiveListRecord> byFile;
        for (const auto& r : list) byFile[{r.highId, r.stream}] = r;
        EXPECT_EQ(byFile[std::make_pair(101u, 1u)].size, 316u);  // stored size plus trailer length
        EXPECT_EQ(byFile[std::make_pair(101u, 1u)].lowId, 100u);
        EXPECT_EQ(byFile[std::make_pair(200u, 0u)].offset, 0u);
        EXPECT_EQ(byFile[std::make_pair(300u, 3u)].size, 5000u);
        d.Close(false);
        EXPECT_EQ(d.bytes, s.fx.bytes());  // reading writes nothing
    }
}

TEST(ExeArchive, NewArchiveLayout) {
    MemDisk d;
    ASSERT_TRUE(d.Open(true));
    // The header is written at once, the first commit's MFT when the I/O runs.
    ASSERT_EQ(d.bytes.size(), 32u);
    EXPECT_EQ(Get32(d.bytes, 0), 0x1A4E5133u);
    EXPECT_EQ(Get32(d.bytes, 4), 32u);
    EXPECT_EQ(Get32(d.bytes, 8), 512u);
    EXPECT_EQ(Get32(d.bytes, 12), Crc(d.bytes.data(), 12));
    EXPECT_EQ(Get32(d.bytes, 24), 0u);
    EXPECT_EQ(Get32(d.bytes, 28), 1u);
    d.Run();
    ASSERT_EQ(d.bytes.size(), 512u + 384u);
    EXPECT_EQ(Get32(d.bytes, 16), 512u);
    EXPECT_EQ(Get32(d.bytes, 20), 0u);
    EXPECT_EQ(Get32(d.bytes, 24), 384u);
    EXPECT_EQ(Get32(d.bytes, 28), 0u);
    const u8* m = d.bytes.data() + 512;
    Bytes mft(m, m + 384);
    EXPECT_EQ(Get32(mft, 0), 0x1A74664Du);
    EXPECT_EQ(Get32(mft, 4), 1u);
    EXPECT_EQ(Get32(mft, 12), 16u);
    EXPECT_EQ(Get32(mft, 24 + 8), 32u);               // entry 1: the header
    EXPECT_EQ(mft[24 + 14], 3u);
    EXPECT_EQ(Get32(mft, 72), 512u);                   // entry 3: the MFT itself
    EXPECT_EQ(Get32(mft, 72 + 8), 384u);
    EXPECT_EQ(Get32(mft, 72 + 20), Crc(mft.data() + 96, 288, Crc(mft.data(), 72)));
    d.Close();
    EXPECT_EQ(d.bytes.size(), 1024u);
    ASSERT_TRUE(d.Open(false));
    EXPECT_TRUE(Snapshot(d, kIds).empty());
    d.Close(false);
}

TEST(ExeArchive, RoundTripCreateWriteCommitCloseReopen) {
    MemDisk d;
    ASSERT_TRUE(d.Open(true));
    d.Run();
    State expect;
    auto write = [&](u32 id, u32 stream, Bytes data, u32 trailer = 0) {
        u32 entry;
        ExeArchiveWriteStream(d.rec, id, stream, data.data(), u32(data.size()), trailer, &entry);
        EXPECT_GE(entry, 16u);
        expect[{id, stream}] = data;
    };
    write(100, 0, Pattern(70000, 1));
    write(100, 2, WithTrailer(Pattern(10, 2)), 8);
    write(200, 0, {});
    write(300, 1, Pattern(513, 3));
    write(100, 0, Pattern(1200, 4));  // rewritten
    EXPECT_EQ(ExeArchiveLinkFile(d.rec, 101, 100), 1u);
    expect[{101, 0}] = expect[{100, 0}];
    expect[{101, 2}] = expect[{100, 2}];
    write(400, 0, Pattern(10, 5));
    EXPECT_EQ(ExeArchiveDeleteFile(d.rec, 400), 1u);
    expect.erase({400, 0});
    d.Run();
    EXPECT_FALSE(ExeArchiveIsBusy(d.rec));
    EXPECT_EQ(Snapshot(d, kIds), expect);
    d.Close();

    LogCapture log;
    ASSERT_TRUE(d.Open(false));
    EXPECT_EQ(Snapshot(d, kIds), expect);
    EXPECT_TRUE(log.Lines().empty());
    d.Close(false);
}

TEST(ExeArchive, DamagedHeaderIsRepairedAndNothingUnreadableIsWrittenOver) {
    Standard s;
    auto header = [&](u32 block, bool badCrc) {
        Bytes b = s.fx.bytes();
        Put32(b, 8, block);
        Put32(b, 12, Crc(b.data(), 12) ^ (badCrc ? 1 : 0));
        return b;
    };
    std::vector<Bytes> damaged = {header(0, false), header(3, false), header(131072, false), header(512, true)};
    for (u32 bit : {0u, 37u, 77u, 127u}) {  // one flipped bit in the magic, size, block size or CRC
        Bytes b = s.fx.bytes();
        b[bit / 8] ^= u8(1 << (bit % 8));
        damaged.push_back(b);
    }
    for (const Bytes& image : damaged) {
        MemDisk d;
        d.bytes = image;
        LogCapture log;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(d.Open(false));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "korvane: Repairing corrupt archive\n");
        EXPECT_TRUE(log.Has("Repairing corrupt archive"));
        EXPECT_EQ(Snapshot(d, kIds), s.state);
        d.Close(false);
        EXPECT_EQ(d.bytes, image);
        ASSERT_TRUE(d.Open(true));  // the repair and a sound header are committed
        d.Close();
        EXPECT_EQ(Bytes(d.bytes.begin(), d.bytes.begin() + 16), Bytes(s.fx.bytes().begin(), s.fx.bytes().begin() + 16));
        LogCapture after;
        ASSERT_TRUE(d.Open(false));
        EXPECT_FALSE(after.Has("Repairing corrupt archive"));
        EXPECT_EQ(Snapshot(d, kIds), s.state);
        d.Close(false);
    }
    // Bytes with no archive in them are never written over; only an empty file becomes a new archive.
    for (const Bytes& image : {Bytes(31, 0x33), Bytes(4096, 0x5A)}) {
        MemDisk d;
        d.bytes = image;
        EXPECT_FALSE(d.Open(false));
        EXPECT_FALSE(d.Open(true));
        EXPECT_EQ(d.bytes, image);
    }
    MemDisk fresh;
    ASSERT_TRUE(fresh.Open(true));
    fresh.Close();
    EXPECT_EQ(fresh.bytes.size(), 1024u);
    ASSERT_TRUE(fresh.Open(false));
    EXPECT_TRUE(Snapshot(fresh, kIds).empty());
    fresh.Close(false);
    // Any power of two up to 65536 is a valid block size.
    for (u32 block : {1u, 4096u, 65536u}) {
        FixtureArchive fx(block);
        u32 h = fx.AddStream(0, 0, Pattern(3000, 9));
        fx.AddId(7, h);
        fx.Commit(3);
        MemDisk d;
        d.bytes = fx.bytes();
        ASSERT_TRUE(d.Open(false)) << block;
        EXPECT_EQ(*d.Read(7, 0), Pattern(3000, 9));
        d.Close(false);
    }
}

TEST(ExeArchive, ChangesGoToNewExtentsAndFreedSpaceWaitsForTheNextCommit) {
    MemDisk d;
    ASSERT_TRUE(d.Open(true));
    d.Run();
    auto offsetOf = [&](u32 id) {
        TArray<ArchiveListRecord> list;
        ExeArchiveList(d.rec, list);
        for (auto& r : list)
            if (r.highId == id) return r.offset;
        return u64(0);
    };
    u32 entry;
    Bytes data = Pattern(1000, 1);
    ExeArchiveWriteStream(d.rec, 10, 0, data.data(), 1000, 0, &entry);
    d.Run();
    u64 first = offsetOf(10);
    ExeArchiveWriteStream(d.rec, 10, 0, data.data(), 1000, 0, &entry);  // commit 1 starts
    u64 second = offsetOf(10);
    EXPECT_NE(second, first);
    ExeArchiveWriteStream(d.rec, 11, 0, data.data(), 1000, 0, &entry);  // while it runs
    EXPECT_NE(offsetOf(11), first);
    d.Run();  // commit 1 completes, then the chained commit 2
    ExeArchiveWriteStream(d.rec, 12, 0, data.data(), 1000, 0, &entry);
    EXPECT_LT(offsetOf(12), first + 1000);  // freed space is reused now
    d.Run();
    d.Close(false);
}

TEST(ExeArchive, LinksAndDeletes) {
    Standard s;
    MemDisk d;
    d.bytes = s.fx.bytes();
    ASSERT_TRUE(d.Open(true));
    const u32 entries = d.rec->mft.Count();
    EXPECT_EQ(ExeArchiveLinkFile(d.rec, 100, 100), 1u);
    EXPECT_EQ(ExeArchiveLinkFile(d.rec, 7, 9999), 0u);
    EXPECT_FALSE(ExeArchiveIsBusy(d.rec));
    EXPECT_EQ(ExeArchiveDeleteFile(d.rec, 9999), 0u);

    EXPECT_EQ(ExeArchiveDeleteFile(d.rec, 100), 1u);
    d.Run();
    EXPECT_EQ(*d.Read(101, 1), (s.state[{100, 1}]));
    EXPECT_EQ(d.rec->mft.Count(), entries);
    // Relinking 200 to file C frees file B, whose head is the next-to-last entry.
    EXPECT_EQ(ExeArchiveLinkFile(d.rec, 200, 300), 1u);
    EXPECT_EQ(*d.Read(200, 3), (s.state[{300, 3}]));
    EXPECT_FALSE(MftIsUsed(d.rec->mft[s.headB]));
    // Deleting the last id of file C (the last entry) shrinks the table by one,
    // although the entry before it is free.
    EXPECT_EQ(ExeArchiveDeleteFile(d.rec, 300), 1u);
    EXPECT_EQ(ExeArchiveDeleteFile(d.rec, 200), 1u);
    EXPECT_EQ(d.rec->mft.Count(), entries - 1);
    EXPECT_EQ(ExeArchiveDeleteFile(d.rec, 101), 1u);
    d.Close();
    ASSERT_TRUE(d.Open(false));
    EXPECT_TRUE(Snapshot(d, kIds).empty());
    d.Close(false);
}

TEST(ExeArchive, AutoFlushOffAccumulatesAndCloseCommitsNothing) {
    Standard s;
    MemDisk d;
    d.bytes = s.fx.bytes();
    ASSERT_TRUE(d.Open(true));
    ExeArchiveSetAutoFlush(d.rec, false);
    u32 entry;
    Bytes data = Pattern(100, 1);
    ExeArchiveWriteStream(d.rec, 500, 0, data.data(), 100, 0, &entry);
    ExeArchiveWriteStream(d.rec, 500, 1, data.data(), 100, 0, &entry);
    d.Run();
    EXPECT_TRUE(ExeArchiveIsBusy(d.rec));
    EXPECT_EQ(Get32(d.bytes, 28), 1u);  // the header says an update is in progress
    d.Close(false);
    MemDisk again;
    again.bytes = d.bytes;
    ASSERT_TRUE(again.Open(false));
    EXPECT_EQ(Snapshot(again, kIds), s.state);
    again.Close(false);

    // Switching auto-flush off on a dirty, idle archive commits at once.
    d.bytes = s.fx.bytes();
    ASSERT_TRUE(d.Open(true));
    ExeArchiveSetAutoFlush(d.rec, false);
    ExeArchiveWriteStream(d.rec, 500, 0, data.data(), 100, 0, &entry);
    ExeArchiveSetAutoFlush(d.rec, false);
    d.Run();
    EXPECT_FALSE(ExeArchiveIsBusy(d.rec));
    EXPECT_EQ(Get32(d.bytes, 28), 0u);
    d.Close();
    ASSERT_TRUE(d.Open(false));
    EXPECT_EQ(*d.Read(500, 0), data);
    d.Close(false);
}

TEST(ExeArchive, GenerationWrapsToOne) {
    FixtureArchive fx;
    u32 h = fx.AddStream(0, 0, Pattern(10, 1));
    fx.AddId(1, h);
    fx.Commit(0xFFFFFFFF);
    MemDisk d;
    d.bytes = fx.bytes();
    ASSERT_TRUE(d.Open(true));
    EXPECT_EQ(d.rec->mftGeneration, 0xFFFFFFFFu);
    EXPECT_EQ(ExeArchiveDeleteFile(d.rec, 1), 1u);
    d.Run();
    EXPECT_EQ(d.rec->mftGeneration, 1u);
    d.Close(false);
}

TEST(ExeArchive, DirectoryAndMftDisagreementsAreMended) {
    LogCapture log;
    FixtureArchive fx;
    u32 a = fx.AddStream(0, 0, Pattern(10, 1));
    u32 b = fx.AddStream(0, 0, Pattern(10, 2));
    u32 chained = fx.AddStream(b, 1, Pattern(10, 3));
    u32 orphanHead = fx.AddStream(0, 0, Pattern(10, 4));
    fx.AddId(1, a);
    fx.AddId(2, b);
    fx.AddId(3, 2);        // the directory's own entry
    fx.AddId(4, chained);  // not a head
    fx.Commit(4);
    MemDisk d;
    d.bytes = fx.bytes();
    ASSERT_TRUE(d.Open(false));
    EXPECT_TRUE(log.Has("Entry 2 exists in directory but not mft"));
    EXPECT_TRUE(log.Has("Entry " + std::to_string(chained) + " exists in directory but not mft"));
    EXPECT_TRUE(log.Has("Entry " + std::to_string(orphanHead) + " exists in mft but not directory"));
    EXPECT_EQ(d.rec->mft.Count(), orphanHead);  // it was the last entry
    EXPECT_EQ(Snapshot(d, {1, 2, 3, 4}).size(), 3u);
    d.Close(false);
}

// MFTs that pass their CRC but break the format: the archive falls back to
// the older MFT in the file.
TEST(ExeArchive, BrokenMftStructureGoesToRepair) {
    struct Case {
        const char* name;
        void (*damage)(std::vector<FixtureArchive::Entry>& e, u32 head, u32 second);
    } cases[] = {
        {"cycle", [](auto& e, u32, u32 second) { e[second].next = second; }},
        {"link below 16", [](auto& e, u32, u32 second) { e[second].next = 5; }},
        {"link beyond the table", [](auto& e, u32, u32 second) { e[second].next = u32(e.size()); }},
        {"link to a free entry", [](auto& e, u32, u32 second) { e[second].next = u32(e.size()) - 1; }},
        {"overlapping extents", [](auto& e, u32 head, u32 second) { e[second].offset = e[head].offset; }},
        {"stream twice in a chain", [](auto& e, u32 head, u32 second) { e[second].stream = e[head].stream; }},
        {"entry in two chains", [](auto& e, u32, u32 second) { e[second + 1].next = second; }},
        {"chain reaching a head", [](auto& e, u32 head, u32 second) { e[second].next = head + 2; }},
        {"orphan entry", [](auto& e, u32 head, u32 second) { e[head].next = 0; (void)second; }},
        {"unaligned offset", [](auto& e, u32 head, u32) { e[head].offset += 8; }},
        {"extent beyond the file", [](auto& e, u32 head, u32) { e[head].offset = 1u << 30; }},
        {"generation 0", nullptr},
    };
    for (const Case& c : cases) {
        Standard s;
        // Generation 2 adds file 500 (head, second stream, then a free entry).
        FixtureArchive& fx = s.fx;
        u32 head = fx.AddStream(0, 0, Pattern(700, 7));
        u32 second = fx.AddStream(head, 1, Pattern(700, 8));
        u32 third = fx.AddStream(0, 0, Pattern(10, 9));
        fx.AddStream(third, 2, Pattern(10, 10));
        fx.AddFreeEntry();
        fx.AddId(500, head);
        fx.AddId(501, third);
        if (c.damage) c.damage(fx.entries(), head, second);
        fx.Commit(c.damage ? 2 : 0);
        LogCapture log;
        MemDisk d;
        d.bytes = fx.bytes();
        ASSERT_TRUE(d.Open(false)) << c.name;
        EXPECT_TRUE(log.Has("Repairing corrupt archive")) << c.name;
        EXPECT_EQ(Snapshot(d, kIds), s.state) << c.name;
        d.Close(false);
    }
}

// A damaged current MFT costs at most the last commit: the previous generation
// stays intact, also across sessions that write before their first commit.
TEST(ExeArchive, ADamagedCurrentMftFallsBackToThePreviousGeneration) {
    struct Case {
        const char* name;
        void (*damage)(Bytes& b, u64 mft, u32 size);
        bool lastCommitKept;
    } cases[] = {
        {"one byte", [](Bytes& b, u64 mft, u32) { b[mft + 16 * 24 + 5] ^= 0x10; }, false},
        {"a whole block", [](Bytes& b, u64 mft, u32) { std::fill(b.begin() + mft, b.begin() + mft + 512, 0); }, false},
        {"the header's pointer", [](Bytes& b, u64, u32) { Put32(b, 16, Get32(b, 16) + 512); }, true},
    };
    for (const Case& c : cases) {
        MemDisk d;
        ASSERT_TRUE(d.Open(true));
        u32 entry;
        auto write = [&](u32 id, u32 size) {
            Bytes data = Pattern(size, id);
            ExeArchiveWriteStream(d.rec, id, 0, data.data(), size, 0, &entry);
            d.Run();
        };
        // Several sessions of several commits each.
        for (u32 id = 1; id <= 4; ++id) write(id, 700 * id);
        d.Close();
        ASSERT_TRUE(d.Open(true));
        for (u32 id = 5; id <= 8; ++id) write(id, 300);
        d.Close();
        ASSERT_TRUE(d.Open(false));
        const State beforeLast = Snapshot(d, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        d.Close(false);
        ASSERT_TRUE(d.Open(true));
        write(9, 5000);  // the last commit
        // Then a session whose small writes never reach a commit.
        ExeArchiveSetAutoFlush(d.rec, false);
        for (u32 id = 20; id < 40; ++id) {
            Bytes data = Pattern(100, id);
            ExeArchiveWriteStream(d.rec, id, 0, data.data(), 100, 0, &entry);
        }
        d.Run();
        d.Close();
        ASSERT_TRUE(d.Open(true));
        ExeArchiveSetAutoFlush(d.rec, false);
        for (u32 id = 40; id < 60; ++id) {
            Bytes data = Pattern(100, id);
            ExeArchiveWriteStream(d.rec, id, 0, data.data(), 100, 0, &entry);
        }
        d.Run();
        d.Close();
        ASSERT_TRUE(d.Open(false));
        const State last = Snapshot(d, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        d.Close(false);
        ASSERT_NE(last, beforeLast);

        c.damage(d.bytes, Get32(d.bytes, 16) | u64(Get32(d.bytes, 20)) << 32, Get32(d.bytes, 24));
        LogCapture log;
        ASSERT_TRUE(d.Open(true)) << c.name;
        EXPECT_TRUE(log.Has("Repairing corrupt archive")) << c.name;
        EXPECT_EQ(Snapshot(d, {1, 2, 3, 4, 5, 6, 7, 8, 9}), c.lastCommitKept ? last : beforeLast) << c.name;
        d.Close();
    }
}

// ---- Repair ----

TEST(ExeArchiveRepair, PicksTheNewestCompleteMftWhereverItLies) {
    struct Case {
        u32 first, second;
        bool secondWins;
    } cases[] = {{5, 7, true}, {7, 5, false}, {0xFFFFFFFF, 1, true}, {1, 0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        Standard s(c.first);
        u32 h = s.fx.AddStream(0, 0, Pattern(40, 5));
        s.fx.AddId(500, h);
        s.fx.Commit(c.second);
        Bytes image = s.fx.bytes();
        Put32(image, 24, 0);  // the header names no MFT: a first commit that never completed
        MemDisk d;
        d.bytes = image;
        ASSERT_TRUE(d.Open(false));
        State expect = s.state;
        if (c.secondWins) expect[{500, 0}] = Pattern(40, 5);
        EXPECT_EQ(Snapshot(d, kIds), expect) << c.first << " " << c.second;
        d.Close(false);
        EXPECT_EQ(d.bytes, image);  // read-only: nothing written
    }
}

TEST(ExeArchiveRepair, RejectsAnMftCopiedElsewhere) {
    Standard s(5);
    u64 older = Get32(s.fx.bytes(), 16);
    u32 h = s.fx.AddStream(0, 0, Pattern(40, 5));
    s.fx.AddId(500, h);
    u64 newer = s.fx.Commit(7);
    Bytes& b = s.fx.bytes();
    u32 size = Get32(b, 24);
    Bytes copy(b.begin() + newer, b.begin() + newer + size);
    b.resize(b.size() + 512 - b.size() % 512);
    b.insert(b.end(), copy.begin(), copy.end());
    b[newer] ^= 0xFF;  // the original is gone; only the copy names the wrong place
    MemDisk d;
    d.bytes = b;
    ASSERT_TRUE(d.Open(false));
    EXPECT_EQ(Snapshot(d, kIds), s.state);
    EXPECT_EQ(d.rec->header.mftOffset, older);
    d.Close(false);
}

TEST(ExeArchiveRepair, DropsEveryFileWithABadStreamAndCommitsTheResult) {
    Standard s;
    Bytes image = s.fx.bytes();
    u64 offset = s.fx.entries()[s.headA + 1].offset;
    image[offset + 5] ^= 1;  // stream 1 of file A
    Put32(image, 28, 2);     // verify at the next open
    // Without the flag the damage is only seen by the read.
    {
        MemDisk d;
        d.bytes = image;
        Put32(d.bytes, 28, 0);
        ASSERT_TRUE(d.Open(false));
        bool corrupt;
        d.Read(100, 1, &corrupt);
        EXPECT_TRUE(corrupt);
        d.Close(false);
    }
    State expect = s.state;
    for (u32 id : {100u, 101u})
        for (u32 stream : {0u, 1u}) expect.erase({id, stream});
    LogCapture log;
    MemDisk d;
    d.bytes = image;
    ASSERT_TRUE(d.Open(false));
    EXPECT_TRUE(log.Has("Repairing corrupt archive"));
    EXPECT_EQ(Snapshot(d, kIds), expect);
    d.Close(false);
    EXPECT_EQ(d.bytes, image);

    ASSERT_TRUE(d.Open(true));  // writable: the repair is committed
    d.Close();
    LogCapture after;
    ASSERT_TRUE(d.Open(false));
    EXPECT_EQ(Snapshot(d, kIds), expect);
    EXPECT_FALSE(after.Has("Repairing corrupt archive"));
    d.Close(false);
}

TEST(ExeArchiveRepair, ArchiveCutBeforeItsMftFallsBackToTheEarlierOne) {
    Standard s;
    u32 h = s.fx.AddStream(0, 0, Pattern(40, 5));
    s.fx.AddId(500, h);
    u64 newer = s.fx.Commit(2);
    Bytes image = s.fx.bytes();
    image.resize(newer + 100);
    MemDisk d;
    d.bytes = image;
    ASSERT_TRUE(d.Open(true));
    EXPECT_EQ(Snapshot(d, kIds), s.state);
    d.Close();
    ASSERT_TRUE(d.Open(false));
    EXPECT_EQ(Snapshot(d, kIds), s.state);
    d.Close(false);
    // With no complete MFT left, no open succeeds and the bytes stay as they were.
    image.resize(600);
    d.bytes = image;
    EXPECT_FALSE(d.Open(false));
    EXPECT_FALSE(d.Open(true));
    EXPECT_EQ(d.bytes, image);
}

std::vector<std::pair<u32, u32>> g_progress;
void RecordProgress(u32 step, u32 total) {
    g_progress.push_back({step, total});
}

TEST(ExeArchiveRepair, ProgressOfVerifyAndScan) {
    Standard s;
    u32 big = s.fx.AddStream(0, 0, Pattern(2500000, 6));
    s.fx.AddId(600, big);
    for (u32 i = 0; i < 40; ++i) s.fx.AddId(700 + i, s.fx.AddStream(0, 0, Pattern(20, i)));
    s.fx.Commit(3, true, 2);
    const Bytes image = s.fx.bytes();
    ASSERT_GT(image.size(), 2u * 1048576);

    // A good MFT with the verify flag: no scan, total = max(10, windows).
    g_progress.clear();
    MemDisk d;
    d.bytes = image;
    ASSERT_TRUE(d.Open(false, RecordProgress));
    d.Close(false);
    ASSERT_GE(g_progress.size(), 2u);
    EXPECT_EQ(g_progress.back(), (std::pair<u32, u32>{10, 10}));
    for (size_t i = 0; i + 1 < g_progress.size(); ++i) EXPECT_EQ(g_progress[i].first, i);

    // No MFT named: three scan windows first, then the verification.
    g_progress.clear();
    d.bytes = image;
    Put32(d.bytes, 24, 0);
    ASSERT_TRUE(d.Open(false, RecordProgress));
    EXPECT_EQ(*d.Read(600, 0), Pattern(2500000, 6));
    d.Close(false);
    ASSERT_GE(g_progress.size(), 4u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g_progress[i], (std::pair<u32, u32>{i, 13}));
    EXPECT_EQ(g_progress.back(), (std::pair<u32, u32>{13, 13}));
    for (auto& [step, total] : g_progress) EXPECT_LE(step, total);
}

TEST(ExeArchiveRepair, ScanSkipsImpossibleEntryCounts) {
    Standard s(4);
    Bytes& b = s.fx.bytes();
    // A block that looks like an MFT header whose count x 24 passes 32 bits.
    Bytes fake(512, 0);
    Put32(fake, 0, 0x1A74664D);
    Put32(fake, 4, 9);
    Put32(fake, 12, 0x20000010);  // x 24 = 384 + 3 * 2^32
    b.insert(b.end(), fake.begin(), fake.end());
    Put32(b, 24, 0);
    MemDisk d;
    d.bytes = b;
    ASSERT_TRUE(d.Open(false));
    EXPECT_EQ(d.rec->mftGeneration, 4u);
    d.Close(false);
}

// ---- Crash consistency ----

// Applies a set of changes to the standard archive and commits them once.
void ChangeAndCommit(MemDisk& d) {
    ExeArchiveSetAutoFlush(d.rec, false);
    u32 entry;
    Bytes a = Pattern(3000, 11), b = Pattern(600, 12), c = Pattern(10, 13);
    ExeArchiveWriteStream(d.rec, 100, 0, a.data(), u32(a.size()), 0, &entry);
    ExeArchiveWriteStream(d.rec, 400, 0, b.data(), u32(b.size()), 0, &entry);
    ExeArchiveWriteStream(d.rec, 400, 2, c.data(), u32(c.size()), 0, &entry);
    ExeArchiveDeleteFile(d.rec, 300);
    ExeArchiveLinkFile(d.rec, 401, 400);
    ExeArchiveDeleteFile(d.rec, 101);
    ExeArchiveSetAutoFlush(d.rec, true);
    d.Run();
}

TEST(ExeArchiveCrash, EveryWriteOfACommitLeavesTheOldOrTheNewState) {
    Standard s;
    const State before = s.state;
    MemDisk dry;
    dry.bytes = s.fx.bytes();
    ASSERT_TRUE(dry.Open(true));
    ChangeAndCommit(dry);
    const u32 writes = dry.writes;
    const State after = Snapshot(dry, kIds);
    dry.Close();
    ASSERT_NE(after, before);
    ASSERT_GE(writes, 7u);

    u32 sawOld = 0, sawNew = 0;
    for (bool torn : {false, true}) {
        for (u32 k = 0; k <= writes; ++k) {
            MemDisk d;
            d.bytes = s.fx.bytes();
            d.crashAt = k;
            d.torn = torn;
            ASSERT_TRUE(d.Open(true));
            ChangeAndCommit(d);
            d.Close(false);

            // The process died: every write before it is on the disk. Power was
            // lost: only what a flush made durable is sure to be.
            std::vector<Bytes> images = {d.bytes};
            for (u32 seed = 0; seed < 4; ++seed) images.push_back(d.PowerLossImage(seed));
            for (const Bytes& image : images) {
                MemDisk r;
                r.bytes = image;
                ASSERT_TRUE(r.Open(false)) << k;
                State got = Snapshot(r, kIds);
                r.Close(false);
                EXPECT_TRUE(got == before || got == after) << "crash at write " << k << (torn ? " (torn)" : "");
                sawOld += got == before;
                sawNew += got == after;

                // Opening for writing (which commits a repair) keeps the same state.
                ASSERT_TRUE(r.Open(true));
                r.Close();
                ASSERT_TRUE(r.Open(false));
                EXPECT_EQ(Snapshot(r, kIds), got) << k;
                r.Close(false);
            }
        }
    }
    EXPECT_GT(sawOld, 0u);
    EXPECT_GT(sawNew, 0u);
}

// A large archive's directory and MFT span many write pieces; its bytes are
// those the archive has always written (the CRC below was taken from them), and
// a crash at any write of its commit leaves the old or the new state.
constexpr u32 kLargeFiles = 40000;
constexpr u32 kLargeArchiveCrc = 3107821198u;

// Two commits: the files, then deletes, links and rewrites that leave free
// directory slots and MFT entries behind. -> the writes before the second commit.
u32 BuildLarge(MemDisk& d) {
    EXPECT_TRUE(d.Open(true));
    d.Run();
    ExeArchiveSetAutoFlush(d.rec, false);
    u32 entry;
    for (u32 id = 1; id <= kLargeFiles; ++id) {
        u8 data[12];
        std::memcpy(data, &id, 4);
        std::memset(data + 4, int(id % 251), 8);
        ExeArchiveWriteStream(d.rec, id, id % 3, data, 4 + id % 9, 0, &entry);
    }
    ExeArchiveSetAutoFlush(d.rec, true);
    d.Run();
    ExeArchiveSetAutoFlush(d.rec, false);
    for (u32 id = 5; id <= kLargeFiles; id += 7) ExeArchiveDeleteFile(d.rec, id);
    for (u32 id = 3; id <= kLargeFiles; id += 11) ExeArchiveLinkFile(d.rec, kLargeFiles + id, id);
    for (u32 id = 2; id <= kLargeFiles; id += 13) {
        u8 data[20] = {u8(id), u8(id >> 8), 9};
        ExeArchiveWriteStream(d.rec, id, 1, data, sizeof data, 0, &entry);
    }
    d.Run();
    const u32 before = d.writes;
    ExeArchiveSetAutoFlush(d.rec, true);
    d.Run();
    return before;
}

TEST(ExeArchive, ALargeArchiveKeepsItsBytes) {
    MemDisk d;
    BuildLarge(d);
    d.Close();
    EXPECT_EQ(d.bytes.size(), 24617472u);
    EXPECT_EQ(Crc(d.bytes), kLargeArchiveCrc);
}

TEST(ExeArchiveCrash, EveryWriteOfALargeCommitLeavesTheOldOrTheNewState) {
    MemDisk dry;
    const u32 first = BuildLarge(dry);
    const u32 last = dry.writes;
    ASSERT_GT(last - first, 3u);
    dry.Close(false);
    const Bytes after = dry.bytes;
    auto state = [](const Bytes& image) {
        MemDisk r;
        r.bytes = image;
        EXPECT_TRUE(r.Open(false));
        std::map<u32, std::pair<u32, u32>> files;  // id -> its lowest and highest id
        for (u32 id = 1; id <= 2 * kLargeFiles; ++id) {
            u32 lo, hi;
            if (ExeArchiveGetIdRange(r.rec, id, &lo, &hi)) files[id] = {lo, hi};
        }
        r.Close(false);
        return files;
    };
    const auto newState = state(after);
    ASSERT_EQ(newState.count(kLargeFiles + 3), 1u);
    for (u32 k = first; k < last; k += std::max(1u, (last - first) / 8)) {
        MemDisk d;
        d.crashAt = k;
        d.torn = k % 2;
        BuildLarge(d);
        d.Close(false);
        ASSERT_TRUE(d.crashed);
        auto got = state(d.bytes);
        // The first commit is whole; the second is there or not.
        EXPECT_TRUE(got == newState || (got.size() == kLargeFiles && got.count(kLargeFiles + 3) == 0))
            << "crash at write " << k;
    }
}

TEST(ExeArchiveDeathTest, WritingAReadOnlyArchiveIsFatal) {
    Standard s;
    MemDisk d;
    d.bytes = s.fx.bytes();
    ASSERT_TRUE(d.Open(false));
    u32 entry;
    u8 x = 1;
    EXPECT_DEATH(ExeArchiveWriteStream(d.rec, 1, 0, &x, 1, 0, &entry), "without write access");
    EXPECT_DEATH(ExeArchiveDeleteFile(d.rec, 100), "without write access");
    d.Close(false);
}

}  // namespace
