/*
 * Tests a chunked file format: five header bytes, the letters ffnq and a type, then chunks made of
 * a 32-bit id, a 32-bit size and the data. FileBuilder makes the files by hand, damaged ones
 * included, so that reader and writer are checked against bytes they did not produce. A chunk is
 * read between RiffGetChunk and RiffReleaseChunk and rewritten between RiffBeginChunk and
 * RiffEndChunk, and the two may not overlap for one chunk. Breaking these rules is fatal, while
 * damage in the chunk list is tolerated.
 */
#include "base/rtl/Riff.h"
#include "base/rtl/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Fixture writer of our own: header, then chunks exactly as given.
struct FileBuilder {
    Bytes bytes;
    explicit FileBuilder(u8 type) : bytes{'f', 'f', 'n', 'q', type} {}
    // Starts from finished bytes, so a damaged tail can be added to a good file.
    explicit FileBuilder(const Bytes& start) : bytes(start) {}
    FileBuilder& U32(u32 v) {
        // Lowest byte first: 0x01020304 becomes 4, 3, 2, 1.
        for (int i = 0; i < 4; ++i) bytes.push_back(u8(v >> (8 * i)));
        return *this;
    }
    // Nothing is checked: empty chunks and repeated ids go in as given, which RiffWrite would not
    // produce.
    FileBuilder& Chunk(u32 id, const Bytes& data) {
        U32(id).U32(u32(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
};

Bytes Serialise(HRiff riff) {
    TArray<u8> out;
    RiffWrite(riff, &out);
    return Bytes(out.begin(), out.end());
}

Bytes Chunk(HRiff riff, u32 id) {
    // Starts at a wrong value so that a missing chunk must set it to zero.
    u32 size = 99;
    const u8* data = static_cast<const u8*>(RiffGetChunk(riff, id, &size));
    if (!data) {
        EXPECT_EQ(size, 0u);
        return {};
    }
    // Copied before the release, because a later rewrite of the chunk may replace the bytes behind
    // the pointer.
    Bytes copy(data, data + size);
    RiffReleaseChunk(riff, id);
    return copy;
}

std::vector<std::u16string> DrainLog(LogQueueReader* reader) {
    std::vector<std::u16string> lines;
    u32 level = 0;
    while (const char16_t* t = LogQueueRead(reader, &level)) lines.push_back(t);
    return lines;
}

}  // namespace

TEST(Riff, TypeIsReadOnlyFromAValidHeader) {
    // Types run from 1 to 8, and 0 means that there is no valid header. The size argument decides,
    // so 4 is too short below even though five bytes are there.
    EXPECT_EQ(RiffGetType(5, FileBuilder(8).bytes.data()), 8u);
    EXPECT_EQ(RiffGetType(5, FileBuilder(1).bytes.data()), 1u);
    EXPECT_EQ(RiffGetType(5, FileBuilder(9).bytes.data()), 0u);
    EXPECT_EQ(RiffGetType(4, FileBuilder(2).bytes.data()), 0u);
    EXPECT_EQ(RiffGetType(0, FileBuilder(2).bytes.data()), 0u);
    Bytes wrong = FileBuilder(2).bytes;
    wrong[3] = 'Q';
    EXPECT_EQ(RiffGetType(5, wrong.data()), 0u);
}

TEST(Riff, WritesTheExactBytes) {
    HRiff riff = RiffCreate(2);
    TArray<u8>* chunk = RiffBeginChunk(riff, 1);
    for (u8 b : {0xDE, 0xAD, 0xBE, 0xEF}) chunk->Add(b);
    RiffEndChunk(riff, 1);
    RiffBeginChunk(riff, 2);  // begun and ended empty: not written
    RiffEndChunk(riff, 2);
    // Seventeen bytes: 5 of header, 4 of id, 4 of size and 4 of data.
    EXPECT_EQ(Serialise(riff), (Bytes{'f', 'f', 'n', 'q', 2, 1, 0, 0, 0, 4, 0, 0, 0, 0xDE, 0xAD,
                                      0xBE, 0xEF}));

    // Chunks keep the order of their first insertion when rewritten.
    RiffBeginChunk(riff, 0x01020304)->Add(7);
    RiffEndChunk(riff, 0x01020304);
    RiffBeginChunk(riff, 1)->Add(9);
    RiffEndChunk(riff, 1);
    // Chunk 1 started over with an empty buffer, so 9 replaces its four old bytes while it stays
    // ahead of the newer chunk.
    Bytes expect = FileBuilder(2).Chunk(1, {9}).Chunk(0x01020304, {7}).bytes;
    EXPECT_EQ(Serialise(riff), expect);

    // Appending keeps what the array held.
    TArray<u8> out;
    out.Add(0xAA);
    RiffWrite(riff, &out);
    EXPECT_EQ(out.Count(), 1 + expect.size());
    EXPECT_EQ(out[0], 0xAA);
    HandleClose(riff);

    HRiff empty = RiffCreate(8);
    EXPECT_EQ(Serialise(empty), (Bytes{'f', 'f', 'n', 'q', 8}));
    HandleClose(empty);
}

TEST(Riff, OpenRegistersChunksAndDropsEmptyOnes) {
    LogQueueReader* log = LogQueueOpenReader(0);
    Bytes file = FileBuilder(2).Chunk(7, {}).Chunk(9, {1, 2, 3}).bytes;
    for (u32 flags : {0u, RIFF_IN_PLACE}) {
        HRiff riff = RiffOpen(flags, u32(file.size()), file.data());
        EXPECT_EQ(DrainLog(log), std::vector<std::u16string>{u"Riff: Discarding zero byte chunk 7"});
        u32 size = 5;
        EXPECT_EQ(RiffGetChunk(riff, 7, &size), nullptr);
        EXPECT_EQ(size, 0u);
        // In place, the pointer lies 21 bytes into the file: 5 for the file header, 8 for the
        // header of the empty chunk 7 and 8 for this chunk's own.
        const void* data = RiffGetChunk(riff, 9, &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(size, 3u);
        // In place: the data is the caller's; otherwise a copy.
        EXPECT_EQ(data == file.data() + 5 + 8 + 8, flags == RIFF_IN_PLACE);
        RiffReleaseChunk(riff, 9);
        EXPECT_EQ(Serialise(riff), FileBuilder(2).Chunk(9, {1, 2, 3}).bytes);
        HandleClose(riff);
    }
    LogQueueCloseReader(log);
}

TEST(Riff, DamagedChunkListsKeepTheCompleteChunks) {
    Bytes good = FileBuilder(7).Chunk(1, {10, 11}).Chunk(2, {20}).bytes;
    // The huge size, 0xFFFFFFFF, would wrap a 32-bit offset if it were simply added. A repeated id
    // keeps its first place and takes the last data, so {1} gives way to {10, 11} ahead of chunk
    // 2.
    struct Case {
        const char* what;
        Bytes file;
        Bytes written;
    } cases[] = {
        {"size runs past the end", FileBuilder(good).U32(3).U32(5).bytes, good},
        {"header cut short", FileBuilder(good).U32(3).bytes, good},
        {"huge size", FileBuilder(good).U32(3).U32(0xFFFFFFFF).U32(0).bytes, good},
        {"stray bytes", [&] { Bytes b = good; b.push_back(1); return b; }(), good},
        {"repeated id", FileBuilder(7).Chunk(1, {1}).Chunk(2, {20}).Chunk(1, {10, 11}).bytes,
         good},
        {"header only", FileBuilder(7).bytes, FileBuilder(7).bytes},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RiffGetType(u32(c.file.size()), c.file.data()), 7u) << c.what;
        HRiff riff = RiffOpen(0, u32(c.file.size()), c.file.data());
        EXPECT_EQ(Serialise(riff), c.written) << c.what;
        HandleClose(riff);
    }
    HRiff riff = RiffOpen(0, u32(good.size()), good.data());
    EXPECT_EQ(Chunk(riff, 1), (Bytes{10, 11}));
    EXPECT_EQ(Chunk(riff, 2), (Bytes{20}));
    EXPECT_EQ(Chunk(riff, 3), Bytes{});
    HandleClose(riff);
}

TEST(Riff, ReadersMustReleaseBeforeARewrite) {
    Bytes file = FileBuilder(4).Chunk(5, {1}).bytes;
    HRiff riff = RiffOpen(RIFF_WRITABLE, u32(file.size()), file.data());
    u32 size;
    RiffGetChunk(riff, 5, &size);
    // Readers are counted: two gets need two releases, and after the first release one reader
    // still blocks the rewrite.
    RiffGetChunk(riff, 5, &size);
    RiffReleaseChunk(riff, 5);
    EXPECT_DEATH(RiffBeginChunk(riff, 5), "chunk is being read");
    RiffReleaseChunk(riff, 5);
    TArray<u8>* buffer = RiffBeginChunk(riff, 5);
    // The rewrite starts from nothing; the old byte 1 is not carried over.
    EXPECT_EQ(buffer->Count(), 0u);
    EXPECT_DEATH(RiffGetChunk(riff, 5, &size), "chunk is being written");
    buffer->Add(2);
    buffer->Add(3);
    RiffEndChunk(riff, 5);
    EXPECT_EQ(Chunk(riff, 5), (Bytes{2, 3}));
    EXPECT_EQ(Serialise(riff), FileBuilder(4).Chunk(5, {2, 3}).bytes);
    // Rewriting a chunk empty removes it from the file.
    RiffBeginChunk(riff, 5);
    RiffEndChunk(riff, 5);
    EXPECT_EQ(Serialise(riff), FileBuilder(4).bytes);
    HandleClose(riff);
}

TEST(RiffDeathTest, MisuseIsFatal) {
    Bytes file = FileBuilder(4).Chunk(5, {1}).bytes;
    EXPECT_DEATH(RiffCreate(0), "Riff.cpp");
    EXPECT_DEATH(RiffCreate(9), "Riff.cpp");
    EXPECT_DEATH(RiffOpen(0, 4, file.data()), "Riff.cpp");
    Bytes badType = FileBuilder(9).bytes;
    EXPECT_DEATH(RiffOpen(0, 5, badType.data()), "Riff.cpp");
    Bytes badMagic = file;
    badMagic[0] = 'F';
    EXPECT_DEATH(RiffOpen(0, 5, badMagic.data()), "bad magic");
    EXPECT_DEATH(RiffGetType(5, nullptr), "Riff.cpp");

    // Without a flag the file is read-only, and even a new chunk is refused.
    HRiff readOnly = RiffOpen(0, u32(file.size()), file.data());
    EXPECT_DEATH(RiffBeginChunk(readOnly, 6), "read-only");
    EXPECT_DEATH(RiffReleaseChunk(readOnly, 5), "Riff.cpp");  // no readers
    EXPECT_DEATH(RiffReleaseChunk(readOnly, 6), "Riff.cpp");  // no such chunk
    EXPECT_DEATH(RiffEndChunk(readOnly, 5), "Riff.cpp");      // not being written
    HandleClose(readOnly);

    // This mode takes the new id 6 but refuses to replace 5, which came with the file.
    HRiff addOnly = RiffOpen(RIFF_ADD_ONLY, u32(file.size()), file.data());
    RiffBeginChunk(addOnly, 6)->Add(1);
    RiffEndChunk(addOnly, 6);
    EXPECT_DEATH(RiffBeginChunk(addOnly, 5), "may not be replaced");
    EXPECT_EQ(Serialise(addOnly), FileBuilder(4).Chunk(5, {1}).Chunk(6, {1}).bytes);
    HandleClose(addOnly);

    struct Other : CRefObject {};
    // A valid handle to an object of another type must be refused, not read as a riff.
    HHandle other = HandleCreate(new Other, "HOther", 0);
    u32 size;
    EXPECT_DEATH(RiffGetChunk(other, 1, &size), "not an HRiff handle");
    HandleClose(other);
}
