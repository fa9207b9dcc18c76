/*
 * Checks the buffered file layer: clamped seeks, byte swapping and the key, start offsets, kept
 * names and reading ahead on a thread. Tests make files through the fixture's memory() and disk(),
 * which open a file and hand it to m_files, and read through XMixFileRead or straight from a
 * kind's reallyRead. TearDown closes and frees what m_files holds, releases the file threads and
 * then removes the scratch directory. Longer test data comes from Counting(), whose pattern shows
 * a read served from a wrong position.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sound/xmix/net/xmix_file_net.h"
#include "sound/xmix/xmix_file.h"
#include "sound/xmix/xmix_string.h"

namespace {

// Multiplying by 7 alone would repeat every 256 bytes, so i / 251 shifts the pattern: byte 0 is 0,
// while byte 256 is 1792 + 1, cut to 1. A read served from a wrong block then differs from the
// right one.
std::vector<u8> Counting(u32 bytes) {
    std::vector<u8> data(bytes);
    for (u32 i = 0; i < bytes; ++i) data[i] = u8(i * 7 + i / 251);
    return data;
}

// Bit i goes to bit 7 - i, so 0x0E (00001110) becomes 0x70 (01110000).
u8 Reverse(u8 b) {
    u8 r = 0;
    for (int i = 0; i < 8; ++i) r = u8(r | (((b >> i) & 1) << (7 - i)));
    return r;
}

class XMixFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/xmixfileXXXXXX";
        // mkdtemp writes the final name over the X's, so tmpl has to be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    // Files go first because a streamed one is still counted by its file thread; the directory
    // goes last, when the tracked disk files in it are closed.
    void TearDown() override {
        for (XMixFile* f : m_files) {
            XMixFileClose(f);
            XMixFileFree(f);
        }
        XMixFileThreadsRelease();
        std::filesystem::remove_all(m_dir);
    }
    std::string write(const std::string& name, const std::vector<u8>& data) {
        std::string path = m_dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        return path;
    }
    // The file reads the vector's bytes in place, so the vector must stay alive and keep its size
    // for as long as the file is read; a temporary would leave it reading freed memory.
    XMixMemoryFile* memory(const std::vector<u8>& data, const char* key = nullptr, u32 block = kXMixFileDefaultBlock) {
        auto* f = XMixFileCreate<XMixMemoryFile>();
        f->blockSize = block;
        EXPECT_EQ(XMixFileOpen(f, data.data(), u32(data.size()), false, key), kXMixOk);
        m_files.push_back(f);
        return f;
    }
    XMixDiskFile* disk(const std::string& path) {
        auto* f = XMixFileCreate<XMixDiskFile>();
        EXPECT_EQ(XMixFileOpen(f, path.c_str(), 0, false, nullptr), kXMixOk);
        m_files.push_back(f);
        return f;
    }
    std::string m_dir;
    // Owned: each file here is closed and freed by TearDown, so a test that frees a file itself
    // must leave it out.
    std::vector<XMixFile*> m_files;
};

TEST_F(XMixFiles, ReadsStopAtTheEndAndSeeksAreClamped) {
    const std::vector<u8> five = {1, 2, 3, 4, 5};
    XMixFile* f = memory(five);
    std::vector<u8> out(10, 0);
    u32 read = 0;
    EXPECT_EQ(XMixFileRead(f, out.data(), 1, 10, &read), kXMixErrFileEof);
    EXPECT_EQ(read, 5u);
    EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + 5), five);

    struct Case {
        s32 offset, origin;
        XMixResult result;
        u32 position;
    };
    // The cases share one file, so each starts where the last one left it: 2 from the start gives
    // 2, then 1 from there gives 3. Offsets count from the start, the position or the end for
    // origins 0, 1 and 2; origin 3 is refused and leaves the position at 3.
    const Case cases[] = {{-1, 0, kXMixOk, 0}, {10, 2, kXMixOk, 5}, {2, 0, kXMixOk, 2}, {1, 1, kXMixOk, 3},
                          {-2, 2, kXMixOk, 3}, {0, 3, kXMixErrInvalidParam, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(XMixFileSeek(f, c.offset, c.origin), c.result) << c.offset << "/" << c.origin;
        u32 at = 99;
        EXPECT_EQ(XMixFileTell(f, &at), kXMixOk);
        EXPECT_EQ(at, c.position) << c.offset << "/" << c.origin;
    }
    EXPECT_EQ(XMixFileRead(f, out.data(), 1, 2, &read), kXMixOk);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(XMixFileTell(f, nullptr), kXMixErrInvalidParam);
    EXPECT_EQ(XMixFileRead(f, nullptr, 1, 2, &read), kXMixErrInvalidParam);
}

TEST_F(XMixFiles, SwapsElementsThenUndoesTheKey) {
    const std::vector<u8> four = {1, 2, 3, 4};  // a memory file reads the caller's bytes in place
    XMixFile* swapped = memory(four);
    swapped->flags |= kXMixFileSwapBytes;
    std::vector<u8> out(4);
    u32 read = 0;
    // The count is in elements, not bytes: two elements of two bytes give 2, with the bytes turned
    // round inside each.
    EXPECT_EQ(XMixFileRead(swapped, out.data(), 2, 2, &read), kXMixOk);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(out, (std::vector<u8>{2, 1, 4, 3}));

    // XOR first, then the bits reversed; a one-byte key serves every byte.
    const std::vector<u8> data = {0x01, 0x80, 0x5A, 0xFF, 0x00};
    XMixFile* one = memory(data, "\x0F");
    std::vector<u8> got(5);
    ASSERT_EQ(XMixFileRead(one, got.data(), 1, 5, &read), kXMixOk);
    for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(got[i], Reverse(u8(data[i] ^ 0x0F))) << i;
    // Worked by hand, so that the check does not lean on Reverse: 0x01 ^ 0x0F is 0x0E, which
    // reversed is 0x70.
    EXPECT_EQ(got[0], 0x70);
    EXPECT_EQ(XMixFileSeek(one, 3, 0), kXMixOk);
    EXPECT_EQ(one->keyIndex, 0);

    // A longer key walks along the bytes and a seek places its index.
    XMixFile* two = memory(data, "\x01\x02");
    ASSERT_EQ(XMixFileRead(two, got.data(), 1, 3, &read), kXMixOk);
    EXPECT_EQ(got[1], Reverse(0x80 ^ 0x02));
    EXPECT_EQ(got[2], Reverse(0x5A ^ 0x01));
    // 3 modulo the key length 2 is 1, so the next byte, 0xFF, meets the second key byte, 0x02.
    ASSERT_EQ(XMixFileSeek(two, 3, 0), kXMixOk);
    ASSERT_EQ(XMixFileRead(two, got.data(), 1, 1, &read), kXMixOk);
    EXPECT_EQ(got[0], Reverse(0xFF ^ 0x02));
}

TEST_F(XMixFiles, AnUnseekableFileRefusesWhatItCannotServe) {
    const std::vector<u8> data = Counting(10000);
    XMixFile* f = memory(data, nullptr, 1024);
    f->flags &= ~kXMixFileSeekable;
    // Before the first read, 2000 lies beyond the first 1024-byte block and is refused, while 100
    // lies within it.
    EXPECT_EQ(XMixFileSeek(f, 2000, 0), kXMixErrFileCouldNotSeek);
    EXPECT_EQ(XMixFileSeek(f, 100, 0), kXMixOk);
    std::vector<u8> out(100);
    u32 read = 0;
    ASSERT_EQ(XMixFileRead(f, out.data(), 1, 100, &read), kXMixOk);
    EXPECT_EQ(out[0], data[100]);
    // Inside the buffered block and the next one it may move; before it or two blocks on it may not.
    EXPECT_EQ(XMixFileSeek(f, 10, 0), kXMixOk);
    EXPECT_EQ(XMixFileSeek(f, 1024 * 3, 0), kXMixErrFileCouldNotSeek);
}

TEST_F(XMixFiles, KindsServeTheirBytes) {
    const std::vector<u8> hundred = Counting(100);
    XMixMemoryFile* m = memory(hundred);
    std::vector<u8> out(60);
    u32 read = 0;
    struct Step {
        XMixResult result;
        u32 read;
    };
    const Step memorySteps[] = {{kXMixOk, 60}, {kXMixErrFileEof, 40}};
    for (const Step& s : memorySteps) {
        EXPECT_EQ(m->reallyRead(out.data(), 60, &read), s.result);
        EXPECT_EQ(read, s.read);
    }
    // Seeking past the end succeeds and stops at 100; it is the read after it that reports the
    // end.
    EXPECT_EQ(m->reallySeek(500), kXMixOk);
    EXPECT_EQ(m->readPosition, 100u);
    EXPECT_EQ(m->reallyRead(out.data(), 60, &read), kXMixErrFileEof);
    EXPECT_EQ(read, 0u);

    auto* n = XMixFileCreate<XMixNullFile>();
    m_files.push_back(n);
    ASSERT_EQ(XMixFileOpen(n, "nothing", 1000, false, nullptr), kXMixOk);
    std::vector<u8> scratch(400, 0xAB);
    // The length 1000 given to the open runs out on the third read: 400 + 400 + 200. The short
    // read gives kXMixErrInvalidParam here, not end of file, and still reports its 200.
    const Step nullSteps[] = {{kXMixOk, 400}, {kXMixOk, 400}, {kXMixErrInvalidParam, 200}};
    for (const Step& s : nullSteps) {
        EXPECT_EQ(n->reallyRead(scratch.data(), 400, &read), s.result);
        EXPECT_EQ(read, s.read);
    }
    EXPECT_EQ(scratch[0], 0xAB);  // a null file copies nothing

    // An empty name is refused before the disk is asked; a missing one is not found.
    auto* d = XMixFileCreate<XMixDiskFile>();
    // d stays out of m_files: none of its opens succeeds, and the test frees it below without a
    // close.
    EXPECT_EQ(XMixFileOpen(d, "", 0, false, nullptr), kXMixErrFileNotFound);
    EXPECT_EQ(d->handle, kXMixInvalidFile);
    EXPECT_EQ(XMixFileOpen(d, u"", 0, true, nullptr), kXMixErrFileNotFound);
    EXPECT_EQ(XMixFileOpen(d, (m_dir + "/missing.raw").c_str(), 0, false, nullptr), kXMixErrFileNotFound);
    // A name whose absolute form passes 2047 characters is a bad path.
    EXPECT_EQ(XMixFileOpen(d, std::string(2100, 'a').c_str(), 0, false, nullptr), kXMixErrInvalidParam);
    XMixFileFree(d);

    EXPECT_EQ(XMixWideStrICmpN(u"Sound.WAV", u"sOUND.wav", 9), 0);
    EXPECT_NE(XMixWideStrICmpN(u"Sound.WAV", u"sOUND.wax", 9), 0);
    EXPECT_EQ(XMixWideStrICmpN(u"abcX", u"ABCy", 3), 0);
    EXPECT_EQ(XMixWideStrLen(u"four"), 4u);
}

TEST_F(XMixFiles, KeptNamesAreCutTo255Bytes) {
    const std::string longName(300, 'n');
    auto* n = XMixFileCreate<XMixNullFile>();
    m_files.push_back(n);
    ASSERT_EQ(XMixFileOpen(n, longName.c_str(), 10, false, nullptr), kXMixOk);
    // std::string reads up to the zero byte, so equality also proves that the cut name is
    // terminated.
    EXPECT_EQ(std::string(n->name), longName.substr(0, 255));
    EXPECT_EQ(XMixFileSetName(n, longName.c_str()), kXMixOk);
    EXPECT_EQ(std::string(n->name), longName.substr(0, 255));
    EXPECT_EQ(XMixFileSetName(n, nullptr), kXMixErrInvalidParam);
}

TEST_F(XMixFiles, StartOffsetsMoveTheOrigin) {
    const std::vector<u8> data = Counting(1000);
    XMixFile* f = memory(data);
    ASSERT_EQ(XMixFileSetStartOffset(f, 100), kXMixOk);
    EXPECT_EQ(f->length, 900);
    // Position 0 is now byte 100 of the data, so 950 bytes asked for give 900, from data[100] to
    // data[999].
    ASSERT_EQ(XMixFileSeek(f, 0, 0), kXMixOk);
    std::vector<u8> out(950);
    u32 read = 0;
    EXPECT_EQ(XMixFileRead(f, out.data(), 1, 950, &read), kXMixErrFileEof);
    EXPECT_EQ(read, 900u);
    EXPECT_EQ(out[0], data[100]);
    EXPECT_EQ(out[899], data[999]);

    // A start offset past the data: a buffered read finds the end where the
    // data ran out and serves nothing that was never read.
    const std::vector<u8> none;
    XMixFile* empty = memory(none, nullptr, 192);
    ASSERT_EQ(XMixFileSetStartOffset(empty, 91), kXMixOk);
    out.assign(96, 0xEE);
    EXPECT_EQ(XMixFileRead(empty, out.data(), 1, 96, &read), kXMixErrFileEof);
    EXPECT_EQ(read, 0u);

    // A short whole-block read leaves the buffer on block boundaries: later
    // reads, small or large, serve the bytes at their own position.
    const std::vector<u8> one = {0x95};
    XMixFile* shortFile = memory(one, nullptr, 64);
    ASSERT_EQ(XMixFileSetStartOffset(shortFile, 154), kXMixOk);
    // 200 is more than three blocks of 64, 13 less than one and 147 more than two, so large reads
    // and small ones follow each other on one buffer.
    const u32 sizes[] = {200, 13, 147};
    const u32 expected[] = {1, 0, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(XMixFileRead(shortFile, out.data(), 1, sizes[i], &read), kXMixErrFileEof) << i;
        EXPECT_EQ(read, expected[i]) << i;
    }
}

TEST_F(XMixFiles, StreamedDiskFilesShareOneThreadAndANetStreamHasItsOwn) {
    const std::string a = write("a.raw", Counting(5000));
    const std::string b = write("b.raw", Counting(6000));
    XMixFile* fa = disk(a);
    XMixFile* fb = disk(b);
    ASSERT_EQ(XMixFileEnableAsync(fa, 4096, nullptr), kXMixOk);
    ASSERT_EQ(XMixFileEnableAsync(fb, 4096, nullptr), kXMixOk);
    ASSERT_NE(fa->thread, nullptr);
    EXPECT_EQ(fa->thread, fb->thread);
    EXPECT_STREQ(XMixFileThreadName(fa->thread), "XMix file thread");
    EXPECT_EQ(XMixFileThreadFileCount(fa->thread), 2);
    EXPECT_EQ(fa->blockSize, 4096u);
    EXPECT_EQ(fa->bufferSize, 8192u);

    const std::vector<u8> data = Counting(3000);
    XMixFile* net = memory(data);
    // The name alone makes this memory file a net stream with a thread of its own, and its upper
    // case shows that the prefix need not be in lower case.
    ASSERT_EQ(XMixFileSetName(net, "HTTP://radio.example/stream"), kXMixOk);
    ASSERT_EQ(XMixFileEnableAsync(net, 0, nullptr), kXMixOk);
    ASSERT_NE(net->thread, nullptr);
    EXPECT_NE(net->thread, fa->thread);
    EXPECT_EQ(XMixFileThreadFileCount(net->thread), 1);
    EXPECT_STREQ(XMixFileThreadName(net->thread), "XMix file thread");

    // A block size whose double buffer would not fit 31 bits is refused.
    XMixFile* huge = memory(data);
    // Twice 0xF0000000 is 0x1E0000000, which cut to 32 bits would pass for 0xE0000000.
    EXPECT_EQ(XMixFileEnableAsync(huge, 0xF0000000u, nullptr), kXMixErrMemory);
    EXPECT_EQ(huge->thread, nullptr);
}

// Double buffering serves what a plain read serves, byte for byte, while the
// file thread reads ahead, through reads of any size and seeks.
TEST_F(XMixFiles, DoubleBufferedReadsEqualPlainReads) {
    const std::vector<u8> data = Counting(200000);
    const std::string path = write("long.raw", data);
    XMixFile* plain = memory(data, nullptr, 0);
    XMixFile* ahead = disk(path);
    // 200000 is not a multiple of 3000: the last block holds 2000 bytes, so the end falls inside a
    // block.
    ASSERT_EQ(XMixFileEnableAsync(ahead, 3000, nullptr), kXMixOk);
    std::mt19937 random(7);
    std::vector<u8> a(20000), b(20000);
    for (int step = 0; step < 400; ++step) {
        if (step % 37 == 36) {
            const s32 to = s32(random() % data.size());
            ASSERT_EQ(XMixFileSeek(plain, to, 0), kXMixOk);
            ASSERT_EQ(XMixFileSeek(ahead, to, 0), kXMixOk);
        }
        // Every fifth read may take up to 20000 bytes, more than the 6000 of two blocks; the
        // others stay at 700 or less, well under one.
        const u32 n = 1 + u32(random() % (step % 5 == 0 ? 20000 : 700));
        u32 ra = 0, rb = 0;
        const XMixResult x = XMixFileRead(plain, a.data(), 1, n, &ra);
        const XMixResult y = XMixFileRead(ahead, b.data(), 1, n, &rb);
        ASSERT_EQ(x, y) << step;
        ASSERT_EQ(ra, rb) << step;
        ASSERT_TRUE(std::equal(a.begin(), a.begin() + ra, b.begin())) << step;
        // Both files rewind together; left at the end, the following reads would compare nothing.
        if (x == kXMixErrFileEof) {
            ASSERT_EQ(XMixFileSeek(plain, 0, 0), kXMixOk);
            ASSERT_EQ(XMixFileSeek(ahead, 0, 0), kXMixOk);
        }
    }
}

TEST_F(XMixFiles, ANetFileIsAStreamOfItsOwnKind) {
    // Freed by the test itself and so not put into m_files.
    auto* net = XMixFileCreate<XMixNetFile>();
    XMixNetFileInit(net);
    EXPECT_EQ(net->flags & kXMixFileSeekable, 0u);
    EXPECT_EQ(net->kind, 3u);
    EXPECT_EQ(net->sockets[0], -1);
    EXPECT_EQ(XMixFileOpen(net, "mms://radio.example/", 0, false, nullptr), kXMixErrUnsupported);
    XMixFileFree(net);
}

}  // namespace
